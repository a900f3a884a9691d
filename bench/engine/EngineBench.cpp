// N scale engines fed by scale-sim over loopback TCP at R packets/s each.
// Prints packets handled per second, the latency from the simulator's write
// to the engine's new display text (p50, p99), main-thread CPU and RSS per
// engine.
//
//   kv_bench_engine [--engines 1,16,64] [--rate 20] [--seconds 5]
#include "core/AppFolders.h"
#include "platform/db/Connection.h"
#include "platform/db/TableQuery.h"
#include "scale/DMScale.h"
#include "scalesettings/DMScaleSettingsAP.h"

#include "BenchMeasure.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

namespace {

using namespace kvbench;

// Resident memory of this process in kB, the unit the kernel writes into the status file. Gives 0
// when the file can't be opened or has no such line.
qint64 rssKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // A line such as "VmRSS:   5120 kB" loses its six-character label, is trimmed to "5120 kB" and
    // split at the space, which leaves 5120.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

// The figures of one run. When a simulator fails to start, only the engine count is set and the
// rest stay 0.
struct Result
{
    int engines = 0;
    double packetsPerSecond = 0;
    double p50Ms = 0;
    double p99Ms = 0;
    double cpuPercent = 0;
    double rssPerEngineKb = 0;
    int connected = 0;
};

// The order matters: the simulators' ports go into the settings, the settings are read when an
// engine is assigned its scale, and measuring starts after the connections have settled.
Result runOnce(int engineCount, double rate, int seconds)
{
    Result result;
    result.engines = engineCount;

    // One simulator per 16 engines keeps a single writer from being the bottleneck.
    std::vector<std::unique_ptr<QProcess>> sims;
    std::vector<QString> ports;
    // Rounds up: 16 engines need one simulator, 17 need two, 64 need four.
    const int simCount = (engineCount + 15) / 16;
    for (int i = 0; i < simCount; ++i) {
        auto sim = std::make_unique<QProcess>();
        sim->setProgram(QStringLiteral(KV_SCALE_SIM));
        // The packet's number is the send time. The handler below subtracts it from monotonicUs(),
        // so both must count microseconds of the same clock.
        sim->setArguments({"--mode", "tcp", "--rate", QString::number(rate), "--quiet", "--template",
                           "^B'GS {clock}'^M^J"});
        sim->start();
        // Waiting for output as well as for the start makes sure the line with the port is there
        // to be read.
        if (!sim->waitForStarted(5000) || !sim->waitForReadyRead(5000)) {
            std::fprintf(stderr, "scale-sim did not start\n");
            return result;
        }
        ports.push_back(QString::fromLocal8Bit(sim->readLine()).trimmed().section(QLatin1Char(':'), -1));
        sims.push_back(std::move(sim));
    }

    TDMScaleSettings *store = GetScaleSettings();
    for (int i = 0; i < engineCount; ++i) {
        // The names Bench1, Bench2 and so on must match those given to AssignScale below.
        store->SelectScale(QStringLiteral("Bench%1").arg(i + 1));
        kvdb::TableQuery *port = store->QueryScalePort;
        port->Edit();
        port->FieldByName(QStringLiteral("device_layer")).SetAsInteger(1);
        port->FieldByName(QStringLiteral("ip_address")).SetAsString(QStringLiteral("127.0.0.1"));
        // Engines 0 to 15 use the first simulator, 16 to 31 the second, in step with simCount.
        port->FieldByName(QStringLiteral("tcp_port")).SetAsString(ports[std::size_t(i / 16)]);
        port->Post();
    }

    std::vector<qint64> latencies;
    // Room for a fifth more packets than expected, so that the vector need not grow while
    // measuring: 64 engines at 20 Hz for 5 s reserve 7696.
    latencies.reserve(std::size_t(engineCount * rate * seconds * 1.2) + 16);
    qint64 handled = 0;
    bool measuring = false;

    // Taken after the simulators and settings are in place, so the growth is counted from just
    // before the engines are made.
    const qint64 rssBefore = rssKb();
    std::vector<std::unique_ptr<TDMScale>> engines;
    for (int i = 0; i < engineCount; ++i) {
        auto engine = std::make_unique<TDMScale>(nullptr, nullptr, nullptr);
        TDMScale *e = engine.get();
        QObject::connect(e, &TDMScale::scalePacket, e, [e, &latencies, &handled, &measuring] {
            if (!measuring)
                return;
            // Text that isn't a whole number gives 0: the packet counts as handled but adds no
            // latency.
            const qint64 stamp = e->DisplayText.toLongLong();
            ++handled;
            if (stamp > 0)
                latencies.push_back(monotonicUs() - stamp);
        });
        e->EnableDataSources();
        e->AssignScale(QStringLiteral("Bench%1").arg(i + 1));
        e->DisableDataSources();
        engines.push_back(std::move(engine));
    }
    runEventsFor(1000); // connect and settle
    for (const auto &e : engines)
        result.connected += e->IsPortOpen() ? 1 : 0;

    measuring = true;
    const double cpuBefore = threadCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    runEventsFor(seconds * 1000);
    // The loop may end a little late, so rates are taken over the time that really passed.
    const double elapsed = double(wall.elapsed()) / 1000.0;
    const double cpu = threadCpuSeconds() - cpuBefore;
    measuring = false;
    const qint64 rssAfter = rssKb();

    result.packetsPerSecond = double(handled) / elapsed;
    result.p50Ms = percentileMs(latencies, 0.50);
    result.p99Ms = percentileMs(latencies, 0.99);
    result.cpuPercent = 100.0 * cpu / elapsed;
    result.rssPerEngineKb = double(rssAfter - rssBefore) / double(engineCount);

    // The engines go before the simulators are killed, so none of them sees its connection drop.
    engines.clear();
    for (auto &sim : sims) {
        sim->kill();
        sim->waitForFinished(3000);
    }
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    // Declared before the application, so the folder is deleted only after the application is
    // gone.
    QTemporaryDir home;
    useThrowawayFolders(home);
    QApplication app(argc, argv);

    QCommandLineParser parser;
    const QCommandLineOption enginesOption("engines", "Engine counts, comma separated.", "list", "1,16,64");
    const QCommandLineOption rateOption("rate", "Packets per second per engine.", "number", "20");
    const QCommandLineOption secondsOption("seconds", "Measured seconds per run.", "number", "5");
    parser.addOptions({enginesOption, rateOption, secondsOption});
    parser.addHelpOption();
    parser.process(app);
    const double rate = parser.value(rateOption).toDouble();
    const int seconds = parser.value(secondsOption).toInt();

    std::printf("%8s %6s %10s %12s %9s %9s %10s %12s\n", "engines", "rate", "connected", "packets/s",
                "p50 ms", "p99 ms", "main CPU%", "RSS/engine");
    // A first short run loads what every later run shares (sockets, fonts, store).
    bool warmUp = true;
    // The extra "1" in front is the warm-up: the default list runs as 1, 1, 16, 64 and prints
    // three rows.
    for (const QString &n :
         QStringList{QStringLiteral("1")} + parser.value(enginesOption).split(QLatin1Char(','))) {
        // The store is released before its file is removed, so each run sets up its scales anew.
        ReleaseScaleSettings();
        QFile::remove(GetAppDocumentsFolder() + QStringLiteral("/scale-settings.sqlite"));
        const Result r = runOnce(n.toInt(), rate, warmUp ? 1 : seconds);
        // Gives the old value and clears the flag, so only the first pass is skipped.
        if (std::exchange(warmUp, false))
            continue;
        std::printf("%8d %6.0f %10d %12.1f %9.2f %9.2f %10.1f %9.0f kB\n", r.engines, rate, r.connected,
                    r.packetsPerSecond, r.p50Ms, r.p99Ms, r.cpuPercent, r.rssPerEngineKb);
        std::fflush(stdout);
    }
    ReleaseScaleSettings();
    return 0;
}
