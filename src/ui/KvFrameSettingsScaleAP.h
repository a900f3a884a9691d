#pragma once

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QAction;
class QCheckBox;
class QFontComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPrinter;
class QPushButton;
class QSpinBox;
class QStyle;
class TDMScale;

namespace kv {
class PortLink;
}

namespace kv {
class DBCardView;
class DBComboBox;
class DBGrid;
class DBLookupComboBox;
class DBNavigator;
class DBTextEdit;
class FieldBinding;
class GaugeControl;
class LayoutControl;
class LayoutElement;
class LayoutGroup;
class LayoutItem;
enum class NavButton;
} // namespace kv

namespace kvdb {
class DataSource;
class Field;
} // namespace kvdb

// The page on which scales are created, edited, deleted and tried out: the
// scales as cards, every setting of the current scale on tabs, a preview
// gauge and a data log of the packets received while the port switch is on.
// It owns a private engine whose data sources follow the shown scale.
class TFrameSettingsScale : public QWidget
{
    Q_OBJECT
public:
    explicit TFrameSettingsScale(QWidget *owner = nullptr);
    ~TFrameSettingsScale() override;

    TDMScale *Engine() const { return m_engine; }

    // Before the page goes (another page, another tab, the window closing):
    // typed text is stored; a value that cannot be stored asks, as leaving a
    // scale does, to be corrected or discarded. False when the person
    // corrects it: the page stays, showing the editor.
    bool ConfirmLeave();

    // --- components
    kv::LayoutControl *dxLayoutControl1 = nullptr;
    kv::LayoutGroup *dxLayoutControl1GroupProperties = nullptr;
    kv::LayoutGroup *dxLayoutGroupDigitalScaleProperties = nullptr;
    kv::DBCardView *cxGridScales = nullptr;
    kv::DBNavigator *cxDBNavigator1 = nullptr;
    kv::GaugeControl *dxGaugeControl1 = nullptr;
    kv::DBGrid *cxGridStatusConditions = nullptr;
    QCheckBox *dxToggleSwitchPortOpenClose = nullptr;
    QLabel *cxLabelMyIPAddress = nullptr;
    QLabel *dxFormattedLabel1 = nullptr;
    QLineEdit *cxMaskEditTestValue = nullptr;
    kv::DBTextEdit *cxDBMaskEditCaptionFormat = nullptr;
    kv::DBComboBox *cxDBComboBoxStyle = nullptr;
    kv::DBLookupComboBox *cxGridScalesDBCardView1type = nullptr;
    QPlainTextEdit *cxMemo1 = nullptr;
    QFontComboBox *cxFontNameComboBox1 = nullptr;
    QSpinBox *cxSpinEdit1 = nullptr;
    QCheckBox *cxCheckBox1 = nullptr;
    QPushButton *cxButtonSaveAs = nullptr;
    QPushButton *cxButtonPrint = nullptr;
    QPushButton *cxButtonCopyToClipboard = nullptr;
    QPushButton *cxButtonLogClear = nullptr;
    QPushButton *cxButton1 = nullptr;
    QPushButton *cxButton2 = nullptr;

    QAction *PortConnect = nullptr;
    QAction *PortDisconnect = nullptr;
    QAction *ActionSaveAs = nullptr;
    QAction *ActionPrint = nullptr;

    // The page's own data sources (only for their events).
    kvdb::DataSource *DataSourceScaleGeneral = nullptr;
    kvdb::DataSource *DataSourceScalePort = nullptr;
    kvdb::DataSource *DataSourceKilvora = nullptr;
    kvdb::DataSource *DataSourceKilvoraCaption = nullptr;
    kvdb::DataSource *DataSourceKilvoraLayout = nullptr;
    kvdb::DataSource *DataSourceKilvoraAnimation = nullptr;
    kvdb::DataSource *DataSourceScaleRemoteDisplayPort = nullptr;
    kvdb::DataSource *DataSourceScaleDataPacket = nullptr;
    kvdb::DataSource *DataSourceScaleCondition = nullptr;
    kvdb::DataSource *DataSourceScaleServer = nullptr;

    // A layout item by the objectName of its control (or its own name).
    kv::LayoutItem *Item(const QString &name) const;
    kv::LayoutElement *Element(const QString &name) const;

    // Where "Save As..." writes; returns the chosen path or empty when the
    // person cancels. Tests replace it.
    std::function<QString(const QString &suggestedName)> ChooseSaveFile;
    // Runs the print preview; tests replace it (the default shows a modal preview).
    std::function<void(TFrameSettingsScale *)> ShowPrintPreview;
    // Writes the log to a printer ("Scale data" on top). False, reported to
    // the person, when the printer cannot be used.
    bool PrintLog(QPrinter &printer);
    // Letter, landscape, 12.7 mm margins; without an installed printer the
    // output is a PDF file in the documents folder.
    void SetupLogPrinter(QPrinter &printer) const;
    static bool HasInstalledPrinter();

