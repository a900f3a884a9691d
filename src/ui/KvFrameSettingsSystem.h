#pragma once

#include "platform/system/KvComputerInfo.h"

#include <QString>
#include <QWidget>

#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QToolButton;

namespace kv {
class LayoutControl;
class LayoutGroup;
class LayoutItem;
class Timer;
} // namespace kv

// The settings page with facts about the computer and the program's
// environment: operating system, hardware, appearance, memory,
// identification, folders and shortcuts to the desktop's tools. It also holds
// a hidden group of e-mail server editors that mirror the live SMTP settings.
class TFrameSettingsSystem : public QWidget
{
    Q_OBJECT
public:
    static constexpr int HelpContext = 4040;

    explicit TFrameSettingsSystem(QWidget *owner = nullptr);
    // Saves the e-mail editors into the live settings and "system.ini" and
    // takes the skin hook back.
    ~TFrameSettingsSystem() override;

    // The modal print preview of the page's layout.
    void PreviewSystemPage();

    // "#0 MB" of a byte count, to the nearest whole mebibyte.
    static QString MegabytesText(quint64 bytes);
    // The port that a "Security:" entry (index, -1 for none) puts into "Port:".
    static QString PortForSecurityIndex(int index);

    // Where memory figures come from (the computer by default); tests set their own.
    void setMemoryStatusReader(std::function<kv::MemoryStatus()> reader);

    // A changed desktop setting: flag 0 with the section "intl" reads the
    // measurement system again.
    void ApplicationEvents1SettingChange(int flag, const QString &section);

    kv::LayoutControl *dxLayoutControl1 = nullptr;
    QLabel *cxLabelTitle = nullptr;

    kv::LayoutGroup *dxLayoutGroupEmail = nullptr;
    kv::LayoutGroup *dxLayoutGroupEmailServer = nullptr;
    kv::LayoutGroup *dxLayoutGroupFolders = nullptr;
    kv::LayoutGroup *dxLayoutGroupOS = nullptr;
    kv::LayoutGroup *dxLayoutGroupHardware = nullptr;
    kv::LayoutGroup *dxLayoutGroupAppearance = nullptr;
    kv::LayoutGroup *dxLayoutGroupMainFormSize = nullptr;
    kv::LayoutGroup *dxLayoutGroupWindowInfo = nullptr;
    kv::LayoutGroup *dxLayoutGroupPhysicalMemory = nullptr;
    kv::LayoutGroup *dxLayoutGroupIdentification = nullptr;
    kv::LayoutGroup *dxLayoutGroupControlPanelShortcuts = nullptr;
    kv::LayoutItem *dxLayoutItemSkinName = nullptr;

    QLabel *dxFormattedLabelProductName = nullptr;
    QLabel *cxLabelVersionInfo = nullptr;
    QLabel *cxLabelMeasurementSystem = nullptr;
    QLabel *cxLabelCPUName = nullptr;
    QLabel *cxLabelWindowsBitsAsString = nullptr;
    QLabel *cxLabelIsTouchSupported = nullptr;
    QLabel *cxLabelComPortList = nullptr;
    QLabel *cxLabelScreenResolution = nullptr;
    QLabel *cxLabelDPI = nullptr;
    QLabel *cxLabelUseSkins = nullptr;
    QLabel *cxLabelSkinName = nullptr;
    QLabel *cxLabelSkinPaletteName = nullptr;
    QLabel *cxLabelPrimaryWorkArea = nullptr;
    QLabel *cxLabelWindowSize = nullptr;
    QLabel *cxLabelWindowPosition = nullptr;
    QLabel *cxLabelWindowBorderSize = nullptr;
    QToolButton *cxButton4 = nullptr;
    QToolButton *cxButton1 = nullptr;
    QToolButton *cxButton5 = nullptr;
    QToolButton *cxButton2 = nullptr;
    QToolButton *cxButton3 = nullptr;
    QLabel *cxLabelTotalPhysicalMemory = nullptr;
    QLabel *cxLabelFreePhysicalMemory = nullptr;
    QProgressBar *cxProgressBarFreePhysicalMemory = nullptr;
    QLabel *cxLabelLocalComputerName = nullptr;
    QLabel *cxLabelLocalUserName = nullptr;
    QLabel *cxLabelRegisteredOwner = nullptr;
    QLabel *cxLabelRegisteredCompany = nullptr;
    QLabel *cxLabelLocalWorkgroup = nullptr;
    QLabel *cxLabelDomainName = nullptr;
    QLabel *cxLabelIPAddress = nullptr;
    QLabel *dxFormattedLabelPersonalFolderName = nullptr;
    QLabel *dxFormattedLabelAppSharedDocumentsPath = nullptr;
    QLabel *dxFormattedLabelAppDataFolderName = nullptr;
    QToolButton *cxButtonDeleteFolderLayout = nullptr;
    QToolButton *cxButtonDateAndTime = nullptr;
    QToolButton *cxButtonDeviceManager = nullptr;
    QToolButton *cxButtonDisplayProperties = nullptr;
    QToolButton *cxButtonDataSources = nullptr;
    QToolButton *cxButtonDevicesAndPrinters = nullptr;
    QToolButton *cxButtonRegionalSettings = nullptr;

