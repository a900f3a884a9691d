/*
 * Builds a compose dialog around one mail object and carries text both ways between its fields and
 * that mail. The constructor lays out the widgets, copies the mail in, then fills recipient fields
 * still empty from a settings file; the destructor writes those fields back to the file.
 * Accepting, rejecting and closing the window all pass through done(), which first writes the
 * fields into the mail and may then keep the dialog open. Attachments live twice, as paths in the
 * mail and as ticked rows here: adding one updates both at once, while unticking a row reaches the
 * mail only in FormClose().
 */
#include "core/KvFormSendEmail.h"

#include "core/DMSystem.h"
#include "core/KvDMSendMail.h"
#include "core/KvFramePDFViewer.h"
#include "core/LayoutControlHelpers.h"
#include "platform/base/KvException.h"
#include "platform/base/KvPrompt.h"
#include "platform/base/KvSettingsFile.h"
#include "platform/layout/KvLayoutControl.h"
#include "platform/widgets/KvImageList.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>

namespace {

// The coordinates in fileTypeIcon() are written for a 48-pixel square, so a change here alone
// resizes the canvas and the list icons but not the drawn page.
constexpr int kIconSize = 48;

// A page with a folded corner and a coloured band naming the file type.
QIcon fileTypeIcon(const QString &label, const QColor &colour)
{
    // The page spans x 8 to 40 and y 3 to 45. Its top right corner is cut from (30, 3) to (40,
    // 13), and the grey triangle drawn afterwards fills that cut as the fold.
    QPixmap pixmap(kIconSize, kIconSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal left = 8, right = 40, top = 3, bottom = 45, fold = 10;
    QPainterPath page;
    page.moveTo(left, top);
    page.lineTo(right - fold, top);
    page.lineTo(right, top + fold);
    page.lineTo(right, bottom);
    page.lineTo(left, bottom);
    page.closeSubpath();
    p.setPen(QPen(QColor(0x70, 0x70, 0x70), 1.2));
    p.setBrush(Qt::white);
    p.drawPath(page);
    QPainterPath corner;
    corner.moveTo(right - fold, top);
    corner.lineTo(right - fold, top + fold);
    corner.lineTo(right, top + fold);
    p.setBrush(QColor(0xdd, 0xdd, 0xdd));
    p.drawPath(corner);
    p.setPen(QColor(0xc0, 0xc0, 0xc0));
    // Three text lines, at y 16, 20 and 24, stay clear of the band that starts at y 28.
    for (int y = 16; y <= 24; y += 4)
        p.drawLine(QPointF(left + 5, y), QPointF(right - 5, y));
    // An empty label leaves a plain page, which serves as the icon for unknown file types. The
    // band runs from x 2 to 46, wider than the page on both sides.
    if (!label.isEmpty()) {
        const QRectF band(2, 28, 44, 13);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawRoundedRect(band, 2, 2);
        QFont font = QApplication::font();
        font.setBold(true);
        font.setPixelSize(9);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(band, Qt::AlignCenter, label);
    }
    return QIcon(pixmap);
}

// One entry per line of the memo. An empty memo must give an empty list, because split() on an
// empty text would return one empty entry; blank lines between others do stay as empty entries.
QStringList memoLines(const QPlainTextEdit *memo)
{
    const QString text = memo->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// Finds the window by its object name among the top-level widgets. The result is null when there
// is none, and callers must cope with that: centreOn() then does nothing and the preview takes its
// size from the screen.
QWidget *mainWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("FormMainOld"))
            return w;
    return nullptr;
}

// Moves the window so that both centres meet, so its size must be final before the call. With `on`
// centred at (500, 400) and a window of 200 by 100, whose own centre is (99, 49), the top left
// corner goes to (401, 351). The position is a global one, so this suits top-level windows only.
void centreOn(QWidget *window, const QWidget *on)
{
    if (on)
        window->move(on->frameGeometry().center() - window->rect().center());
}

// Last part of the settings key of each recipient memo; restoreProperties() and storeProperties()
// must build the same key, such as "cxMemoTo/Lines".
const char *kLinesKey = "Lines";

} // namespace

