/*
 * Shows a dialog that takes a whole-number weight and a Manual check mark, and hands both back
 * through the ManualWeightEntry given to the constructor. Showing the dialog copies the entry into
 * the fields, and typing switches the OK button on or off. Pressing OK checks the text, writes the
 * fields back to the entry and only then closes; Cancel closes without touching the entry. A text
 * that is not a 32-bit integer raises an exception, which the OK handler turns into an error
 * prompt while the dialog stays open.
 */
#include "ManualWeight.h"

#include "core/TImageLists.h"
#include "platform/base/KvException.h"
#include "platform/base/KvPrompt.h"

#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Both texts use bracket markup that FormattedLabelToHtml translates. It knows only bold, italic
// and line breaks; another bracket tag would be shown as typed. They are read as Latin-1, so
// characters outside it do not belong here.
const char *const DescriptionText = "Failing to record that a weight has been entered manually [B][I]may "
                                    "[/B][/I]be considered an act of fraud "
                                    "that may be punishable by fine and/or imprisonment.";
const char *const UsageText = "Use this form to enter a manual scale weight. \r\n\r\nYou can choose "
                              "[B][I]not[/B][/I] to record and print "
                              "that the weight was entered manually by unchecking the Manual check box.";

// The text converts as a 32-bit integer does: blanks before, a sign, digits.
bool isInt32(const QString &text)
{
    // The pattern is stricter than the conversion below, which trims both ends: "  -42" passes,
    // but "42 " with a trailing blank is refused, and so is "4.5".
    static const QRegularExpression pattern(QStringLiteral("^ *[+-]?[0-9]+$"));
    if (!pattern.match(text).hasMatch())
        return false;
    // Digits alone do not prove the range: 2147483647 converts, while 2147483648 matches the
    // pattern and fails here.
    bool ok = false;
    text.trimmed().toInt(&ok, 10);
    return ok;
}

} // namespace

QString FormattedLabelToHtml(const QString &text)
{
    // Escaping comes first, so a literal < in the text stays text and the tags inserted afterwards
    // remain tags: "[B]a<b[/B]" becomes "<b>a&lt;b</b>".
    QString html = text.toHtmlEscaped();
    html.replace(QStringLiteral("[B]"), QStringLiteral("<b>"), Qt::CaseInsensitive);
    html.replace(QStringLiteral("[/B]"), QStringLiteral("</b>"), Qt::CaseInsensitive);
    html.replace(QStringLiteral("[I]"), QStringLiteral("<i>"), Qt::CaseInsensitive);
    html.replace(QStringLiteral("[/I]"), QStringLiteral("</i>"), Qt::CaseInsensitive);
    // The pair is replaced before the single line feed; the other way round, a stray carriage
    // return would stay in front of each break.
    html.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return html;
}