    QCheckBox *dxLayoutCheckBoxUseEmailClient = nullptr;
    QLineEdit *cxButtonEditEmailHostName = nullptr;
    QLineEdit *cxTextEditEmailPort = nullptr;
    QComboBox *cxComboBoxEmailAuthType = nullptr;
    QComboBox *cxComboBoxEmailUseTLS = nullptr;
    QLineEdit *cxButtonEditEmailUserName = nullptr;
    QLineEdit *cxButtonEditEmailPassword = nullptr;
    QLineEdit *cxTextEditEmailFrom = nullptr;
    QCheckBox *dxLayoutCheckBoxEmailEnabled = nullptr;
    QToolButton *cxButtonEmailUndo = nullptr;
    QToolButton *cxButtonEmailSend = nullptr;
    QLabel *dxFormattedLabel2 = nullptr;
    QLabel *dxFormattedLabel1 = nullptr;
    QAction *PasswordViewButton = nullptr; // button 0 of "Password:"

    QObject *ActionList1 = nullptr;
    QAction *ActionSkinForm = nullptr;
    QAction *ActionViewResolutionButtons = nullptr;
    QAction *ActionSMTPSendGrid = nullptr;
    QAction *ActionSMTPMailJet = nullptr;
    QAction *ActionEmailUndo = nullptr;
    QAction *ActionEmailSend = nullptr;
    QAction *ActionEmailSaveServerSettings = nullptr;
    QAction *ActionUpdateWindowPos = nullptr;

    kv::Timer *Timer1 = nullptr; // memory refresh, 5000 ms
    kv::Timer *Timer2 = nullptr; // serial-port detection once, 2000 ms

    void Timer1Timer();
    void Timer2Timer();
    void cxLabelProductNameClick();
    void cxTextEditEmailHostNamePropertiesButtonClick();
    void cxTextEditEmailUserNamePropertiesButtonClick();
    void cxMaskEditEmailPasswordPropertiesButtonClick(int buttonIndex);
    void dxLayoutCheckBoxUseEmailClientClick();
    void dxLayoutCheckBoxEmailEnabledClick();
    void cxComboBoxEmailUseTLSPropertiesChange();
    void ActionSkinFormExecute();
    void ActionViewResolutionButtonsExecute();
    void ActionSMTPSendGridExecute();
    void ActionSMTPMailJetExecute();
    // Shows the system services' SMTP settings in the e-mail group.
    void ShowSmtpSettings();
    void ActionEmailUndoExecute();
    void ActionEmailSendExecute();
    void ActionEmailSaveServerSettingsExecute();
    void ActionUpdateWindowPosExecute();

protected:
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void CreateComponents();
    void CreateEmailGroup(kv::LayoutGroup *parent);
    void Loaded();
    void FrameResize();
    void FillMeasurementSystem();
    void FillMemory(bool withTotal);
    static QWidget *MainWindow();

    std::function<kv::MemoryStatus()> m_memoryReader;
};
