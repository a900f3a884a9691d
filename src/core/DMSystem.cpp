/*
 * Builds the program's system services under one object, lends out their actions and settings, and
 * offers alerts, mail sending and an internet probe on top of them. The constructor creates the
 * objects first, then restores "system.ini" into them, then fills the lists; the destructor saves
 * the file again. The SystemSettings object restores and saves the file, and this class adds only
 * the probe host to it. GetDMSystem creates the shared instance on demand, and FreeDMSystem ends
 * it early enough for an orderly save.
 */
#include "DMSystem.h"

#include "AppFolders.h"
#include "Fdhelpers.h"
#include "KvDMSendMail.h"
#include "KvFormSendEmail.h"
#include "KvLookAndFeel.h"
#include "KvSystemActions.h"
#include "KvSystemSettings.h"
#include "TImageLists.h"
#include "Verhelpers.h"
#include "Windowsdarkmode.h"

#include "platform/db/DataSource.h"
#include "platform/db/MemTable.h"
#include "platform/net/KvHostLookup.h"
#include "platform/system/KvComputerInfo.h"
#include "platform/system/KvDesktopNotifier.h"
#include "platform/system/KvLocale.h"
#include "platform/widgets/KvAlertWindow.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QSettings>
#include <QStringDecoder>
#include <QTcpSocket>

#ifndef KV_INTERNET_PROBE_HOST
// A build may define another host beforehand. At run time a host stored in "system.ini" takes
// precedence over either.
#define KV_INTERNET_PROBE_HOST "www.example.com"
#endif

Q_LOGGING_CATEGORY(lcSystem, "kv.system")

namespace {

// One budget for the whole probe, not a time-out for each address.
constexpr int kProbeTimeoutMs = 2000;

// Keys of "system.ini" that this module keeps itself.
const QString kKeyProbeHost = QStringLiteral("InternetProbe/Host");

// A text value; the default when missing or empty, logged when unusable.
QString readText(const QSettings &ini, const QString &key, const QString &fallback)
{
    const QVariant v = ini.value(key);
    // A missing key is normal on a first start and falls back silently; only a key that is present
    // but blank is logged.
    if (!v.isValid())
        return fallback;
    // QSettings reads an unquoted INI value with commas as a list, whose toString is empty, so
    // such a value ends in the fallback too.
    const QString text = v.toString().trimmed();
    if (text.isEmpty()) {
        qCWarning(lcSystem) << "system.ini:" << key << "is empty; using" << fallback;
        return fallback;
    }
    return text;
}

// Fields "ID" (integer) and "Description" (text), as the lookup editors expect.
kvdb::MemTable *makeLookupTable(QObject *owner, const char *name)
{
    auto *table = new kvdb::MemTable(owner);
    table->setObjectName(QLatin1String(name));
    return table;
}

} // namespace

