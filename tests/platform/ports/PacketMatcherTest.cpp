/*
 * Checks how a byte stream is cut into packets by end string, fixed length, size cap or time-out.
 * The fixture records both matcher signals in a single list, so a test compares their order as
 * well as their bytes. Time is a plain number that fixture tests move by hand before calling
 * checkTimeout() or feed(). The last test runs on the matcher's own clock and timer instead.
 */
#include "KvTestSupport.h"
#include "platform/ports/PacketMatcher.h"

#include <gtest/gtest.h>

namespace {

struct Event
{
    bool timedOut;
    QByteArray bytes;
    bool operator==(const Event &o) const { return timedOut == o.timedOut && bytes == o.bytes; }
};

// GoogleTest finds this by argument-dependent lookup for its failure messages. Percent encoding
// keeps control bytes readable: "\r\n" prints as %0D%0A.
void PrintTo(const Event &e, std::ostream *os)
{
    *os << (e.timedOut ? "timeout:" : "packet:") << e.bytes.toPercentEncoding().constData();
}

Event packet(const QByteArray &b) { return {false, b}; }
Event timeout(const QByteArray &b) { return {true, b}; }

class PacketMatcherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The lambda reads the member at each call, so adding to clock moves the matcher's time
        // without sleeping.
        matcher.setClock([this] { return clock; });
        QObject::connect(&matcher, &kv::PacketMatcher::packetReceived, &matcher,
                         [this](const QByteArray &b) { events.push_back(packet(b)); });
        QObject::connect(&matcher, &kv::PacketMatcher::packetTimedOut, &matcher,
                         [this](const QByteArray &b) { events.push_back(timeout(b)); });
        matcher.setEndString("\n");
        matcher.setEnabled(true);
    }

    qint64 clock = 1000;
    kv::PacketMatcher matcher;
    std::vector<Event> events;
};

} // namespace

TEST_F(PacketMatcherTest, endStringSplitAcrossChunksStillMatches)
{
    matcher.setEndString("\r\n");
    matcher.feed("GS 12.5\r");
    EXPECT_TRUE(events.empty());
    matcher.feed("\nGS 1");
    EXPECT_EQ(events, std::vector<Event>{packet("GS 12.5\r\n")});
    EXPECT_EQ(matcher.collected(), "GS 1");
}

TEST_F(PacketMatcherTest, severalPacketsInOneChunkComeInOrder)
{
    matcher.feed("abc\ndef\n\nxy");
    // The last "\n" directly follows another and so forms a packet of its own. The extra
    // parentheses stop the macro from splitting the list at its commas.
    EXPECT_EQ(events, (std::vector<Event>{packet("abc\n"), packet("def\n"), packet("\n")}));
    EXPECT_EQ(matcher.collected(), "xy");
}

TEST_F(PacketMatcherTest, endStringIsASuffixComparedWithoutCase)
{
    matcher.setEndString("X");
    matcher.feed("aXbx");
    EXPECT_EQ(events, (std::vector<Event>{packet("aX"), packet("bx")}));

    events.clear();
    matcher.setEndString("  00\r");
    // Three spaces precede 00 but the end string needs only two; the third simply stays part of
    // the packet.
    matcher.feed("\x02GS 12.5kg   00\r");
    EXPECT_EQ(events, std::vector<Event>{packet("\x02GS 12.5kg   00\r")});

    events.clear();
    matcher.setEndString("\xC9ND"); // Latin-1 letters fold too
    matcher.feed("12\xE9nd");
    EXPECT_EQ(events, std::vector<Event>{packet("12\xE9nd")});
}

TEST_F(PacketMatcherTest, fixedLengthCutsThenTimesOutTheRest)
{
    matcher.setPacketSize(5);
    matcher.feed("12345678");
    EXPECT_EQ(events, std::vector<Event>{packet("12345")});
    // The default limit is 18 ticks of 55, so 990. At 989 the left-over "678" still waits; at
    // exactly 990 it is handed over.
    clock += 18 * 55 - 1;
    matcher.checkTimeout();
    EXPECT_EQ(events.size(), 1u);
    clock += 1;
    matcher.checkTimeout();
    EXPECT_EQ(events, (std::vector<Event>{packet("12345"), timeout("678")}));
    EXPECT_TRUE(matcher.collected().isEmpty());
}

