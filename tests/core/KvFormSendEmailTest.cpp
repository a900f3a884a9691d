/*
 * Runs the mail dialog TFormSendEmail without a user and compares its widgets with the TDMSendMail
 * behind it. Data passes from the mail into the widgets while the form is constructed, so a test
 * fills the mail first; the edits go back into the same mail when the dialog closes. File picking,
 * PDF preview and opening with the desktop are replaced through the form's function members
 * pickFile, showPreview and openWithDesktop. The mail settings and the stored dialog state outlive
 * a single form, so the fixture resets the sender and deletes the stored file before a test
 * starts.
 */
#include "core/KvFormSendEmail.h"
#include "core/DMSystem.h"
#include "core/KvDMSendMail.h"
#include "core/KvFramePDFViewer.h"
#include "platform/base/KvException.h"
#include "platform/base/KvPrompt.h"
#include "platform/layout/KvLayoutControl.h"
#include "platform/widgets/KvImageList.h"

#include "KvTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

class FormSendEmailTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The dialog fills empty recipient fields from its last use. Without this removal,
        // addresses typed in one test could turn up in the next one. A missing file does no harm,
        // as remove() then just returns false.
        QFile::remove(QDir(GetDMSystem()->GetLayoutFolder()).filePath(QStringLiteral("SendMail.ini")));
        GetDMSystem()->IdMessageSettings().fromText = QStringLiteral("Office <office@example.com>");
    }

    // Creates or overwrites a file in the sandbox folder. The QFile closes when the function
    // returns, so the bytes are on disk before the caller uses the path.
    QString file(const QString &name, const QByteArray &bytes = "x")
    {
        const QString path = QDir(kvtest::sandboxDir()).filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    // Writes a real PDF with the given number of pages. The painter is declared after the writer
    // and so is destroyed first, which ends the painting and completes the file before the caller
    // sees the path.
    static QString pdf(const QString &name, int pages)
    {
        const QString path = QDir(kvtest::sandboxDir()).filePath(name);
        QPdfWriter writer(path);
        QPainter painter(&writer);
        for (int i = 0; i < pages; ++i) {
            // A QPdfWriter starts on its first page, so a break is needed only from the second
            // page on: two pages take one newPage() call.
            if (i > 0)
                writer.newPage();
            painter.drawText(QPointF(100, 100), QStringLiteral("page"));
        }
        return path;
    }
};

} // namespace