TDMSystem::TDMSystem(QObject *owner)
    : QObject(owner)
    , m_notifier(std::make_unique<kv::DesktopNotifier>())
{
    setObjectName(QStringLiteral("DMSystem"));
    m_probeHost = QStringLiteral(KV_INTERNET_PROBE_HOST);

    JvComputerInfoEx1 = new kv::ComputerInfo(this);
    JvComputerInfoEx1->setObjectName(QStringLiteral("JvComputerInfoEx1"));

    dxAlertWindowManager1 = new kv::AlertWindowManager(this);
    dxAlertWindowManager1->setObjectName(QStringLiteral("dxAlertWindowManager1"));
    dxAlertWindowManagerOld = new kv::AlertWindowManager(this);
    dxAlertWindowManagerOld->setObjectName(QStringLiteral("dxAlertWindowManagerOld"));
    // Every alert shows its image, whoever shows it.
    for (kv::AlertWindowManager *manager : {dxAlertWindowManager1, dxAlertWindowManagerOld})
        manager->options().imageSource = []() -> const kv::ImageList * {
            // Evaluated at each request instead of captured once, so image lists that are created
            // or released after this constructor are followed.
            return MenuImages ? MenuImages->cxImageListMainMenu : nullptr;
        };
    dxAlertWindowManagerOld->options().windowSize = QSize(250, 125);

    // Must exist before the block below, which copies pointers out of its look and feel and its
    // actions.
    m_systemSettings = new kv::SystemSettings(this);
    m_systemSettings->setObjectName(QStringLiteral("SystemSettings"));
    m_lookAndFeel = m_systemSettings->lookAndFeel();
    m_lookAndFeel->setObjectName(QStringLiteral("dxSkinController1"));
    {
        // The public action members are only aliases of objects that the look and feel and the
        // system actions provide. They are copied once, so this class must not delete them, and
        // nothing here refreshes them.
        const kv::LookAndFeel *l = m_lookAndFeel;
        ViewStyleFlat = l->ViewStyleFlat;
        ViewStyleLookAndFeel = l->ViewStyleLookAndFeel;
        ViewStyleOffice11 = l->ViewStyleOffice11;
        ViewStyleStandard = l->ViewStyleStandard;
        ViewTouchMode = l->ViewTouchMode;
        const kv::SystemActions *a = m_systemSettings->actions();
        ActionView512x384 = a->ActionView512x384;
        ActionView1024x768 = a->ActionView1024x768;
        ActionView1280x1024 = a->ActionView1280x1024;
        ActionView1366x768 = a->ActionView1366x768;
        ActionView1920x1080 = a->ActionView1920x1080;
        ActionViewFullScreen = a->ActionViewFullScreen;
        ActionViewSizeToWorkArea = a->ActionViewSizeToWorkArea;
        ActionViewStayOnTop = a->ActionViewStayOnTop;
        ToolsShellAbout = a->ToolsShellAbout;
        ToolsCplDateTime = a->ToolsCplDateTime;
        ToolsCplDeviceManager = a->ToolsCplDeviceManager;
        ToolsCplODBCAdmin = a->ToolsCplODBCAdmin;
        ToolsCplPrinters = a->ToolsCplPrinters;
        ToolsCplRegionalSettings = a->ToolsCplRegionalSettings;
        ToolsCplDesktop = a->ToolsCplDesktop;
        ToolsCplSettings = a->ToolsCplSettings;
        ToolsCplAppearance = a->ToolsCplAppearance;
        ToolsCplBackground = a->ToolsCplBackground;
        ToolsCplThemes = a->ToolsCplThemes;
        ToolsCplScreenSaver = a->ToolsCplScreenSaver;
        ActionBrowseFolderAppData = a->ActionBrowseFolderAppData;
        ActionBrowseFolderAppDocuments = a->ActionBrowseFolderAppDocuments;
        ActionBrowseFolderPersonal = a->ActionBrowseFolderPersonal;
        ActionBrowseForFolder = a->ActionBrowseForFolder;
        ActionFileOpen = a->ActionFileOpen;
        ActionDeleteFolderLayout = a->ActionDeleteFolderLayout;
        InternetSendMail1 = a->InternetSendMail1;
        ActionMailUseMailjet = a->ActionMailUseMailjet;
        ActionMailUseSendGrid = a->ActionMailUseSendGrid;
    }

    // Only the tables and their data sources are made here; fillLookupTables opens them and adds
    // the rows.
    FDMemTableMeasurementSystem = makeLookupTable(this, "FDMemTableMeasurementSystem");
    DataSourceMeasurementSystem = new kvdb::DataSource(this);
    DataSourceMeasurementSystem->setObjectName(QStringLiteral("DataSourceMeasurementSystem"));
    DataSourceMeasurementSystem->setDataSet(FDMemTableMeasurementSystem);
    FDMemTableEmailVia = makeLookupTable(this, "FDMemTableEmailVia");
    DataSourceEmailVia = new kvdb::DataSource(this);
    DataSourceEmailVia->setObjectName(QStringLiteral("DataSourceEmailVia"));
    DataSourceEmailVia->setDataSet(FDMemTableEmailVia);

    // 1. "system.ini" in the documents folder.
    m_systemIniPath = GetAppDocumentsFolder() + QStringLiteral("/system.ini");

    // 2.-4. First-start look, the stored look, view checks and mail settings,
    // and the Mailjet preset when no SMTP host is stored.
    m_systemSettings->restore(m_systemIniPath, DarkModeIsEnabled(),
                              kv::MailDeployment::load(kv::SystemSettings::defaultDeploymentPath()));
    {
        // A second, read-only pass over the same file for the one key this module keeps. A read
        // error is logged and does not stop the start, since readText supplies the fallback.
        QSettings ini(m_systemIniPath, QSettings::IniFormat);
        if (ini.status() != QSettings::NoError)
            qCWarning(lcSystem) << "system.ini cannot be read completely; defaults stand in:" << m_systemIniPath;
        restoreStoredProperties(ini);
    }

    // 6. Lookup lists.
    fillLookupTables();

    // 8.-9. States, provinces or subdivisions of the system's locale.
    loadSubdivisionNames();
    // Needs the names loaded just above. The preset holds its own list, so a later change to
    // m_subdivisionNames would not reach it.
    cxEditRepositorySystemComboBoxProvince.items = m_subdivisionNames;
    cxEditRepositorySystemComboBoxProvince.dropDownRows = 16;

    // 10. The title of the folder and file dialogs.
    m_browseDialogCaption = ActionBrowseForFolder->text();
}

