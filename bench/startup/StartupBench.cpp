// Start-up of the main window to the first painted weight, with N UDP scales
// fed by scale-sim, the resident memory once every gauge shows a weight, and
// the CPU the program uses while idle (the simulators stopped) afterwards.
//
//   kv_bench_startup [--scales 16,256]       runs each count in a fresh process;
//                                            with 16 and 256 among them it also
//                                            prints 256 against the linear goal
//                                            (2 x the time of 16 + 1 ms per scale)
//   kv_bench_startup --idle-seconds S        how long idle CPU is measured (default 5)
//   kv_bench_startup --repeat R              runs each count R times (default 3) and
//                                            compares the medians
//   kv_bench_startup --prepare DIR --scales N --base-port P
//                                            writes N UDP scales (ports P..P+N-1)
//                                            into the data folder below DIR
//
// Each run uses a temporary HOME and XDG data folder; the figures are printed.
#include "core/TImageLists.h"
#include "platform/base/KvPrompt.h"
#include "platform/db/Connection.h"
#include "platform/db/TableQuery.h"
#include "platform/gauge/KvGaugeControl.h"
#include "scale/DMScale.h"
#include "scalesettings/DMScaleSettingsAP.h"
#include "ui/KvFormMain_Kilvora.h"
#include "ui/KvFrameDisplay.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QThread>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include <signal.h>
#include <sys/resource.h>