TEST(FormSendEmailIcons, extensionsPickTheirIconWithoutRegardToCase)
{
    struct Case
    {
        const char *name;
        int index;
    };
    // Index 0 is the result for a name without a known extension. It also covers ".htm", although
    // ".html" has its own icon, and "/a.b/noext", where the dot belongs to the folder and not to
    // the file name.
    const Case cases[] = {
        {"/a/Report.PDF", 1}, {"b.xls", 2},  {"b.XLSX", 2}, {"c.csv", 3},  {"c.txt", 3},      {"d.xml", 4},
        {"e.html", 5},        {"e.htm", 0},  {"f.doc", 6},  {"f.docx", 6}, {"g.zip", 7},      {"h.bmp", 8},
        {"h.JPG", 8},         {"h.jpeg", 8}, {"h.png", 8},  {"i.gif", 0},  {"/a.b/noext", 0}, {"", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TFormSendEmail::FileTypeImageIndex(QString::fromUtf8(c.name)), c.index) << c.name;
    // A NUL character inside the name must raise an exception even though the name ends in ".pdf",
    // rather than give the PDF index.
    EXPECT_THROW(
        TFormSendEmail::FileTypeImageIndex(QStringLiteral("bad") + QChar(0) + QStringLiteral(".pdf")),
        kv::Exception);
}

TEST_F(FormSendEmailTest, showsTheMailAndItsAttachments)
{
    TDMSendMail mail;
    mail.Subject = QStringLiteral("Weights");
    // One call can carry several addresses separated by commas. The dialog shows them sorted, one
    // on a line, so "b,a" comes out as a, then b.
    mail.AddTo(QStringLiteral("b@x.com,a@x.com"));
    mail.AddCc(QStringLiteral("c@x.com"));
    mail.PlainText = {QStringLiteral("one"), QStringLiteral("two")};
    // The form keeps the pointer and writes through it later. The mail is therefore declared
    // before the form, so that it is destroyed after it.
    TFormSendEmail form(nullptr, &mail);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Send email"));
    EXPECT_EQ(form.cxTextEditFrom->text(), QStringLiteral("office@example.com"));
    EXPECT_EQ(form.cxTextEditSubject->text(), QStringLiteral("Weights"));
    EXPECT_EQ(form.cxMemoTo->toPlainText(), QStringLiteral("a@x.com\nb@x.com"));
    EXPECT_EQ(form.cxMemoCC->toPlainText(), QStringLiteral("c@x.com"));
    EXPECT_EQ(form.cxMemoMessage->toPlainText(), QStringLiteral("one\ntwo"));
    // The form is not shown in this test, so isVisible() on these layout items gives the item's
    // own setting and not what is on screen. That is why it can turn true below without a show().
    EXPECT_FALSE(form.dxLayoutItemAttachments->isVisible());
    EXPECT_FALSE(form.dxLayoutLabeledItem2->isVisible());
    EXPECT_EQ(form.cxButtonOK->text(), QStringLiteral("Send"));
    // Nine images match the indexes 0 to 8 that FileTypeImageIndex can give in the table above; a
    // new index needs a new image.
    EXPECT_EQ(form.cxImageList1->count(), 9);
    EXPECT_TRUE(form.StorageName().endsWith(QStringLiteral("/SendMail.ini")));
    EXPECT_TRUE(form.dxFormattedLabel1->text().contains(
        QStringLiteral("<b>each email address must be on a separate line.</b>")));

    form.AddAttachmentItem(QStringLiteral("/data/Report.PDF"));
    EXPECT_TRUE(form.dxLayoutItemAttachments->isVisible());
    EXPECT_TRUE(form.dxLayoutLabeledItem2->isVisible());
    const QListWidgetItem *row = form.cxListViewPaletteNames->item(0);
    EXPECT_EQ(row->text(), QStringLiteral("Report.PDF"));
    // The row's text is just the file name, so the full path has to travel in the user data. Two
    // files with the same name in different folders can be told apart only there.
    EXPECT_EQ(row->data(Qt::UserRole).toString(), QStringLiteral("/data/Report.PDF"));
    EXPECT_EQ(row->checkState(), Qt::Checked);
}

TEST_F(FormSendEmailTest, focusGoesToToWhenASubjectIsThereElseToTheSubject)
{
    for (const QString &subject : {QStringLiteral("Weights"), QString()}) {
        TDMSendMail mail;
        mail.Subject = subject;
        TFormSendEmail form(nullptr, &mail);
        form.show();
        // The result of the wait is not checked. focusWidget() gives the child that last received
        // setFocus() in this window, so the comparison also holds where the window does not become
        // active.
        kvtest::waitFor([&form] { return form.isActiveWindow(); }, 500);
        QWidget *expected =
            subject.isEmpty() ? static_cast<QWidget *>(form.cxTextEditSubject) : form.cxMemoTo;
        EXPECT_EQ(form.focusWidget(), expected) << subject.toStdString();
        form.reject();
    }
}

TEST_F(FormSendEmailTest, closingWritesTheEditsBackEvenOnCancel)
{
    TDMSendMail mail;
    // This address must be gone after closing: the field's lines replace the recipient list and
    // are not merged into it.
    mail.AddTo(QStringLiteral("old@x.com"));
    TFormSendEmail form(nullptr, &mail);
    form.cxTextEditFrom->setText(QStringLiteral("me@x.com"));
    form.cxTextEditSubject->setText(QStringLiteral("New subject"));
    form.cxMemoTo->setPlainText(QStringLiteral("zed@x.com\n\n  spaced@x.com \nAnn@x.com\nann@x.com\n   "));
    form.cxMemoBcc->setPlainText(QStringLiteral("hidden@x.com"));
    // An empty message must give an empty list, not a list holding one empty line.
    form.cxMemoMessage->setPlainText(QString());
    form.reject();
    EXPECT_EQ(mail.IdMessage1.fromAddress, QStringLiteral("me@x.com"));
    EXPECT_EQ(mail.Subject, QStringLiteral("New subject"));
    // Blank lines are dropped; blanks around an address and a line of blanks stay.
    QStringList expected{QStringLiteral("   "), QStringLiteral("  spaced@x.com "),
                         QStringLiteral("Ann@x.com"), QStringLiteral("zed@x.com")};
    EXPECT_EQ(mail.ToList.Strings(), expected);
    EXPECT_EQ(mail.BccList.Strings(), QStringList{QStringLiteral("hidden@x.com")});
    EXPECT_TRUE(mail.CcList.Strings().isEmpty());
    EXPECT_TRUE(mail.PlainText.isEmpty());
}

// "Send" with a mail that would be refused before sending keeps the dialog
// open, with the reason and with everything typed; Cancel still closes it.
TEST_F(FormSendEmailTest, sendWithARefusedMailKeepsTheDialogAndWhatWasTyped)
{
    // With tag 1 sending is switched on and the OK button checks the mail before it closes the
    // dialog. The last part of this test sets the tag to 0 to compare.
    GetDMSystem()->IdSMTPSettings().tag = 1;
    QList<kv::PromptRequest> prompts;
    // Records each prompt and answers it at once, so click() returns without waiting for a user.
    kv::ScopedPromptHandler answer([&prompts](const kv::PromptRequest &r) {
        prompts << r;
        return kv::PromptButton::Ok;
    });
    TDMSendMail mail;
    mail.AddTo(QStringLiteral("a@example.com"));
    TFormSendEmail form(nullptr, &mail);
    // open() returns immediately, unlike exec(), so the test can go on to type and click while the
    // dialog is visible.
    form.open();
    form.cxTextEditFrom->setText(QStringLiteral("User"));
    form.cxTextEditSubject->setText(QStringLiteral("Weights of today"));
    form.cxMemoMessage->setPlainText(QStringLiteral("A long text typed by hand."));
    form.cxButtonOK->click();
    ASSERT_EQ(prompts.size(), 1);
    EXPECT_EQ(prompts[0].kind, kv::PromptKind::Error);
    EXPECT_TRUE(prompts[0].text.contains(QStringLiteral("\"User\" is not valid: it has no \"@\"")))
        << prompts[0].text.toStdString();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.cxTextEditSubject->text(), QStringLiteral("Weights of today"));
    EXPECT_EQ(form.cxMemoMessage->toPlainText(), QStringLiteral("A long text typed by hand."));

    // The sender is now valid and the recipients are gone, so the second refusal must give a
    // different reason. This shows that the check reads the current fields and not the values of
    // the first attempt.
    form.cxMemoTo->clear();
    form.cxTextEditFrom->setText(QStringLiteral("me@example.com"));
    form.cxButtonOK->click();
    ASSERT_EQ(prompts.size(), 2);
    EXPECT_TRUE(prompts[1].text.contains(QStringLiteral("no recipient"))) << prompts[1].text.toStdString();
    EXPECT_TRUE(form.isVisible());

    form.cxMemoTo->setPlainText(QStringLiteral("a@example.com"));
    form.cxButtonOK->click();
    // Still two prompts: the third click found nothing to refuse, so the dialog closes as accepted
    // and the subject typed at the start reaches the mail.
    EXPECT_EQ(prompts.size(), 2);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(mail.Subject, QStringLiteral("Weights of today"));

    // Switched off, "Send" sends nothing and so refuses nothing.
    GetDMSystem()->IdSMTPSettings().tag = 0;
    TDMSendMail off;
    TFormSendEmail closing(nullptr, &off);
    closing.open();
    closing.cxButtonOK->click();
    EXPECT_EQ(prompts.size(), 2);
    EXPECT_FALSE(closing.isVisible());
}

