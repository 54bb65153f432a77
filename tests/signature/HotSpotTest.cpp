// Key-pad hot spots and the signature window on the signature itself: the
// LCD-to-pad mapping, the refusals, the query's counting and the two clears.
// Capture through a real pad is in tests/pad/HotSpotCaptureTest.cpp.
#include "pad/TabletInterface.h"
#include "signature/Signature.h"

#include <array>
#include <atomic>
#include <gtest/gtest.h>
#include <ostream>
#include <thread>

namespace Orvane {
// Readable failures for rectangles.
void PrintTo(const SigWindowType& w, std::ostream* os) {
    *os << "(" << w.X << ", " << w.Y << ", " << w.Width << ", " << w.Height << ")";
}
} // namespace Orvane

using namespace Orvane;

namespace {

constexpr std::int32_t Hover = 0x04;
constexpr std::int32_t Touch = 0x0C;

struct LcdAxis {
    std::int16_t Size, Start, Stop;
};

// A signature bound to a tablet interface whose LCD geometry a test sets.
class HotSpots : public ::testing::Test {
protected:
    HotSpots() { Sig.Tablet = &Tablet; }

    void SetLcd(LcdAxis x, LcdAxis y) {
        TabletParameters p;
        Tablet.GetTabletParameters(p);
        p.LCDXSize = x.Size;
        p.LCDXStart = x.Start;
        p.LCDXStop = x.Stop;
        p.LCDYSize = y.Size;
        p.LCDYStart = y.Start;
        p.LCDYStop = y.Stop;
        Tablet.SetTabletParameters(p);
    }

    void AddStroke(std::initializer_list<std::pair<std::int32_t, std::int32_t>> points) {
        Sig.NewStroke();
        for (auto [x, y] : points)
            Sig.AddPoint(x, y, 0, 0);
    }

    TabletInterface Tablet;
    Signature Sig;
};

} // namespace

// --- LCD coordinates ---

struct MappingCase {
    const char* Name;
    LcdAxis X, Y;
    std::int16_t Rect[4]; // x, y, w, h in LCD pixels
    SigWindowType Want;   // in pad coordinates
};

void PrintTo(const MappingCase& c, std::ostream* os) {
    *os << c.Name;
}

class LcdMapping : public HotSpots, public ::testing::WithParamInterface<MappingCase> {};

