#include "PadTestSupport.h"
#include "pad/ByteQueue.h"
#include "pad/InputProcessor.h"
#include "pad/PointBuffer.h"
#include "pad/TabletInterface.h"
#include "platform/Log.h"
#include "signature/Signature.h"
#include "sim/DirectPad.h"

#include <gtest/gtest.h>
#include <random>

namespace Orvane {
namespace {

using PadTest::ManualClock;
using PadTest::ScratchCwd;
using PadTest::WaitUntil;
using Bytes = std::vector<std::uint8_t>;

// A packet the pad would send for a raw position and status byte.
Bytes Packet(std::uint8_t status, std::int32_t x, std::int32_t y) {
    // Each coordinate travels as its low 7 bits and then its high 5, so data bytes keep the top
    // bit clear and only 12 bits survive. For x = 1575 the bytes are 0x27 and 0x0C, since 12 * 128
    // + 39 = 1575.
    return {status, static_cast<std::uint8_t>(x & 0x7F), static_cast<std::uint8_t>((x >> 7) & 0x1F),
            static_cast<std::uint8_t>(y & 0x7F), static_cast<std::uint8_t>((y >> 7) & 0x1F)};
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A byte queue that shows when its consumer sits in Wait, so a test can feed
// the next byte only once the decoder has started measuring the silence.
class ObservedQueue : public ByteQueue {
public:
    std::int32_t Wait() override {
        // Raised before the base call and lowered after it, so the flag covers the whole time the
        // consumer is blocked.
        InWait.store(true);
        const std::int32_t n = ByteQueue::Wait();
        InWait.store(false);
        return n;
    }
    std::atomic<bool> InWait{false};
};

// A decoder with its queues, mapping through the default window.
struct DecoderRig {
    DecoderRig() { Decoder.SetMapping(PadMapping::Of(TabletParameters{})); }
    ~DecoderRig() { Decoder.CloseProcessInputData(); }

    void Feed(const Bytes& bytes) {
        Input.PutBlock(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    }

    ObservedQueue Input;
    PointBuffer PointQueue;
    PointBuffer ReplyQueue;
    InputProcessor Decoder{Input, PointQueue, ReplyQueue};
};

// A running decoder fed from the test thread, with the queues read back.
class DecoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Rig.Decoder.OpenProcessInputData());
        Threads = PadTest::ThreadCount();
    }
    void TearDown() override {
        Rig.Decoder.CloseProcessInputData();
        EXPECT_EQ(PadTest::ThreadCount(), Threads - 1) << "the decoder thread has ended";
    }

    void Feed(const Bytes& bytes) { Rig.Feed(bytes); }
    // Feeds one byte the decoder takes as its first (reply) byte, so the
    // stream after it is framed.
    void SkipRawByte() {
        Feed({0x00});
        ASSERT_TRUE(WaitUntil([&] { return Rig.ReplyQueue.Count() == 1; }));
        Rig.ReplyQueue.Reset();
    }
    // Waits until every fed byte has been framed: the ring is empty and the
    // decoder, having finished the bytes it took out, sleeps in Wait again.
    void Drain() {
        ASSERT_TRUE(
            WaitUntil([&] { return Rig.Input.Count() == 0 && Rig.Input.InWait.load(); }));
    }
    std::vector<TabletPoint> Points() {
        std::vector<TabletPoint> points;
        while (Rig.PointQueue.Count() > 0) {
            TabletPoint p;
            Rig.PointQueue.Get(p);
            points.push_back(p);
        }
        return points;
    }
    Bytes Replies() {
        Bytes replies;
        while (Rig.ReplyQueue.Count() > 0)
            replies.push_back(ReplyByteOf(Rig.ReplyQueue.Get()));
        return replies;
    }
    bool WaitForPoints(std::int32_t n) {
        return WaitUntil([&] { return Rig.PointQueue.Count() >= n; });
    }
    bool WaitForReplies(std::int32_t n) {
        return WaitUntil([&] { return Rig.ReplyQueue.Count() >= n; });
    }

