// N UDP scales at R datagrams/s each, against a floor measured in the same run.
//
// The program: N scale engines listening for UDP, each with its status page
// server and a digital gauge in one shown window (offscreen), as the display
// frame lays them out. The floor: one thread with epoll over N UDP sockets
// that frames each datagram at its line end (memchr), parses it
// (string_view), publishes the page's values under a mutex and listens for
// the page's HTTP clients. Both get the same datagrams, a moving weight, from a sender thread;
// the sender's own CPU time is taken off. Printed: CPU of one core, p50/p99
// from the datagram's send to its values being published for the page, and
// the ratio of the CPU figures. "lost": datagrams of the whole run the
// program never handled (it should be 0).
//
//   kv_bench_engine_udp [--loads 1x200,16x200,64x50,64x200,256x10,256x50] [--seconds 4] [--hidden]
#include "core/AppFolders.h"
#include "platform/db/Connection.h"
#include "platform/db/TableQuery.h"
#include "platform/gauge/KvGaugeControl.h"
#include "platform/gauge/KvGaugeDigitalScale.h"
#include "scale/DMScale.h"
#include "scale/GaugeControlHelpers.h"
#include "scalesettings/DMScaleSettingsAP.h"

#include "BenchMeasure.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGridLayout>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>
#include <QWidget>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using namespace kvbench;

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A weight that moves as on a loaded scale: 0.01 up per packet, so the last
// digit changes every packet and the others now and then ("STX GS 12.34 CR LF").
// The weight names the packet, and the sender notes when it sent it.
constexpr int kWeightSteps = 10000;

// The weight's step from its text, as the floor reads it (strtod), so both
// sides pay the same for the measuring.
int weightStep(const QString &display)
{
    char text[32];
    const qsizetype n = std::min<qsizetype>(display.size(), qsizetype(sizeof text) - 1);
    for (qsizetype i = 0; i < n; ++i)
        text[i] = char(display.at(i).unicode());
    text[n] = '\0';
    return int(std::lround(std::strtod(text, nullptr) * 100)) % kWeightSteps;
}

class Sender
{
public:
    Sender(std::vector<quint16> ports, double rate)
        : m_ports(std::move(ports)), m_rate(rate), m_sentAt(m_ports.size() * kWeightSteps)
    {
    }
    ~Sender() { stop(); }

    // The send time of the packet that carried this weight step to the port with this index.
    qint64 sentAt(std::size_t portIndex, int step) const
    {
        if (step < 0 || portIndex >= m_ports.size())
            return 0;
        return m_sentAt[portIndex * kWeightSteps + std::size_t(step)].load(std::memory_order_acquire);
    }

