#pragma once

#include <QDialog>
#include <QString>

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

// A weight entered by hand, shown in place of the parsed weight.
struct ManualWeightEntry
{
    QString Weight;
    // The weight is to be recorded as entered by hand; kept with the entry.
    bool Manual = true;
};

// The text of a formatted label ([B]...[/B] bold, [I]...[/I] italic, line
// ends kept) as rich text; everything else is shown as it stands.
QString FormattedLabelToHtml(const QString &text);

// The manual-weight dialog: edits an entry, which it changes only on a valid OK.
class TManualWeight : public QDialog
{
    Q_OBJECT
public:
    TManualWeight(QWidget *AOwner, ManualWeightEntry *entry);
    ~TManualWeight() override;

    QFrame *PanelHeader = nullptr;
    QLabel *Image1 = nullptr;
    QLabel *LabelDescription = nullptr;
    QLabel *dxFormattedLabel1 = nullptr;
    QLabel *RzLabel3 = nullptr;
    QLineEdit *EditWeight = nullptr;
    QCheckBox *CheckBoxManual = nullptr;
    QFrame *Panel1 = nullptr;
    QPushButton *ButtonOk = nullptr;
    QPushButton *ButtonCancel = nullptr;
    QAction *HelpHelp = nullptr;

    void FormShow();
    // Throws kv::EConvertError when the text is no 32-bit integer; the entry
    // then keeps its previous values.
    void ButtonOkClick();
    void RzEdit1PropertiesChange();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void okClicked();

    ManualWeightEntry *m_entry;
};