    DecoderRig Rig;
    std::size_t Threads = 0;
};

TEST_F(DecoderTest, FirstByteIsAReplyThenAPointIsMappedAndPacked) {
    Feed({0x81}); // taken as a reply whatever its top bit
    ASSERT_TRUE(WaitForReplies(1));
    // Low part first: 0x05 + 2 * 128 = 261 for X and 0x03 + 4 * 128 = 515 for Y.
    Feed({0x81, 0x05, 0x02, 0x03, 0x04});
    ASSERT_TRUE(WaitForPoints(1));
    EXPECT_EQ(Replies(), Bytes{0x81});
    const auto points = Points();
    ASSERT_EQ(points.size(), 1u);
    // Raw (261, 515) through the default window: X clamps to 0,
    // Y = (515 - 350) * 1400 / 1750 = 132; touching gives flags 0x08.
    EXPECT_EQ(PointXOf(points[0].Word), 0);
    EXPECT_EQ(PointYOf(points[0].Word), 132);
    EXPECT_EQ(PointFlagsOf(points[0].Word), 0x08);
    // No pressure packet came before this point, so it carries the initial pressure of 0.
    EXPECT_EQ(points[0].Pressure, 0);
}

TEST_F(DecoderTest, PressureTravelsWithTheFollowingPoints) {
    SkipRawByte();
    Feed(Join({{0x9C, 0x00, 0x00, 0x7F, 0x07},
               Packet(0xC1, 1000, 1000),
               Packet(0xC0, 1200, 900),
               {0x9C, 0x05, 0x00, 0x10, 0x00},
               Packet(0x81, 1000, 1000)}));
    ASSERT_TRUE(WaitForPoints(3));
    const auto points = Points();
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0].Pressure, 1023);
    EXPECT_EQ(points[1].Pressure, 1023);
    EXPECT_EQ(points[2].Pressure, 16);
    EXPECT_EQ(PointFlagsOf(points[0].Word), PointFlagInRange | PointFlagTouching);
    EXPECT_EQ(PointFlagsOf(points[1].Word), PointFlagInRange);
}

TEST_F(DecoderTest, BadPacketIsDroppedAndFramingRecovers) {
    SkipRawByte();
    // 0x20 lies outside the five bits a high part may use, which spoils the packet. All five bytes
    // go together, so none of them turns up as a reply.
    Feed(Join({{0x81, 0x05, 0x20, 0x03, 0x04}, Packet(0x81, 1575, 1225)}));
    ASSERT_TRUE(WaitForPoints(1));
    // The point alone does not show that nothing follows it; draining first makes the checks for a
    // single point and no replies meaningful.
    Drain();
    const auto points = Points();
    ASSERT_EQ(points.size(), 1u);
    // The middle of the default window maps to the middle of the range.
    EXPECT_EQ(PointXOf(points[0].Word), 1075);
    EXPECT_EQ(PointYOf(points[0].Word), 700);
    EXPECT_TRUE(Replies().empty());
}

TEST_F(DecoderTest, StatusByteInsideAPacketSpoilsItAndFramingResumes) {
    SkipRawByte();
    // 81 05 | 81 05 02 03 04: the second status byte lands in a data slot, so
    // the first packet is bad and its tail (03 04) arrives while idle.
    Feed(Join({{0x81, 0x05, 0x81, 0x05, 0x02, 0x03, 0x04}, Packet(0x81, 1575, 1225)}));
    ASSERT_TRUE(WaitForPoints(1));
    Drain();
    // The bytes 81 05 81 05 02 are used up as one five-byte packet, so the inner 81 starts nothing
    // new and just the two left over become replies.
    EXPECT_EQ(Replies(), (Bytes{0x03, 0x04}));
    EXPECT_EQ(Points().size(), 1u);
}