TEST_F(FormSendEmailTest, untickedRowsRemoveOneMatchingAttachmentEach)
{
    struct Case
    {
        // Here untick is the row to clear, and left is what must remain of added, in the same
        // order.
        QStringList added;
        int untick;
        QStringList left;
    };
    const QString a = QStringLiteral("/d/a.txt"), b = QStringLiteral("/d/b.txt");
    const QString lower = QStringLiteral("/x/report.txt"), upper = QStringLiteral("/x/Report.txt");
    // Equal paths show why removal goes entry by entry: with {a, a} and row 1 unticked, one a must
    // stay. Removing by value would take both.
    const Case cases[] = {
        {{b, a}, 0, {a}},
        {{b, a}, 1, {b}},
        {{a, a}, 1, {a}},
        // Names that differ only by case are two files.
        {{lower, upper}, 1, {lower}},
        {{lower, upper}, 0, {upper}},
        {{upper, lower}, 1, {upper}},
    };
    for (const Case &c : cases) {
        TDMSendMail mail;
        mail.Attachments = c.added;
        TFormSendEmail form(nullptr, &mail);
        // Added after the form has built its rows. It must survive closing, so the form has to
        // remove the unticked entries from the mail's list rather than rebuild that list from the
        // rows.
        mail.Attachments << QStringLiteral("/d/no-row.txt"); // in the mail without a row
        // Stops the test if a row is missing, because item() would then return null on the next
        // line.
        ASSERT_EQ(form.cxListViewPaletteNames->count(), c.added.size());
        form.cxListViewPaletteNames->item(c.untick)->setCheckState(Qt::Unchecked);
        form.accept();
        EXPECT_EQ(mail.Attachments, c.left + QStringList{QStringLiteral("/d/no-row.txt")});
    }
}