// Every row fits 16 bits, so the window and a hot spot get the same rectangle.
TEST_P(LcdMapping, WindowAndHotSpotGetThePadRectangle) {
    const MappingCase& c = GetParam();
    SetLcd(c.X, c.Y);
    Sig.SetSigWindow(1, c.Rect[0], c.Rect[1], c.Rect[2], c.Rect[3]);
    Sig.KeyPadAddHotSpot(9, 1, c.Rect[0], c.Rect[1], c.Rect[2], c.Rect[3]);
    EXPECT_EQ(Sig.SigWindow, c.Want);
    ASSERT_EQ(Sig.HotSpots.size(), 1u);
    EXPECT_EQ(Sig.HotSpots[0].Area, c.Want);
    EXPECT_EQ(Sig.HotSpots[0].KeyCode, 9);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LcdMapping,
    ::testing::Values(
        // 320 pixels over pad X 400..2000: five units a pixel.
        MappingCase{"LcdOverPartOfThePad",
                    {320, 400, 2000},
                    {240, 300, 1500},
                    {160, 60, 80, 120},
                    {1200, 600, 400, 600}},
        // -10 / 3 is -3, not -4: the left edge and the width both show it.
        MappingCase{
            "DivisionTruncatesTowardZero", {3, 0, 10}, {3, 0, 10}, {-1, 1, 2, 1}, {-3, 3, 6, 3}},
        // Start beyond stop: the same LCD area, anchored at its far edge.
        MappingCase{"MirroredAxesKeepPositiveSizes",
                    {320, 2000, 400},
                    {240, 1500, 300},
                    {160, 60, 80, 120},
                    {800, 600, 400, 600}},
        // Start equal to stop divides by the size, never by their difference.
        MappingCase{"AxisWithoutExtentCollapsesOntoItsStart",
                    {320, 700, 700},
                    {240, 300, 1500},
                    {160, 60, 80, 120},
                    {700, 600, 0, 600}},
        // 2 * 20000 leaves 16 bits; the mapped edges wrap, their distance holds.
        MappingCase{"MappedEdgesWrapAt16Bits",
                    {1, 0, 2},
                    {1, 0, 2},
                    {20000, 100, 10, 10},
                    {-25536, 200, 20, 20}},
        // The widest geometry: the 32-bit product reaches INT32_MIN exactly.
        MappingCase{"WidestGeometryStaysDefined",
                    {1, -32768, 32767},
                    {1, -32768, 32767},
                    {-32768, 32767, 1, -1},
                    {0, 1, -1, 1}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(HotSpots, WindowKeepsThirtyTwoBitSizesWhereAHotSpotKeepsSixteen) {
    SetLcd({1, 0, 1}, {1, 0, 1}); // LCD pixels are pad units
    // x + w wraps: the right edge maps to -32768, 65535 units left of x.
    Sig.SetSigWindow(1, 32767, 0, 1, 1);
    Sig.KeyPadAddHotSpot(1, 1, 32767, 0, 1, 1);
    EXPECT_EQ(Sig.SigWindow, SigWindowType(32767, 0, -65535, 1));
    ASSERT_EQ(Sig.HotSpots.size(), 1u);
    EXPECT_EQ(Sig.HotSpots[0].Area, SigWindowType(32767, 0, 1, 1));
}

struct RefusalCase {
    const char* Name;
    std::int16_t XSize, YSize;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.Name;
}

class LcdWithoutSize : public HotSpots, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(LcdWithoutSize, RefusesLcdCoordinatesButTakesPadCoordinates) {
    SetLcd({GetParam().XSize, 400, 2000}, {GetParam().YSize, 300, 1500});
    Sig.SetSigWindow(0, 10, 20, 30, 40);
    Sig.SetSigWindow(1, 160, 60, 80, 120);
    EXPECT_EQ(Sig.SigWindow, SigWindowType(10, 20, 30, 40));
    Sig.KeyPadAddHotSpot(3, 1, 160, 60, 80, 120);
    EXPECT_TRUE(Sig.HotSpots.empty());

    Sig.SetSigWindow(0, -5, -6, 7, 8);
    Sig.KeyPadAddHotSpot(3, 0, -1, -2, 3, 4);
    EXPECT_EQ(Sig.SigWindow, SigWindowType(-5, -6, 7, 8));
    ASSERT_EQ(Sig.HotSpots.size(), 1u);
    EXPECT_EQ(Sig.HotSpots[0].Area, SigWindowType(-1, -2, 3, 4));
}

INSTANTIATE_TEST_SUITE_P(Axes, LcdWithoutSize,
                         ::testing::Values(RefusalCase{"NoWidth", 0, 240},
                                           RefusalCase{"NoHeight", 320, 0},
                                           RefusalCase{"Neither", 0, 0}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(HotSpotsWithoutTablet, AddingAndSettingDoNothing) {
    Signature sig;
    sig.SigWindow = SigWindowType(1, 2, 3, 4);
    for (std::int16_t coords : {0, 1}) {
        sig.SetSigWindow(coords, 10, 20, 30, 40);
        sig.KeyPadAddHotSpot(5, coords, 10, 20, 30, 40);
    }
    EXPECT_EQ(sig.SigWindow, SigWindowType(1, 2, 3, 4));
    EXPECT_TRUE(sig.HotSpots.empty());
    EXPECT_EQ(sig.KeyPadQueryHotSpot(5), 0);
}

// --- The query ---

TEST_F(HotSpots, QueryCountsStrokesAndOutsidePointsInTheFirstAreaOfItsKey) {
    Sig.KeyPadAddHotSpot(7, 0, 0, 0, 10, 10);
    Sig.KeyPadAddHotSpot(7, 0, 0, 0, 1000, 1000);  // same key, added later: never used
    Sig.KeyPadAddHotSpot(-2, 0, 500, 500, 1, 1);   // the key keeps its sign
    AddStroke({{0, 0}, {9, 9}, {10, 5}, {5, 10}}); // right and bottom edges are outside
    AddStroke({{3, 3}, {500, 500}});
    Sig.OutsidePoints.Points.emplace_back(1, 1, 0, 0);
    Sig.OutsidePoints.Points.emplace_back(-1, 0, 0, 0);

    EXPECT_EQ(Sig.KeyPadQueryHotSpot(7), 4);
    EXPECT_EQ(Sig.KeyPadQueryHotSpot(-2), 1);
    EXPECT_EQ(Sig.KeyPadQueryHotSpot(8), 0);
    // Asking resets nothing: another point inside counts on top.
    Sig.AddPoint(2, 2, 0, 0);
    EXPECT_EQ(Sig.KeyPadQueryHotSpot(7), 5);
    EXPECT_EQ(Sig.TotalPoints(), 7); // the query left the signature alone

    Sig.KeyPadClearHotSpotList();
    EXPECT_TRUE(Sig.HotSpots.empty());
    EXPECT_EQ(Sig.KeyPadQueryHotSpot(7), 0);
}

TEST_F(HotSpots, CountBeyondSixteenBitsStaysAtTheLargestCount) {
    Sig.KeyPadAddHotSpot(1, 0, 0, 0, 10, 10);
    Sig.NewStroke();
    Sig.Strokes.back().Points.assign(40000, StrokePoint(5, 5, 0, 0));
    EXPECT_EQ(Sig.KeyPadQueryHotSpot(1), 32767);
}

// --- Window and clears with the pen state machine ---

TEST_F(HotSpots, ClearSigWindowDropsOutsidePointsOrStrokesAndNothingElse) {
    Sig.TabletFilterPoints = 1;
    Sig.TabletTimingAdvance = 0;
    Sig.SetSigWindow(0, 100, 100, 200, 100);
    Sig.KeyPadAddHotSpot(1, 0, 0, 0, 1000, 1000);
    auto feed = [&](std::initializer_list<std::array<std::int32_t, 3>> samples) {
        for (const auto& s : samples)
            Sig.ProcessSample(s[0], s[1], s[2], 0, 500);
    };
    feed({{150, 150, Hover}, {150, 150, Touch}, {200, 150, Touch}, {320, 150, Touch}});
    ASSERT_EQ(Sig.TotalPoints(), 2);
    ASSERT_EQ(Sig.OutsidePoints.Points.size(), 1u);
    ASSERT_EQ(Sig.KeyPadQueryHotSpot(1), 3);

    Sig.ClearSigWindow(1);
    EXPECT_EQ(Sig.TotalPoints(), 2);
    EXPECT_TRUE(Sig.OutsidePoints.Points.empty());
    EXPECT_EQ(Sig.PenState, Signature::PenLifted);
    EXPECT_EQ(Sig.KeyPadQueryHotSpot(1), 2);

    feed({{330, 150, Touch}}); // the pen is still down outside
    ASSERT_EQ(Sig.OutsidePoints.Points.size(), 1u);
    Sig.ClearSigWindow(0);
    EXPECT_EQ(Sig.StrokeCount(), 0);
    EXPECT_EQ(Sig.OutsidePoints.Points.size(), 1u);
    EXPECT_EQ(Sig.PenState, Signature::PenAway);
    EXPECT_EQ(Sig.SigWindow, SigWindowType(100, 100, 200, 100));
    EXPECT_EQ(Sig.HotSpots.size(), 1u);

    // From away, the touching pen first only comes near, then starts a stroke.
    feed({{200, 150, Touch}});
    EXPECT_EQ(Sig.PenState, Signature::PenNear);
    EXPECT_EQ(Sig.StrokeCount(), 0);
    feed({{210, 150, Touch}});
    EXPECT_EQ(Sig.StrokeCount(), 1);
}

TEST_F(HotSpots, AWindowOfWidthZeroLetsEverySampleIntoStrokesAgain) {
    Sig.TabletFilterPoints = 1;
    Sig.TabletTimingAdvance = 0;
    Sig.SetSigWindow(0, 100, 100, 200, 100);
    // A tap outside: its pen-down and pen-up samples go outside.
    Sig.ProcessSample(10, 10, Hover, 0, 0);
    Sig.ProcessSample(10, 10, Touch, 1, 500);
    Sig.ProcessSample(10, 10, Hover, 2, 0);
    ASSERT_EQ(Sig.StrokeCount(), 0);
    ASSERT_EQ(Sig.OutsidePoints.Points.size(), 2u);

    Sig.SetSigWindow(0, 100, 100, 0, 100);
    EXPECT_EQ(Sig.SigWindow.Width, 0);
    // The same places now make a stroke: down, across, up.
    Sig.ProcessSample(20, 10, Touch, 3, 500);
    Sig.ProcessSample(400, 10, Touch, 4, 500);
    Sig.ProcessSample(400, 10, Hover, 5, 0);
    EXPECT_EQ(Sig.StrokeCount(), 1);
    EXPECT_EQ(Sig.TotalPoints(), 3);
    EXPECT_EQ(Sig.OutsidePoints.Points.size(), 2u);
}

// The host's thread changes and asks while the capture thread adds points;
// under the thread sanitizer any access outside the signature lock shows.
TEST_F(HotSpots, HostOperationsRunBesideTheCaptureThread) {
    SetLcd({320, 400, 2000}, {240, 300, 1500});
    std::atomic<bool> stop{false};
    std::thread capture([&] {
        for (std::uint32_t t = 0; !stop.load(); ++t) {
            const std::int32_t x = static_cast<std::int32_t>(t % 2000);
            Sig.ProcessSample(x, 700, t % 50 == 0 ? Hover : Touch, t, 500);
        }
    });
    for (int i = 0; i < 300; ++i) {
        Sig.SetSigWindow(static_cast<std::int16_t>(i % 2), 100, 100,
                         static_cast<std::int16_t>(i % 3 * 400), 1000);
        Sig.KeyPadAddHotSpot(static_cast<std::int16_t>(i % 4), 1, 0, 0, 160, 240);
        EXPECT_GE(Sig.KeyPadQueryHotSpot(static_cast<std::int16_t>(i % 4)), 0);
        if (i % 10 == 0)
            Sig.ClearSigWindow(static_cast<std::int16_t>(i % 20 == 0));
        if (i % 50 == 0)
            Sig.KeyPadClearHotSpotList();
    }
    stop = true;
    capture.join();
    SignatureLock lock(Sig);
    for (const Stroke& s : Sig.Strokes)
        for (const StrokePoint& p : s.Points)
            ASSERT_EQ(p.Y, 700);
}
