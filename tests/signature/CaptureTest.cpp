/*
 * Feeds hand-made pen samples to a signature and checks which points, strokes and pen states come
 * out. A hovering or touching sample seen while the pen is away only moves it to near, so many
 * tests set the near state first. The earlier tests call ProcessSample directly, with varied
 * filter sizes, lead-in lengths, jump limits and windows. The later ones run the capture thread: a
 * pad queues packed words on a tablet, the thread turns them into samples, and capture is stopped
 * before the strokes are read.
 */
#include "pad/TabletInterface.h"
#include "signature/Signature.h"
#include "sim/DirectPad.h"

#include <chrono>
#include <climits>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace Orvane;

namespace {

constexpr std::int32_t Away = 0x00;
constexpr std::int32_t Hover = 0x04;
constexpr std::int32_t Touch = 0x0C;

struct Pen {
    std::int32_t X;
    std::int32_t Y;
    std::int32_t Flags;
};

struct XY {
    std::int32_t X;
    std::int32_t Y;
    friend bool operator==(const XY&, const XY&) = default;
};

std::ostream& operator<<(std::ostream& os, const XY& p) {
    return os << "(" << p.X << "," << p.Y << ")";
}

// Feeds the samples in order, stamping each with the next time value so
// tests can tell which sample a stored point came from.
void Feed(Signature& sig, const std::vector<Pen>& samples, std::uint32_t& clock) {
    for (const Pen& p : samples)
        sig.ProcessSample(p.X, p.Y, p.Flags, clock++, 500);
}

// Starts again at time 1 on every call, so a test that feeds twice through this overload repeats
// time values.
void Feed(Signature& sig, const std::vector<Pen>& samples) {
    std::uint32_t clock = 1;
    Feed(sig, samples, clock);
}

std::vector<XY> Positions(const Stroke& stroke) {
    std::vector<XY> out;
    for (const StrokePoint& p : stroke.Points)
        out.push_back({p.X, p.Y});
    return out;
}

std::vector<std::vector<XY>> AllStrokes(const Signature& sig) {
    std::vector<std::vector<XY>> out;
    for (const Stroke& s : sig.Strokes)
        out.push_back(Positions(s));
    return out;
}

// Distance from Read to Write around a ring of 16. Read 14 and Write 2 give (2 - 14 + 16) % 16 =
// 4. Equal indices mean empty, so at most 15 entries can be told apart.
std::int32_t LeadInCount(const Signature& sig) {
    return (sig.LeadInQueue.Write - sig.LeadInQueue.Read + 16) % 16;
}

// A word as the decoder queues it: flags in byte 0, the 12-bit X and Y packed
// into bytes 1 to 3.
std::uint32_t PackWord(std::int32_t x, std::int32_t y, std::int32_t flags) {
    // X and Y must lie in 0..4095; nothing checks them, and larger values would spill into
    // neighbouring bits. Example: X 1000 = 0x3E8, Y 2000 = 0x7D0 and flags 0x04 give the bytes 04,
    // 3E, 87, D0, that is 0xD0873E04.
    const auto ux = static_cast<std::uint32_t>(x);
    const auto uy = static_cast<std::uint32_t>(y);
    return static_cast<std::uint32_t>(flags) | ((ux >> 4) << 8) |
           ((((ux & 0x0F) << 4) | (uy >> 8)) << 16) | ((uy & 0xFF) << 24);
}

} // namespace

// --- Hover and the lead-in queue ---

struct HoverCase {
    const char* Name;
    std::int16_t Advance;
    int Hovers;
    // The smaller of Hovers - 1 and Advance: the first hover only moves the pen from away to near
    // and is not queued, and the queue then keeps the newest Advance samples. Ten hovers with an
    // advance of 4 leave 4.
    std::int32_t LeadIn;
};

class HoverOnly : public testing::TestWithParam<HoverCase> {};

TEST_P(HoverOnly, AddsNoPointsAndKeepsTheLastAdvanceSamples) {
    const HoverCase& c = GetParam();
    Signature sig;
    sig.TabletTimingAdvance = c.Advance;
    std::vector<Pen> hovers(c.Hovers, Pen{500, 600, Hover});
    Feed(sig, hovers);
    EXPECT_EQ(sig.TotalPoints(), 0);
    EXPECT_EQ(sig.StrokeCount(), 0);
    EXPECT_EQ(sig.PenState, Signature::PenNear);
    EXPECT_EQ(LeadInCount(sig), c.LeadIn);
}

