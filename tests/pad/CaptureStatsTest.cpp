// The capture counters, each made to move by a real pad on a real road:
// what reaches the point queue and what becomes of it, a queue overrun, bad
// packets in the byte stream, jumps, and the latency of queued points.
#include "LoadTestSupport.h"
#include "pad/ByteQueue.h"
#include "pad/PointBuffer.h"
#include "sim/DirectPad.h"
#include "platform/Clock.h"

using namespace Orvane;
using namespace Orvane::LoadTest;

namespace {

// TCP pads of this file: 127.0.9.1 and up.
constexpr int FirstTcpHost = 1;
// Rigs of the other transports.
constexpr int NoTcpHost = 0;

void ExpectQueueAccountsForEveryPoint(const CaptureStats& s) {
    EXPECT_EQ(s.PointsReceived, s.PointsDropped + s.PointsDiscarded + s.PointsTaken +
                                    static_cast<std::uint64_t>(s.PointsQueued));
    EXPECT_EQ(s.PointsTaken, s.SamplesProcessed + s.NonPointWords);
}

} // namespace

class CaptureStatsRoad : public ::testing::TestWithParam<PadTransport> {};

TEST_P(CaptureStatsRoad, EverySampleIsReceivedTakenAndProcessed) {
    const auto script = Sim::BuiltInScript();
    PadRig rig(GetParam(), FirstTcpHost + TransportIndex(GetParam()));
    ASSERT_TRUE(rig.Open()) << rig.Pad->Where();
    rig.Pad->Play(script);
    ASSERT_TRUE(rig.WaitProcessed(script.size())) << rig.Stats().PointsReceived;
    ASSERT_TRUE(rig.Tablet.CloseTablet());
    rig.Sig.StopCapture();

    const CaptureStats s = rig.Stats();
    EXPECT_EQ(s.PointsReceived, script.size());
    EXPECT_EQ(s.PointsTaken, script.size());
    EXPECT_EQ(s.SamplesProcessed, script.size());
    EXPECT_EQ(s.PointsDropped, 0u);
    EXPECT_EQ(s.PointsDiscarded, 0u);
    EXPECT_EQ(s.PointsQueued, 0);
    EXPECT_EQ(s.NonPointWords, 0u);
    EXPECT_EQ(s.BadPackets, 0u);
    EXPECT_EQ(s.BytesDropped, 0u);
    EXPECT_EQ(s.JumpRejections, 0);
    ExpectQueueAccountsForEveryPoint(s);
    // A TCP pad's points carry no time, so there is nothing to measure.
    EXPECT_EQ(s.LatencyMeasured, GetParam() != PadTransport::Tcp);
    EXPECT_EQ(StrokeDifference(StrokesOf(rig.Sig), CaptureDirectly(script).Strokes,
                               rig.Pad->CarriesPressure()),
              "");
}

INSTANTIATE_TEST_SUITE_P(Transports, CaptureStatsRoad, ::testing::ValuesIn(Sim::AllPadTransports),
                         [](const auto& info) { return TransportLabel(info.param); });

// The capture cannot take points while the host holds the signature lock:
// the queue fills, refuses the newest points and keeps the oldest, so the
// signature is what the first queued points make.
TEST(CaptureStatsTest, AFullQueueDropsTheNewestPointsAndCountsThem) {
    const auto script = LongScript(7000);
    PadRig rig(PadTransport::UsbPipe, NoTcpHost);
    ASSERT_TRUE(rig.Open());
    {
        SignatureLock hold(rig.Sig);
        // The capture takes the first point and waits for the lock with it,
        // so the queue then fills with exactly the 4999 that follow.
        rig.Pad->Play({script.front()});
        ASSERT_TRUE(PadTest::WaitUntil([&] { return rig.Stats().PointsTaken == 1; }));
        rig.Pad->Play({script.begin() + 1, script.end()});
        ASSERT_TRUE(
            PadTest::WaitUntil([&] { return rig.Stats().PointsReceived == script.size(); }, 10s));
    }
    ASSERT_TRUE(rig.WaitProcessed(PointBuffer::Slots));
    rig.Tablet.CloseTablet();
    rig.Sig.StopCapture();

    const CaptureStats s = rig.Stats();
    ExpectQueueAccountsForEveryPoint(s);
    EXPECT_EQ(s.PointsTaken, static_cast<std::uint64_t>(PointBuffer::Slots));
    EXPECT_EQ(s.PointsDropped, script.size() - s.PointsTaken);
    const std::vector<Sim::PenSample> kept(script.begin(),
                                           script.begin() + static_cast<long>(s.PointsTaken));
    EXPECT_EQ(StrokeDifference(StrokesOf(rig.Sig), CaptureDirectly(kept).Strokes, false), "");
}

