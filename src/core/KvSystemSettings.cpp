/*
 * Ties the look and feel, the actions and the mail settings to one settings file. restore comes
 * first: it remembers the path, reads the file over the defaults and spreads the values over the
 * live objects; values collects them again for save. A new stored value therefore needs a line in
 * both, or the next save resets it.
 */
#include "core/KvSystemSettings.h"

#include "core/AppFolders.h"

#include <QFileInfo>
#include <QLocale>

namespace kv {

QString SystemSettings::defaultDeploymentPath()
{
    return GetAppDataFolder() + QStringLiteral("/deployment.ini");
}

SystemSettings::SystemSettings(QObject *parent, ToolLauncher launcher, SecretBox secrets)
    : QObject(parent), m_secrets(std::move(secrets)), m_look(new LookAndFeel(this)),
      m_actions(new SystemActions(this, std::move(launcher)))
{
    m_actions->setFolders({&GetAppDataFolder, &GetAppDocumentsFolder, &GetPersonalFolder, &GetLayoutFolder});
}

void SystemSettings::restore(const QString &iniPath, bool darkMode, const MailDeployment &deployment)
{
    m_iniPath = iniPath;
    const MailSettings mailDefaults = MailSettings::defaults(deployment);
    SystemIniValues defaults;
    defaults.smtp = mailDefaults.smtp;
    defaults.message = mailDefaults.message;
    defaults.tls = mailDefaults.tls;
    defaults.sendUsingDefaultClient = mailDefaults.sendUsingDefaultClient;
    if (!QFileInfo::exists(iniPath)) {
        // Set before reading, because readSystemIni returns the defaults as they are when there is
        // no file. With a file, a missing key gets the built-in default and not the desktop's
        // look.
        defaults.look.nativeStyle = !darkMode;
        if (!defaults.look.nativeStyle) {
            defaults.look.skinName = QStringLiteral("TheBezier");
            defaults.look.skinPaletteName = QStringLiteral("Art House");
        }
    }
    const SystemIniValues v = readSystemIni(iniPath, defaults, m_secrets);

    m_look->setState(v.look, v.printDialogs, v.previewDialogStyle);
    // Restored checked states are not applied to the window; the main window
    // restores its own placement.
    m_actions->ActionViewFullScreen->setChecked(v.fullScreenChecked);
    m_actions->ActionViewStayOnTop->setChecked(v.stayOnTopChecked);
    m_actions->cplImages = v.cplImages;
    m_actions->cplState = v.cplState;
    m_actions->cplTag = v.cplTag;

    MailSettings &mail = m_actions->mail();
    // Whatever the file does not carry keeps its deployment value; the parts read from it are laid
    // over this.
    mail = mailDefaults;
    mail.smtp = v.smtp;
    mail.message = v.message;
    mail.tls = v.tls;
    // The action's enabled state is itself the stored flag, and values() reads it back from there.
    m_actions->InternetSendMail1->setEnabled(v.sendUsingDefaultClient);
    // Has to follow the assignments to mail, which would otherwise overwrite the preset.
    if (mail.smtp.host.isEmpty())
        m_actions->ActionMailUseMailjet->trigger();

    m_look->ViewStyleStandard->setChecked(v.look.nativeStyle);
    m_look->ViewTouchMode->setChecked(v.look.touchMode);
    m_look->ViewStyleLookAndFeel->setChecked(!v.look.useSkins);
}

SystemIniValues SystemSettings::values() const
{
    SystemIniValues v;
    v.cplImages = m_actions->cplImages;
    v.cplState = m_actions->cplState;
    v.cplTag = m_actions->cplTag;
    v.fullScreenChecked = m_actions->ActionViewFullScreen->isChecked();
    v.stayOnTopChecked = m_actions->ActionViewStayOnTop->isChecked();
    v.look = m_look->state();
    v.printDialogs = m_look->printDialogs();
    v.previewDialogStyle = m_look->previewDialogStyle();
    const MailSettings &mail = m_actions->mail();
    // Includes a stored password that could not be unprotected, so a save does not lose it.
    v.smtp = mail.smtp;
    v.message = mail.message;
    v.tls = mail.tls;
    v.sendUsingDefaultClient = m_actions->InternetSendMail1->isEnabled();
    return v;
}

bool SystemSettings::save(QString *error, const std::function<void(IniSettings &)> &more) const
{
    // The path is empty until restore has run.
    if (m_iniPath.isEmpty())
        return false;
    IniSettings ini = buildSystemIni(values(), m_secrets);
    // Runs before the single write, so the owner's keys land in the same replacement. Calling an
    // empty std::function would throw.
    if (more)
        more(ini);
    return writeIniFile(m_iniPath, ini, error);
}

void SystemSettings::ApplicationEvents1SettingChange(int flag, const QString &section)
{
    if (flag != 0 || section != QLatin1String("intl"))
        return;
    // Affects QLocale objects default-constructed from now on; existing ones keep their formats.
    QLocale::setDefault(QLocale::system());
    m_look->setPreviewDialogStyle(QStringLiteral("Advanced"));
}

} // namespace kv
