// Hot spots and the signature window with points that really travelled: the
// simulated pad plays pen scripts over a pseudo-terminal into the serial
// transport, the decoder maps them through the default pad window, and the
// capture thread runs the pen state machine.
//
// The capture keeps no lead-in and averages nothing (TabletTimingAdvance 0,
// TabletFilterPoints 1), so every stored point is a reported position and the
// counts below follow from the scripts alone: a stroke holds its ink reports
// plus its pen-up position once, a stationary tap stores its pen-down and its
// pen-up position.
#include "PadTestSupport.h"
#include "pad/TabletInterface.h"
#include "signature/Signature.h"
#include "sim/PadScript.h"
#include "sim/PtyPad.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <utility>

using namespace Orvane;
using namespace std::chrono_literals;

namespace {

struct XY {
    std::int32_t X, Y;
};

// The raw report for a logical position under the default mapping: raw X
// 500..2650 onto 0..2150, raw Y 350..2100 onto 0..1400 (Y a multiple of 4
// maps back exactly).
Sim::PenSample At(XY p, bool touching) {
    Sim::PenSample s;
    s.X = p.X + 500;
    s.Y = 350 + p.Y * 5 / 4;
    s.InRange = true;
    s.Touching = touching;
    s.Pressure = touching ? 400 : 0;
    return s;
}

// One pen-down movement through the given positions: the pen comes in over
// the first of them, and lifts and hovers over the last.
std::vector<Sim::PenSample> PenStroke(const std::vector<XY>& path) {
    std::vector<Sim::PenSample> samples;
    for (int i = 0; i < 6; ++i)
        samples.push_back(At(path.front(), false));
    for (const XY& p : path)
        samples.push_back(At(p, true));
    for (int i = 0; i < 3; ++i)
        samples.push_back(At(path.back(), false));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i].Time = static_cast<std::uint32_t>(i) * Sim::PadReportPeriodMs;
    // Adds the pen leaving and entering range at both ends.
    return Sim::ScriptFromSamples(samples);
}

// The positions from `from` to `to` along X at one Y, in steps of `step`.
std::vector<XY> Row(std::int32_t y, std::int32_t from, std::int32_t to, std::int32_t step) {
    std::vector<XY> out;
    for (std::int32_t x = from; step > 0 ? x <= to : x >= to; x += step)
        out.push_back({x, y});
    return out;
}

std::vector<XY> Join(std::vector<XY> a, const std::vector<XY>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class PadCapture {
public:
    PadCapture() { Ok = Start(); }
    ~PadCapture() {
        Sig.StopCapture();
        Tablet.CloseTablet();
        Pad.Stop();
    }

    // Plays a script and waits until the capture has taken its last report
    // (the pen is away again) with `outside` points outside the window.
    bool Play(const std::vector<Sim::PenSample>& script, std::size_t strokes, std::size_t outside) {
        Pad.Play(script);
        return PadTest::WaitUntil(
            [&] {
                SignatureLock lock(Sig);
                return Sig.Strokes.size() == strokes &&
                       Sig.OutsidePoints.Points.size() == outside &&
                       Sig.PenState == Signature::PenAway;
            },
            10s);
    }

    std::vector<std::vector<std::int32_t>> StrokeXs() {
        SignatureLock lock(Sig);
        std::vector<std::vector<std::int32_t>> out;
        for (const auto& s : Sig.Strokes) {
            out.emplace_back();
            for (const auto& p : s.Points)
                out.back().push_back(p.X);
        }
        return out;
    }

    std::vector<std::int32_t> OutsideXs() {
        SignatureLock lock(Sig);
        std::vector<std::int32_t> out;
        for (const auto& p : Sig.OutsidePoints.Points)
            out.push_back(p.X);
        return out;
    }

    void SetLcd(std::int16_t xSize, std::int16_t xStart, std::int16_t xStop, std::int16_t ySize,
                std::int16_t yStart, std::int16_t yStop) {
        TabletParameters p;
        Tablet.GetTabletParameters(p);
        p.LCDXSize = xSize;
        p.LCDXStart = xStart;
        p.LCDXStop = xStop;
        p.LCDYSize = ySize;
        p.LCDYStart = yStart;
        p.LCDYStop = yStop;
        Tablet.SetTabletParameters(p);
    }

    bool Ok = false;
    Sim::PtyPad Pad;
    TabletInterface Tablet;
    Signature Sig;

private:
    bool Start() {
        if (!Pad.Start())
            return false;
        TabletParameters p;
        Tablet.GetTabletParameters(p);
        p.TabletType = 0;
        std::snprintf(p.TabletPortPath, sizeof p.TabletPortPath, "%s", Pad.SlavePath().c_str());
        Tablet.SetTabletParameters(p);
        Sig.TabletTimingAdvance = 0;
        Sig.TabletFilterPoints = 1;
        if (!Tablet.OpenTablet() || !Sig.StartCapture(&Tablet))
            return false;
        Pad.SetSpeed(0);
        return Pad.WaitForHost(2000ms);
    }
};

} // namespace