// A pad that never stops cannot fill memory: the signature takes points up
// to its limit, then the capture drops the rest and counts them, as a full
// queue does. The signature holds all but `room` points already, so one
// pass of the script over the USB pipe crosses the limit.
TEST(CaptureStatsTest, AFullSignatureDropsThePointsBeyondItsLimitAndCountsThem) {
    const auto script = Sim::BuiltInScript();
    std::vector<StrokePoint> want;
    for (const Stroke& s : CaptureDirectly(script).Strokes)
        want.insert(want.end(), s.Points.begin(), s.Points.end());
    const std::size_t room = want.size() / 3;
    PadRig rig(PadTransport::UsbPipe, NoTcpHost);
    rig.Sig.NewStroke();
    for (std::int32_t i = 0; i < Signature::MaxPoints - static_cast<std::int32_t>(room); ++i)
        rig.Sig.AddPoint(i % 2000, i % 1000, 0, 0);
    ASSERT_TRUE(rig.Open());
    rig.Pad->Play(script);
    ASSERT_TRUE(rig.WaitProcessed(script.size()));
    rig.Tablet.CloseTablet();
    rig.Sig.StopCapture();

    const CaptureStats s = rig.Stats();
    ExpectQueueAccountsForEveryPoint(s);
    EXPECT_EQ(s.PointsDropped, 0u);
    EXPECT_EQ(s.PointsDroppedFull, want.size() - room);
    EXPECT_EQ(rig.Sig.TotalPoints(), Signature::MaxPoints);
    std::vector<StrokePoint> kept;
    for (std::size_t k = 1; k < rig.Sig.Strokes.size(); ++k)
        for (StrokePoint p : rig.Sig.Strokes[k].Points) {
            p.Time = 0; // the pipe stamps the time a point was queued
            kept.push_back(p);
        }
    want.resize(room);
    for (StrokePoint& p : want)
        p.Pressure = 0; // the pipe carries none
    EXPECT_EQ(kept, want);
}

// Points left in the queue when the pad is opened again belong to no capture.
TEST(CaptureStatsTest, PointsLeftQueuedAtAnOpenAreCountedAsDiscarded) {
    const auto script = Sim::BuiltInScript();
    PadRig rig(PadTransport::UsbPipe, NoTcpHost);
    ASSERT_TRUE(rig.StartPad());
    ASSERT_TRUE(rig.Tablet.OpenTablet()); // no capture takes them
    rig.Pad->SetSpeed(0);
    ASSERT_TRUE(rig.Pad->WaitForHost(2s));
    rig.Pad->Play(script);
    ASSERT_TRUE(PadTest::WaitUntil(
        [&] { return rig.Tablet.QueuedPoints() == static_cast<int>(script.size()); }));
    ASSERT_TRUE(rig.Tablet.CloseTablet());
    ASSERT_TRUE(rig.Tablet.OpenTablet());
    const CaptureStats s = rig.Stats();
    EXPECT_EQ(s.PointsDiscarded, script.size());
    EXPECT_EQ(s.PointsQueued, 0);
    ExpectQueueAccountsForEveryPoint(s);
}