TEST_F(DecoderTest, StatusByteFollowedByStatusByteIsAReply) {
    SkipRawByte();
    // 0x86 is held until the next byte shows what it was. That byte has its top bit set too, so
    // 0x86 goes out as a reply and 0x81 opens the packet.
    Feed({0x86, 0x81, 0x01, 0x01, 0x01, 0x01});
    ASSERT_TRUE(WaitForPoints(1));
    EXPECT_EQ(Replies(), Bytes{0x86});
    const auto points = Points();
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(PointFlagsOf(points[0].Word), PointFlagTouching);
}

TEST_F(DecoderTest, StatusCommandReportQueuesItsLastDataByte) {
    SkipRawByte();
    // The four data bytes hold two 12-bit values, 0x000 and 0x006, which repack into the three
    // bytes 00 00 06; the last of these is the reply.
    Feed({0x8C, 0x00, 0x00, 0x06, 0x00});
    ASSERT_TRUE(WaitForReplies(1));
    EXPECT_EQ(Replies(), Bytes{0x06});
    // Serial-number and other reports queue nothing.
    Feed(Join(
        {{0x88, 0x12, 0x03, 0x44, 0x05}, {0x94, 0x00, 0x00, 0x01, 0x00}, Packet(0x80, 600, 600)}));
    // The point was fed behind both reports, so its arrival shows they have been handled.
    ASSERT_TRUE(WaitForPoints(1));
    Drain();
    EXPECT_TRUE(Replies().empty());
}

TEST_F(DecoderTest, ResyncAbandonsAPartPacketAndTakesTheNextByteAsReply) {
    SkipRawByte();
    Feed({0x81, 0x05, 0x02});
    Drain(); // the three bytes are framed: a packet is begun
    Rig.Decoder.ResyncProcessInputData();
    Feed({0xC5}); // reply byte despite its top bit
    ASSERT_TRUE(WaitForReplies(1));
    Feed(Packet(0x81, 1575, 1225));
    ASSERT_TRUE(WaitForPoints(1));
    EXPECT_EQ(Replies(), Bytes{0xC5});
    EXPECT_EQ(PointXOf(Points().at(0).Word), 1075);
}

// The silence rule, with a clock the test steps: every read of it moves it on
// by 30 ms, so each wait of the decoder counts as longer than 20 ms.
TEST(DecoderSilenceTest, HeldStatusByteBecomesAReplyAfterSilence) {
    ManualClock clock(1000, 30);
    DecoderRig rig;
    ASSERT_TRUE(rig.Decoder.OpenProcessInputData());
    rig.Feed({0x00});
    ASSERT_TRUE(WaitUntil([&] { return rig.ReplyQueue.Count() == 1; }));
    rig.Feed({0x86});
    // Held, and the decoder waits again: the silence is being measured.
    ASSERT_TRUE(WaitUntil([&] { return rig.Input.Count() == 0 && rig.Input.InWait.load(); }));
    rig.Feed({0x01});
    ASSERT_TRUE(WaitUntil([&] { return rig.ReplyQueue.Count() == 3; }));
    rig.Decoder.CloseProcessInputData();
    EXPECT_EQ(ReplyByteOf(rig.ReplyQueue.Get()), 0x00);
    EXPECT_EQ(ReplyByteOf(rig.ReplyQueue.Get()), 0x86);
    EXPECT_EQ(ReplyByteOf(rig.ReplyQueue.Get()), 0x01);
    EXPECT_EQ(rig.PointQueue.Count(), 0);
}

TEST(DecoderSilenceTest, PauseWithinTwentyMillisecondsKeepsThePacket) {
    ManualClock clock(1000, 0); // the clock stands still: no wait is long
    DecoderRig rig;
    ASSERT_TRUE(rig.Decoder.OpenProcessInputData());
    rig.Feed({0x00});
    rig.Feed({0x81});
    ASSERT_TRUE(WaitUntil([&] { return rig.Input.Count() == 0 && rig.Input.InWait.load(); }));
    rig.Feed({0x01, 0x01, 0x01, 0x01});
    ASSERT_TRUE(WaitUntil([&] { return rig.PointQueue.Count() == 1; }));
    rig.Decoder.CloseProcessInputData();
    EXPECT_EQ(rig.ReplyQueue.Count(), 1);
    TabletPoint p;
    rig.PointQueue.Get(p);
    EXPECT_EQ(p.Time, 1000u);
}