TEST_F(PacketMatcherTest, fixedLengthIgnoresTheEndString)
{
    matcher.setPacketSize(3);
    matcher.feed("a\nbcdef");
    EXPECT_EQ(events, (std::vector<Event>{packet("a\nb"), packet("cde")}));
}

TEST_F(PacketMatcherTest, timeOutCountsFromThePacketsFirstByte)
{
    matcher.feed("ab");
    clock += 500;
    matcher.feed("c");
    // 500 + 490 makes 990 since "ab" but only 490 since "c", so a limit restarted by each chunk
    // would not fire here.
    clock += 490;
    matcher.checkTimeout();
    EXPECT_EQ(events, std::vector<Event>{timeout("abc")});
}

TEST_F(PacketMatcherTest, overduePacketIsHandedOverBeforeNewBytes)
{
    matcher.feed("ab");
    // Without a checkTimeout() call, feed() itself must notice the overdue bytes, or "abc\n" would
    // come out as one packet.
    clock += 5000;
    matcher.feed("c\n");
    EXPECT_EQ(events, (std::vector<Event>{timeout("ab"), packet("c\n")}));
}

TEST_F(PacketMatcherTest, idleStreamNeverTimesOut)
{
    matcher.checkTimeout();
    clock += 1000000;
    matcher.checkTimeout();
    matcher.feed("done\n");
    clock += 1000000;
    matcher.checkTimeout();
    EXPECT_EQ(events, std::vector<Event>{packet("done\n")});
}

TEST_F(PacketMatcherTest, packetNeverGrowsBeyondTheCap)
{
    const QByteArray flood(10000, 'a');
    matcher.feed(flood.left(3000));
    matcher.feed(flood.mid(3000));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], packet(flood.left(kv::PacketMatcher::MaxPacketSize)));
    EXPECT_EQ(events[1], packet(flood.left(kv::PacketMatcher::MaxPacketSize)));
    EXPECT_EQ(matcher.collected().size(), 10000 - 2 * kv::PacketMatcher::MaxPacketSize);
    EXPECT_EQ(matcher.cappedPackets(), 2);

    // An empty end string only ever ends packets by time-out or cap.
    events.clear();
    // Switching off drops the bytes left from the flood, which would otherwise come out in front
    // of "abc\n".
    matcher.setEnabled(false);
    matcher.setEnabled(true);
    matcher.setEndString(QByteArray());
    matcher.feed("abc\n");
    clock += 18 * 55;
    matcher.checkTimeout();
    EXPECT_EQ(events, std::vector<Event>{timeout("abc\n")});
}

TEST_F(PacketMatcherTest, disabledMatcherDropsWhatItHolds)
{
    matcher.feed("abc");
    matcher.setEnabled(false);
    matcher.feed("def\n");
    matcher.setEnabled(true);
    matcher.setEnabled(true); // enabling again keeps what it holds
    matcher.feed("gh");
    matcher.setEnabled(true);
    matcher.feed("\n");
    EXPECT_EQ(events, std::vector<Event>{packet("gh\n")});
}

TEST_F(PacketMatcherTest, handlerThatDisablesStopsTheChunk)
{
    // Qt calls slots in connection order, so the fixture records "a\n" before this one switches
    // the matcher off in the middle of feed().
    QObject::connect(&matcher, &kv::PacketMatcher::packetReceived, &matcher,
                     [this] { matcher.setEnabled(false); });
    matcher.feed("a\nb\n");
    EXPECT_EQ(events, std::vector<Event>{packet("a\n")});
}

TEST(PacketMatcher, ownTimerDeliversTheTimeOutOnTheRealClock)
{
    kv::PacketMatcher matcher;
    matcher.setEndString("\n");
    matcher.setTimeoutTicks(1);
    matcher.setEnabled(true);
    QByteArray got;
    QObject::connect(&matcher, &kv::PacketMatcher::packetTimedOut, &matcher,
                     [&](const QByteArray &b) { got = b; });
    matcher.feed("partial");
    EXPECT_TRUE(kvtest::waitFor([&] { return !got.isEmpty(); }, 3000));
    EXPECT_EQ(got, "partial");
}