TEST_F(FormSendEmailTest, addedAttachmentIsInTheMailAtOnceEvenWithCommasAndQuotes)
{
    // The comma and the quotes would break the path apart if it were ever passed through a
    // delimited string, so it must arrive as one entry.
    const QString odd = file(QStringLiteral("weights, \"May\" 2026.csv"));
    TDMSendMail mail;
    TFormSendEmail form(nullptr, &mail);
    form.pickFile = [&odd](QWidget *) { return odd; };
    form.cxButtonAddAttachment->click();
    // Checked before the dialog closes: unlike the text fields, an added attachment goes into the
    // mail straight away.
    EXPECT_EQ(mail.Attachments, QStringList{odd});
    ASSERT_EQ(form.cxListViewPaletteNames->count(), 1);
    EXPECT_EQ(form.cxListViewPaletteNames->item(0)->text(), QStringLiteral("weights, \"May\" 2026.csv"));
    // An empty path stands for a cancelled file choice and must add neither a row nor an
    // attachment.
    form.pickFile = [](QWidget *) { return QString(); };
    form.cxButtonAddAttachment->click();
    EXPECT_EQ(mail.Attachments.size(), 1);
}

TEST_F(FormSendEmailTest, lastRecipientsFillOnlyTheFieldsTheMailLeftEmpty)
{
    {
        TDMSendMail mail;
        mail.AddTo(QStringLiteral("old@x.com"));
        mail.AddCc(QStringLiteral("copy@x.com"));
        TFormSendEmail form(nullptr, &mail);
        form.accept();
    }
    {
        // A mail started for a new address goes there, not to the stored one.
        TDMSendMail mail;
        mail.AddTo(QStringLiteral("new@x.com"));
        mail.Subject = QStringLiteral("kept");
        TFormSendEmail form(nullptr, &mail);
        EXPECT_EQ(form.cxMemoTo->toPlainText(), QStringLiteral("new@x.com"));
        // Each field is decided separately: To has its own address and keeps it, while the empty
        // Cc takes the stored one. Bcc stays empty because none was stored.
        EXPECT_EQ(form.cxMemoCC->toPlainText(), QStringLiteral("copy@x.com"));
        EXPECT_EQ(form.cxMemoBcc->toPlainText(), QString());
        EXPECT_EQ(form.cxTextEditSubject->text(), QStringLiteral("kept"));
        form.accept();
        EXPECT_EQ(mail.ToList.Strings(), QStringList{QStringLiteral("new@x.com")});
    }
    // A mail without recipients gets the last ones.
    TDMSendMail mail;
    TFormSendEmail form(nullptr, &mail);
    EXPECT_EQ(form.cxMemoTo->toPlainText(), QStringLiteral("new@x.com"));
    EXPECT_EQ(form.cxMemoCC->toPlainText(), QStringLiteral("copy@x.com"));
}