TDMSystem::~TDMSystem()
{
    // Has to run in this body: m_systemSettings is a child object, and QObject deletes the
    // children only after the body has finished.
    SaveSystemIni();
}

void TDMSystem::restoreStoredProperties(QSettings &ini)
{
    // The current host is passed as the fallback, so a missing or blank key keeps the build's
    // default.
    m_probeHost = readText(ini, kKeyProbeHost, m_probeHost);
}

void TDMSystem::storeProperties(kv::IniSettings &ini) const
{
    // The host is written even when it is still the default. From the first successful save on,
    // the file therefore decides, and a build with another default does not change it.
    ini.setValue(kKeyProbeHost, m_probeHost);
}

// Passes storeProperties along, so that the probe host goes into the same write as the settings
// that SystemSettings keeps.
bool TDMSystem::SaveSystemIni(QString *error)
{
    if (m_systemIniPath.isEmpty())
        return false;
    // Written whole or not at all: a failed write leaves the old file.
    return m_systemSettings->save(error, [this](kv::IniSettings &ini) { storeProperties(ini); });
}

kv::SystemActions *TDMSystem::SystemActions() const
{
    return m_systemSettings->actions();
}

bool TDMSystem::ApplySkin(const QString &skinName)
{
    return m_lookAndFeel->ApplySkin(skinName);
}

QAction *TDMSystem::SkinFormAction() const
{
    return m_lookAndFeel->SkinFormAction();
}

void TDMSystem::setSkinFormAction(QAction *action)
{
    m_lookAndFeel->setSkinFormAction(action);
}

void TDMSystem::setMainWindow(QWidget *window)
{
    m_systemSettings->actions()->setMainWindow(window);
}

// Refers to the settings held by the mail actions, so a caller's change is seen by whoever asks
// next. The relay presets and the TLS options come back const and cannot be changed this way.
kv::SmtpSettings &TDMSystem::IdSMTPSettings()
{
    return m_systemSettings->actions()->mail().smtp;
}

const kv::SmtpSettings &TDMSystem::IdSMTPMailjet() const
{
    return m_systemSettings->actions()->mail().mailjet;
}

const kv::SmtpSettings &TDMSystem::IdSMTPSendGrid() const
{
    return m_systemSettings->actions()->mail().sendGrid;
}

kv::MessageSettings &TDMSystem::IdMessageSettings()
{
    return m_systemSettings->actions()->mail().message;
}

const kv::TlsOptions &TDMSystem::IdSSLIOHandlerSocketOpenSSL1() const
{
    return m_systemSettings->actions()->mail().tls;
}

