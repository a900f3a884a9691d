#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "core/KvMailSettings.h"
#include "platform/net/KvHostLookup.h"

class QAction;
class QSettings;
class QWidget;
class TDMSendMail;
class TFormSendEmail;

namespace kv {
class AlertWindowManager;
class IniSettings;
class ComputerInfo;
class DesktopNotifier;
class LookAndFeel;
class SystemActions;
class SystemSettings;
} // namespace kv
namespace kvdb {
class DataSource;
class Field;
class MemTable;
} // namespace kvdb

// Shared texts of stored switches.
inline const QString StrTrue = QStringLiteral("True");
inline const QString StrFalse = QStringLiteral("False");

// An editor preset: the items and the number of drop-down rows of a combo box.
struct ComboBoxPreset
{
    QStringList items;
    int dropDownRows = 8;
};

// The program's one service object: folders, alerts and notifications, the
// internet probe, machine facts, lookup lists, the subdivision list and the
// settings file "system.ini". Main thread only, except the computer name and
// IP address of JvComputerInfoEx1, which any thread may read.
class TDMSystem : public QObject
{
    Q_OBJECT
public:
    // Reads "system.ini" once. A corrupt or unreadable file never stops the
    // start: what cannot be read keeps its default and is logged.
    explicit TDMSystem(QObject *owner = nullptr);
    // Writes "system.ini" anew.
    ~TDMSystem() override;

    // Folders (no state of this module).
    QString GetAppDocumentsFolder() const;
    QString GetAppDataFolder() const;
    QString GetPersonalAppFolder() const;
    QString GetPersonalFolder() const;
    QString GetLayoutFolder() const;

    // The full path of "system.ini".
    QString SystemIniPath() const { return m_systemIniPath; }
    // Replaces "system.ini" whole with every stored setting. False when it could
    // not be written: the old file stays, the failure is logged and `error` says why.
    bool SaveSystemIni(QString *error = nullptr);

    // Machine facts.
    int GetMaxTouchPoints() const;
    QString GetOSBitnessText() const;

    // As a desktop notification (titled with the product name and version,
    // line feeds as blanks) when a session bus is there, else in the alert
    // window (a second alert joins the open window). Never runs the event loop.
    void ShowAlert(const QString &caption, const QString &text, int imageIndex, bool asNotification);

    // A connection to port 80 of the probe host. Blocks up to 2 s, name lookup
    // included: a lookup that takes longer is given up and answers false.
    bool IsInternetConnected();
    // The name lookup of the probe (tests); none gives the system's again.
    void setHostResolver(kv::HostResolver resolver);
    QString InternetProbeHost() const { return m_probeHost; }
    void setInternetProbeHost(const QString &host) { m_probeHost = host; }
    int InternetProbePort() const { return m_probePort; }
    void setInternetProbePort(int port) { m_probePort = port; } // 80 unless a test says otherwise

    // Replaces the desktop notifier (tests).
    void setDesktopNotifier(std::unique_ptr<kv::DesktopNotifier> notifier);

    // The look and feel that the first start and "system.ini" set.
    kv::LookAndFeel *LookAndFeel() const { return m_lookAndFeel; }
    // The view, tool, folder and mail actions and the settings they act on.
    kv::SystemActions *SystemActions() const;
    kv::SystemSettings *SystemSettings() const { return m_systemSettings; }

    // Switches to one of the offered skins; an unknown name changes nothing (false).
    bool ApplySkin(const QString &skinName);
    // The action run whenever a window is skinned; its owner sets it back to
    // null before the action goes.
    QAction *SkinFormAction() const;
    void setSkinFormAction(QAction *action);
    // The window the view actions act on (the program's main window).
    void setMainWindow(QWidget *window);

    // Composes one mail to the address text (commas separate several
    // recipients): handed to the desktop's mail client when that switch is on,
    // else edited in the compose dialog and sent over SMTP when it returns OK.
    void SendEmailTo(const QString &address);
    // Seams for tests: the modal run of the compose dialog (default: exec) and
    // a look at the filled mail before it goes.
    std::function<int(TFormSendEmail *form)> execSendEmailForm;
    std::function<void(TDMSendMail *mail)> mailPrepared;