TEST_F(FormSendEmailTest, doubleClickPreviewsLowerCasePdfAndOpensEverythingElse)
{
    const QString twoPages = pdf(QStringLiteral("ticket.pdf"), 2);
    // Four bytes are enough, because a file with the extension in capitals goes to the desktop and
    // is not loaded by the viewer.
    const QString upper = file(QStringLiteral("Report.PDF"), "%PDF");
    TDMSendMail mail;
    mail.Attachments = {twoPages, upper};
    TFormSendEmail form(nullptr, &mail);
    QStringList opened;
    int previews = 0;
    form.openWithDesktop = [&opened](const QString &p) { opened << p; };
    // Takes the place of showing the dialog. The preview must already be complete when it arrives
    // here, with its title set and both pages loaded.
    form.showPreview = [&previews, &twoPages](QDialog *preview) {
        ++previews;
        EXPECT_EQ(preview->windowTitle(), twoPages);
        auto *frame = preview->findChild<TFramePDFViewer *>();
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->PageCount(), 2);
        EXPECT_TRUE(frame->NavigationPaneExpanded());
    };
    // No row is current yet, so a double click must do nothing at all.
    form.cxListViewPaletteNamesDblClick(); // nothing focused
    EXPECT_EQ(previews, 0);
    EXPECT_TRUE(opened.isEmpty());

    form.cxListViewPaletteNames->setCurrentRow(0);
    form.cxListViewPaletteNamesDblClick();
    EXPECT_EQ(previews, 1);
    form.cxListViewPaletteNames->setCurrentRow(1);
    form.cxListViewPaletteNamesDblClick();
    EXPECT_EQ(previews, 1);
    EXPECT_EQ(opened, QStringList{upper});
}

TEST_F(FormSendEmailTest, brokenPdfGivesAClearErrorAndNoPreview)
{
    const QString broken = file(QStringLiteral("broken.pdf"), "not a pdf");
    TDMSendMail mail;
    mail.Attachments = {broken};
    TFormSendEmail form(nullptr, &mail);
    int previews = 0;
    form.showPreview = [&previews](QDialog *) { ++previews; };
    form.cxListViewPaletteNames->setCurrentRow(0);
    // Loading fails before showPreview is reached, so the counter stays 0 and the exception gets
    // through to the caller.
    EXPECT_THROW(form.cxListViewPaletteNamesDblClick(), kv::Exception);
    EXPECT_EQ(previews, 0);
    // topLevelWidgets() also lists hidden windows, so this finds a preview dialog that was created
    // and then left behind by the exception.
    for (QWidget *w : QApplication::topLevelWidgets())
        EXPECT_NE(w->objectName(), QStringLiteral("FormPDFPreview"));
}

TEST_F(FormSendEmailTest, withoutAMailTheDialogIsEmptyAndClosingChangesNothing)
{
    // Without a mail there is nothing to read from or write to, yet typing and accepting must
    // still work and give the normal result.
    TFormSendEmail form(nullptr, nullptr);
    EXPECT_TRUE(form.cxTextEditFrom->text().isEmpty());
    EXPECT_TRUE(form.cxMemoTo->toPlainText().isEmpty());
    form.cxMemoTo->setPlainText(QStringLiteral("a@x.com"));
    form.accept();
    EXPECT_EQ(form.result(), QDialog::Accepted);
}