    // Handlers
    void PortConnectExecute();
    void PortDisconnectExecute();
    void ActionSaveAsExecute();
    void ActionPrintExecute();
    void dxToggleSwitch1PropertiesChange();
    void cxGridScalesDBCardView1FocusedRecordChanged();
    void cxDBNavigator1ButtonsButtonClick(kv::NavButton button, int custom, bool &handled);
    void cxButton1Click();
    void cxButton2Click();
    void cxMaskEditTestValuePropertiesChange();
    void cxDBMaskEditCaptionFormatPropertiesChange();
    void cxMemo1PropertiesChange();
    void cxFontNameComboBox1PropertiesChange();
    void cxSpinEdit1PropertiesChange();
    void cxCheckBox1PropertiesChange();
    void DataSourceScaleGeneralStateChange();
    void DataSourceScalePortDataChange(kvdb::DataSource *sender, kvdb::Field *field);
    void DataSourceKilvoraDataChange(kvdb::DataSource *sender, kvdb::Field *field);
    void DataSourceKilvoraCaptionDataChange(kvdb::DataSource *sender, kvdb::Field *field);
    void DataSourceKilvoraLayoutDataChange(kvdb::DataSource *sender, kvdb::Field *field);
    void DataSourceKilvoraAnimationDataChange(kvdb::DataSource *sender, kvdb::Field *field);
    void DataSourceScaleRemoteDisplayPortDataChange(kvdb::DataSource *sender, kvdb::Field *field);

    // Checks the page applies before a value is stored (bad input gets a reason).
    static QString CheckPortNumber(const QVariant &value);
    static QString CheckCaretText(const QVariant &value);

    static constexpr int HelpContextScales = 5100;
    static constexpr int HelpContextPort = 5300;
    static constexpr int HelpContextDisplay = 5400;
    static constexpr int HelpContextDataPacket = 5220;
    static constexpr int HelpContextConditions = 5500;

private:
    void CreateComponents();
    void BuildPortTab(kv::LayoutGroup *tab);
    void BuildDisplayTab(kv::LayoutGroup *tab);
    void BuildDataPacketTab(kv::LayoutGroup *tab);
    void BuildConditionsTab(kv::LayoutGroup *tab);
    void BuildServerTab(kv::LayoutGroup *tab);
    void BuildRemoteDisplayTab(kv::LayoutGroup *tab);
    void BuildDataLog(kv::LayoutGroup *group);
    void BuildCards(kv::LayoutGroup *group);

    kv::LayoutItem *addItem(kv::LayoutGroup *group, const QString &caption, QWidget *control, const QString &name = {});
    kv::LayoutGroup *addGroup(kv::LayoutGroup *parent, const QString &name, const QString &caption,
                              int direction);
    void setItemVisible(const QString &name, bool visible);
    bool itemVisible(const QString &name) const;

    void LockPortEditors();
    void EnablePropertiesTabs();
    void ApplyDisplayKind(int kind, bool hasKindColumn, int backgroundVisible);
    void RebuildPreview(int kind);
    bool PreviewFitsKind(int kind) const;
    void AttachPreview();
    void ApplyCaptionField(const QString &field);
    void ApplyLayoutField(const QString &field);
    void ShowLinkPlain(const QString &text);
    void ShowLinkUrl(const QString &address);
    void ShowServerLink();
    QString ServerAddress() const;
    void SetSwitchQuietly(bool on);
    // The scale's link as it opens and closes (a TCP connection opens later).
    void FollowScaleLink();
    void ScaleLinkOpened();
    void ScaleLinkClosed();
    bool PortBusy() const;
    QString CheckConditionCell(int recNo, const QString &field, const QVariant &value) const;
    void ShowHelp(int context);
    // Every record shows the page alike: the settings box keeps the height of
    // its tallest content (whatever the device and display type show), and
    // its tab titles take little side room, so the page fits the window the
    // program first opens without scrolling sideways.
    void ReservePropertiesHeight();
    void FitProperties();
    // A write of an editor that the store refused: said, and dropped.
    void ReportRefusedWrite(kv::FieldBinding *binding, const QString &message);
    void NavigatorButton(kv::NavButton button, int custom, bool &handled);

    TDMScale *m_engine = nullptr;
    QPointer<kv::PortLink> m_followedLink;
    int m_previewKind = -1; // the kind the preview's scale was built for
    QHash<QString, kv::LayoutItem *> m_items;
    bool m_constructed = false;
    int m_propertiesHeight = 0;
    QStyle *m_tabStyle = nullptr; // owned; made for the application's style of the moment
    QString m_tabStyleBase;
};
