// The capture counters as the control reports them: a fresh control, a
// capture through the tablet state, and counts that outlive a close.
#include "pad/LoadTestSupport.h"
#include "scrivel/ScrivelControl.h"

using namespace Orvane;
using namespace Orvane::LoadTest;

// The counters are read before the tablet state is ever set, so they must start from zero without
// a capture to reset them.
TEST(ControlStats, ANewControlHasCountedNothing) {
    ScrivelControl control;
    const CaptureStats s = control.GetCaptureStats();
    EXPECT_EQ(s.PointsReceived, 0u);
    EXPECT_EQ(s.PointsTaken, 0u);
    EXPECT_EQ(s.SamplesProcessed, 0u);
    EXPECT_EQ(s.BadPackets, 0u);
    EXPECT_EQ(s.JumpRejections, 0);
    EXPECT_FALSE(s.LatencyMeasured);
    EXPECT_EQ(s.LatencySamples, 0u);
}

TEST(ControlStats, ACaptureThroughTheTabletStateIsCountedAndTheCountsStay) {
    PadTest::ScratchCwd cwd;
    const auto script = Sim::BuiltInScript();
    auto pad = Sim::SimulatedPad::Create(PadTransport::Serial);
    ASSERT_TRUE(pad->Start());
    ScrivelControl control;
    // The pad is attached before the state is set to 1, so that the capture opens the simulated
    // pad.
    pad->Attach(control.GetTabletInterface());
    control.SetTabletState(1);
    pad->SetSpeed(0);
    ASSERT_TRUE(pad->WaitForHost(2s));
    pad->Play(script);
    // The capture runs on its own while the test waits. Closing the tablet straight after Play
    // could cut off samples, so the test first waits, for at most ten seconds, until all have been
    // processed.
    ASSERT_TRUE(PadTest::WaitUntil(
        [&] { return control.GetCaptureStats().SamplesProcessed == script.size(); }, 10s));
    control.SetTabletState(0);

    // Read after the close, so these checks also show that closing does not reset the counts.
    const CaptureStats s = control.GetCaptureStats();
    EXPECT_EQ(s.PointsReceived, script.size());
    EXPECT_EQ(s.PointsTaken, script.size());
    EXPECT_EQ(s.PointsDropped, 0u);
    EXPECT_EQ(s.PointsQueued, 0);
    EXPECT_EQ(s.BadPackets, 0u);
    EXPECT_TRUE(s.LatencyMeasured);
    // The expected number comes from running the same script through CaptureDirectly and adding up
    // the points of its strokes, not from the number of samples.
    EXPECT_EQ(control.NumberOfTabletPoints(), static_cast<std::int32_t>([&] {
                  std::size_t n = 0;
                  for (const Stroke& k : CaptureDirectly(script).Strokes)
                      n += k.Points.size();
                  return n;
              }()));
    // Clearing the signature leaves the counters as they were.
    control.ClearTablet();
    EXPECT_EQ(control.GetCaptureStats().SamplesProcessed, script.size());
    pad->Stop();
}
