/*
 * Loads generated PDF files into TFramePDFViewer and checks what it shows, prints and reports. A
 * document comes in through the constructor or LoadFromFile, and both throw kv::Exception when the
 * file cannot be read. The page count decides whether the navigation pane starts folded or
 * expanded. Printing goes to a PDF file in the sandbox folder, which the tests read back with
 * QPdfDocument. Page indexes count from 0, while the text drawn on the pages counts from 1.
 */
#include "core/KvFramePDFViewer.h"
#include "platform/base/KvException.h"

#include "KvTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QPdfWriter>
#include <QPrinter>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

#include <gtest/gtest.h>

namespace {

// Writes a PDF whose pages carry their own number as text, so a test can tell from extracted text
// which page it came from: index 2 reads "page 3".
QString makePdf(const QString &name, int pages)
{
    const QString path = QDir(kvtest::sandboxDir()).filePath(name);
    QPdfWriter writer(path);
    writer.setTitle(name);
    QPainter painter(&writer);
    for (int i = 0; i < pages; ++i) {
        if (i > 0)
            writer.newPage();
        painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 24));
        painter.drawText(QPointF(200, 400), QStringLiteral("Weight ticket page %1").arg(i + 1));
    }
    // Ends the painting explicitly, which completes the file before its path is handed out.
    painter.end();
    return path;
}

} // namespace

TEST(FramePDFViewer, onePageOpensWithTheFoldedNavigationPaneAsDesigned)
{
    TFramePDFViewer frame(nullptr, makePdf(QStringLiteral("one.pdf"), 1));
    EXPECT_EQ(frame.PageCount(), 1);
    EXPECT_TRUE(frame.NavigationPaneVisible());
    // Visible and expanded are separate states: with one page the pane is there but folded, and
    // from two pages on it opens expanded.
    EXPECT_FALSE(frame.NavigationPaneExpanded());
    EXPECT_EQ(frame.dxPDFViewer1->document()->pageCount(), 1);
    // The first page is also the last, so there is nowhere to go.
    EXPECT_FALSE(frame.ActionNextPage->isEnabled());
}

TEST(FramePDFViewer, severalPagesOpenWithTheThumbnailsExpanded)
{
    TFramePDFViewer frame(nullptr, makePdf(QStringLiteral("three.pdf"), 3));
    EXPECT_EQ(frame.PageCount(), 3);
    EXPECT_TRUE(frame.NavigationPaneVisible());
    EXPECT_TRUE(frame.NavigationPaneExpanded());
    EXPECT_EQ(frame.NavigationPaneActivePage(), TFramePDFViewer::NavigationPage::Thumbnails);

    frame.resize(800, 600);
    frame.ActionLastPage->trigger();
    // The last of three pages has index 2.
    EXPECT_EQ(frame.CurrentPage(), 2);
    EXPECT_FALSE(frame.ActionNextPage->isEnabled());
    frame.ActionFirstPage->trigger();
    EXPECT_EQ(frame.CurrentPage(), 0);
    frame.ActionSelectAll->trigger();
    // The current page is the first one again, so finding the third page's text shows that Select
    // All covers the whole document and not just the page in view.
    EXPECT_TRUE(frame.SelectedText().contains(QStringLiteral("page 3")));
}

TEST(FramePDFViewer, fileThatIsNoPdfGivesAClearErrorNamingIt)
{
    const QString bad = QDir(kvtest::sandboxDir()).filePath(QStringLiteral("broken.pdf"));
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("this is not a PDF at all");
    // Closing flushes the text to disk; otherwise the viewer could meet an empty file instead of
    // one with wrong content.
    f.close();
    // Two ways to fail: a file with wrong content and one that was not created. Both must raise
    // the same exception type, with the file's name in the message.
    for (const QString &path : {bad, QDir(kvtest::sandboxDir()).filePath(QStringLiteral("missing.pdf"))}) {
        try {
            TFramePDFViewer frame(nullptr, path);
            // Reached only if the constructor did not throw. ADD_FAILURE records this and lets the
            // loop go on to the second path.
            ADD_FAILURE() << "no error for " << path.toStdString();
        } catch (const kv::Exception &e) {
            EXPECT_TRUE(e.message().contains(QFileInfo(path).fileName())) << e.message().toStdString();
        }
    }
    // A frame that already shows a document is left empty, not half-loaded.
    TFramePDFViewer frame(nullptr, makePdf(QStringLiteral("good.pdf"), 2));
    EXPECT_THROW(frame.LoadFromFile(bad), kv::Exception);
    EXPECT_EQ(frame.PageCount(), 0);
    EXPECT_TRUE(frame.FileName().isEmpty());
}

TEST(FramePDFViewer, printingWritesEveryPage)
{
    TFramePDFViewer frame(nullptr, makePdf(QStringLiteral("print.pdf"), 2));
    const QString out = QDir(kvtest::sandboxDir()).filePath(QStringLiteral("printed.pdf"));
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(out);
    frame.PrintDocument(&printer);
    QPdfDocument printed;
    // The printer object still exists at this point, so PrintDocument must have ended its painting
    // itself for the file to be complete and readable.
    ASSERT_EQ(printed.load(out), QPdfDocument::Error::None);
    EXPECT_EQ(printed.pageCount(), 2);
}

