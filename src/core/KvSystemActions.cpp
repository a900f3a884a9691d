/*
 * Builds the application's actions for window size, desktop tools, folders and mail presets, and
 * carries them out. The constructor creates the lists and actions, records the candidate commands
 * of each tool in m_tools, and ends by choosing an installed program for each. A click on a tool
 * or folder action looks up its entry in m_tools and starts the chosen program. View actions first
 * make sure m_view has a window host and then work through it, with the checked state of the
 * full-screen action telling whether full screen is on. The mail actions copy a preset into the
 * live SMTP settings.
 */
#include "core/KvSystemActions.h"

#include "core/TImageLists.h"
#include "core/Winhelpers.h"
#include "platform/base/KvException.h"
#include "platform/base/KvPrompt.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>

#include <cerrno>

namespace kv {

// Fills the launcher with Qt's real lookup and process start. Both are plain function members, so
// a caller can pass the constructor other ones; an empty member is allowed and counts as "not
// found" or "not started".
ToolLauncher ToolLauncher::system()
{
    ToolLauncher l;
    l.findExecutable = [](const QString &program) { return QStandardPaths::findExecutable(program); };
    l.startDetached = [](const QString &program, const QStringList &arguments) {
        return QProcess::startDetached(program, arguments);
    };
    return l;
}

namespace {

void setImage(QAction *action, int index)
{
    // The constructor sets the icons, so the image lists must exist before this object is made;
    // otherwise the actions are built without icons.
    if (MenuImages && MenuImages->MainMenu)
        action->setIcon(MenuImages->MainMenu->icon(index));
}

// canonicalFilePath() resolves links but is empty for a path that does not exist; the cleaned
// absolute path then takes its place, so the result can still be compared.
QString canonicalOrClean(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir(path).absolutePath()) : canonical;
}

// Both paths must be clean and without a trailing slash. The added '/' keeps siblings apart:
// "/docs/Layout2" starts with "/docs/Layout" but is not inside it, while "/docs/Layout/a" is.
bool isSameOrInside(const QString &inner, const QString &outer)
{
    return inner == outer || inner.startsWith(outer + QLatin1Char('/'));
}

} // namespace