    void start()
    {
        m_stop = false;
        m_thread = std::thread([this] { run(); });
    }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    double cpuSeconds() const { return m_cpu.load(); }
    qint64 sent() const { return m_sent.load(); }

private:
    void run()
    {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const double cpuStart = threadCpuSeconds();
        const qint64 begin = monotonicUs();
        const double perSecond = m_rate * double(m_ports.size());
        qint64 n = 0;
        char packet[64];
        while (!m_stop) {
            // One datagram per port in turn, each at its time.
            const qint64 due = begin + qint64(double(n) * 1e6 / perSecond);
            const qint64 now = monotonicUs();
            if (due > now) {
                if (due - now > 200)
                    std::this_thread::sleep_for(std::chrono::microseconds(due - now - 100));
                continue;
            }
            const std::size_t port = std::size_t(n % qint64(m_ports.size()));
            const int step = int((n / qint64(m_ports.size())) % kWeightSteps);
            to.sin_port = htons(m_ports[port]);
            const int len = std::snprintf(packet, sizeof packet, "\x02GS %d.%02d\r\n", step / 100, step % 100);
            m_sentAt[port * kWeightSteps + std::size_t(step)].store(monotonicUs(), std::memory_order_release);
            ::sendto(fd, packet, std::size_t(len), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
            ++n;
            m_cpu = threadCpuSeconds() - cpuStart;
        }
        m_sent = n;
        ::close(fd);
    }

    std::vector<quint16> m_ports;
    double m_rate;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<double> m_cpu{0};
    std::atomic<qint64> m_sent{0};
    std::vector<std::atomic<qint64>> m_sentAt;
};

struct Figures
{
    double cpuPercent = 0;
    double p50Ms = 0;
    double p99Ms = 0;
    double handledPerSecond = 0;
    qint64 lost = 0; // sent in the whole run and never handled
};

quint16 freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

// --- the program

Figures runProgram(int scales, double rate, int seconds, bool shown)
{
    std::vector<quint16> ports;
    TDMScaleSettings *store = GetScaleSettings();
    for (int i = 0; i < scales; ++i) {
        // The system may hand out a port it gave before: two scales on one
        // port would read each other's datagrams.
        quint16 free = freeUdpPort();
        while (std::find(ports.begin(), ports.end(), free) != ports.end())
            free = freeUdpPort();
        ports.push_back(free);
        store->SelectScale(QStringLiteral("Udp%1").arg(i + 1));
        kvdb::TableQuery *port = store->QueryScalePort;
        port->Edit();
        port->FieldByName(QStringLiteral("device_layer")).SetAsInteger(2);
        port->FieldByName(QStringLiteral("ip_address")).SetAsString(QStringLiteral("127.0.0.1"));
        port->FieldByName(QStringLiteral("tcp_port")).SetAsString(QString::number(ports.back()));
        port->FieldByName(QStringLiteral("time_out")).SetAsInteger(5000);
        port->Post();
        kvdb::TableQuery *server = store->QueryScaleServer;
        server->Edit();
        server->FieldByName(QStringLiteral("port")).SetAsInteger(0); // the system picks one
        server->Post();
    }

    Sender sender(ports, rate);

    // The display: one gauge per scale in a grid, as the display frame shows them.
    QWidget window;
    auto *grid = new QGridLayout(&window);
    const int columns = std::max(1, int(std::ceil(std::sqrt(double(scales)))));
    std::vector<std::unique_ptr<TDMScale>> engines;
    std::vector<qint64> latencies;
    latencies.reserve(std::size_t(double(scales) * rate * seconds * 1.2) + 16);
    qint64 handled = 0;
    qint64 handledInRun = 0;
    bool measuring = false;
    for (int i = 0; i < scales; ++i) {
        auto *control = new kv::GaugeControl(&window);
        control->setTransparent(true);
        kv::GaugeScale *scale = AddGaugeScale(1, control);
        grid->addWidget(control, i / columns, i % columns);
        auto engine = std::make_unique<TDMScale>(nullptr, nullptr, nullptr);
        TDMScale *e = engine.get();
        QObject::connect(e, &TDMScale::scalePacket, e,
                         [e, i, &sender, &latencies, &handled, &handledInRun, &measuring] {
            ++handledInRun;
            if (!measuring)
                return;
            ++handled;
            const qint64 sent = sender.sentAt(std::size_t(i), weightStep(e->DisplayText));
            if (sent > 0)
                latencies.push_back(monotonicUs() - sent);
        });
        e->EnableDataSources();
        e->AssignScale(QStringLiteral("Udp%1").arg(i + 1));
        e->AttachGaugeScale(scale);
        e->DisableDataSources();
        engines.push_back(std::move(engine));
    }
    window.resize(1600, 900);
    if (shown)
        window.show();

    sender.start();
    runEventsFor(700); // settle
    measuring = true;
    const double cpuStart = processCpuSeconds();
    const double senderStart = sender.cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    runEventsFor(seconds * 1000);
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;
    const double cpu = processCpuSeconds() - cpuStart - (sender.cpuSeconds() - senderStart);
    measuring = false;
    sender.stop();
    runEventsFor(200); // what is still on its way

    Figures f;
    f.cpuPercent = 100.0 * cpu / elapsed;
    f.p50Ms = percentileMs(latencies, 0.50);
    f.p99Ms = percentileMs(latencies, 0.99);
    f.handledPerSecond = double(handled) / elapsed;
    f.lost = sender.sent() - handledInRun;
    for (auto &e : engines)
        e->AttachGaugeScale(nullptr);
    engines.clear();
    return f;
}

// --- the floor

struct FloorScale
{
    int fd = -1;
    std::string raw;
    std::string display;
    unsigned flags = 0;
};

// The page's values of every scale, published per packet under one mutex.
struct FloorPage
{
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> values;
};

bool floorParse(std::string_view packet, FloorScale &scale)
{
    scale.raw.assign(packet);
    const std::size_t s = packet.find('\x02');
    if (s == std::string_view::npos)
        return false;
    const std::size_t e = packet.find('\n', s + 1);
    if (e == std::string_view::npos)
        return false;
    const std::string_view field = packet.substr(s, e - s + 1);
    std::size_t k = field.size();
    while (k > 0 && !(field[k - 1] >= '0' && field[k - 1] <= '9'))
        --k;
    scale.display.clear();
    if (k == 0)
        return true;
    scale.flags = field.find("GS") != std::string_view::npos ? 0x20 : 0;
    std::size_t a = k - 1;
    while (a > 0 && ((field[a - 1] >= '0' && field[a - 1] <= '9') || field[a - 1] == '.'))
        --a;
    scale.display.assign(field.substr(a, k - a));
    return true;
}

Figures runFloor(int scales, double rate, int seconds)
{
    const int ep = epoll_create1(0);
    std::vector<FloorScale> floorScales(static_cast<std::size_t>(scales));
    std::vector<quint16> ports;
    for (int i = 0; i < scales; ++i) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<const sockaddr *>(&at), sizeof at);
        socklen_t len = sizeof at;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&at), &len);
        ports.push_back(ntohs(at.sin_port));
        floorScales[std::size_t(i)].fd = fd;
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u32 = quint32(i);
        epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev);
    }
    // The page's listening socket; requests are answered from the published values.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<const sockaddr *>(&at), sizeof at);
        ::listen(listener, 16);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u32 = quint32(scales);
        epoll_ctl(ep, EPOLL_CTL_ADD, listener, &ev);
    }
    FloorPage page;
    page.values.resize(std::size_t(scales));

    Sender sender(ports, rate);
    std::vector<qint64> latencies;
    latencies.reserve(std::size_t(double(scales) * rate * seconds * 1.2) + 16);
    qint64 handled = 0;
    bool measuring = false;
    const auto loopFor = [&](int ms) {
        const qint64 until = monotonicUs() + qint64(ms) * 1000;
        epoll_event events[64];
        char buffer[65536];
        while (monotonicUs() < until) {
            const int n = epoll_wait(ep, events, 64, 50);
            for (int i = 0; i < n; ++i) {
                const quint32 id = events[i].data.u32;
                if (id == quint32(scales)) {
                    const int client = ::accept(listener, nullptr, nullptr);
                    if (client >= 0) {
                        std::string body;
                        {
                            std::lock_guard<std::mutex> lock(page.mutex);
                            for (const auto &v : page.values)
                                body += v.first + " " + v.second + "\n";
                        }
                        const std::string reply = "HTTP/1.0 200 OK\r\n\r\n" + body;
                        (void)::write(client, reply.data(), reply.size());
                        ::close(client);
                    }
                    continue;
                }
                FloorScale &scale = floorScales[id];
                for (int d = 0; d < 64; ++d) {
                    const ssize_t got = ::recv(scale.fd, buffer, sizeof buffer, 0);
                    if (got <= 0)
                        break;
                    // Framing: a datagram is one packet; its line end is found as a stream's would be.
                    const char *end = static_cast<const char *>(std::memchr(buffer, '\n', std::size_t(got)));
                    const std::size_t size = end ? std::size_t(end - buffer + 1) : std::size_t(got);
                    if (floorParse(std::string_view(buffer, size), scale)) {
                        std::lock_guard<std::mutex> lock(page.mutex);
                        page.values[id].first = scale.display;
                        page.values[id].second = scale.raw;
                    }
                    if (measuring) {
                        ++handled;
                        const int step = int(std::lround(std::strtod(scale.display.c_str(), nullptr) * 100)) %
                                         kWeightSteps;
                        const qint64 sent = sender.sentAt(id, step);
                        if (sent > 0)
                            latencies.push_back(monotonicUs() - sent);
                    }
                }
            }
        }
    };

    sender.start();
    loopFor(700);
    measuring = true;
    const double cpuStart = processCpuSeconds();
    const double senderStart = sender.cpuSeconds();
    const qint64 wallStart = monotonicUs();
    loopFor(seconds * 1000);
    const double elapsed = double(monotonicUs() - wallStart) / 1e6;
    const double cpu = processCpuSeconds() - cpuStart - (sender.cpuSeconds() - senderStart);
    measuring = false;
    sender.stop();

    for (const FloorScale &s : floorScales)
        ::close(s.fd);
    ::close(listener);
    ::close(ep);

    Figures f;
    f.cpuPercent = 100.0 * cpu / elapsed;
    f.p50Ms = percentileMs(latencies, 0.50);
    f.p99Ms = percentileMs(latencies, 0.99);
    f.handledPerSecond = double(handled) / elapsed;
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    useThrowawayFolders(home);
    QApplication app(argc, argv);

    QCommandLineParser parser;
    const QCommandLineOption loadsOption("loads", "Loads as SCALESxRATE, comma separated.", "list",
                                         "1x200,16x200,64x50,64x200,256x10,256x50");
    const QCommandLineOption secondsOption("seconds", "Measured seconds per run.", "number", "4");
    const QCommandLineOption hiddenOption("hidden", "Keeps the gauges' window hidden: the packet path without painting.");
    parser.addOptions({loadsOption, secondsOption, hiddenOption});
    parser.addHelpOption();
    parser.process(app);
    const int seconds = parser.value(secondsOption).toInt();

    std::printf("%6s %6s | %10s %8s %8s %10s %6s | %10s %8s %8s | %6s\n", "scales", "rate", "prog CPU%", "p50 ms",
                "p99 ms", "handled/s", "lost", "floor CPU%", "p50 ms", "p99 ms", "ratio");
    for (const QString &load : parser.value(loadsOption).split(QLatin1Char(','))) {
        const int scales = load.section(QLatin1Char('x'), 0, 0).toInt();
        const double rate = load.section(QLatin1Char('x'), 1, 1).toDouble();
        if (scales <= 0 || rate <= 0)
            continue;
        ReleaseScaleSettings();
        QFile::remove(GetAppDocumentsFolder() + QStringLiteral("/scale-settings.sqlite"));
        const Figures program = runProgram(scales, rate, seconds, !parser.isSet(hiddenOption));
        const Figures floor = runFloor(scales, rate, seconds);
        std::printf("%6d %6.0f | %10.1f %8.2f %8.2f %10.0f %6lld | %10.1f %8.2f %8.2f | %6.1f\n", scales, rate,
                    program.cpuPercent, program.p50Ms, program.p99Ms, program.handledPerSecond,
                    static_cast<long long>(program.lost), floor.cpuPercent, floor.p50Ms, floor.p99Ms,
                    program.cpuPercent / std::max(0.01, floor.cpuPercent));
        std::fflush(stdout);
    }
    ReleaseScaleSettings();
    return 0;
}
