// Printing a PDF from the preview at a fine printer: the time the print run
// takes and the peak resident memory, for the preview's own way (pages drawn
// at no more than 300 dpi, one at a time) and, for comparison, pages drawn at
// the printer's resolution.
//
//   kv_bench_pdf_print [--pages 12] [--dpi 1200]   runs both ways, each in a fresh process
//   kv_bench_pdf_print --run bounded|printer-dpi --pages N --dpi D
//
// The printer is Qt's PDF printer into a temporary file; the figures are printed.
#include "core/KvFramePDFViewer.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

#include <sys/resource.h>

namespace {

long peakRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A ticket-like document: text, rules and a filled box on every page.
void writeDocument(const QString &path, int pages)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(300);
    QPainter painter(&writer);
    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            writer.newPage();
        painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 14));
        for (int line = 0; line < 60; ++line)
            painter.drawText(QPointF(150, 200 + line * 50),
                             QStringLiteral("Page %1 line %2: gross 1234.5 kg, tare 234.5 kg, net 1000.0 kg")
                                 .arg(page + 1)
                                 .arg(line + 1));
        painter.fillRect(QRectF(150, 3200, 2000, 200), QColor(0x40, 0x80, 0xc0));
    }
}

int runOne(const QString &mode, int pages, int dpi)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source.pdf"));
    writeDocument(source, pages);
    TFramePDFViewer frame(nullptr, source);
    QPrinter printer(QPrinter::HighResolution);
    printer.setResolution(dpi);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("printed.pdf")));
    const long before = peakRssKb();
    QElapsedTimer clock;
    clock.start();
    if (mode == QLatin1String("bounded")) {
        frame.PrintDocument(&printer);
    } else {
        // Every page drawn at the printer's own resolution.
        QPainter painter(&printer);
        for (int page = 0; page < frame.PageCount(); ++page) {
            if (page > 0)
                printer.newPage();
            const QRect target = painter.viewport();
            QSizeF size = frame.document()->pagePointSize(page);
            size.scale(target.size(), Qt::KeepAspectRatio);
            painter.drawImage(QPoint(target.x(), target.y()), frame.document()->render(page, size.toSize()));
        }
    }
    const qint64 ms = clock.elapsed();
    std::printf("%-12s pages %d at %d dpi: %6lld ms, peak resident %5ld MB (%ld MB before printing)\n",
                qPrintable(mode), pages, dpi, static_cast<long long>(ms), peakRssKb() / 1024, before / 1024);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = app.arguments();
    auto value = [&args](const QString &name, const QString &fallback) {
        const qsizetype at = args.indexOf(name);
        return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : fallback;
    };
    const int pages = value(QStringLiteral("--pages"), QStringLiteral("12")).toInt();
    const int dpi = value(QStringLiteral("--dpi"), QStringLiteral("1200")).toInt();
    const QString mode = value(QStringLiteral("--run"), QString());
    if (!mode.isEmpty())
        return runOne(mode, pages, dpi);
    for (const char *m : {"bounded", "printer-dpi"}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(app.applicationFilePath(),
                    {QStringLiteral("--run"), QString::fromLatin1(m), QStringLiteral("--pages"),
                     QString::number(pages), QStringLiteral("--dpi"), QString::number(dpi)});
        child.waitForFinished(-1);
    }
    return 0;
}