SystemActions::SystemActions(QObject *parent, ToolLauncher launcher)
    : QObject(parent), m_launcher(std::move(launcher))
{
    // Each list is a child of this object and the parent of its actions, so everything is deleted
    // together. A list must be created before the actions that go into it.
    const auto list = [this](const char *name) {
        auto *l = new QObject(this);
        l->setObjectName(QLatin1String(name));
        return l;
    };

    ActionListView = list("ActionListView");
    addSizeAction(ActionView512x384, 512, 384);
    addSizeAction(ActionView1024x768, 1024, 768);
    addSizeAction(ActionView1280x1024, 1280, 1024);
    addSizeAction(ActionView1366x768, 1366, 768);
    addSizeAction(ActionView1920x1080, 1920, 1080);
    ActionViewFullScreen = makeAction(ActionListView, "ActionViewFullScreen", QStringLiteral("Full Screen"));
    ActionViewFullScreen->setToolTip(QStringLiteral("Full Screen"));
    // Qt flips a checkable action before it emits triggered, so the handler reads the new state
    // from isChecked().
    ActionViewFullScreen->setCheckable(true);
    ActionViewFullScreen->setShortcut(QKeySequence(Qt::Key_F11));
    connect(ActionViewFullScreen, &QAction::triggered, this, &SystemActions::ActionViewFullScreenExecute);
    ActionViewSizeToWorkArea =
        makeAction(ActionListView, "ActionViewSizeToWorkArea", QStringLiteral("Size to Work Area"));
    ActionViewSizeToWorkArea->setToolTip(QStringLiteral("Size to Work Area"));
    connect(ActionViewSizeToWorkArea, &QAction::triggered, this,
            &SystemActions::ActionViewSizeToWorkAreaExecute);
    ActionViewStayOnTop = makeAction(ActionListView, "ActionViewStayOnTop", QStringLiteral("Stay On Top"));
    ActionViewStayOnTop->setToolTip(QStringLiteral("Stay On Top"));
    ActionViewStayOnTop->setCheckable(true);
    connect(ActionViewStayOnTop, &QAction::triggered, this, &SystemActions::ActionViewStayOnTopExecute);

    // The desktop's own settings tools stand in for the control-panel applets;
    // the first one installed wins.
    ActionListCpl = list("ActionListCpl");
    ToolsShellAbout = makeAction(ActionListCpl, "ToolsShellAbout", QStringLiteral("ToolsShellAbout"));
    connect(ToolsShellAbout, &QAction::triggered, this, &SystemActions::ToolsShellAboutExecute);
    const auto gnome = [](const char *panel) {
        return ToolCommand{QStringLiteral("gnome-control-center"), {QLatin1String(panel)}};
    };
    const auto kde = [](const char *module) {
        return QList<ToolCommand>{{QStringLiteral("kcmshell6"), {QLatin1String(module)}},
                                  {QStringLiteral("kcmshell5"), {QLatin1String(module)}}};
    };
    const auto plain = [](const char *program) { return ToolCommand{QLatin1String(program), {}}; };
    // The order of the candidates is the order of preference. With only kcmshell5 and time-admin
    // installed, gnome-control-center and kcmshell6 are not found and kcmshell5 is chosen. Only
    // the program is looked up, not whether it knows the panel or module.
    addTool(ToolsCplDateTime, "ToolsCplDateTime", QStringLiteral("Date and Time"), MainMenuImage::DateAndTime,
            QList<ToolCommand>{gnome("datetime")} + kde("kcm_clock") +
                QList<ToolCommand>{plain("time-admin")});
    addTool(ToolsCplDeviceManager, "ToolsCplDeviceManager", QStringLiteral("Device Manager"),
            MainMenuImage::DeviceManager, {plain("kinfocenter"), plain("hardinfo2"), plain("hardinfo")});
    addTool(ToolsCplODBCAdmin, "ToolsCplODBCAdmin", QStringLiteral("ODBC &Data Sources"),
            MainMenuImage::OdbcDataSources,
            {plain("ODBCManageDataSourcesQ5"), plain("ODBCManageDataSourcesQ4")});
    addTool(ToolsCplPrinters, "ToolsCplPrinters", QStringLiteral("Devices and Printers"),
            MainMenuImage::DevicesAndPrinters,
            QList<ToolCommand>{plain("system-config-printer"), gnome("printers")} +
                kde("kcm_printer_manager"));
    addTool(ToolsCplRegionalSettings, "ToolsCplRegionalSettings", QStringLiteral("Regional Settings"),
            MainMenuImage::RegionalSettings, QList<ToolCommand>{gnome("region")} + kde("kcm_regionandlang"));
    // An image of -1 leaves the action without an icon.
    addTool(ToolsCplDesktop, "ToolsCplDesktop", QStringLiteral("Desktop"), -1,
            QList<ToolCommand>{plain("xfdesktop-settings"), plain("gnome-tweaks")} + kde("kcm_workspace"));
    addTool(ToolsCplSettings, "ToolsCplSettings", QStringLiteral("Settings"), -1,
            QList<ToolCommand>{gnome("display")} + kde("kcm_kscreen") +
                QList<ToolCommand>{plain("xfce4-display-settings"), plain("arandr")});
    addTool(ToolsCplAppearance, "ToolsCplAppearance", QStringLiteral("Appearance"), -1,
            QList<ToolCommand>{gnome("appearance")} + kde("kcm_lookandfeel") +
                QList<ToolCommand>{plain("xfce4-appearance-settings"), plain("lxappearance")});
    addTool(ToolsCplBackground, "ToolsCplBackground", QStringLiteral("Background"), -1,
            QList<ToolCommand>{gnome("background")} + kde("kcm_wallpaper") +
                QList<ToolCommand>{plain("xfdesktop-settings"), plain("nitrogen")});
    addTool(ToolsCplThemes, "ToolsCplThemes", QStringLiteral("Themes"), -1,
            QList<ToolCommand>{plain("gnome-tweaks")} + kde("kcm_style") +
                QList<ToolCommand>{plain("xfce4-appearance-settings"), plain("lxappearance")});
    addTool(ToolsCplScreenSaver, "ToolsCplScreenSaver", QStringLiteral("Screen Saver"), -1,
            QList<ToolCommand>{plain("xscreensaver-settings"), plain("xscreensaver-demo"),
                               plain("xfce4-screensaver-preferences")} +
                kde("kcm_screenlocker"));

    ActionListBrowseFolder = list("ActionListBrowseFolder");
    addFolderBrowse(ActionBrowseFolderAppData, "ActionBrowseFolderAppData", &SystemFolders::appData);
    addFolderBrowse(ActionBrowseFolderAppDocuments, "ActionBrowseFolderAppDocuments",
                    &SystemFolders::appDocuments);
    addFolderBrowse(ActionBrowseFolderPersonal, "ActionBrowseFolderPersonal", &SystemFolders::personal);
    ActionBrowseForFolder =
        makeAction(ActionListBrowseFolder, "ActionBrowseForFolder", QStringLiteral("Select Folder"));
    connect(ActionBrowseForFolder, &QAction::triggered, this, &SystemActions::ActionBrowseForFolderExecute);
    ActionFileOpen = makeAction(ActionListBrowseFolder, "ActionFileOpen", QStringLiteral("&Open..."));
    ActionFileOpen->setToolTip(QStringLiteral("Open"));
    ActionFileOpen->setStatusTip(QStringLiteral("Opens an existing file"));
    ActionFileOpen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    setImage(ActionFileOpen, MainMenuImage::OpenFile);
    ActionDeleteFolderLayout = makeAction(ActionListBrowseFolder, "ActionDeleteFolderLayout",
                                          QStringLiteral("Delete Layout Folder"));
    connect(ActionDeleteFolderLayout, &QAction::triggered, this,
            &SystemActions::ActionDeleteFolderLayoutExecute);

    ActionListMail = list("ActionListMail");
    InternetSendMail1 = new QAction(QStringLiteral("&Send Mail..."), ActionListMail);
    InternetSendMail1->setObjectName(QStringLiteral("InternetSendMail1"));
    InternetSendMail1->setToolTip(QStringLiteral("Send email"));
    InternetSendMail1->setEnabled(false);
    ActionMailUseMailjet = new QAction(QStringLiteral("ActionMailUseMailjet"), ActionListMail);
    ActionMailUseMailjet->setObjectName(QStringLiteral("ActionMailUseMailjet"));
    ActionMailUseMailjet->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_M));
    connect(ActionMailUseMailjet, &QAction::triggered, this, &SystemActions::ActionMailUseMailjetExecute);
    ActionMailUseSendGrid = new QAction(QStringLiteral("ActionMailUseSendGrid"), ActionListMail);
    ActionMailUseSendGrid->setObjectName(QStringLiteral("ActionMailUseSendGrid"));
    ActionMailUseSendGrid->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
    connect(ActionMailUseSendGrid, &QAction::triggered, this, &SystemActions::ActionMailUseSendGridExecute);

    // Must come after the last addTool and addFolderBrowse: it is what picks the programs and
    // disables the actions that have none.
    refreshTools();
}

