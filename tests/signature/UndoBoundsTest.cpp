// Undoing the last stroke and the bounding box of the points.
#include "signature/Signature.h"

#include <atomic>
#include <gtest/gtest.h>
#include <limits>
#include <thread>
#include <vector>

using namespace Orvane;

namespace {

constexpr std::int32_t Away = 0x00;
constexpr std::int32_t Touch = 0x0C;

using Points = std::vector<std::pair<std::int32_t, std::int32_t>>;

void Fill(Signature& sig, const std::vector<Points>& strokes) {
    for (const Points& stroke : strokes) {
        sig.NewStroke();
        for (auto [x, y] : stroke)
            sig.AddPoint(x, y, 0, 0);
    }
}

std::vector<std::size_t> StrokeSizes(const Signature& sig) {
    std::vector<std::size_t> sizes;
    for (const Stroke& s : sig.Strokes)
        sizes.push_back(s.Points.size());
    return sizes;
}

} // namespace

TEST(UndoLastStroke, RemovesTheLastStrokeWithPointsAndTheEmptyOnesAfterIt) {
    struct Case {
        const char* Name;
        std::vector<Points> Strokes;
        bool Result;
        std::vector<std::size_t> After;
    };
    const Points two = {{1, 1}, {2, 2}};
    const Points three = {{5, 5}, {6, 6}, {7, 7}};
    const Case cases[] = {
        {"two_strokes", {two, three}, true, {2}},
        {"empty_strokes_behind_the_last", {two, three, {}, {}}, true, {2}},
        {"empty_stroke_between", {two, {}, three}, true, {2, 0}},
        {"single_point_stroke", {{{9, 9}}}, true, {}},
        {"only_empty_strokes", {{}, {}}, false, {0, 0}},
        {"no_strokes", {}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Signature sig;
        Fill(sig, c.Strokes);
        EXPECT_EQ(sig.UndoLastStroke(), c.Result);
        EXPECT_EQ(StrokeSizes(sig), c.After);
    }
}

TEST(UndoLastStroke, RefusedWhileAModeThreeSignatureIsFrozen) {
    Signature sig;
    Fill(sig, {{{1, 1}, {2, 2}}, {{3, 3}, {4, 4}}});
    sig.SetEncryptionMode(EncryptionSaferSK64);
    ASSERT_EQ(sig.GetEncryptionMode(), EncryptionSaferSK64);
    EXPECT_FALSE(sig.UndoLastStroke());
    EXPECT_EQ(sig.StrokeCount(), 2);

    // Modes below 3 do not freeze the strokes.
    Signature k64;
    Fill(k64, {{{1, 1}, {2, 2}}});
    k64.SetEncryptionMode(EncryptionSaferK64);
    EXPECT_TRUE(k64.UndoLastStroke());
}

// The capture appends to the last stroke while the pen is down; after an
// undo the rest of that pen-down must start a stroke of its own, never run
// on in the stroke before.
TEST(UndoLastStroke, PenStillDownStartsANewStrokeInsteadOfExtendingThePrevious) {
    Signature sig;
    sig.TabletFilterPoints = 1;
    sig.TabletTimingAdvance = 0;
    std::uint32_t t = 1;
    auto feed = [&](std::int32_t x, std::int32_t y, std::int32_t flags) {
        sig.ProcessSample(x, y, flags, t++, 500);
    };
    // First stroke, lifted.
    for (std::int32_t x = 100; x <= 140; x += 10)
        feed(x, 100, Touch);
    feed(140, 100, Away);
    const std::size_t first = sig.Strokes.at(0).Points.size();
    // Second stroke, still being drawn when it is undone.
    for (std::int32_t x = 500; x <= 530; x += 10)
        feed(x, 300, Touch);
    ASSERT_EQ(sig.StrokeCount(), 2);
    ASSERT_TRUE(sig.UndoLastStroke());
    ASSERT_EQ(sig.StrokeCount(), 1);
    for (std::int32_t x = 540; x <= 600; x += 10)
        feed(x, 300, Touch);
    feed(600, 300, Away);

    ASSERT_EQ(sig.StrokeCount(), 2);
    EXPECT_EQ(sig.Strokes[0].Points.size(), first);
    for (const StrokePoint& p : sig.Strokes[0].Points)
        EXPECT_EQ(p.Y, 100); // nothing of the second pen-down ran into it
    ASSERT_FALSE(sig.Strokes[1].Points.empty());
    for (const StrokePoint& p : sig.Strokes[1].Points) {
        EXPECT_EQ(p.Y, 300);
        EXPECT_GT(p.X, 530); // only what came after the undo
    }
}

// Undo on the host's thread while the capture thread adds points: both hold
// the signature lock, so the strokes stay whole (run under ThreadSanitizer).
TEST(UndoLastStroke, RacesTheCaptureSafely) {
    Signature sig;
    std::atomic<bool> done{false};
    std::atomic<int> undone{0};
    // Strokes go on until the host has taken a few away (bounded, should
    // the host's thread not get to run).
    std::thread capture([&] {
        std::uint32_t t = 1;
        for (int stroke = 0; stroke < 20000 && undone.load() < 50; ++stroke) {
            const std::int32_t row = 100 + stroke % 50;
            for (int i = 0; i < 20; ++i)
                sig.ProcessSample(100 + i * 3, row, Touch, t++, 400);
            sig.ProcessSample(160, row, Away, t++, 0);
        }
        done = true;
    });
    while (!done.load())
        if (sig.UndoLastStroke())
            ++undone;
    capture.join();
    EXPECT_GT(undone.load(), 0);
    // Every stroke left begins with its pen-down point and holds points only
    // of one pen-down (one row of the pattern).
    SignatureLock lock(sig);
    for (const Stroke& s : sig.Strokes) {
        ASSERT_FALSE(s.Points.empty());
        for (const StrokePoint& p : s.Points)
            EXPECT_EQ(p.Y, s.Points.front().Y);
    }
}

TEST(SigBounds, BoxAroundEveryPointOfEveryStroke) {
    constexpr auto Min = std::numeric_limits<std::int32_t>::min();
    constexpr auto Max = std::numeric_limits<std::int32_t>::max();
    struct Case {
        const char* Name;
        std::vector<Points> Strokes;
        SigBounds Expected;
    };
    const Case cases[] = {
        {"no_points", {}, {}},
        {"only_empty_strokes", {{}, {}}, {}},
        {"one_point", {{{7, 9}}}, {7, 9, 1, 1}},
        {"two_strokes", {{{100, 50}, {300, 80}}, {{200, 20}, {250, 400}}}, {100, 20, 201, 381}},
        {"negative_coordinates", {{{-40, -10}, {-20, 5}}}, {-40, -10, 21, 16}},
        {"whole_32_bit_range", {{{Min, Min}, {Max, Max}}}, {Min, Min, Max, Max}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Signature sig;
        Fill(sig, c.Strokes);
        EXPECT_EQ(sig.GetSigBounds(), c.Expected);
        EXPECT_EQ(sig.GetSigBounds().Empty(), c.Strokes.empty() || c.Expected.Width == 0);
    }

    // Points outside the window are not the signature's ink.
    Signature sig;
    Fill(sig, {{{10, 10}, {20, 20}}});
    sig.OutsidePoints.Points.emplace_back(5000, 5000, 0, 0);
    EXPECT_EQ(sig.GetSigBounds(), (SigBounds{10, 10, 11, 11}));
}