// The mail is used again whenever the dialog closes or an attachment is added, so it must live at
// least that long. The destructor reads only the dialog's own widgets, not the mail.
TFormSendEmail::TFormSendEmail(QWidget *owner, TDMSendMail *mail) : QDialog(owner), m_mail(mail)
{
    setObjectName(QStringLiteral("FormSendEmail"));
    setWindowTitle(QStringLiteral("Send email"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    cxImageList2 = new kv::ImageList(this, QSize(kIconSize, kIconSize));
    cxImageList2->setObjectName(QStringLiteral("cxImageList2"));
    // The position in this table is the image index that FileTypeImageIndex() returns: 0 is the
    // plain page, 1 is PDF and 8 is IMG. Inserting or moving a row here means changing the numbers
    // there too.
    const struct
    {
        const char *label;
        QColor colour;
    } icons[] = {
        {"", QColor()},
        {"PDF", QColor(0xc6, 0x28, 0x28)},
        {"XLS", QColor(0x2e, 0x7d, 0x32)},
        {"TXT", QColor(0x54, 0x6e, 0x7a)},
        {"XML", QColor(0xef, 0x6c, 0x00)},
        {"HTML", QColor(0x00, 0x83, 0x8f)},
        {"DOC", QColor(0x15, 0x65, 0xc0)},
        {"ZIP", QColor(0x6d, 0x4c, 0x41)},
        {"IMG", QColor(0x8e, 0x24, 0xaa)},
    };
    for (const auto &icon : icons)
        cxImageList2->add(fileTypeIcon(QString::fromLatin1(icon.label), icon.colour));
    // The attachment rows take their icons from this second list, so it must hold the same images
    // in the same order as the first.
    cxImageList1 = new kv::ImageList(this, QSize(kIconSize, kIconSize));
    cxImageList1->setObjectName(QStringLiteral("cxImageList1"));
    for (int i = 0; i < cxImageList2->count(); ++i)
        cxImageList1->add(cxImageList2->icon(i));

    buildLayout();
    HidePlaceholderGroupBorders(dxLayoutControl1);

    // The sender shown is the one in IdMessage1, the same field FormClose() writes back; the
    // mail's separate FromAddress is not touched here.
    if (m_mail) {
        cxTextEditFrom->setText(m_mail->IdMessage1.fromAddress);
        cxTextEditSubject->setText(m_mail->Subject);
        cxMemoTo->setPlainText(m_mail->ToList.Strings().join(QLatin1Char('\n')));
        cxMemoCC->setPlainText(m_mail->CcList.Strings().join(QLatin1Char('\n')));
        cxMemoBcc->setPlainText(m_mail->BccList.Strings().join(QLatin1Char('\n')));
        cxMemoMessage->setPlainText(m_mail->PlainText.join(QLatin1Char('\n')));
        // AddAttachmentItem() only adds a row and leaves the mail alone, so showing the paths does
        // not add them to the mail a second time.
        for (const QString &path : std::as_const(m_mail->Attachments))
            AddAttachmentItem(path);
    } else {
        for (QLineEdit *edit : {cxTextEditFrom, cxTextEditSubject})
            edit->clear();
        for (QPlainTextEdit *memo : {cxMemoTo, cxMemoCC, cxMemoBcc, cxMemoMessage})
            memo->clear();
    }

    // This has to come after the mail was copied in, since restoring fills only memos that are
    // still empty. Done earlier, it would find every memo empty and put the stored recipients in
    // first.
    m_storageName = QDir(GetDMSystem()->GetLayoutFolder()).filePath(QStringLiteral("SendMail.ini"));
    restoreProperties();

    // These defaults can be replaced after construction. The handlers test each function before
    // calling it, so an empty one simply skips that step.
    pickFile = [](QWidget *parent) {
        return QFileDialog::getOpenFileName(parent, QString(), QString(), QStringLiteral("All files (*)"));
    };
    showPreview = [](QDialog *preview) { preview->exec(); };
    openWithDesktop = [](const QString &path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
}

// Runs however the dialog ended, so the recipient lines are stored after a cancel as well.
TFormSendEmail::~TFormSendEmail()
{
    try {
        storeProperties();
    } catch (...) {
        // A destructor must not throw; the last recipients are only a convenience.
    }
}

// Creates every widget and layout item the other methods use, so it must run once, before anything
// is read from or written to the fields. The order of the calls on `root` is the order in which
// the rows are added.
void TFormSendEmail::buildLayout()
{
    dxLayoutControl1 = new kv::LayoutControl(this);
    dxLayoutControl1->setObjectName(QStringLiteral("dxLayoutControl1"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(6, 6, 6, 6);
    outer->addWidget(dxLayoutControl1);

    kv::LayoutControl *lc = dxLayoutControl1;
    lc->beginUpdate();
    kv::LayoutGroup *root = lc->root();

    // Puts a widget into a group under a caption; an empty caption is hidden. The widget's object
    // name is set here, and for the recipient memos it becomes part of the settings key, so
    // renaming one loses its stored lines.
    auto item = [lc](kv::LayoutGroup *group, const QString &name, QWidget *widget, const QString &caption,
                     kv::LayoutCaptionLayout captionLayout = kv::LayoutCaptionLayout::Left) {
        widget->setObjectName(name);
        kv::LayoutItem *it = lc->createItem(group, QStringLiteral("dxLayoutItem") + name, widget);
        it->setCaption(caption);
        it->setCaptionVisible(!caption.isEmpty());
        it->setCaptionLayout(captionLayout);
        it->setAlignHorz(kv::LayoutAlignHorz::Client);
        return it;
    };
    // A group without a visible caption, used to set several items side by side: cc next to bcc,
    // and the three buttons in one row.
    auto placeholder = [lc](kv::LayoutGroup *parent, kv::LayoutDirection direction) {
        kv::LayoutGroup *g = lc->createGroup(parent);
        g->setCaption(QStringLiteral("New Group"));
        g->setCaptionVisible(false);
        g->setDirection(direction);
        g->setAlignHorz(kv::LayoutAlignHorz::Client);
        return g;
    };

    cxTextEditFrom = new QLineEdit;
    item(root, QStringLiteral("cxTextEditFrom"), cxTextEditFrom, QStringLiteral("From:"));
    cxTextEditSubject = new QLineEdit;
    item(root, QStringLiteral("cxTextEditSubject"), cxTextEditSubject, QStringLiteral("Subject:"));

    dxFormattedLabel1 = new QLabel(QStringLiteral(
        "When sending to multiple recipients, <b>each email address must be on a separate line.</b> "
        "Using a comma or semi-colon to separate multiple addresses will result in your email not "
        "being sent."));
    dxFormattedLabel1->setTextFormat(Qt::RichText);
    dxFormattedLabel1->setWordWrap(true);
    item(root, QStringLiteral("dxFormattedLabel1"), dxFormattedLabel1, QString());

    cxMemoTo = new QPlainTextEdit;
    // Without wrapping, one visible row is exactly one line and so one recipient, which matches
    // the rule stated in the label above.
    cxMemoTo->setLineWrapMode(QPlainTextEdit::NoWrap);
    cxMemoTo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    cxMemoTo->setTabChangesFocus(true);
    cxMemoTo->setFixedHeight(84);
    item(root, QStringLiteral("cxMemoTo"), cxMemoTo, QStringLiteral("To:"), kv::LayoutCaptionLayout::Top);

    kv::LayoutGroup *copies = placeholder(root, kv::LayoutDirection::Horizontal);
    cxMemoCC = new QPlainTextEdit;
    cxMemoBcc = new QPlainTextEdit;
    // Tab moves on to the next field in the recipient memos, so it cannot end up as a character
    // inside an address. The message memo keeps the default, where Tab is typed into the text.
    for (QPlainTextEdit *memo : {cxMemoCC, cxMemoBcc}) {
        memo->setTabChangesFocus(true);
        memo->setFixedHeight(60);
    }
    item(copies, QStringLiteral("cxMemoCC"), cxMemoCC, QStringLiteral("cc:"), kv::LayoutCaptionLayout::Top);
    item(copies, QStringLiteral("cxMemoBcc"), cxMemoBcc, QStringLiteral("bcc:"),
         kv::LayoutCaptionLayout::Top);

    cxMemoMessage = new QPlainTextEdit;
    cxMemoMessage->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    cxMemoMessage->setMinimumHeight(100);
    item(root, QStringLiteral("cxMemoMessage"), cxMemoMessage, QStringLiteral("Message:"),
         kv::LayoutCaptionLayout::Top)
        ->setAlignVert(kv::LayoutAlignVert::Client);

    cxListViewPaletteNames = new QListWidget;
    cxListViewPaletteNames->setViewMode(QListView::IconMode);
    cxListViewPaletteNames->setIconSize(QSize(kIconSize, kIconSize));
    cxListViewPaletteNames->setResizeMode(QListView::Adjust);
    cxListViewPaletteNames->setMovement(QListView::Static);
    cxListViewPaletteNames->setWordWrap(true);
    cxListViewPaletteNames->setGridSize(QSize(110, 80));
    cxListViewPaletteNames->setFixedHeight(96);
    cxListViewPaletteNames->setToolTip(QStringLiteral("Double-click to view"));
    connect(cxListViewPaletteNames, &QListWidget::itemDoubleClicked, this,
            &TFormSendEmail::cxListViewPaletteNamesDblClick);
    // The item is kept in a member because the list and its hint stay hidden until
    // updateAttachmentsVisibility() finds at least one row.
    dxLayoutItemAttachments = item(root, QStringLiteral("cxListViewPaletteNames"), cxListViewPaletteNames,
                                   QStringLiteral("Attachments:"), kv::LayoutCaptionLayout::Top);
    dxLayoutItemAttachments->setObjectName(QStringLiteral("dxLayoutItemAttachments"));
    dxLayoutItemAttachments->setVisible(false);

    auto *hint = new QLabel(QStringLiteral("Double-click an attachment to view or edit it prior to sending"));
    dxLayoutLabeledItem2 = item(root, QStringLiteral("LabelAttachmentsHint"), hint, QString());
    dxLayoutLabeledItem2->setObjectName(QStringLiteral("dxLayoutLabeledItem2"));
    dxLayoutLabeledItem2->setAlignHorz(kv::LayoutAlignHorz::Right);
    dxLayoutLabeledItem2->setVisible(false);

    kv::LayoutGroup *buttons = placeholder(root, kv::LayoutDirection::Horizontal);
    // Add and Cancel give up auto-default so that they never take over the default role from
    // "Send" when focused. Enter in the From or Subject field therefore presses "Send", while in
    // the memos it starts a new line.
    cxButtonAddAttachment = new QPushButton(QStringLiteral("Add Attachment..."));
    cxButtonAddAttachment->setAutoDefault(false);
    item(buttons, QStringLiteral("cxButtonAddAttachment"), cxButtonAddAttachment, QString())
        ->setAlignHorz(kv::LayoutAlignHorz::Left);
    cxButtonOK = new QPushButton(QStringLiteral("Send"));
    cxButtonOK->setDefault(true);
    item(buttons, QStringLiteral("cxButtonOK"), cxButtonOK, QString())
        ->setAlignHorz(kv::LayoutAlignHorz::Right);
    cxButtonCancel = new QPushButton(QStringLiteral("Cancel"));
    cxButtonCancel->setAutoDefault(false);
    item(buttons, QStringLiteral("cxButtonCancel"), cxButtonCancel, QString())
        ->setAlignHorz(kv::LayoutAlignHorz::Right);
    lc->endUpdate();

    connect(cxButtonAddAttachment, &QPushButton::clicked, this, &TFormSendEmail::cxButtonAddAttachmentClick);
    // accept() and reject() both end in done(), which is where the fields are written back; a
    // button that closed the dialog by another route would lose the edits.
    connect(cxButtonOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(cxButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(580, 700);
}

// Only the part after the last slash is searched, so a dot in a folder name does not count:
// "/a.b/readme" gives an empty text, "x.tar.gz" gives ".gz" and a name ending in a dot gives just
// ".". The case is kept as it is.
QString TFormSendEmail::ExtractFileExt(const QString &path)
{
    // A null character cannot be part of a file name. It is taken out of the text shown in the
    // message.
    if (path.contains(QChar(0)))
        throw kv::Exception(
            QStringLiteral("\"%1\" is not a valid file name.").arg(QString(path).remove(QChar(0))));
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const int dot = int(name.lastIndexOf(QLatin1Char('.')));
    return dot < 0 ? QString() : name.mid(dot);
}

// The extension is lowered before the lookup, so the keys must be in lower case: "scan.JPEG"
// becomes ".jpeg" and gives 8. An unknown or missing extension gives 0. The numbers are positions
// in the icon table of the constructor.
int TFormSendEmail::FileTypeImageIndex(const QString &fileName)
{
    const QString ext = ExtractFileExt(fileName).toLower();
    static const QHash<QString, int> indexes{
        {".pdf", 1}, {".xls", 2},  {".xlsx", 2}, {".csv", 3}, {".txt", 3}, {".xml", 4},  {".html", 5},
        {".doc", 6}, {".docx", 6}, {".zip", 7},  {".bmp", 8}, {".jpg", 8}, {".jpeg", 8}, {".png", 8},
    };
    return indexes.value(ext, 0);
}

void TFormSendEmail::AddAttachmentItem(const QString &fullPath)
{
    // Taken before the row exists, because this call can throw and a row made with the list as its
    // parent is in the list at once. A bad path thus leaves no half-filled row behind.
    const int image = FileTypeImageIndex(fullPath);
    auto *row = new QListWidgetItem(cxListViewPaletteNames);
    row->setText(QFileInfo(fullPath).fileName());
    // The row shows only the file name; the full path kept here is what the double-click opens and
    // what FormClose() compares with the mail's attachments.
    row->setData(Qt::UserRole, fullPath);
    row->setToolTip(fullPath);
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    // A tick means the file goes with the mail. Clearing it keeps the row on show, and the path is
    // taken out of the mail when the dialog closes.
    row->setCheckState(Qt::Checked);
    row->setIcon(cxImageList1->icon(image));
    updateAttachmentsVisibility();
}

void TFormSendEmail::updateAttachmentsVisibility()
{
    const bool any = cxListViewPaletteNames->count() > 0;
    dxLayoutItemAttachments->setVisible(any);
    dxLayoutLabeledItem2->setVisible(any);
}

void TFormSendEmail::cxButtonAddAttachmentClick()
{
    const QString file = pickFile ? pickFile(this) : QString();
    // An empty name means that the picker was cancelled, or that there is none.
    if (file.isEmpty())
        return;
    // Quoted, with inner quotes doubled, so blanks, commas and quotes survive the split.
    if (m_mail)
        m_mail->AddAttachments(QLatin1Char('"') +
                               QString(file).replace(QLatin1String("\""), QLatin1String("\"\"")) +
                               QLatin1Char('"'));
    AddAttachmentItem(file);
}

void TFormSendEmail::cxListViewPaletteNamesDblClick()
{
    QListWidgetItem *row = cxListViewPaletteNames->currentItem();
    if (!row)
        return;
    const QString path = row->data(Qt::UserRole).toString();
    // Anything but a PDF goes to the desktop's own program for that file, which also makes it
    // possible to edit it before sending.
    if (ExtractFileExt(path) != QLatin1String(".pdf")) {
        if (openWithDesktop)
            openWithDesktop(path);
        return;
    }
    auto preview =
        std::make_unique<QDialog>(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                               Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    preview->setObjectName(QStringLiteral("FormPDFPreview"));
    // Throws for a file the viewer cannot read; the window goes with the pointer.
    auto *frame = new TFramePDFViewer(nullptr, path);
    auto *layout = new QVBoxLayout(preview.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // Adding the frame to the layout makes it a child of the preview window, which then deletes
    // it.
    layout->addWidget(frame);
    preview->setWindowTitle(path);
    const QWidget *main = mainWindow();
    // The preview takes 80 percent of the width and 90 percent of the height of the main window,
    // or of the screen without one; the last fallback of 1024 by 768 gives 819 by 691.
    const QSize base = main ? main->size() : (screen() ? screen()->availableSize() : QSize(1024, 768));
    preview->resize(int(base.width() * 0.8), int(base.height() * 0.9));
    centreOn(preview.get(), main);
    // The preview is deleted as soon as this method returns, so the function must block until the
    // window is closed, as exec() does.
    if (showPreview)
        showPreview(preview.get());
}

// Puts the cursor where typing is likely to start: in the recipients when the subject is already
// filled, otherwise in the subject.
void TFormSendEmail::FormShow()
{
    if (!cxTextEditSubject->text().isEmpty())
        cxMemoTo->setFocus();
    else
        cxTextEditSubject->setFocus();
}

void TFormSendEmail::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A spontaneous event comes from the window system, for example when a minimised window is
    // restored. Skipping it keeps the position and the focus the person had. With a parent, the
    // placement is left to QDialog.
    if (!event->spontaneous()) {
        if (parentWidget() == nullptr)
            centreOn(this, mainWindow());
        FormShow();
    }
}

void TFormSendEmail::done(int result)
{
    // Must come before the check below, since SMTPRefusal() judges the mail and not the fields,
    // and would otherwise look at the text from before the edits.
    FormClose();
    // "Send" with a mail the SMTP path would refuse keeps the dialog, and what
    // was typed, open with the reason.
    if (result == QDialog::Accepted && m_mail && m_mail->ActionSMTPSend->isEnabled()) {
        const QString refusal = m_mail->SMTPRefusal();
        if (!refusal.isEmpty()) {
            kv::PromptRequest request;
            request.kind = kv::PromptKind::Error;
            request.text = QStringLiteral("The email cannot be sent.\n\n") + refusal;
            request.buttons = {kv::PromptButton::Ok};
            kv::prompt(request, this);
            // Returning without QDialog::done() is what keeps the dialog open. This method then
            // runs again at the next attempt, so FormClose() can run several times for one dialog.
            return;
        }
    }
    QDialog::done(result);
}

void TFormSendEmail::FormClose()
{
    if (!m_mail)
        return;
    m_mail->IdMessage1.fromAddress = cxTextEditFrom->text();
    m_mail->Subject = cxTextEditSubject->text();
    // The lists are emptied first because the Add methods add to what is there; a recipient
    // deleted in the memo would otherwise stay in the mail.
    m_mail->ToList.Clear();
    // CommaText() quotes a line that holds blanks or commas, so each memo line comes back as one
    // entry. A line "a, b" travels as "a, b" in quotes and stays a single recipient entry, not
    // two.
    m_mail->AddTo(kv::CommaText(memoLines(cxMemoTo)));
    m_mail->CcList.Clear();
    m_mail->AddCc(kv::CommaText(memoLines(cxMemoCC)));
    m_mail->BccList.Clear();
    m_mail->AddBcc(kv::CommaText(memoLines(cxMemoBcc)));
    // Assigned directly, not through comma text, so the message keeps its line order, blank lines
    // and repeated lines.
    m_mail->PlainText = memoLines(cxMemoMessage);
    for (int i = 0; i < cxListViewPaletteNames->count(); ++i) {
        const QListWidgetItem *row = cxListViewPaletteNames->item(i);
        if (row->checkState() == Qt::Checked)
            continue;
        const QString path = row->data(Qt::UserRole).toString();
        for (int j = 0; j < m_mail->Attachments.size(); ++j) {
            // File names differ by case on Linux: Report.txt and report.txt are two files.
            if (m_mail->Attachments.at(j) == path) {
                m_mail->Attachments.removeAt(j);
                // One row stands for one entry: when the same path is attached twice and one row
                // is unticked, only the first match goes and the other copy is still sent.
                // Stopping here also keeps the index valid after the removal.
                break;
            }
        }
    }
}

// A missing file or key leaves the memos as they are. The keys come from the object names, so
// buildLayout() must have run before.
void TFormSendEmail::restoreProperties()
{
    QSettings ini(m_storageName, QSettings::IniFormat);
    for (QPlainTextEdit *memo : {cxMemoBcc, cxMemoCC, cxMemoTo}) {
        const QString key = memo->objectName() + QLatin1Char('/') + QLatin1String(kLinesKey);
        // The last recipients only fill a field the mail left empty; they never
        // redirect a mail its caller addressed.
        if (memo->toPlainText().isEmpty() && ini.contains(key))
            memo->setPlainText(ini.value(key).toString());
    }
}

// Empty memos are written too, so clearing a field also clears what was remembered for it, and the
// next dialog does not bring the old recipients back.
void TFormSendEmail::storeProperties() const
{
    kv::IniSettings ini;
    for (const QPlainTextEdit *memo : {cxMemoBcc, cxMemoCC, cxMemoTo})
        ini.setValue(memo->objectName() + QLatin1Char('/') + QLatin1String(kLinesKey), memo->toPlainText());
    kv::writeIniFile(m_storageName, ini); // a failure is logged and keeps the old file
}