    // Mail settings: the live SMTP settings, the relay presets, the default
    // sender and the TLS options.
    kv::SmtpSettings &IdSMTPSettings();
    const kv::SmtpSettings &IdSMTPMailjet() const;
    const kv::SmtpSettings &IdSMTPSendGrid() const;
    kv::MessageSettings &IdMessageSettings();
    const kv::TlsOptions &IdSSLIOHandlerSocketOpenSSL1() const;

    // Look-and-feel, view, tool, folder and mail actions by their component names.
    QAction *ViewStyleFlat = nullptr;
    QAction *ViewStyleLookAndFeel = nullptr;
    QAction *ViewStyleOffice11 = nullptr;
    QAction *ViewStyleStandard = nullptr;
    QAction *ViewTouchMode = nullptr;
    QAction *ActionView512x384 = nullptr;
    QAction *ActionView1024x768 = nullptr;
    QAction *ActionView1280x1024 = nullptr;
    QAction *ActionView1366x768 = nullptr;
    QAction *ActionView1920x1080 = nullptr;
    QAction *ActionViewFullScreen = nullptr;
    QAction *ActionViewSizeToWorkArea = nullptr;
    QAction *ActionViewStayOnTop = nullptr;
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
    QAction *ActionBrowseFolderAppData = nullptr;
    QAction *ActionBrowseFolderAppDocuments = nullptr;
    QAction *ActionBrowseFolderPersonal = nullptr;
    QAction *ActionBrowseForFolder = nullptr;
    QAction *ActionFileOpen = nullptr;
    QAction *ActionDeleteFolderLayout = nullptr;
    QAction *InternetSendMail1 = nullptr; // enabled: mail goes to the desktop's mail client
    QAction *ActionMailUseMailjet = nullptr;
    QAction *ActionMailUseSendGrid = nullptr;

    // Components reached by name.
    kv::ComputerInfo *JvComputerInfoEx1 = nullptr;
    kv::AlertWindowManager *dxAlertWindowManager1 = nullptr;
    kv::AlertWindowManager *dxAlertWindowManagerOld = nullptr;
    kvdb::MemTable *FDMemTableMeasurementSystem = nullptr;
    kvdb::DataSource *DataSourceMeasurementSystem = nullptr;
    kvdb::MemTable *FDMemTableEmailVia = nullptr;
    kvdb::DataSource *DataSourceEmailVia = nullptr;
    kvdb::Field *FDMemTableMeasurementSystemID = nullptr;
    kvdb::Field *FDMemTableMeasurementSystemDescription = nullptr;
    kvdb::Field *IntegerField1 = nullptr;
    kvdb::Field *StringField1 = nullptr;
    ComboBoxPreset cxEditRepositorySystemComboBoxProvince;

    const QStringList &SubdivisionNames() const { return m_subdivisionNames; }
    const QString &BrowseDialogCaption() const { return m_browseDialogCaption; }

    // The subdivision file for a locale identifier: 1033 "states.txt",
    // 3084 and 4105 "provinces.txt", any other "country_subdivisions.txt".
    static QString SubdivisionFileName(int localeId);
    // The lines of a text file (BOM names the encoding, else UTF-8); empty when unreadable.
    static QStringList ReadListFile(const QString &path);

private:
    void restoreStoredProperties(QSettings &ini);
    void storeProperties(kv::IniSettings &ini) const;
    void fillLookupTables();
    void loadSubdivisionNames();

    QString m_systemIniPath;
    QStringList m_subdivisionNames;
    QString m_browseDialogCaption;
    QString m_probeHost;
    int m_probePort = 80;
    kv::HostResolver m_hostResolver = kv::systemHostResolver();
    kv::LookAndFeel *m_lookAndFeel = nullptr;
    kv::SystemSettings *m_systemSettings = nullptr;
    std::unique_ptr<kv::DesktopNotifier> m_notifier;
};

// The one instance, created on first use with the application as owner. When
// construction fails the exception reaches the caller and the next call tries again.
TDMSystem *GetDMSystem();

// Destroys the one instance, if there is one, while the application object and
// the window system are still there: "system.ini" is written and open alert
// windows close. The program calls it after its main window has gone; without
// it the instance would only go after the window system, with the application.
void FreeDMSystem();
