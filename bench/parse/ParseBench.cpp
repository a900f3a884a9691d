// Packets per second of the packet matcher and the weight parse on a stream
// of typical 18-byte indicator packets, and the framing+parse road against
// its floor: a plain reader (memchr framing, string_view parse) doing the
// same work on the same stream, measured in the same run.
#include "platform/ports/PacketMatcher.h"
#include "scale/WeightParse.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <time.h>

namespace {

// The hex escape ends at G because G is no hex digit; a letter from A to F straight after \x02
// would be read as part of the escape. The stream tests rely on the packet ending in its only LF.
const QByteArray kPacket("\x02GS M +0012.50kg\r\n"); // 18 bytes

// Markers that suit kPacket: GS and M occur in it and the minus does not, so a right reading is
// gross, in motion and unsigned. Fields not set here keep their defaults.
WeightFraming framing()
{
    WeightFraming f;
    f.ConditionGross = "GS";
    f.ConditionMotion = "M";
    f.ConditionNegative = "-";
    return f;
}

QByteArray stream(int packets) { return kPacket.repeated(packets); }

// chunk must be above zero or the loop never ends. mid() cuts the last piece short: 18000 bytes in
// chunks of 64 make 281 full pieces and one of 16. The copy made for each piece is part of the
// measured time.
void feedInChunks(kv::PacketMatcher &matcher, const QByteArray &bytes, qsizetype chunk)
{
    for (qsizetype at = 0; at < bytes.size(); at += chunk)
        matcher.feed(bytes.mid(at, chunk));
}

void BM_ParseWeightPacket(benchmark::State &state)
{
    // Widened once outside the loop, so that only the parse is timed.
    const QString packet = QString::fromLatin1(kPacket);
    const WeightFraming f = framing();
    for (auto _ : state) {
        WeightReading r = ParseWeightPacket(packet, f);
        // Keeps the compiler from dropping a parse whose result nobody reads.
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * kPacket.size());
}
BENCHMARK(BM_ParseWeightPacket);

// range(0): bytes per chunk as the port hands them over.
void BM_MatcherEndString(benchmark::State &state)
{
    constexpr int kPackets = 1000;
    const QByteArray bytes = stream(kPackets);
    kv::PacketMatcher matcher;
    matcher.setEndString("\n");
    matcher.setEnabled(true);
    qint64 delivered = 0;
    // Sender and receiver live on one thread, so the lambda runs directly at the emit and needs no
    // event loop.
    QObject::connect(&matcher, &kv::PacketMatcher::packetReceived, &matcher,
                     [&](const QByteArray &) { ++delivered; });
    for (auto _ : state)
        feedInChunks(matcher, bytes, state.range(0));
    // The count runs over all iterations. The stream ends on a packet boundary, so no rest is
    // carried into the next pass and the total must be exactly 1000 per iteration.
    if (delivered != state.iterations() * kPackets)
        state.SkipWithError("packets lost");
    state.SetItemsProcessed(delivered);
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
// Single bytes, exactly one packet, about three and a half packets, and over two hundred packets
// per chunk.
BENCHMARK(BM_MatcherEndString)->Arg(1)->Arg(18)->Arg(64)->Arg(4096);

void BM_MatcherFixedLength(benchmark::State &state)
{
    constexpr int kPackets = 1000;
    const QByteArray bytes = stream(kPackets);
    kv::PacketMatcher matcher;
    matcher.setPacketSize(kPacket.size());
    matcher.setEnabled(true);
    qint64 delivered = 0;
    QObject::connect(&matcher, &kv::PacketMatcher::packetReceived, &matcher,
                     [&](const QByteArray &) { ++delivered; });
    // 64 is no multiple of 18, so packets straddle the chunk edges and the matcher has to carry
    // their starts over.
    for (auto _ : state)
        feedInChunks(matcher, bytes, 64);
    state.SetItemsProcessed(delivered);
}
BENCHMARK(BM_MatcherFixedLength);

// The receiving road: frame, widen with Latin-1, parse.
void BM_MatchAndParse(benchmark::State &state)
{
    constexpr int kPackets = 1000;
    const QByteArray bytes = stream(kPackets);
    const WeightFraming f = framing();
    kv::PacketMatcher matcher;
    matcher.setEndString("\n");
    matcher.setEnabled(true);
    qint64 delivered = 0;
    QString display;
    WeightStatusFlags flags = 0;
    QObject::connect(&matcher, &kv::PacketMatcher::packetReceived, &matcher, [&](const QByteArray &p) {
        ApplyWeightReading(ParseWeightPacket(QString::fromLatin1(p), f), display, flags);
        ++delivered;
    });
    for (auto _ : state)
        feedInChunks(matcher, bytes, 64);
    // Each packet overwrites display and flags, so this checks the last reading. The leading zeros
    // stay and the plus sign is not shown.
    if (display != "0012.50" || flags != (WeightStatusGross | WeightStatusMotion))
        state.SkipWithError("wrong reading");
    state.SetItemsProcessed(delivered);
}
BENCHMARK(BM_MatchAndParse);


// --- the floor: what framing and parsing cost without a framework

struct PlainReading
{
    std::string packet;  // kept, as the program keeps the raw packet
    std::string display; // the display text
    unsigned flags = 0;
};

// An empty marker counts as absent; find() alone would report it at position 0 of any field.
bool plainOccurs(std::string_view field, std::string_view what)
{
    return !what.empty() && field.find(what) != std::string_view::npos;
}

// Without an STX, or an LF after it, display and flags keep the previous packet's values; with no
// digit in the field, display is emptied and flags stay.
void plainParse(std::string_view packet, PlainReading &out)
{
    out.packet.assign(packet);
    const std::size_t s = packet.find('\x02');
    if (s == std::string_view::npos)
        return;
    const std::size_t e = packet.find('\n', s + 1);
    if (e == std::string_view::npos)
        return;
    const std::string_view field = packet.substr(s, e - s + 1);
    std::size_t k = field.size();
    // Walks back over the unit and line end to just past the last digit: for kPacket k goes from
    // 18 to 14.
    while (k > 0 && !(field[k - 1] >= '0' && field[k - 1] <= '9'))
        --k;
    out.display.clear();
    if (k == 0)
        return;
    unsigned flags = 0;
    if (plainOccurs(field, "GS"))
        flags |= 0x20;
    if (plainOccurs(field, "M"))
        flags |= 0x01;
    if (plainOccurs(field, "-"))
        flags |= 0x10;
    out.flags = flags;
    std::size_t a = k - 1;
    // Extends the number leftwards over digits, points and commas. For kPacket a stops at 7, after
    // the plus sign, which gives the seven characters 0012.50.
    while (a > 0 && ((field[a - 1] >= '0' && field[a - 1] <= '9') || field[a - 1] == '.' || field[a - 1] == ','))
        --a;
    // The sign comes from the marker found anywhere in the field, not from the character before
    // the number.
    if (flags & 0x10)
        out.display.push_back('-');
    out.display.append(field.substr(a, k - a));
}

// Frames a chunked stream at LF with memchr, carrying a packet's start across chunks.
struct PlainReader
{
    std::string partial;
    PlainReading reading;
    long long packets = 0;

    // With 64-byte chunks the first holds three whole packets and 10 bytes of the fourth, which
    // wait in partial; the next chunk's first 8 bytes complete it. The caller's data is not needed
    // after the return.
    void feed(const char *data, std::size_t size)
    {
        const char *at = data;
        const char *const end = data + size;
        while (at < end) {
            const char *lf = static_cast<const char *>(std::memchr(at, '\n', std::size_t(end - at)));
            if (!lf) {
                partial.append(at, std::size_t(end - at));
                return;
            }
            if (partial.empty()) {
                // A packet lying whole in the chunk is parsed in place, without a copy. The LF is
                // included because plainParse looks for it.
                plainParse(std::string_view(at, std::size_t(lf - at + 1)), reading);
            } else {
                partial.append(at, std::size_t(lf - at + 1));
                plainParse(partial, reading);
                partial.clear();
            }
            ++packets;
            at = lf + 1;
        }
    }
};

void BM_PlainReaderFloor(benchmark::State &state)
{
    constexpr int kPackets = 1000;
    const QByteArray bytes = stream(kPackets);
    PlainReader reader;
    for (auto _ : state)
        for (qsizetype at = 0; at < bytes.size(); at += 64)
            reader.feed(bytes.constData() + at, std::size_t(std::min<qsizetype>(64, bytes.size() - at)));
    // 0x21 is gross (0x20) plus motion (0x01), as plainParse sets them.
    if (reader.reading.display != "0012.50" || reader.reading.flags != 0x21)
        state.SkipWithError("wrong reading");
    state.SetItemsProcessed(reader.packets);
}
BENCHMARK(BM_PlainReaderFloor);

// Thread CPU time, so that other work on a busy machine is not counted.
qint64 threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    // Widened before multiplying, so that the product is computed in 64 bits whatever the width of
    // time_t.
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Nanoseconds per packet of one pass of a road over a stream fed in 64-byte chunks.
template <class Feed> double nsPerPacket(const QByteArray &bytes, int packets, Feed feed)
{
    const qint64 start = threadCpuNs();
    // The repeat count must match the 20.0 in the division below, and packets must be the number
    // held in bytes: 20 passes over 1000 packets divide by 20000.
    for (int rep = 0; rep < 20; ++rep)
        for (qsizetype at = 0; at < bytes.size(); at += 64)
            feed(bytes.constData() + at, std::min<qsizetype>(64, bytes.size() - at));
    return double(threadCpuNs() - start) / (20.0 * packets);
}

void printRatioAgainstFloor()
{
    constexpr int kPackets = 1000;
    const QByteArray bytes = stream(kPackets);
    const WeightFraming f = framing();
    kv::PacketMatcher matcher;
    matcher.setEndString("\n");
    matcher.setEnabled(true);
    QString raw;
    QString display;
    WeightStatusFlags flags = 0;
    QObject::connect(&matcher, &kv::PacketMatcher::packetReceived, &matcher, [&](const QByteArray &p) {
        // The raw text is kept outside the lambda, to match the packet copy that PlainReading
        // keeps.
        raw = QString::fromLatin1(p);
        ParseWeightPacketInto(raw, f, display, flags);
    });
    PlainReader reader;
    // Rounds taken in turn, the best of each side.
    double program = 1e30;
    // Disturbances mostly add time, so the minimum is the steadiest figure; alternating the sides
    // exposes both to the same drift. The huge start value is replaced in the first round.
    double floor = 1e30;
    for (int round = 0; round < 25; ++round) {
        program = std::min(program, nsPerPacket(bytes, kPackets, [&](const char *data, qsizetype size) {
            // The program's side pays for building a QByteArray per chunk, while the plain reader
            // gets the bare pointer.
            matcher.feed(QByteArray(data, size));
        }));
        floor = std::min(floor, nsPerPacket(bytes, kPackets, [&](const char *data, qsizetype size) {
            reader.feed(data, std::size_t(size));
        }));
    }
    std::printf("\nframing+parse per 18-byte packet, 64-byte chunks: program %.0f ns, plain reader %.0f ns, "
                "ratio %.2f (goal: at most 4)\n",
                program, floor, program / floor);
}

} // namespace

// Initialize takes its own flags out of argv first, so whatever is left is reported as unknown and
// ends the run with 1. The ratio is printed after the benchmarks and does not affect the exit
// code.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv); // the matcher's time-out timer needs an event dispatcher
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printRatioAgainstFloor();
    return 0;
}