INSTANTIATE_TEST_SUITE_P(Capture, HoverOnly,
                         testing::Values(HoverCase{"first_only_moves_to_near", 4, 1, 0},
                                         HoverCase{"second_is_queued", 4, 2, 1},
                                         HoverCase{"fifth_fills_default_advance", 4, 5, 4},
                                         HoverCase{"many_keep_default_advance", 4, 10, 4},
                                         HoverCase{"advance_zero_keeps_none", 0, 10, 0},
                                         HoverCase{"largest_advance", 14, 20, 14}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(Capture, PenDownAfterHoverStartsWithTheFourthLastHoverSample) {
    Signature sig;
    std::vector<Pen> samples;
    for (int i = 1; i <= 10; ++i)
        samples.push_back({10 * i, 20 * i, Hover});
    samples.push_back({110, 220, Touch});
    Feed(sig, samples);

    ASSERT_EQ(sig.StrokeCount(), 1);
    // Hover 7 unsmoothed, then hovers 8 to 10 and the pen-down sample through
    // the filter primed with hover 7.
    const std::vector<XY> expected{{70, 140}, {72, 145}, {77, 155}, {85, 170}, {95, 190}};
    // The filter averages the last four inputs, rounding down, and starts with all four slots at
    // hover 7. X runs 70, (80 + 3 * 70) / 4 = 72, (90 + 80 + 70 + 70) / 4 = 77, (100 + 90 + 80 +
    // 70) / 4 = 85 and (110 + 100 + 90 + 80) / 4 = 95.
    EXPECT_EQ(Positions(sig.Strokes[0]), expected);
    std::vector<std::uint32_t> times;
    for (const StrokePoint& p : sig.Strokes[0].Points)
        times.push_back(p.Time);
    // Smoothing changes positions but not times: each stored point keeps the time of its own
    // sample, replayed hovers included.
    EXPECT_EQ(times, (std::vector<std::uint32_t>{7, 8, 9, 10, 11}));
    EXPECT_EQ(sig.Strokes[0].Points[0].Pressure, 500);
    EXPECT_EQ(sig.PenState, Signature::PenDown);
    EXPECT_EQ(LeadInCount(sig), 0);
}

// --- Pen-up and the filter ---

struct TrailCase {
    const char* Name;
    std::int32_t FilterPoints;
    // After the pen-up sample, each smoothed result is fed back into the filter, FilterPoints
    // times. With 4: 125, then (125 + 200 + 100 + 100) / 4 = 131, (131 + 125 + 200 + 100) / 4 =
    // 139, then 148 and 135. That makes 1 + 1 + FilterPoints points: 6 with the default, 3 without
    // smoothing.
    std::vector<XY> Expected;
};

class PenUpTrail : public testing::TestWithParam<TrailCase> {};

TEST_P(PenUpTrail, EndsTheStrokeThroughTheFilter) {
    const TrailCase& c = GetParam();
    Signature sig;
    sig.TabletFilterPoints = c.FilterPoints;
    sig.PenState = Signature::PenNear;
    Feed(sig, {{100, 100, Touch}, {200, 200, Hover}});
    ASSERT_EQ(sig.StrokeCount(), 1);
    EXPECT_EQ(Positions(sig.Strokes[0]), c.Expected);
    EXPECT_EQ(sig.TotalPoints(), static_cast<std::int32_t>(c.Expected.size()));
    EXPECT_EQ(sig.PenState, Signature::PenLifted);
}

INSTANTIATE_TEST_SUITE_P(
    Capture, PenUpTrail,
    testing::Values(
        TrailCase{"default_filter",
                  4,
                  {{100, 100}, {125, 125}, {131, 131}, {139, 139}, {148, 148}, {135, 135}}},
        TrailCase{"no_smoothing_stores_pen_up_twice", 1, {{100, 100}, {200, 200}, {200, 200}}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(Capture, SampleAtTheSmoothedLastPositionAddsNothing) {
    Signature sig;
    sig.PenState = Signature::PenNear;
    Feed(sig, {{100, 100, Touch}, {200, 200, Touch}});
    ASSERT_EQ(sig.TotalPoints(), 2); // (100,100) and the smoothed (125,125)
    EXPECT_EQ(sig.LastSample.X, 125);

    // The sample is compared with the stored, smoothed (125,125), not with the raw (200,200)
    // before it. Its time value differs from the last one, so position alone decides.
    Feed(sig, {{125, 125, Touch}});
    EXPECT_EQ(sig.TotalPoints(), 2);
    EXPECT_EQ(sig.PenState, Signature::PenDown);
}

TEST(Capture, LiftedPenTouchingAgainStartsANewStroke) {
    Signature sig;
    sig.TabletFilterPoints = 1;
    sig.PenState = Signature::PenNear;
    Feed(sig,
         {{10, 10, Touch}, {20, 10, Hover}, {30, 10, Hover}, {40, 40, Touch}, {50, 40, Touch}});
    // The hover at (30,10) came after the lift and shows up in neither stroke, although the
    // lead-in length is left at its default: hovering while lifted does not lead into the next
    // stroke.
    const std::vector<std::vector<XY>> expected{{{10, 10}, {20, 10}, {20, 10}},
                                                {{40, 40}, {50, 40}}};
    EXPECT_EQ(AllStrokes(sig), expected);
    Feed(sig, {{50, 40, Hover}, {50, 40, Away}});
    EXPECT_EQ(sig.PenState, Signature::PenAway);
}

TEST(Capture, JumpsBeyondTheLimitAreCountedAndDropped) {
    Signature sig;
    sig.TabletFilterPoints = 1;
    sig.JumpLimit = 50;
    sig.PenState = Signature::PenNear;
    // 100 -> 151 jumps by 51 in X; -> 151,50 jumps by 50 in Y, which is
    // still allowed; the last sample jumps back by 51 in Y.
    Feed(sig, {{100, 100, Touch}, {151, 100, Touch}, {151, 50, Touch}, {151, 101, Touch}});
    EXPECT_EQ(sig.JumpCount, 2);
    // (151,50) survives because it is measured from the dropped (151,100). Measured from the last
    // stored point, (100,100), it would be a step of 51 in X and be lost too.
    const std::vector<std::vector<XY>> expected{{{100, 100}, {151, 50}}};
    EXPECT_EQ(AllStrokes(sig), expected);
    // The rejected sample still becomes the reference for the next step.
    Feed(sig, {{151, 111, Touch}});
    EXPECT_EQ(sig.JumpCount, 2);
    EXPECT_EQ(sig.TotalPoints(), 3);
}

// --- Capture window ---

TEST(Capture, StrokeEndsAtTheWindowEdgeAndResumesWhenThePenComesBack) {
    Signature sig;
    sig.TabletFilterPoints = 1;
    sig.TabletTimingAdvance = 0;
    // Left, top, width and height: the window covers X 100 to 299 and Y 100 to 199.
    sig.SigWindow = SigWindowType(100, 100, 200, 100);
    Feed(sig, {{150, 150, Hover},
               {150, 150, Touch},
               {299, 150, Touch},   // last column inside
               {300, 150, Touch},   // right edge is outside: the stroke ends
               {310, 199, Touch},   // still outside, still touching
               {250, 199, Touch},   // back in without lifting: a new stroke
               {250, 199, Hover}}); // lifted inside: trailed off
    // The closing hover repeats the stored position, so the pen-up sample itself adds nothing and
    // only the single trailing point of filter size 1 follows: two points rather than three.
    const std::vector<std::vector<XY>> expected{{{150, 150}, {299, 150}}, {{250, 199}, {250, 199}}};
    EXPECT_EQ(AllStrokes(sig), expected);
    EXPECT_EQ(Positions(sig.OutsidePoints), (std::vector<XY>{{300, 150}, {310, 199}}));
    EXPECT_EQ(sig.TotalPoints(), 4);
    EXPECT_EQ(sig.PenState, Signature::PenLifted);
}

TEST(Capture, TapOutsideTheWindowGoesToOutsidePointsOnly) {
    Signature sig;
    sig.SigWindow = SigWindowType(100, 100, 200, 100);
    // Two queued hover samples and the pen-down sample are all outside, so
    // none can start a stroke; the pen-up sample goes there once more.
    Feed(sig,
         {{10, 20, Hover}, {10, 20, Hover}, {10, 20, Hover}, {10, 20, Touch}, {10, 20, Hover}});
    EXPECT_EQ(sig.StrokeCount(), 0);
    EXPECT_EQ(sig.TotalPoints(), 0);
    // Two queued hovers, the touch and the pen-up sample make four. The first hover is not among
    // them, as it only moved the pen to near, and outside the window pen-up adds one point with no
    // trail.
    EXPECT_EQ(sig.OutsidePoints.Points.size(), 4u);
    EXPECT_EQ(sig.PenState, Signature::PenLifted);
}

TEST(Capture, LeadInSamplesOutsideTheWindowAreSkippedUntilOneIsInside) {
    Signature sig;
    sig.TabletFilterPoints = 1;
    sig.SigWindow = SigWindowType(100, 100, 200, 100);
    Feed(sig, {{90, 150, Hover},
               {95, 150, Hover},
               {99, 150, Hover},
               {100, 150, Hover},
               {101, 150, Touch}});
    // (90,150) only brought the pen to near. Of the three queued hovers, 95 and 99 lie left of the
    // window and go to OutsidePoints; 100 is the first column inside and opens the stroke.
    const std::vector<std::vector<XY>> expected{{{100, 150}, {101, 150}}};
    EXPECT_EQ(AllStrokes(sig), expected);
    EXPECT_EQ(Positions(sig.OutsidePoints), (std::vector<XY>{{95, 150}, {99, 150}}));
}

// --- Clearing ---

TEST(Capture, ClearSignatureWhilePenDownStartsOverFromAway) {
    Signature sig;
    sig.TabletFilterPoints = 1;
    sig.PenState = Signature::PenNear;
    Feed(sig, {{100, 100, Touch}, {110, 100, Touch}});
    ASSERT_EQ(sig.TotalPoints(), 2);

    sig.ClearSignature();
    EXPECT_EQ(sig.TotalPoints(), 0);
    EXPECT_EQ(sig.PenState, Signature::PenAway);

    // The pen is still touching, but the state was reset to away, so this sample only moves it to
    // near and is not stored; the stroke starts one sample later.
    Feed(sig, {{120, 100, Touch}});
    EXPECT_EQ(sig.TotalPoints(), 0);
    EXPECT_EQ(sig.PenState, Signature::PenNear);

    Feed(sig, {{130, 100, Touch}});
    const std::vector<std::vector<XY>> expected{{{130, 100}}};
    EXPECT_EQ(AllStrokes(sig), expected);
}

// --- Values outside the working ranges ---

// The same pen path as seen with each setting; the filter size and the
// lead-in length are used clamped to 1..16 and 0..14.
std::vector<Pen> PenPath() {
    std::vector<Pen> path;
    // Twenty hovers exceed the longest lead-in of 14, and the forty touches below exceed the
    // largest filter of 16, so both rings wrap. Positions change with every step of the two loops,
    // so a wrong length shows in the stored points.
    for (int i = 0; i < 20; ++i)
        path.push_back({1000 + 7 * i, 2000 - 3 * i, Hover});
    for (int i = 0; i < 40; ++i)
        path.push_back({1200 + 11 * i, 1900 + 5 * i, Touch});
    path.push_back({1700, 2100, Hover});
    path.push_back({1700, 2100, Away});
    return path;
}

struct RangeCase {
    const char* Name;
    std::int32_t FilterPoints;
    std::int16_t Advance;
    std::int32_t FilterPointsUsed;
    std::int16_t AdvanceUsed;
};

class OutOfRange : public testing::TestWithParam<RangeCase> {};

TEST_P(OutOfRange, BehavesAsTheClampedValueAndStaysInsideTheRings) {
    const RangeCase& c = GetParam();
    Signature sig;
    sig.TabletFilterPoints = c.FilterPoints;
    sig.TabletTimingAdvance = c.Advance;
    Signature reference;
    reference.TabletFilterPoints = c.FilterPointsUsed;
    reference.TabletTimingAdvance = c.AdvanceUsed;

    std::uint32_t clock = 1;
    std::uint32_t refClock = 1;
    for (const Pen& p : PenPath()) {
        Feed(sig, {p}, clock);
        Feed(reference, {p}, refClock);
        ASSERT_GE(sig.FilterIndex, 0);
        ASSERT_LT(sig.FilterIndex, 16);
        ASSERT_LE(LeadInCount(sig), 15);
    }
    EXPECT_EQ(AllStrokes(sig), AllStrokes(reference));
    // Guards against the comparison above passing because both signatures stored nothing.
    EXPECT_GT(sig.TotalPoints(), 40);
}

INSTANTIATE_TEST_SUITE_P(Capture, OutOfRange,
                         testing::Values(RangeCase{"filter_zero", 0, 4, 1, 4},
                                         RangeCase{"filter_negative", -1, 4, 1, 4},
                                         RangeCase{"filter_min", INT_MIN, 4, 1, 4},
                                         RangeCase{"filter_seventeen", 17, 4, 16, 4},
                                         RangeCase{"filter_max", INT_MAX, 4, 16, 4},
                                         RangeCase{"advance_negative", 4, -1, 4, 0},
                                         RangeCase{"advance_min", 4, -32768, 4, 0},
                                         RangeCase{"advance_fifteen", 4, 15, 4, 14},
                                         RangeCase{"advance_max", 4, 32767, 4, 14}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(Capture, LoweringTheFilterMidStrokeKeepsTheIndexInRange) {
    Signature sig;
    sig.TabletFilterPoints = 16;
    sig.PenState = Signature::PenNear;
    std::uint32_t clock = 1;
    Feed(sig, {{100, 100, Touch}}, clock);
    for (int i = 1; i <= 10; ++i)
        Feed(sig, {{100 + i, 100, Touch}}, clock);
    // The index advanced once per filtered touch. It now lies beyond the filter size of 4 set
    // next, so the following sample has to bring it back below 4.
    ASSERT_EQ(sig.FilterIndex, 10);

    sig.TabletFilterPoints = 4;
    for (int i = 11; i <= 30; ++i) {
        Feed(sig, {{100 + i, 100, Touch}}, clock);
        ASSERT_GE(sig.FilterIndex, 0);
        ASSERT_LT(sig.FilterIndex, 4);
    }
    Feed(sig, {{130, 100, Hover}}, clock);
    EXPECT_EQ(sig.PenState, Signature::PenLifted);
    // The first touch, thirty moves, four trailing points and the pen-up sample. The trail uses
    // the filter size in force at pen-up, not the 16 the stroke began with.
    EXPECT_EQ(sig.TotalPoints(), 1 + 30 + 4 + 1);
}

TEST(Capture, StoredIndicesAndStatesOutsideTheirRangesAreHarmless) {
    Signature sig;
    sig.PenState = 99;
    sig.FilterIndex = -5;
    // Write - Read with these values does not fit in 32 bits, so the indices have to be brought
    // into range before any arithmetic on them.
    sig.LeadInQueue.Read = INT_MIN;
    sig.LeadInQueue.Write = INT_MAX;
    Feed(sig, {{10, 10, Hover}});
    EXPECT_EQ(sig.PenState, Signature::PenNear);
    Feed(sig, {{10, 10, Hover}, {10, 10, Hover}, {20, 20, Touch}, {30, 30, Touch}});
    EXPECT_EQ(sig.StrokeCount(), 1);
    EXPECT_GE(sig.FilterIndex, 0);
    EXPECT_LT(sig.FilterIndex, 4);
    EXPECT_GE(sig.LeadInQueue.Read, 0);
    EXPECT_LT(sig.LeadInQueue.Read, 16);
}

TEST(Capture, ExtremePositionsAndLimitsDoNotOverflow) {
    Signature sig;
    sig.JumpLimit = INT_MIN; // every step counts as a jump, without overflow
    sig.PenState = Signature::PenNear;
    Feed(sig, {{INT_MAX, INT_MIN, Touch}, {INT_MIN, INT_MAX, Touch}, {INT_MAX, INT_MAX, Hover}});
    EXPECT_EQ(sig.JumpCount, 2);
    EXPECT_EQ(sig.PenState, Signature::PenLifted);

    // The distance from INT_MIN to INT_MAX is 4294967295, more than even this limit, and four
    // positions of INT_MAX do not fit a 32-bit sum either.
    Signature wide;
    wide.JumpLimit = INT_MAX;
    wide.PenState = Signature::PenNear;
    Feed(wide, {{INT_MAX, INT_MAX, Touch}, {INT_MIN, INT_MIN, Touch}, {INT_MAX, INT_MAX, Hover}});
    EXPECT_GT(wide.TotalPoints(), 1);
}

// --- Starting and stopping the capture thread ---

TEST(Capture, StartIsRefusedForAFrozenSignatureOrWithoutATablet) {
    TabletInterface tablet;
    Signature sig;
    EXPECT_FALSE(sig.StartCapture(nullptr));
    EXPECT_EQ(int(sig.Capturing), 0);

    sig.EncryptionMode = EncryptionSaferSK64;
    sig.NewStroke();
    sig.AddPoint(1, 2, 3, 4);
    EXPECT_FALSE(sig.StartCapture(&tablet));
    EXPECT_EQ(int(sig.Capturing), 0);
    EXPECT_EQ(sig.Tablet, nullptr);
}

TEST(Capture, StopOnAnIdleSignatureDoesNothing) {
    Signature sig;
    sig.StopCapture();
    EXPECT_EQ(int(sig.Capturing), 0);
    // Stopping an idle signature leaves no request set, unlike stopping a running one, where it
    // stays 1 until the next start.
    EXPECT_EQ(int(sig.StopRequest), 0);
}

namespace {

// Waits until the capture thread has taken every queued word. After that,
// StopCapture returns only once the last of them has been processed, since
// the loop checks the stop request only between samples.
bool WaitUntilDrained(TabletInterface& tablet) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (tablet.QueuedPoints() > 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace

TEST(Capture, ThreadTurnsQueuedWordsIntoStrokesAndSkipsNonPositionWords) {
    TabletInterface tablet;
    Sim::DirectPad pad;
    ASSERT_TRUE(pad.Attach(tablet));
    ASSERT_TRUE(tablet.OpenTablet());
    // Declared after the tablet and the pad, so it is destroyed first and its thread ends while
    // both still exist, even when an ASSERT leaves the test early.
    Signature sig;
    sig.TabletFilterPoints = 1;
    ASSERT_TRUE(sig.StartCapture(&tablet));
    EXPECT_EQ(int(sig.Capturing), 1);
    EXPECT_EQ(sig.Tablet, &tablet);

    pad.SendPoint(PackWord(1000, 2000, 0x04), 1, 0);
    pad.SendPoint(PackWord(1000, 2000, 0x0C), 2, 100);
    pad.SendPoint(PackWord(3000, 3000, 0x0C | 0x20), 3, 0); // not a pen position
    pad.SendPoint(PackWord(4095, 1, 0x0C), 4, 1023);
    pad.SendPoint(PackWord(3000, 3000, 0x0C | 0x40), 5, 0);
    pad.SendPoint(PackWord(1, 4095, 0x0C), 6, 7);
    pad.SendPoint(PackWord(1, 4095, 0x04), 7, 0);
    ASSERT_TRUE(WaitUntilDrained(tablet));
    sig.StopCapture();
    EXPECT_EQ(int(sig.Capturing), 0);

    ASSERT_EQ(sig.StrokeCount(), 1);
    const std::vector<StrokePoint> expected{
        {1000, 2000, 2, 100}, {4095, 1, 4, 1023}, {1, 4095, 6, 7}, {1, 4095, 7, 0}};
    EXPECT_EQ(sig.Strokes[0].Points, expected);
    EXPECT_EQ(sig.PenState, Signature::PenLifted);
}

// A host waits for the end of a signature on the tablet's HostWake: it is
// signalled as the pen leaves range, after that sample is processed and
// counted, and not for samples that leave the pen where it was.
TEST(Capture, ThePenLeavingRangeWakesTheHostOnce) {
    TabletInterface tablet;
    Sim::DirectPad pad;
    ASSERT_TRUE(pad.Attach(tablet));
    ASSERT_TRUE(tablet.OpenTablet());
    Signature sig;
    ASSERT_TRUE(tablet.HostWake.IsOpen());
    ASSERT_TRUE(sig.StartCapture(&tablet));
    pad.SendPoint(PackWord(10, 10, 0x04), 1, 0);
    pad.SendPoint(PackWord(10, 10, 0x0C), 2, 0);
    pad.SendPoint(PackWord(20, 20, 0x04), 3, 0); // lifted, still in range
    ASSERT_TRUE(WaitUntilDrained(tablet));
    pad.SendPoint(PackWord(20, 20, 0x00), 4, 0);
    ASSERT_TRUE(tablet.HostWake.Wait(10000));
    // The signal comes after processing and counting, so both counters can be read while the
    // thread still runs. The lift at time 3 did not count: only leaving range does.
    EXPECT_EQ(sig.PenLeftRange.load(), 1u);
    EXPECT_EQ(sig.SamplesProcessed.load(), 4u);

    tablet.HostWake.Clear();
    pad.SendPoint(PackWord(20, 20, 0x00), 5, 0); // away already
    ASSERT_TRUE(WaitUntilDrained(tablet));
    // Stopping first ensures the last sample has been processed; otherwise the zero-length Wait
    // could miss a signal that is still on its way.
    sig.StopCapture();
    EXPECT_FALSE(tablet.HostWake.Wait(0));
    EXPECT_EQ(sig.PenLeftRange.load(), 1u);
    EXPECT_EQ(sig.PenState, Signature::PenAway);
}

TEST(Capture, StopDuringCaptureReturnsAfterTheThreadEndedAndStrokesSurviveRestart) {
    TabletInterface tablet;
    Sim::DirectPad pad;
    ASSERT_TRUE(pad.Attach(tablet));
    ASSERT_TRUE(tablet.OpenTablet());
    Signature sig;
    sig.TabletFilterPoints = 1;
    ASSERT_TRUE(sig.StartCapture(&tablet));
    pad.SendPoint(PackWord(10, 10, 0x04), 1, 0);
    pad.SendPoint(PackWord(10, 10, 0x0C), 2, 0);
    ASSERT_TRUE(WaitUntilDrained(tablet));
    sig.StopCapture();
    EXPECT_EQ(int(sig.Capturing), 0);
    EXPECT_EQ(int(sig.StopRequest), 1);
    ASSERT_EQ(sig.TotalPoints(), 1);

    // No thread reads the queue any more: the word stays queued. It is taken
    // only once capture runs again, from away, so it moves the pen to near.
    pad.SendPoint(PackWord(20, 20, 0x0C), 3, 0);
    EXPECT_EQ(tablet.QueuedPoints(), 1);
    ASSERT_TRUE(sig.StartCapture(&tablet));
    EXPECT_EQ(int(sig.StopRequest), 0);
    pad.SendPoint(PackWord(30, 30, 0x0C), 4, 0);
    ASSERT_TRUE(WaitUntilDrained(tablet));
    sig.StopCapture();
    // The pen was down when capture stopped, yet what follows the restart forms a stroke of its
    // own.
    EXPECT_EQ(sig.StrokeCount(), 2);
    EXPECT_EQ(sig.TotalPoints(), 2);
    EXPECT_EQ(sig.PointX(1, 0), 30);
}

TEST(Capture, StartingAgainWhileCapturingKeepsOneThread) {
    TabletInterface tablet;
    Sim::DirectPad pad;
    ASSERT_TRUE(pad.Attach(tablet));
    ASSERT_TRUE(tablet.OpenTablet());
    Signature sig;
    ASSERT_TRUE(sig.StartCapture(&tablet));
    // The second start succeeds without launching another thread, so one StopCapture is enough.
    ASSERT_TRUE(sig.StartCapture(&tablet));
    EXPECT_EQ(int(sig.Capturing), 1);
    sig.StopCapture();
    EXPECT_EQ(int(sig.Capturing), 0);
}

TEST(Capture, DestroyingACapturingSignatureStopsItsThread) {
    TabletInterface tablet;
    Sim::DirectPad pad;
    ASSERT_TRUE(pad.Attach(tablet));
    ASSERT_TRUE(tablet.OpenTablet());
    {
        Signature sig;
        ASSERT_TRUE(sig.StartCapture(&tablet));
        pad.SendPoint(PackWord(10, 10, 0x04), 1, 0);
    }
    // Under the sanitizers a thread left running would be caught touching
    // the freed signature; words queued now stay untaken.
    pad.SendPoint(PackWord(10, 10, 0x0C), 2, 0);
    // One or two words can be left: the destructor may stop the thread before it takes the first.
    EXPECT_GE(tablet.QueuedPoints(), 1);
}