// A report of five bytes whose third has a forbidden bit: the decoder drops
// it whole and frames the next report, so no pen point is lost with it.
class BadPacketRoad : public ::testing::TestWithParam<PadTransport> {};

TEST_P(BadPacketRoad, EveryForbiddenBitIsABadPacketAndNoPointIsLost) {
    constexpr std::uint32_t every = 25;
    const auto script = Sim::BuiltInScript();
    Sim::PadFaults faults;
    faults.GarbageEveryNthPacket = every;
    faults.Garbage = {0x80, 0x00, 0x20, 0x00, 0x00};
    // The packets the pad sends for the script, with nothing inserted.
    Sim::PadSimulator plain;
    std::size_t packets = 0;
    for (const auto& chunk : plain.EncodeScript(script))
        packets += chunk.Bytes.size() / 5;

    PadRig rig(GetParam(), NoTcpHost);
    ASSERT_TRUE(rig.Open());
    rig.Pad->Pad().SetFaults(faults);
    rig.Pad->Play(script);
    ASSERT_TRUE(rig.WaitProcessed(script.size()));
    ASSERT_TRUE(rig.Pad->WaitUntilPlayed(2s));
    rig.Tablet.CloseTablet();
    rig.Sig.StopCapture();

    const CaptureStats s = rig.Stats();
    EXPECT_EQ(s.BadPackets, packets / every);
    EXPECT_EQ(s.PointsReceived, script.size());
    ExpectQueueAccountsForEveryPoint(s);
    EXPECT_EQ(StrokeDifference(StrokesOf(rig.Sig), CaptureDirectly(script).Strokes, true), "");
}

INSTANTIATE_TEST_SUITE_P(ByteStreams, BadPacketRoad,
                         ::testing::Values(PadTransport::Serial, PadTransport::Hid),
                         [](const auto& info) { return TransportLabel(info.param); });

TEST(CaptureStatsTest, JumpsBeyondTheLimitAreCountedAsTheCaptureRefusesThem) {
    constexpr std::int32_t limit = 12;
    const auto script = Sim::BuiltInScript();
    const ReferenceCapture want = CaptureDirectly(script, limit);
    ASSERT_GT(want.JumpCount, 0);

    PadRig rig(PadTransport::Serial, NoTcpHost);
    rig.Sig.JumpLimit = limit;
    ASSERT_TRUE(rig.Open());
    rig.Pad->Play(script);
    ASSERT_TRUE(rig.WaitProcessed(script.size()));
    EXPECT_EQ(rig.Stats().JumpRejections, want.JumpCount);
    EXPECT_EQ(StrokeDifference(StrokesOf(rig.Sig), want.Strokes, true), "");
}

TEST(CaptureStatsTest, BytesRefusedByAFullByteQueueAreCounted) {
    ByteQueue queue;
    std::vector<std::uint8_t> block(ByteQueue::PutBlockLimit - 8, 0x81);
    queue.PutBlock(block.data(), static_cast<std::int32_t>(block.size()));
    EXPECT_EQ(queue.DroppedCount(), 0u);
    const std::uint8_t more[20] = {};
    EXPECT_EQ(queue.PutBlock(more, 20), ByteQueue::PutBlockLimit);
    EXPECT_EQ(queue.DroppedCount(), 12u);
    for (int i = 0; i < 10; ++i) // Put fills the ring to its last byte, then refuses
        queue.Put(0x01);
    EXPECT_EQ(queue.Count(), ByteQueue::Size - 1);
    EXPECT_EQ(queue.DroppedCount(), 13u);
}