TEST(FramePDFViewer, toolbarButtonsShowTheProgramsOwnIconsWithoutAnIconTheme)
{
    TFramePDFViewer frame(nullptr, makePdf(QStringLiteral("icons.pdf"), 2));
    for (QToolBar *bar : {frame.BarFile, frame.BarTools, frame.BarZoom}) {
        for (QAction *a : bar->actions()) {
            // Separators and embedded widgets are not drawn as icon buttons, so the icon checks do
            // not apply to them.
            if (a->isSeparator() || qobject_cast<QWidgetAction *>(a))
                continue;
            ASSERT_FALSE(a->icon().isNull()) << a->objectName().toStdString();
            const QImage image = a->icon().pixmap(QSize(16, 16)).toImage();
            // An icon can be non-null and still paint nothing. Counting the pixels that are more
            // than half opaque, and asking for more than 8, catches a blank picture.
            int drawn = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    drawn += qAlpha(image.pixel(x, y)) > 128;
            EXPECT_GT(drawn, 8) << a->objectName().toStdString();
            auto *button = qobject_cast<QToolButton *>(bar->widgetForAction(a));
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
        }
    }
    for (QAction *a : {frame.ActionFirstPage, frame.ActionPreviousPage, frame.ActionNextPage,
                       frame.ActionLastPage, frame.ActionPreviousView, frame.ActionNextView,
                       frame.ActionRotateClockwise, frame.ActionRotateCounterclockwise,
                       frame.ActionZoomActualSize, frame.ActionZoomWholePage, frame.ActionZoomFitWidth})
        EXPECT_FALSE(a->icon().isNull()) << a->objectName().toStdString();
}

TEST(FramePDFViewer, pagesArePrintedAtABoundedResolution)
{
    struct Case
    {
        int dpi;
        QSize target; // the printable area in printer pixels
        QSize rendered;
    };
    const QSizeF a4(595, 842);
    // The resolution is capped at 300 dpi. At 1200 dpi the factor is 300/1200, so 9600 x 13578
    // becomes 2400 x 3394.5, rounded to 3395; at 600 dpi it is one half. At 300 dpi and below the
    // target size is kept, so nothing is enlarged.
    const Case cases[] = {
        {1200, QSize(9600, 13578), QSize(2400, 3395)}, // a quarter: 300 dpi
        {600, QSize(4800, 6789), QSize(2400, 3395)},
        {300, QSize(2400, 3394), QSize(2400, 3394)},
        {72, QSize(576, 814), QSize(576, 814)},
    };
    for (const Case &c : cases) {
        const QSize size = TFramePDFViewer::PrintRenderSize(a4, c.target, c.dpi);
        // Two pixels of tolerance leave room for rounding and for a target whose shape differs
        // slightly from the page: at a height of 814, the width 595/842 gives is about 575, not
        // 576.
        EXPECT_NEAR(size.width(), c.rendered.width(), 2) << c.dpi;
        EXPECT_NEAR(size.height(), c.rendered.height(), 2) << c.dpi;
    }
}

TEST(FramePDFViewer, printingReportsEachPageAndCanBeStopped)
{
    TFramePDFViewer frame(nullptr, makePdf(QStringLiteral("three.pdf"), 3));
    const QString out = QDir(kvtest::sandboxDir()).filePath(QStringLiteral("fine.pdf"));
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(out);
        // Makes sure the printer really is finer than the 300 dpi limit, so that this print goes
        // through the reduced page size.
        ASSERT_GE(printer.resolution(), 1200);
        QList<int> heard;
        // The callback receives the number of pages finished and the total. It is called before
        // the first page and again after each one, so three pages give four calls, 0 to 3.
        // Returning true lets the printing go on.
        EXPECT_TRUE(frame.PrintDocument(&printer, [&heard](int page, int pages) {
            EXPECT_EQ(pages, 3);
            heard << page;
            return true;
        }));
        EXPECT_EQ(heard, (QList<int>{0, 1, 2, 3}));
    }
    QPdfDocument printed;
    ASSERT_EQ(printed.load(out), QPdfDocument::Error::None);
    EXPECT_EQ(printed.pageCount(), 3);

    // A print to a file stopped part way leaves no file that would pass for the whole document.
    const QString stopped = QDir(kvtest::sandboxDir()).filePath(QStringLiteral("stopped.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(stopped);
    QList<int> heard;
    EXPECT_FALSE(frame.PrintDocument(&printer, [&heard](int page, int) {
        heard << page;
        // Call 0 returns true and the first page is printed; call 1 returns false, so no call with
        // 2 follows and PrintDocument reports false.
        return page < 1; // cancel before the second page
    }));
    EXPECT_EQ(heard, (QList<int>{0, 1}));
    // The printer is still in scope, so the partial file must already be gone when PrintDocument
    // returns, not just when the printer is destroyed.
    EXPECT_FALSE(QFileInfo::exists(stopped));
}

TEST(FramePDFViewer, thumbnailsShowWhitePaperWhateverTheListsColour)
{
    TFramePDFViewer frame(nullptr, makePdf(QStringLiteral("paper.pdf"), 2));
    auto *thumbnails = frame.findChild<QListWidget *>(QStringLiteral("Thumbnails"));
    ASSERT_NE(thumbnails, nullptr);
    ASSERT_EQ(thumbnails->count(), 2);
    // Takes the second page's thumbnail. The pixmap may come out smaller than the size asked for,
    // so the sample point below is worked out from the image's real width and height.
    const QImage image = thumbnails->item(1)->icon().pixmap(QSize(120, 160)).toImage();
    // Bottom middle holds no text: the page's own ground, opaque white.
    EXPECT_EQ(image.pixel(image.width() / 2, image.height() * 3 / 4), qRgb(255, 255, 255));
}
