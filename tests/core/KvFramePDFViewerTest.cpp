#include "core/KvFramePDFViewer.h"
#include "platform/base/KvException.h"

#include "KvTestSupport.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QPdfWriter>
#include <QPrinter>

#include <gtest/gtest.h>

namespace {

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
    painter.end();
    return path;
}

} // namespace

TEST(FramePDFViewer, onePageOpensWithTheFoldedNavigationPaneAsDesigned)
{
    TFramePDFViewer frame(nullptr, makePdf(QStringLiteral("one.pdf"), 1));
    EXPECT_EQ(frame.PageCount(), 1);
    EXPECT_TRUE(frame.NavigationPaneVisible());
    EXPECT_FALSE(frame.NavigationPaneExpanded());
    EXPECT_EQ(frame.dxPDFViewer1->document()->pageCount(), 1);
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
    EXPECT_EQ(frame.CurrentPage(), 2);
    EXPECT_FALSE(frame.ActionNextPage->isEnabled());
    frame.ActionFirstPage->trigger();
    EXPECT_EQ(frame.CurrentPage(), 0);
    frame.ActionSelectAll->trigger();
    EXPECT_TRUE(frame.SelectedText().contains(QStringLiteral("page 3")));
}

TEST(FramePDFViewer, fileThatIsNoPdfGivesAClearErrorNamingIt)
{
    const QString bad = QDir(kvtest::sandboxDir()).filePath(QStringLiteral("broken.pdf"));
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("this is not a PDF at all");
    f.close();
    for (const QString &path : {bad, QDir(kvtest::sandboxDir()).filePath(QStringLiteral("missing.pdf"))}) {
        try {
            TFramePDFViewer frame(nullptr, path);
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
    ASSERT_EQ(printed.load(out), QPdfDocument::Error::None);
    EXPECT_EQ(printed.pageCount(), 2);
}