SystemActions::~SystemActions() = default;

QAction *SystemActions::makeAction(QObject *list, const char *name, const QString &caption)
{
    auto *a = new QAction(caption, list);
    a->setObjectName(QLatin1String(name));
    return a;
}

// The caption also forms the object name: 512 and 384 give "512x384" and "ActionView512x384". The
// slot is a reference to the member pointer, which is filled in here.
void SystemActions::addSizeAction(QAction *&slot, int width, int height)
{
    const QString caption = QStringLiteral("%1x%2").arg(width).arg(height);
    slot = makeAction(ActionListView, ("ActionView" + caption.toLatin1()).constData(), caption);
    // Width and height are captured by value because they are gone when the click comes. Full
    // screen is left before the new size is set.
    connect(slot, &QAction::triggered, this, [this, width, height] {
        findMainWindow();
        leaveFullScreen();
        m_view.setNormalSize(QSize(width, height));
    });
}

void SystemActions::addTool(QAction *&slot, const char *name, const QString &caption, int image,
                            QList<ToolCommand> candidates)
{
    slot = makeAction(ActionListCpl, name, caption);
    if (image >= 0)
        setImage(slot, image);
    QAction *action = slot;
    m_tools.append({action, std::move(candidates), {}, nullptr});
    connect(action, &QAction::triggered, this, [this, action] {
        // The state is read at each click, so a suspended list ignores clicks even though its
        // actions still look enabled. The folder actions do not have this check.
        if (cplState != QLatin1String("asSuspended") && cplState != QLatin1String("asSuspendedEnabled"))
            runTool(action);
    });
}

