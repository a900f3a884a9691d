// Packets per second of the packet matcher and the weight parse on a stream
// of typical 18-byte indicator packets.
#include "platform/ports/PacketMatcher.h"
#include "scale/WeightParse.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace {

const QByteArray kPacket("\x02GS M +0012.50kg\r\n"); // 18 bytes

WeightFraming framing()
{
    WeightFraming f;
    f.ConditionGross = "GS";
    f.ConditionMotion = "M";
    f.ConditionNegative = "-";
    return f;
}

QByteArray stream(int packets) { return kPacket.repeated(packets); }

void feedInChunks(kv::PacketMatcher &matcher, const QByteArray &bytes, qsizetype chunk)
{
    for (qsizetype at = 0; at < bytes.size(); at += chunk)
        matcher.feed(bytes.mid(at, chunk));
}

void BM_ParseWeightPacket(benchmark::State &state)
{
    const QString packet = QString::fromLatin1(kPacket);
    const WeightFraming f = framing();
    for (auto _ : state) {
        WeightReading r = ParseWeightPacket(packet, f);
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
    QObject::connect(&matcher, &kv::PacketMatcher::packetReceived, &matcher,
                     [&](const QByteArray &) { ++delivered; });
    for (auto _ : state)
        feedInChunks(matcher, bytes, state.range(0));
    if (delivered != state.iterations() * kPackets)
        state.SkipWithError("packets lost");
    state.SetItemsProcessed(delivered);
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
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
    if (display != "0012.50" || flags != (WeightStatusGross | WeightStatusMotion))
        state.SkipWithError("wrong reading");
    state.SetItemsProcessed(delivered);
}
BENCHMARK(BM_MatchAndParse);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv); // the matcher's time-out timer needs an event dispatcher
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