TEST_F(DecoderTest, RandomBytesNeitherCrashNorHangAndFramingReturns) {
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> length(1, 700);
    Bytes chunk;
    for (int round = 0; round < 400; ++round) {
        chunk.resize(static_cast<std::size_t>(length(random)));
        for (auto& b : chunk)
            b = static_cast<std::uint8_t>(byte(random));
        // Leave room rather than lose bytes, and keep the output queues
        // drained as the capture and LCD code would.
        ASSERT_TRUE(WaitUntil([&] { return Rig.Input.Count() < 30000; }));
        Feed(chunk);
        if (round % 37 == 0)
            Rig.Decoder.ResyncProcessInputData();
        Points();
        Replies();
    }
    Drain();
    Points();
    Replies();
    Rig.Decoder.ResyncProcessInputData();
    Feed(Join({{0x00}, Packet(0x81, 1575, 1225)}));
    ASSERT_TRUE(WaitForPoints(1));
    EXPECT_EQ(PointXOf(Points().back().Word), 1075);
    EXPECT_EQ(Rig.PointQueue.DroppedCount(), 0u);
}

TEST_F(DecoderTest, FullPointQueueDropsNewPointsAndKeepsOldOnes) {
    SkipRawByte();
    Bytes stream;
    for (int i = 0; i < 5100; ++i) {
        const auto p = Packet(0x81, 500 + (i % 2000), 350);
        stream.insert(stream.end(), p.begin(), p.end());
    }
    for (std::size_t at = 0; at < stream.size(); at += 20000) {
        ASSERT_TRUE(WaitUntil([&] { return Rig.Input.Count() == 0; }));
        Feed(Bytes(stream.begin() + static_cast<std::ptrdiff_t>(at),
                   stream.begin() +
                       static_cast<std::ptrdiff_t>(std::min(stream.size(), at + 20000))));
    }
    Drain();
    EXPECT_EQ(Rig.PointQueue.Count(), PointBuffer::Slots - 1);
    EXPECT_EQ(Rig.PointQueue.DroppedCount(), 101u);
    EXPECT_EQ(PointXOf(Rig.PointQueue.Get()), 0);
}

TEST_F(DecoderTest, DecoderLinesGoToTheLog) {
    ScratchCwd cwd;
    OpenTabletLog(true);
    SkipRawByte();
    Feed(Join({{0x9C, 0x00, 0x00, 0x7F, 0x07},
               Packet(0x81, 261, 515),
               {0x81, 0x05, 0x20, 0x03, 0x04},
               {0x8C, 0x01, 0x00, 0x06, 0x00},
               {0x88, 0x12, 0x03, 0x44, 0x05},
               {0x94, 0x00, 0x00, 0x01, 0x00}}));
    ASSERT_TRUE(WaitForPoints(1));
    Drain();
    Rig.Decoder.CloseProcessInputData();
    CloseTabletLog();
    const std::vector<std::string> expected = {
        "In Serial Code, pressure packet, P =  1023",
        "In Serial Code, Queuing normal packet, X =     0, Y =   132, S = 81",
        "In Serial Code, got bad packet",
        "In Serial Code, non point data Status = 8c, SNB012 = 00 10 06",
        "NPD: Status Byte = 03, DataBytes = 00 10 06",
        "NPD: Got Status Cmd data",
        "In Serial Code, non point data Status = 88, SNB012 = 19 22 c4",
        "NPD: Status Byte = 02, DataBytes = 19 22 c4",
        "NPD: Got SerialNumber Data",
        "In Serial Code, non point data Status = 94, SNB012 = 00 00 01",
        "NPD: Status Byte = 05, DataBytes = 00 00 01",
        "NPD: Got unidentified data",
        "CloseProcessInputData entry",
        "CloseProcessInputData exit",
    };
    EXPECT_EQ(PadTest::LogMessages(cwd.LogPath()), expected);
    ASSERT_TRUE(Rig.Decoder.OpenProcessInputData()); // for TearDown
}