// Keeps a pointer to the SystemFolders member, not a path, so the folder is asked for at each
// click and later changes take effect. With gio chosen and the folder "/data/app", the command
// becomes "gio open /data/app".
void SystemActions::addFolderBrowse(QAction *&slot, const char *name,
                                    std::function<QString()> SystemFolders::*folder)
{
    slot = makeAction(ActionListBrowseFolder, name, QLatin1String(name));
    QAction *action = slot;
    m_tools.append({action,
                    {{QStringLiteral("xdg-open"), {}}, {QStringLiteral("gio"), {QStringLiteral("open")}}},
                    {},
                    folder});
    connect(action, &QAction::triggered, this, [this, action] { runTool(action); });
}

// A null window leaves the view without a host. Even then m_hostSet becomes true, which ends the
// automatic search in findMainWindow().
void SystemActions::setMainWindow(QWidget *window)
{
    m_ownedHost = window ? std::make_unique<WidgetWindowHost>(window) : nullptr;
    m_view.setHost(m_ownedHost.get());
    m_hostSet = true;
}

// The host is not owned here; the caller keeps it alive while the view uses it.
void SystemActions::setWindowHost(WindowHost *host)
{
    m_ownedHost.reset();
    m_view.setHost(host);
    m_hostSet = true;
}

// Runs before every view action, because the main window may appear or be replaced after this
// object is made. The search goes by object name and is skipped once a window or host was set
// explicitly. The existing wrapper is kept while the window is the same, and dropped when no such
// window is found.
void SystemActions::findMainWindow()
{
    if (m_hostSet)
        return;
    QWidget *main = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("FormMainOld")) {
            main = w;
            break;
        }
    if (!main)
        m_ownedHost.reset();
    else if (!m_ownedHost || m_ownedHost->window() != main)
        m_ownedHost = std::make_unique<WidgetWindowHost>(main);
    m_view.setHost(m_ownedHost.get());
}

void SystemActions::refreshTools()
{
    for (Tool &tool : m_tools) {
        // Cleared first so that a program removed since the last call does not stay chosen. The
        // command then stores the full path found, not the bare name.
        tool.chosen = {};
        for (const ToolCommand &c : tool.candidates) {
            const QString path = m_launcher.findExecutable ? m_launcher.findExecutable(c.program) : QString();
            if (!path.isEmpty()) {
                tool.chosen = {path, c.arguments};
                break;
            }
        }
        tool.action->setEnabled(!tool.chosen.program.isEmpty());
    }
}

// Gives an empty command both for an unknown action and for a tool with no installed program.
ToolCommand SystemActions::toolFor(const QAction *action) const
{
    for (const Tool &tool : m_tools)
        if (tool.action == action)
            return tool.chosen;
    return {};
}

void SystemActions::runTool(QAction *action)
{
    for (const Tool &tool : m_tools) {
        if (tool.action != action || tool.chosen.program.isEmpty())
            continue;
        // Works on a copy, so the folder added below does not pile up in the stored command from
        // click to click.
        QStringList arguments = tool.chosen.arguments;
        if (tool.folder) {
            const auto &folder = m_folders.*(tool.folder);
            if (!folder)
                return;
            arguments << folder();
        }
        // Cleared so that an error left by an earlier call is not reported for this start, and
        // read right after the start before other calls can change it. If it is still 0 after a
        // failure, ENOENT is reported.
        errno = 0;
        const bool started =
            m_launcher.startDetached && m_launcher.startDetached(tool.chosen.program, arguments);
        const int error = errno;
        // Only the device tool reports a failed start, as designed.
        if (!started && action == ToolsCplDeviceManager)
            ShowSystemErrorMessage(error ? error : ENOENT);
        return;
    }
}

// Uses trigger() rather than setChecked(false), because only trigger() emits triggered and so runs
// ActionViewFullScreenExecute(), which tells the view. Does nothing when full screen is already
// off.
void SystemActions::leaveFullScreen()
{
    if (ActionViewFullScreen->isChecked())
        ActionViewFullScreen->trigger();
}

void SystemActions::ActionViewFullScreenExecute()
{
    findMainWindow();
    m_view.setFullScreen(ActionViewFullScreen->isChecked());
}

void SystemActions::ActionViewSizeToWorkAreaExecute()
{
    findMainWindow();
    // Comes first, so that the work-area size is applied to a window that is no longer full
    // screen.
    leaveFullScreen();
    m_view.sizeToWorkArea();
}