namespace {

void pointHomeAt(const QString &dir)
{
    qputenv("HOME", QFile::encodeName(dir));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir + QStringLiteral("/data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir + QStringLiteral("/config")));
    // The table scripts of the build tree (this program does not sit in stage/bin).
    qputenv("XDG_DATA_DIRS", KV_STAGE_BIN_DIR "/../share");
}

// N different free UDP ports: every probe stays bound until all are taken.
std::vector<quint16> freeUdpPorts(int count)
{
    std::vector<std::unique_ptr<QUdpSocket>> probes;
    std::vector<quint16> ports;
    for (int i = 0; i < count; ++i) {
        auto probe = std::make_unique<QUdpSocket>();
        probe->bind(QHostAddress::LocalHost, 0);
        ports.push_back(probe->localPort());
        probes.push_back(std::move(probe));
    }
    return ports;
}

// N UDP scales named Scale01.., ports from `ports`; gauge kinds cycle
// digital, dial, linear when `mixedKinds`.
void writeScales(const std::vector<quint16> &ports, bool mixedKinds)
{
    TDMScaleSettings *store = GetScaleSettings();
    static const int kinds[] = {1, 0, 2};
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const QString name = QStringLiteral("Scale%1").arg(i + 1, 2, 10, QLatin1Char('0'));
        store->SelectScale(name);
        store->QueryScaleGeneral->Edit();
        store->QueryScaleGeneral->FieldByName(QStringLiteral("description")).SetAsString(
            QStringLiteral("Scale %1").arg(i + 1));
        store->QueryScaleGeneral->Post();
        store->QueryScalePort->Edit();
        store->QueryScalePort->FieldByName(QStringLiteral("device_layer")).SetValue(2);
        store->QueryScalePort->FieldByName(QStringLiteral("ip_address")).SetAsString(QStringLiteral("127.0.0.1"));
        store->QueryScalePort->FieldByName(QStringLiteral("tcp_port")).SetAsString(QString::number(ports[i]));
        store->QueryScalePort->Post();
        if (mixedKinds) {
            store->QueryKilvora->Edit();
            store->QueryKilvora->FieldByName(QStringLiteral("scale_type")).SetValue(kinds[i % 3]);
            store->QueryKilvora->Post();
        }
    }
    ReleaseScaleSettings();
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

int runOne(int argc, char **argv, int count, int idleSeconds)
{
    QTemporaryDir home;
    pointHomeAt(home.path());
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    const std::vector<quint16> ports = freeUdpPorts(count);
    writeScales(ports, false);

    // One simulator per scale, already sending when the clock starts. They run
    // detached, so the measured process watches none of their pipes or exits.
    std::vector<qint64> sims;
    for (quint16 port : ports) {
        QProcess sim;
        sim.setProgram(QStringLiteral(KV_STAGE_BIN_DIR "/scale-sim"));
        sim.setArguments({QStringLiteral("--mode"), QStringLiteral("udp"), QStringLiteral("--port"),
                          QString::number(port), QStringLiteral("--profile"), QStringLiteral("ramp"),
                          QStringLiteral("--quiet")});
        sim.setStandardOutputFile(QProcess::nullDevice());
        qint64 pid = 0;
        if (sim.startDetached(&pid))
            sims.push_back(pid);
    }
    // Let them start and send before the clock starts.
    QThread::msleep(300);

    QElapsedTimer clock;
    clock.start();
    // The program's own CPU time as well: on a loaded machine (and 256
    // simulators are a load) the wall clock also counts waiting for a core.
    const double cpuAtStart = cpuSeconds();
    const auto cpuMs = [cpuAtStart] { return qint64((cpuSeconds() - cpuAtStart) * 1000.0); };
    TMenuImages images;
    TFormMainOld form;
    form.show();
    const qint64 shown = clock.elapsed();
    const qint64 shownCpu = cpuMs();
    qint64 firstCpu = -1;

    TFrameDisplay *display = form.DisplayFrame();
    const QList<TDMScale *> engines = display ? display->Engines() : QList<TDMScale *>();
    QList<QPointer<kv::GaugeControl>> gauges;
    if (display)
        for (QWidget *f : display->GaugeFrames())
            gauges.append(f->findChild<kv::GaugeControl *>());

    // A gauge counts once it paints while its engine holds a weight.
    std::vector<qint64> painted(engines.size(), -1);
    std::vector<bool> nudged(engines.size(), false);
    struct PaintWatch : QObject
    {
        std::function<void(QObject *)> onPaint;
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (e->type() == QEvent::Paint)
                onPaint(o);
            return false;
        }
    } watch;
    watch.onPaint = [&](QObject *o) {
        for (int i = 0; i < gauges.size(); ++i)
            if (gauges[i] == o && painted[i] < 0 && !engines[i]->DisplayText.isEmpty()) {
                painted[i] = clock.elapsed();
                if (firstCpu < 0)
                    firstCpu = cpuMs();
            }
    };
    for (auto &g : gauges)
        if (g)
            g->installEventFilter(&watch);

    QTimer poll;
    poll.setInterval(2);
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        bool all = true;
        for (int i = 0; i < engines.size(); ++i) {
            // A gauge not yet bound to its engine's weight is asked to paint once.
            if (painted[i] < 0 && !engines[i]->DisplayText.isEmpty() && !nudged[i] && gauges[i]) {
                nudged[i] = true;
                gauges[i]->update();
            }
            all = all && painted[i] >= 0;
        }
        if (all || clock.elapsed() > 30000)
            QCoreApplication::exit(0);
    });
    poll.start();
    app.exec();

    qint64 first = -1, last = -1;
    int done = 0;
    for (qint64 t : painted)
        if (t >= 0) {
            ++done;
            first = first < 0 ? t : std::min(first, t);
            last = std::max(last, t);
        }
    const qint64 rss = residentKiB();

    // Idle: no indicator sends and the bench stops looking; what the program does on its own.
    poll.stop();
    for (auto &g : gauges)
        if (g)
            g->removeEventFilter(&watch);
    for (qint64 pid : sims)
        ::kill(pid_t(pid), SIGKILL);
    double idlePercent = -1;
    if (idleSeconds > 0) {
        QTimer::singleShot(1000, &app, [] { QCoreApplication::exit(0); }); // settle
        app.exec();
        const double cpu0 = cpuSeconds();
        QElapsedTimer idle;
        idle.start();
        QTimer::singleShot(idleSeconds * 1000, &app, [] { QCoreApplication::exit(0); });
        app.exec();
        idlePercent = 100.0 * (cpuSeconds() - cpu0) / (double(idle.elapsed()) / 1000.0);
    }

    std::printf("scales=%d window_shown_ms=%lld first_weight_painted_ms=%lld all_weights_painted_ms=%lld "
                "window_shown_cpu_ms=%lld first_weight_cpu_ms=%lld "
                "gauges_with_weight=%d/%d rss_kib=%lld idle_cpu_percent=%.2f\n",
                count, static_cast<long long>(shown), static_cast<long long>(first), static_cast<long long>(last),
                static_cast<long long>(shownCpu), static_cast<long long>(firstCpu),
                done, int(engines.size()), static_cast<long long>(rss), idlePercent);
    std::fflush(stdout);

    kv::ScopedPromptHandler yes([](const kv::PromptRequest &) { return kv::PromptButton::Yes; });
    return done == count ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QList<int> counts{16, 256};
    int idleSeconds = 5;
    int repeat = 3;
    QString prepareDir;
    int run = 0;
    quint16 basePort = 12000;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        const QByteArray next = i + 1 < argc ? QByteArray(argv[i + 1]) : QByteArray();
        if (a == "--scales") {
            counts.clear();
            for (const QByteArray &n : next.split(','))
                counts.append(n.toInt());
            ++i;
        } else if (a == "--prepare") {
            prepareDir = QString::fromLocal8Bit(next);
            ++i;
        } else if (a == "--base-port") {
            basePort = quint16(next.toUInt());
            ++i;
        } else if (a == "--repeat") {
            repeat = std::max(1, next.toInt());
            ++i;
        } else if (a == "--idle-seconds") {
            idleSeconds = next.toInt();
            ++i;
        } else if (a == "--run") {
            run = next.toInt();
            ++i;
        }
    }

    if (!prepareDir.isEmpty()) {
        pointHomeAt(prepareDir);
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        std::vector<quint16> ports;
        for (int i = 0; i < counts.value(0, 3); ++i)
            ports.push_back(quint16(basePort + i));
        writeScales(ports, true);
        return 0;
    }
    if (run > 0)
        return runOne(argc, argv, run, idleSeconds);

    int rc = 0;
    // scales -> the runs' window-shown and first-weight times
    std::map<int, std::vector<long long>> shownTimes, weightTimes, shownCpu, weightCpu;
    for (int count : counts) {
        for (int r = 0; r < repeat; ++r) {
            QProcess child;
            child.setProgram(QString::fromLocal8Bit(argv[0]));
            child.setArguments({QStringLiteral("--run"), QString::number(count), QStringLiteral("--idle-seconds"),
                                QString::number(idleSeconds)});
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start();
            child.waitForFinished(180000);
            const QByteArray out = child.readAllStandardOutput();
            std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
            std::fflush(stdout);
            for (const QByteArray &field : out.trimmed().split(' ')) {
                if (field.startsWith("window_shown_ms="))
                    shownTimes[count].push_back(field.mid(16).toLongLong());
                else if (field.startsWith("first_weight_painted_ms="))
                    weightTimes[count].push_back(field.mid(24).toLongLong());
                else if (field.startsWith("window_shown_cpu_ms="))
                    shownCpu[count].push_back(field.mid(20).toLongLong());
                else if (field.startsWith("first_weight_cpu_ms="))
                    weightCpu[count].push_back(field.mid(20).toLongLong());
            }
            rc |= child.exitCode();
        }
    }

    // Linear start-up: 256 scales within twice the time of 16 plus 1 ms per scale.
    const auto median = [](std::vector<long long> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? -1LL : v[v.size() / 2];
    };
    const auto report = [&median](const char *what, std::map<int, std::vector<long long>> &times) {
        if (times[16].empty() || times[256].empty())
            return;
        const long long small = median(times[16]);
        const long long large = median(times[256]);
        const long long goal = 2 * small + 256;
        std::printf("%s (median): scales16_ms=%lld scales256_ms=%lld goal_ms=%lld ratio_to_goal=%.2f %s\n", what,
                    small, large, goal, goal > 0 ? double(large) / double(goal) : 0.0,
                    large <= goal ? "within" : "OVER");
    };
    report("first_weight", weightTimes);
    report("window_shown", shownTimes);
    report("first_weight_cpu", weightCpu);
    report("window_shown_cpu", shownCpu);
    std::fflush(stdout);
    return rc;
}