// The signature tells its tablet, and the tablet its decoder.
TEST(EncipheredCaptureTest, KeepsPointAndPressureLinesOutOfTheLog) {
    ScratchCwd cwd;
    TabletInterface tablet;
    Sim::DirectPad pad;
    pad.SetByteStream(true);
    ASSERT_TRUE(pad.Attach(tablet));
    ASSERT_TRUE(tablet.OpenTablet());
    OpenTabletLog(true);
    ASSERT_TRUE(pad.SendBytes({0x00})); // the first byte is a reply
    ASSERT_TRUE(WaitUntil([&] { return tablet.QueuedReplies() == 1; }));
    // The decoder runs already: the mode is set with the pad open.
    Signature sig;
    sig.UseTablet(&tablet);
    const Bytes traffic = Join({{0x9C, 0x00, 0x00, 0x7F, 0x07},
                                Packet(0x81, 261, 515),
                                {0x81, 0x05, 0x20, 0x03, 0x04},
                                {0x88, 0x12, 0x03, 0x44, 0x05}});
    // Every byte framed, and its lines written, once none is queued.
    const auto feedAndWait = [&](std::int32_t points) {
        ASSERT_TRUE(pad.SendBytes(traffic));
        ASSERT_TRUE(WaitUntil([&] { return tablet.QueuedPoints() >= points; }));
        ASSERT_TRUE(WaitUntil([&] { return tablet.QueuedBytes() == 0; }));
    };
    for (std::int32_t mode : {EncryptionDes, EncryptionSaferK64, EncryptionSaferSK64}) {
        sig.SetEncryptionMode(mode);
        feedAndWait(static_cast<std::int32_t>(mode));
    }
    // Back to the plain record, the lines come back.
    sig.SetEncryptionMode(EncryptionNone);
    feedAndWait(4);
    CloseTabletLog();
    EXPECT_EQ(tablet.QueuedPoints(), 4); // the points themselves were all queued
    sig.UseTablet(nullptr);

    const std::vector<std::string> rest = {
        "In Serial Code, got bad packet",
        "In Serial Code, non point data Status = 88, SNB012 = 19 22 c4",
        "NPD: Status Byte = 02, DataBytes = 19 22 c4",
        "NPD: Got SerialNumber Data",
    };
    std::vector<std::string> expected;
    for (int enciphered = 0; enciphered < 3; ++enciphered)
        expected.insert(expected.end(), rest.begin(), rest.end());
    expected.push_back("In Serial Code, pressure packet, P =  1023");
    expected.push_back("In Serial Code, Queuing normal packet, X =     0, Y =   132, S = 81");
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(PadTest::LogMessages(cwd.LogPath()), expected);
}

// --- Mapping and packing, without a thread. ---

class MappingTest : public ::testing::Test {
protected:
    MappingTest() { Set([](TabletParameters&) {}); }
    std::pair<std::int32_t, std::int32_t> Map(std::int32_t x, std::int32_t y) {
        Rig.Decoder.MapTabletPoint(x, y);
        return {x, y};
    }
    void Set(const std::function<void(TabletParameters&)>& change) {
        change(Parameters);
        Rig.Decoder.SetMapping(PadMapping::Of(Parameters));
    }
    TabletParameters Parameters;
    DecoderRig Rig;
};