void SystemActions::ActionViewStayOnTopExecute()
{
    findMainWindow();
    m_view.setStayOnTop(ActionViewStayOnTop->isChecked());
}

void SystemActions::ToolsShellAboutExecute()
{
    // The desktop has no shared About box; show what it would: the system's name and kernel.
    PromptRequest request;
    request.kind = PromptKind::Information;
    request.caption = QSysInfo::prettyProductName();
    // Gives three lines: the product name, then kernel type and version such as "linux 6.1.0",
    // then the architecture such as "x86_64".
    request.text = QSysInfo::prettyProductName() + QLatin1Char('\n') + QSysInfo::kernelType() +
                   QLatin1Char(' ') + QSysInfo::kernelVersion() + QLatin1Char('\n') +
                   QSysInfo::currentCpuArchitecture();
    prompt(request);
}

void SystemActions::ActionBrowseForFolderExecute()
{
    const QString chosen =
        QFileDialog::getExistingDirectory(QApplication::activeWindow(), browseDialogCaption, browseFolder);
    // Cancelling returns an empty string and keeps the old folder. A chosen folder is also where
    // the dialog opens next time.
    if (!chosen.isEmpty())
        browseFolder = QDir::toNativeSeparators(chosen);
}

void SystemActions::ActionDeleteFolderLayoutExecute()
{
    // A folder function that is not set counts as an empty path, and an empty layout or documents
    // path means nothing is deleted.
    const QString layout = m_folders.layout ? m_folders.layout() : QString();
    const QString documents = m_folders.appDocuments ? m_folders.appDocuments() : QString();
    const QString data = m_folders.appData ? m_folders.appData() : QString();
    const QFileInfo info(layout);

    // Only a folder named "Layout" right below the documents folder: the layout
    // folder falls back to the data folder, which must never go.
    bool isLayoutFolder =
        !layout.isEmpty() && !documents.isEmpty() && info.fileName() == QLatin1String("Layout") &&
        QDir::cleanPath(info.absolutePath()) == QDir::cleanPath(QDir(documents).absolutePath()) &&
        (info.isDir() || info.isSymLink());
    // Refuses when either folder lies in the other: with data in "/docs/Layout/data", deleting the
    // layout would take the data along. Links are resolved first so that two spellings of one
    // place are recognised. A layout that is itself a link skips this, since only the link would
    // be removed.
    if (isLayoutFolder && !data.isEmpty() && !info.isSymLink()) {
        const QString target = canonicalOrClean(layout);
        const QString dataPath = canonicalOrClean(data);
        isLayoutFolder = !isSameOrInside(dataPath, target) && !isSameOrInside(target, dataPath);
    }
    if (!isLayoutFolder) {
        prompt({PromptKind::Information,
                QStringLiteral("Delete Layout Folder"),
                QStringLiteral("There is no layout folder to delete; nothing was deleted."),
                {PromptButton::Ok},
                PromptButton::Ok});
        return;
    }
    const PromptButton answer = prompt({PromptKind::Confirmation,
                                        QStringLiteral("Delete Layout Folder"),
                                        QStringLiteral("Delete the layout folder \"%1\" with all its files?")
                                            .arg(QDir::toNativeSeparators(layout)),
                                        {PromptButton::Yes, PromptButton::No},
                                        PromptButton::No});
    // No is the preset button, and any answer but Yes leaves the folder alone.
    if (answer != PromptButton::Yes)
        return;
    // A link named Layout goes alone; what it points to is not the layout folder.
    const bool removed = info.isSymLink() ? QFile::remove(layout) : QDir(layout).removeRecursively();
    // removeRecursively() carries on past entries it cannot delete, so part of the folder may
    // already be gone when this is thrown.
    if (!removed)
        throw Exception(QStringLiteral("The layout folder \"%1\" could not be deleted completely.")
                            .arg(QDir::toNativeSeparators(layout)));
}

// Changes only the settings in memory. The SMTP switch keeps its value, so choosing a relay does
// not by itself turn SMTP sending on.
void SystemActions::ActionMailUseMailjetExecute()
{
    m_mail.smtp.assignPreset(m_mail.mailjet);
}

// Replaces the same live fields as the Mailjet action, so whichever of the two ran last applies.
void SystemActions::ActionMailUseSendGridExecute()
{
    m_mail.smtp.assignPreset(m_mail.sendGrid);
}

} // namespace kv