// Points that wait in the queue while the host holds the signature lock
// reach the signature at least that much later.
TEST(CaptureStatsTest, LatencyCoversTheWaitInTheQueue) {
    const auto script = Sim::BuiltInScript();
    PadRig rig(PadTransport::UsbPipe, NoTcpHost);
    ASSERT_TRUE(rig.Open());
    std::uint32_t held;
    {
        SignatureLock hold(rig.Sig);
        rig.Pad->Play(script);
        ASSERT_TRUE(
            PadTest::WaitUntil([&] { return rig.Stats().PointsReceived == script.size(); }));
        const std::uint32_t from = TickCount();
        std::this_thread::sleep_for(150ms);
        held = TickCount() - from;
    }
    ASSERT_TRUE(rig.WaitProcessed(script.size()));
    const CaptureStats s = rig.Stats();
    ASSERT_TRUE(s.LatencyMeasured);
    EXPECT_GE(s.LastLatencyMs, held);
    if (s.LatencySamples > 0) { // they were processed within the last second
        EXPECT_GE(s.MedianLatencyMs, held);
    }
}

// The latency arithmetic with the clock held still: each point's time is
// set, so every latency is known exactly.
TEST(CaptureStatsTest, LatencyIsTheLastAndTheMedianOfTheLastSecond) {
    PadTest::ManualClock clock(100000);
    TabletInterface tablet;
    Sim::DirectPad pad;
    ASSERT_TRUE(pad.Attach(tablet));
    ASSERT_TRUE(tablet.OpenTablet());
    Signature sig;
    ASSERT_TRUE(sig.StartCapture(&tablet));
    const auto queue = [&](std::uint32_t time) {
        EXPECT_TRUE(pad.SendPoint(PackTabletPoint(0x40, 100, 100), time, 0));
    };
    const auto stats = [&] {
        CaptureStats s;
        sig.ReadCaptureStats(s);
        return s;
    };
    const auto processed = [&](std::uint64_t n) {
        return PadTest::WaitUntil([&] { return sig.SamplesProcessed.load() == n; });
    };

    queue(0); // no time: processed, not measured
    ASSERT_TRUE(processed(1));
    EXPECT_FALSE(stats().LatencyMeasured);

    for (std::uint32_t ago : {30u, 10u, 100u, 20u})
        queue(100000 - ago);
    ASSERT_TRUE(processed(5));
    CaptureStats s = stats();
    EXPECT_TRUE(s.LatencyMeasured);
    EXPECT_EQ(s.LastLatencyMs, 20u);
    EXPECT_EQ(s.LatencySamples, 4u);
    EXPECT_EQ(s.MedianLatencyMs, 25u); // (20 + 30) / 2
    queue(100000 + 5);                 // a time ahead of the clock
    ASSERT_TRUE(processed(6));
    EXPECT_EQ(stats().LastLatencyMs, 0u);
    EXPECT_EQ(stats().MedianLatencyMs, 20u);

    // A second later none of them counts for the median; the last stays.
    PadTest::ManualClock::Advance(1001);
    s = stats();
    EXPECT_EQ(s.LatencySamples, 0u);
    EXPECT_EQ(s.MedianLatencyMs, 0u);
    EXPECT_EQ(s.LastLatencyMs, 0u);
    EXPECT_TRUE(s.LatencyMeasured);

    // Only the latest points of a busy second are kept.
    for (int i = 0; i < 300; ++i)
        queue(101001 - 7);
    ASSERT_TRUE(processed(306));
    s = stats();
    EXPECT_EQ(s.LatencySamples, CaptureStats::LatencyWindow);
    EXPECT_EQ(s.MedianLatencyMs, 7u);

    // Across the wrap of the 32-bit clock.
    PadTest::ManualClock::Set(5);
    queue(0xFFFFFFFBu);
    ASSERT_TRUE(processed(307));
    EXPECT_EQ(stats().LastLatencyMs, 10u);

    // Let the capture's read time out, so the stop is seen.
    PadTest::ManualClock::Advance(100);
    std::thread tick([] {
        for (int i = 0; i < 200; ++i) {
            PadTest::ManualClock::Advance(20);
            std::this_thread::sleep_for(1ms);
        }
    });
    sig.StopCapture();
    tick.join();
}