// Rotation 45 is expected to map like 0. Points outside the window are clamped to the nearest edge
// before or after turning alike: at 180, raw (4095, 0) gives (0, 1400).
TEST_F(MappingTest, FourRotationsMapTheWindowCorners) {
    struct Case {
        std::int32_t rotation, x, y, lx, ly;
    };
    // Defaults: window (500, 350)..(2650, 2100), logical 2150 x 1400.
    const Case cases[] = {
        {0, 500, 350, 0, 0},
        {0, 2650, 2100, 2150, 1400},
        {0, 1575, 1225, 1075, 700},
        {45, 2650, 2100, 2150, 1400},
        {180, 2650, 2100, 0, 0},
        {180, 500, 350, 2150, 1400},
        {90, 500, 2100, 0, 0},
        {90, 2650, 350, 2150, 1400},
        {270, 2650, 350, 0, 0},
        {270, 500, 2100, 2150, 1400},
        {90, 1575, 1225, 1075, 700},
        {270, 1575, 1225, 1075, 700},
        {0, 0, 0, 0, 0},
        {0, 4095, 4095, 2150, 1400},
        {180, 4095, 0, 0, 1400},
    };
    for (const auto& c : cases) {
        Set([&](TabletParameters& p) { p.TabletRotation = c.rotation; });
        EXPECT_EQ(Map(c.x, c.y), std::make_pair(c.lx, c.ly))
            << "rotation " << c.rotation << " raw " << c.x << "," << c.y;
    }
}

TEST_F(MappingTest, DivisionTruncatesTowardZero) {
    // (501 - 500) * 2150 / 2150 = 1; (351 - 350) * 1400 / 1750 = 0.8 -> 0.
    EXPECT_EQ(Map(501, 351), std::make_pair(1, 0));
    // 2 * 1400 / 1750 = 1.6, which is cut to 1 and not rounded to 2.
    EXPECT_EQ(Map(502, 352), std::make_pair(2, 1));
}

TEST_F(MappingTest, WindowWithEqualEdgesMapsThatAxisToZero) {
    Set([](TabletParameters& p) { p.TabletXStop = p.TabletXStart; });
    // A window of no width would mean a division by zero, so X gives 0 while Y still maps in full.
    EXPECT_EQ(Map(3000, 2100), std::make_pair(0, 1400));
    Set([](TabletParameters& p) {
        p.TabletYStop = p.TabletYStart;
        p.TabletRotation = 90;
    });
    // The X edges are still equal from the first change, so both axes are without extent here.
    EXPECT_EQ(Map(3000, 2100), std::make_pair(0, 0));
}

TEST_F(MappingTest, ExtremeParametersStayInRange) {
    Set([](TabletParameters& p) {
        p.TabletXStart = -32768;
        p.TabletXStop = 32767;
        p.TabletLogicalXSize = 32767;
        p.TabletLogicalYSize = -5;
    });
    const auto [x, y] = Map(4095, 4095);
    // The window is 65535 wide, more than 16 bits signed can hold, while the product 36863 * 32767
    // still fits in 32 bits; the result is 18431.
    EXPECT_EQ(x, (4095 + 32768) * 32767 / 65535);
    // A negative logical size gives 0, not a negative coordinate.
    EXPECT_EQ(y, 0);
}

TEST(PackTest, StatusBitsBecomeFlagsAndOnlyTwelveBitsSurvive) {
    struct Case {
        std::uint8_t status;
        std::uint8_t flags;
    };
    const Case cases[] = {{0x80, 0x00}, {0x81, 0x08}, {0x82, 0x02}, {0xC0, 0x04},
                          {0x84, 0x10}, {0xC7, 0x1E}, {0xFF, 0x1E}};
    for (const auto& c : cases)
        EXPECT_EQ(PointFlagsOf(PackTabletPoint(c.status, 0, 0)), c.flags)
            << std::hex << int(c.status);
    const std::uint32_t word = PackTabletPoint(0x81, 0xABC, 0x123);
    EXPECT_EQ(word, 0x23u << 24 | 0xC1u << 16 | 0xABu << 8 | 0x08u);
    EXPECT_EQ(PointXOf(PackTabletPoint(0, 4096 + 7, 0)), 7);
}

} // namespace
} // namespace Orvane
