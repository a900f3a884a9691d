#pragma once

#include "core/KvMailSettings.h"
#include "core/KvWindowState.h"

#include <QAction>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

namespace kv {

// A desktop tool: a program and its arguments, started without a shell.
struct ToolCommand
{
    QString program;
    QStringList arguments;
};

// How tools are found and started; tests replace the search path or the start.
struct ToolLauncher
{
    std::function<QString(const QString &program)> findExecutable;
    std::function<bool(const QString &program, const QStringList &arguments)> startDetached;

    static ToolLauncher system();
};

// The program's folders, as the system services compute them.
struct SystemFolders
{
    std::function<QString()> appData;
    std::function<QString()> appDocuments;
    std::function<QString()> personal;
    std::function<QString()> layout;
};

// The view, tool, folder and mail actions of the system services, and the
// settings they act on. Every action is a child (through its action list) with
// its component name as objectName, so forms find it with findChild.
class SystemActions : public QObject
{
    Q_OBJECT
public:
    explicit SystemActions(QObject *parent = nullptr, ToolLauncher launcher = ToolLauncher::system());
    ~SystemActions() override;

    // The main window the view actions drive. Until one is set, the shown
    // top-level window named "FormMainOld" is used; none: they change nothing.
    void setMainWindow(QWidget *window);
    void setWindowHost(WindowHost *host); // not owned
    ViewWindowController &view() { return m_view; }

    void setFolders(SystemFolders folders) { m_folders = std::move(folders); }
    // Looks for each tool again; an action whose tool is missing is disabled.
    void refreshTools();
    ToolCommand toolFor(const QAction *action) const;

    MailSettings &mail() { return m_mail; }
    const MailSettings &mail() const { return m_mail; }

    // The control-panel action list's stored properties.
    QString cplImages = QStringLiteral("MenuImages.MainMenu");
    QString cplState = QStringLiteral("asNormal"); // "asSuspended": its actions run nothing
    int cplTag = 0;

    QObject *ActionListView = nullptr;
    QAction *ActionView512x384 = nullptr;
    QAction *ActionView1024x768 = nullptr;
    QAction *ActionView1280x1024 = nullptr;
    QAction *ActionView1366x768 = nullptr;
    QAction *ActionView1920x1080 = nullptr;
    QAction *ActionViewFullScreen = nullptr;
    QAction *ActionViewSizeToWorkArea = nullptr;
    QAction *ActionViewStayOnTop = nullptr;

    QObject *ActionListCpl = nullptr;
    QAction *ToolsShellAbout = nullptr;
    QAction *ToolsCplDateTime = nullptr;
    QAction *ToolsCplDeviceManager = nullptr;
    QAction *ToolsCplODBCAdmin = nullptr;
    QAction *ToolsCplPrinters = nullptr;
    QAction *ToolsCplRegionalSettings = nullptr;
    QAction *ToolsCplDesktop = nullptr;
    QAction *ToolsCplSettings = nullptr;
    QAction *ToolsCplAppearance = nullptr;
    QAction *ToolsCplBackground = nullptr;
    QAction *ToolsCplThemes = nullptr;
    QAction *ToolsCplScreenSaver = nullptr;

    QObject *ActionListBrowseFolder = nullptr;
    QAction *ActionBrowseFolderAppData = nullptr;
    QAction *ActionBrowseFolderAppDocuments = nullptr;
    QAction *ActionBrowseFolderPersonal = nullptr;
    QAction *ActionBrowseForFolder = nullptr;
    QAction *ActionFileOpen = nullptr;
    QAction *ActionDeleteFolderLayout = nullptr;

    QObject *ActionListMail = nullptr;
    QAction *InternetSendMail1 = nullptr; // enabled = hand mail to the desktop's mail client
    QAction *ActionMailUseMailjet = nullptr;
    QAction *ActionMailUseSendGrid = nullptr;

    // The folder the browse action starts in and, after it was accepted, the chosen one.
    QString browseFolder;
    QString browseDialogCaption = QStringLiteral("Select Folder");

    void ActionViewFullScreenExecute();
    void ActionViewSizeToWorkAreaExecute();
    void ActionViewStayOnTopExecute();
    void ToolsShellAboutExecute();
    void ActionBrowseForFolderExecute();
    // Throws kv::Exception when the folder cannot be deleted completely.
    void ActionDeleteFolderLayoutExecute();
    void ActionMailUseMailjetExecute();
    void ActionMailUseSendGridExecute();

private:
    QAction *makeAction(QObject *list, const char *name, const QString &caption);
    void addSizeAction(QAction *&slot, int width, int height);
    void addTool(QAction *&slot, const char *name, const QString &caption, int image,
                 QList<ToolCommand> candidates);
    void addFolderBrowse(QAction *&slot, const char *name, std::function<QString()> SystemFolders::*folder);
    void leaveFullScreen();
    void findMainWindow();
    void runTool(QAction *action);

    ToolLauncher m_launcher;
    ViewWindowController m_view;
    std::unique_ptr<WidgetWindowHost> m_ownedHost;
    bool m_hostSet = false;
    SystemFolders m_folders;
    MailSettings m_mail;
    struct Tool
    {
        QAction *action;
        QList<ToolCommand> candidates;
        ToolCommand chosen;
        std::function<QString()> SystemFolders::*folder = nullptr; // appended as the last argument
    };
    QList<Tool> m_tools;
};

} // namespace kv