void TDMSystem::fillLookupTables()
{
    // The table must be open before rows are appended and before its fields are taken.
    FDMemTableMeasurementSystem->Open();
    AppendLookupRow(*FDMemTableMeasurementSystem, QString::number(0), QStringLiteral("Metric"));
    AppendLookupRow(*FDMemTableMeasurementSystem, QString::number(1), QStringLiteral("Imperial (US)"));
    // Appending moves the cursor, so it is set back to the first row, "Metric".
    FDMemTableMeasurementSystem->First();
    // Column 0 is the ID and column 1 the description. The pointers refer to the table's own
    // fields and show whichever row is current.
    FDMemTableMeasurementSystemID = &FDMemTableMeasurementSystem->Fields(0);
    FDMemTableMeasurementSystemDescription = &FDMemTableMeasurementSystem->Fields(1);

    FDMemTableEmailVia->Open();
    AppendLookupRow(*FDMemTableEmailVia, QString::number(0), QStringLiteral("To"));
    AppendLookupRow(*FDMemTableEmailVia, QString::number(1), QStringLiteral("Cc"));
    AppendLookupRow(*FDMemTableEmailVia, QString::number(2), QStringLiteral("Bcc"));
    FDMemTableEmailVia->First();
    // The same two columns as above, for the list of recipient kinds.
    IntegerField1 = &FDMemTableEmailVia->Fields(0);
    StringField1 = &FDMemTableEmailVia->Fields(1);
}

QString TDMSystem::SubdivisionFileName(int localeId)
{
    switch (localeId) {
    case 1033:
        return QStringLiteral("states.txt");
    case 3084:
    case 4105:
        return QStringLiteral("provinces.txt");
    default:
        return QStringLiteral("country_subdivisions.txt");
    }
}

QStringList TDMSystem::ReadListFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives the same empty list as an empty file, so callers cannot
    // tell the two apart.
    if (!file.open(QIODevice::ReadOnly))
        return QStringList();
    const QByteArray data = file.readAll();
    // An error midway discards what was read, so that a cut-off list is not taken for a complete
    // one.
    if (file.error() != QFileDevice::NoError)
        return QStringList();
    // A byte-order mark names the encoding; without one the text is the system's (UTF-8).
    const std::optional<QStringConverter::Encoding> bom = QStringConverter::encodingForData(data);
    QStringDecoder decoder(bom.value_or(QStringConverter::System));
    QString text = decoder.decode(data);
    // A mark still present after decoding would otherwise become part of the first entry.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    // Splitting at the line feed and then dropping a carriage return handles both line endings:
    // "Ohio\r\nUtah\r\n" splits into "Ohio\r", "Utah\r" and "", and ends as "Ohio" and "Utah".
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    // Removes only the one empty piece after a final line feed; blank lines inside the file stay
    // as empty entries. An empty file splits into a single empty piece and so ends as an empty
    // list.
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

void TDMSystem::loadSubdivisionNames()
{
    // Runs once, from the constructor, so a later change of locale does not reload the names. If
    // the file is missing, the province preset has no items.
    const QString file = SubdivisionFileName(kv::localeIdOf(kv::defaultLocale()));
    m_subdivisionNames = ReadListFile(GetAppDataFolder() + QLatin1Char('/') + file);
}

// The leading "::" in these five methods selects the free function; without it each method would
// call itself without end.
QString TDMSystem::GetAppDocumentsFolder() const { return ::GetAppDocumentsFolder(); }
QString TDMSystem::GetAppDataFolder() const { return ::GetAppDataFolder(); }
QString TDMSystem::GetPersonalAppFolder() const { return ::GetPersonalAppFolder(); }
QString TDMSystem::GetPersonalFolder() const { return ::GetPersonalFolder(); }
QString TDMSystem::GetLayoutFolder() const { return ::GetLayoutFolder(); }

int TDMSystem::GetMaxTouchPoints() const { return kv::ComputerInfo::maxTouchPoints(); }

QString TDMSystem::GetOSBitnessText() const
{
    // Judged by the kernel's machine, not by how this program was built, so a 32-bit build does
    // not by itself make the system count as 32-bit.
    return kv::bitnessOfMachine(kv::ComputerInfo::kernelMachine()) + QStringLiteral(" Operating System");
}

void TDMSystem::setDesktopNotifier(std::unique_ptr<kv::DesktopNotifier> notifier)
{
    // Null is accepted: ShowAlert checks for it and uses the alert window instead. The previous
    // notifier is destroyed here.
    m_notifier = std::move(notifier);
}

