// The scale settings page with many scales: the time to switch to another
// scale's card and to save one edit, each against its floor, measured in the
// same run:
//   switch floor: the store moves to the scale and plain line edits show the
//                 same fields the page shows (no data-aware editors, no cards);
//   save floor:   the same edit written and posted with no page open.
//
//   kv_bench_settings [--scales N] [--rounds R]     (defaults 100 and 200)
//
// It runs headless (offscreen) in a temporary HOME; the figures are printed
// with the ratio to the floor and the goal (3x the floor).
#include "platform/db/Connection.h"
#include "platform/db/Dataset.h"
#include "platform/db/Field.h"
#include "platform/db/TableQuery.h"
#include "platform/widgets/KvDBCardView.h"
#include "scalesettings/DMScaleSettingsAP.h"
#include "ui/KvFrameSettingsScaleAP.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

void pointHomeAt(const QString &dir)
{
    qputenv("HOME", QFile::encodeName(dir));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir + QStringLiteral("/data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir + QStringLiteral("/config")));
    qputenv("XDG_DATA_DIRS", KV_STAGE_BIN_DIR "/../share");
}

void writeScales(int count)
{
    TDMScaleSettings *store = GetScaleSettings();
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("Scale%1").arg(i + 1, 3, 10, QLatin1Char('0'));
        store->SelectScale(name);
        store->QueryScaleGeneral->Edit();
        store->QueryScaleGeneral->FieldByName(QStringLiteral("description")).SetAsString(
            QStringLiteral("Scale %1").arg(i + 1));
        store->QueryScaleGeneral->Post();
    }
}

// What the page shows of a scale: the card's fields and the tabs' fields.
struct Shown
{
    kvdb::Dataset *set;
    const char *field;
};

std::vector<Shown> shownFields()
{
    TDMScaleSettings *s = GetScaleSettings();
    std::vector<Shown> out;
    for (const char *f : {"name", "type", "description", "measurement_system", "increment_size", "certification_date",
                          "certification_id", "certified_by", "inspection_date", "inspection_id", "inspected_by"})
        out.push_back({s->QueryScaleGeneral, f});
    for (const char *f : {"device_layer", "port_name", "ip_address", "tcp_port", "baud_rate", "data_bits", "parity",
                          "stop_bits", "time_out", "delay_after_port_close"})
        out.push_back({s->QueryScalePort, f});
    for (const char *f : {"scale_type", "display_mode", "style_name", "background_visible", "caption_format"})
        out.push_back({s->QueryKilvora, f});
    for (const char *f : {"start_string", "end_string", "length", "start_condition", "end_condition"})
        out.push_back({s->QueryScaleDataPacket, f});
    return out;
}

double perRound(const QElapsedTimer &t, int rounds)
{
    return double(t.nsecsElapsed()) / 1e6 / rounds;
}

void settle()
{
    QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    pointHomeAt(home.path());
    QApplication app(argc, argv);
    int scales = 100;
    int rounds = 200;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--scales"))
            scales = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--rounds"))
            rounds = args.at(i + 1).toInt();
    }
    writeScales(scales);
    TDMScaleSettings *store = GetScaleSettings();
    kvdb::Dataset *general = store->QueryScaleGeneral;
    auto target = [scales](int round) { return 1 + (round * 37) % scales; };

    // --- floors: the store and plain widgets
    double switchFloor = 0;
    double saveFloor = 0;
    {
        QWidget plain;
        auto *box = new QVBoxLayout(&plain);
        const std::vector<Shown> fields = shownFields();
        std::vector<QLineEdit *> edits;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            edits.push_back(new QLineEdit(&plain));
            box->addWidget(edits.back());
        }
        plain.resize(1600, 1000);
        plain.show();
        settle();
        QElapsedTimer t;
        t.start();
        for (int r = 0; r < rounds; ++r) {
            general->SetRecNo(target(r));
            for (std::size_t i = 0; i < fields.size(); ++i) {
                kvdb::Field *f = fields[i].set->FindField(QString::fromLatin1(fields[i].field));
                edits[i]->setText(f ? f->AsString() : QString());
            }
            settle();
        }
        switchFloor = perRound(t, rounds);
        t.restart();
        for (int r = 0; r < rounds; ++r) {
            general->Edit();
            general->FieldByName(QStringLiteral("description")).SetAsString(QStringLiteral("Floor %1").arg(r));
            general->Post();
            settle();
        }
        saveFloor = perRound(t, rounds);
    }

    // --- the page
    double switchPage = 0;
    double savePage = 0;
    {
        auto page = std::make_unique<TFrameSettingsScale>();
        page->resize(1600, 1000);
        page->show();
        settle();
        QElapsedTimer t;
        t.start();
        for (int r = 0; r < rounds; ++r) {
            page->cxGridScales->focusRecord(target(r));
            settle();
        }
        switchPage = perRound(t, rounds);
        t.restart();
        for (int r = 0; r < rounds; ++r) {
            general->Edit();
            general->FieldByName(QStringLiteral("description")).SetAsString(QStringLiteral("Page %1").arg(r));
            general->Post();
            settle();
        }
        savePage = perRound(t, rounds);
    }

    std::printf("scales: %d, rounds: %d\n", scales, rounds);
    std::printf("card switch: page %.2f ms, floor %.2f ms, ratio %.1f (goal <= 3)\n", switchPage, switchFloor,
                switchPage / switchFloor);
    std::printf("save one edit: page %.2f ms, floor %.2f ms, ratio %.1f (goal <= 3)\n", savePage, saveFloor,
                savePage / saveFloor);
    ReleaseScaleSettings();
    return 0;
}