// The dialog keeps the pointer and uses it again at each show and at OK, so the entry has to stay
// valid that long. It may be null; then the fields start empty and checked, and nothing is handed
// back.
TManualWeight::TManualWeight(QWidget *AOwner, ManualWeightEntry *entry) : QDialog(AOwner), m_entry(entry)
{
    setObjectName(QStringLiteral("ManualWeight"));
    setWindowTitle(QStringLiteral("Manual Weight"));
    // A dialog border with only the system menu.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setProperty("HelpKeyword", QStringLiteral("Weighing_Operations\\Manual_weights.htm"));

    PanelHeader = new QFrame(this);
    PanelHeader->setObjectName(QStringLiteral("PanelHeader"));
    // Without this the frame would not paint the Window colour that FormShow gives it.
    PanelHeader->setAutoFillBackground(true);
    Image1 = new QLabel(PanelHeader);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setFixedSize(32, 32);
    Image1->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    LabelDescription = new QLabel(PanelHeader);
    LabelDescription->setObjectName(QStringLiteral("LabelDescription"));
    LabelDescription->setTextFormat(Qt::RichText);
    LabelDescription->setWordWrap(true);
    LabelDescription->setText(FormattedLabelToHtml(QString::fromLatin1(DescriptionText)));
    QFont descriptionFont(QStringLiteral("Segoe UI"));
    descriptionFont.setPixelSize(12);
    LabelDescription->setFont(descriptionFont);
    auto *headerLayout = new QHBoxLayout(PanelHeader);
    headerLayout->addWidget(Image1, 0, Qt::AlignTop);
    headerLayout->addWidget(LabelDescription, 1);

    dxFormattedLabel1 = new QLabel(this);
    dxFormattedLabel1->setObjectName(QStringLiteral("dxFormattedLabel1"));
    dxFormattedLabel1->setTextFormat(Qt::RichText);
    dxFormattedLabel1->setWordWrap(true);
    dxFormattedLabel1->setText(FormattedLabelToHtml(QString::fromLatin1(UsageText)));

    RzLabel3 = new QLabel(QStringLiteral("Weight:"), this);
    RzLabel3->setObjectName(QStringLiteral("RzLabel3"));
    EditWeight = new QLineEdit(this);
    EditWeight->setObjectName(QStringLiteral("EditWeight"));
    RzLabel3->setBuddy(EditWeight);
    CheckBoxManual = new QCheckBox(QStringLiteral("Manual"), this);
    CheckBoxManual->setObjectName(QStringLiteral("CheckBoxManual"));
    CheckBoxManual->setChecked(true);
    auto *weightRow = new QHBoxLayout;
    weightRow->addWidget(RzLabel3);
    weightRow->addWidget(EditWeight, 1);
    weightRow->addWidget(CheckBoxManual);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    ButtonOk = new QPushButton(QStringLiteral("OK"), Panel1);
    ButtonOk->setObjectName(QStringLiteral("ButtonOk"));
    ButtonOk->setDefault(true);
    ButtonCancel = new QPushButton(QStringLiteral("Cancel"), Panel1);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    auto *buttons = new QHBoxLayout(Panel1);
    buttons->addStretch(1);
    buttons->addWidget(ButtonOk);
    buttons->addWidget(ButtonCancel);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(PanelHeader);
    layout->addWidget(dxFormattedLabel1);
    layout->addLayout(weightRow);
    layout->addWidget(Panel1);

    HelpHelp = new QAction(this);
    HelpHelp->setObjectName(QStringLiteral("HelpHelp"));
    HelpHelp->setShortcut(QKeySequence::HelpContents);
    addAction(HelpHelp);

    // The calls form one chain, each starting from the widget the previous one placed, so their
    // order matters.
    setTabOrder(EditWeight, CheckBoxManual);
    setTabOrder(CheckBoxManual, ButtonOk);
    setTabOrder(ButtonOk, ButtonCancel);

    connect(EditWeight, &QLineEdit::textChanged, this, &TManualWeight::RzEdit1PropertiesChange);
    // OK goes through okClicked and not straight to accept, so a refused text can keep the dialog
    // open.
    connect(ButtonOk, &QPushButton::clicked, this, &TManualWeight::okClicked);
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TManualWeight::~TManualWeight() = default;

void TManualWeight::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimized window is
    // restored. Filling the fields again then would overwrite what the operator has typed.
    if (!event->spontaneous())
        FormShow();
}

void TManualWeight::FormShow()
{
    if (m_entry) {
        EditWeight->setText(m_entry->Weight);
        CheckBoxManual->setChecked(m_entry->Manual);
    }
    // Set here as well as in the change handler, because setText emits no textChanged when the
    // text stays the same: an empty weight put into an empty field would leave OK enabled.
    ButtonOk->setEnabled(!EditWeight->text().isEmpty());
    // The header takes the look of the description: window colour and text.
    QPalette header = PanelHeader->palette();
    header.setColor(QPalette::Window, palette().color(QPalette::Base));
    header.setColor(QPalette::WindowText, palette().color(QPalette::Text));
    PanelHeader->setPalette(header);
    EditWeight->setFocus();
}

// Tests only for emptiness, so "abc" enables OK too; whether the text is a number is decided when
// OK is pressed.
void TManualWeight::RzEdit1PropertiesChange()
{
    ButtonOk->setEnabled(!EditWeight->text().isEmpty());
}

void TManualWeight::ButtonOkClick()
{
    const QString text = EditWeight->text();
    // The check precedes both assignments, so a refused text never leaves the entry half updated.
    if (!isInt32(text))
        throw kv::EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    if (m_entry) {
        // The text is stored as typed, not as the converted number: " +42" keeps its blank and its
        // sign.
        m_entry->Weight = text;
        m_entry->Manual = CheckBoxManual->isChecked();
    }
}

void TManualWeight::okClicked()
{
    // A refused text keeps the dialog open with the entry unchanged.
    try {
        // The exception has to be caught within this slot, since Qt does not support exceptions
        // that leave a slot and pass through its event loop.
        ButtonOkClick();
    } catch (const kv::EConvertError &e) {
        kv::PromptRequest request;
        request.kind = kv::PromptKind::Error;
        request.caption = windowTitle();
        request.text = e.message();
        kv::prompt(request, this);
        EditWeight->setFocus();
        return;
    }
    // Reached only after ButtonOkClick returned normally, so an accepted result means that the
    // text was valid and a given entry holds the new values.
    accept();
}