void TDMSystem::ShowAlert(const QString &caption, const QString &text, int imageIndex, bool asNotification)
{
    // Caption and image index play no part in a notification, which shows the product texts and
    // the body; they count only in the alert window.
    if (asNotification && m_notifier && m_notifier->available()) {
        QString body = text;
        body.replace(QLatin1Char('\n'), QLatin1Char(' '));
        m_notifier->notify(GetProductName(), GetProductNameAndVersion(), body);
        return;
    }
    // Without menu images the options keep whatever list they had.
    if (MenuImages)
        dxAlertWindowManager1->options().images = MenuImages->cxImageListMainMenu;
    // A notification without a desktop to take it shows in the alert window.
    const QString shownCaption = asNotification && caption.isEmpty() ? GetProductNameAndVersion() : caption;
    dxAlertWindowManager1->show(shownCaption, text, imageIndex);
}

void TDMSystem::SendEmailTo(const QString &address)
{
    // Both go on every way out, an exception of the send included.
    auto mail = std::make_unique<TDMSendMail>(this);
    mail->AddTo(address);
    // The hook sees the mail with its recipients already added and may still change it before
    // either way of sending starts.
    if (mailPrepared)
        mailPrepared(mail.get());
    // The action's enabled state is the switch between the two ways: when it is enabled, the mail
    // goes to the desktop's client and no dialog is created.
    if (mail->ActionSendUsingDefaultClient->isEnabled()) {
        mail->ActionSendUsingDefaultClient->trigger();
        return;
    }
    // Declared after the mail, so it is destroyed first, while the mail it was given still exists.
    auto form = std::make_unique<TFormSendEmail>(nullptr, mail.get());
    // A replacement hook must return QDialog::Accepted to have the mail sent; with any other
    // result the mail is dropped.
    const int result = execSendEmailForm ? execSendEmailForm(form.get()) : form->exec();
    if (result == QDialog::Accepted)
        mail->ActionSMTPSend->trigger();
}

bool TDMSystem::IsInternetConnected()
{
    // The whole probe, name lookup included, ends within its time-out.
    const QDeadlineTimer deadline(kProbeTimeoutMs);
    // The lookup draws on the same deadline as the connections. If it yields no address, the loop
    // is skipped and the answer is false.
    const QList<QHostAddress> addresses = kv::lookupHostBefore(m_probeHost, deadline, m_hostResolver);
    // Addresses are tried in order and the first connection settles the answer. Each may use all
    // the time left: after a lookup of 500 ms the first can wait about 1500 ms, and if it hangs
    // that long, the next is not tried.
    for (const QHostAddress &address : addresses) {
        if (deadline.hasExpired())
            break;
        // A new socket for each address keeps a failed attempt from affecting the next.
        QTcpSocket socket;
        socket.connectToHost(address, quint16(m_probePort));
        // An address needs no lookup: the wait is the connection's alone and runs no event loop.
        if (socket.waitForConnected(int(std::max<qint64>(1, deadline.remainingTime())))) {
            // Nothing is sent or read; the established connection alone is the proof.
            socket.disconnectFromHost();
            return true;
        }
    }
    return false;
}

void TDMSystem::setHostResolver(kv::HostResolver resolver)
{
    // An empty function would fail when the probe calls it, so the system's lookup takes its
    // place.
    m_hostResolver = resolver ? std::move(resolver) : kv::systemHostResolver();
}

namespace {
// Becomes null by itself when the object is destroyed, whether by FreeDMSystem or by the
// application that owns it, so it is not left dangling.
QPointer<TDMSystem> g_dmSystem;
}

TDMSystem *GetDMSystem()
{
    // Without an application object the owner is null, and then only FreeDMSystem destroys the
    // instance.
    if (!g_dmSystem)
        g_dmSystem = new TDMSystem(QCoreApplication::instance());
    return g_dmSystem;
}

void FreeDMSystem()
{
    // Harmless when there is no instance. A later GetDMSystem would build a new one and read
    // "system.ini" again, so this call belongs after the last use.
    delete g_dmSystem.data();
}