TEST(HotSpotCapture, AStrokeAcrossTheAreaAndATapOutsideTheWindowAreBothCounted) {
    PadCapture capture;
    ASSERT_TRUE(capture.Ok);
    Signature& sig = capture.Sig;
    sig.KeyPadAddHotSpot(7, 0, 800, 300, 400, 200); // X 800..1199, Y 300..499

    // Across the area at Y 400 from X 600 to 1400: eight reports (800 to
    // 1150) land inside, the pen lifts outside it.
    ASSERT_TRUE(capture.Play(PenStroke(Row(400, 600, 1400, 50)), 1, 0));
    EXPECT_EQ(capture.StrokeXs()[0].size(), 18u);
    EXPECT_EQ(sig.KeyPadQueryHotSpot(7), 8);

    // A window over the left part, then a tap on the area beside it.
    sig.SetSigWindow(0, 0, 0, 700, 1400);
    ASSERT_TRUE(capture.Play(PenStroke({{1000, 400}}), 1, 2));
    EXPECT_EQ(capture.OutsideXs(), (std::vector<std::int32_t>{1000, 1000}));
    EXPECT_EQ(sig.KeyPadQueryHotSpot(7), 10);
    EXPECT_EQ(sig.TotalPoints(), 18); // the tap made no stroke point

    sig.ClearSigWindow(1);
    EXPECT_EQ(sig.KeyPadQueryHotSpot(7), 8);
    EXPECT_EQ(sig.StrokeCount(), 1);
    sig.ClearSigWindow(0);
    EXPECT_EQ(sig.KeyPadQueryHotSpot(7), 0);
    EXPECT_EQ(sig.StrokeCount(), 0);
}

TEST(HotSpotCapture, AnLcdWindowSplitsAStrokeAtItsEdgesWithoutLifting) {
    PadCapture capture;
    ASSERT_TRUE(capture.Ok);
    Signature& sig = capture.Sig;
    // A 320 x 240 LCD over logical X 400..2000 and Y 200..1400: five units a
    // pixel. LCD (40, 40, 160, 80) is the pad rectangle (600, 400, 800, 400).
    capture.SetLcd(320, 400, 2000, 240, 200, 1400);
    sig.SetSigWindow(1, 40, 40, 160, 80);
    ASSERT_EQ(sig.SigWindow, SigWindowType(600, 400, 800, 400));
    // Pad X 1000..1199 inside the window, and LCD (200, 70, 40, 20), pad
    // (1400, 550, 200, 100), beside it.
    sig.KeyPadAddHotSpot(1, 0, 1000, 550, 200, 100);
    sig.KeyPadAddHotSpot(2, 1, 200, 70, 40, 20);

    // At Y 600, in from the left, out at the right edge, back in, lifted inside.
    const auto path = Join(Row(600, 400, 1600, 100), Row(600, 1500, 1000, -100));
    ASSERT_TRUE(capture.Play(PenStroke(path), 2, 7));
    const std::vector<std::vector<std::int32_t>> strokes{
        {600, 700, 800, 900, 1000, 1100, 1200, 1300}, {1300, 1200, 1100, 1000, 1000}};
    EXPECT_EQ(capture.StrokeXs(), strokes);
    EXPECT_EQ(capture.OutsideXs(),
              (std::vector<std::int32_t>{400, 500, 1400, 1500, 1600, 1500, 1400}));
    EXPECT_EQ(sig.KeyPadQueryHotSpot(1), 5); // 1000 and 1100 of each stroke, and the pen-up
    EXPECT_EQ(sig.KeyPadQueryHotSpot(2), 4); // 1600 lies on the right edge: outside

    // Without the window the same path is one stroke, and nothing more goes outside.
    sig.SetSigWindow(0, 0, 0, 0, 0);
    sig.ClearSigWindow(0);
    ASSERT_TRUE(capture.Play(PenStroke(path), 1, 7));
    EXPECT_EQ(capture.StrokeXs()[0].size(), path.size() + 1);
}

TEST(HotSpotCapture, ClearingStrokesWhileThePenIsDownStartsAFreshStroke) {
    PadCapture capture;
    ASSERT_TRUE(capture.Ok);
    Signature& sig = capture.Sig;
    sig.KeyPadAddHotSpot(3, 0, 0, 0, 2150, 1400);

    // The pen goes down and stays down: no lift-off at the end of this part.
    std::vector<Sim::PenSample> down;
    for (int i = 0; i < 2; ++i) {
        down.push_back(At({200, 200}, false));
        down.back().InRange = false;
    }
    for (int i = 0; i < 3; ++i)
        down.push_back(At({200, 200}, false));
    for (const XY& p : Row(200, 200, 600, 100))
        down.push_back(At(p, true));
    for (std::size_t i = 0; i < down.size(); ++i)
        down[i].Time = static_cast<std::uint32_t>(i) * Sim::PadReportPeriodMs;
    capture.Pad.Play(down);
    ASSERT_TRUE(PadTest::WaitUntil([&] { return sig.KeyPadQueryHotSpot(3) == 5; }, 10s));
    ASSERT_EQ(sig.PenState, Signature::PenDown);

    sig.ClearSigWindow(0);
    EXPECT_EQ(sig.PenState, Signature::PenAway);
    EXPECT_EQ(sig.KeyPadQueryHotSpot(3), 0);

    // Still touching: the first report only brings the pen near again, the
    // next one starts the new stroke.
    std::vector<Sim::PenSample> rest;
    for (const XY& p : Row(200, 700, 1000, 100))
        rest.push_back(At(p, true));
    rest.push_back(At({1000, 200}, false));
    rest.push_back(At({1000, 200}, false));
    rest.back().InRange = false;
    for (std::size_t i = 0; i < rest.size(); ++i)
        rest[i].Time = static_cast<std::uint32_t>(i) * Sim::PadReportPeriodMs;
    ASSERT_TRUE(capture.Play(rest, 1, 0));
    EXPECT_EQ(capture.StrokeXs(), (std::vector<std::vector<std::int32_t>>{{800, 900, 1000, 1000}}));
}
