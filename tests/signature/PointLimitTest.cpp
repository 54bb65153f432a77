// A signature holds at most Signature::MaxPoints points, as many strokes and
// as many points outside its window. The host's AddPoint and NewStroke stop
// there; the capture drops what does not fit and counts it.
#include "pad/TabletPoint.h"
#include "signature/SigFile.h"
#include "signature/Signature.h"
#include "storage/SigKeys.h"
#include "storage/SigRecord.h"

#include <gtest/gtest.h>

using namespace Orvane;

namespace {

constexpr std::int32_t Max = Signature::MaxPoints;

// One stroke of n points, made by the host.
void Fill(Signature& sig, std::int32_t n) {
    sig.NewStroke();
    for (std::int32_t i = 0; i < n; ++i)
        sig.AddPoint(i % 2000, i % 1000, 0, 0);
}

constexpr std::int32_t Down = PointFlagInRange | PointFlagTouching;
constexpr std::int32_t Near = PointFlagInRange;

// Two strokes of pen samples through the pen state machine, away from the
// window's corner at 0, 0 when `outside`.
void Write(Signature& sig, bool outside) {
    const std::int32_t at = outside ? 1000 : 0;
    for (int stroke = 0; stroke < 2; ++stroke) {
        sig.ProcessSample(at + 10, at + 10, Near, 0, 0);
        for (int i = 0; i < 20; ++i)
            sig.ProcessSample(at + 10 + 3 * i, at + 10 + 2 * i + stroke, Down, 0, 100);
        sig.ProcessSample(at + 80, at + 60, Near, 0, 0);
        sig.ProcessSample(at + 80, at + 60, 0, 0, 0);
    }
}

} // namespace

TEST(PointLimit, AddPointAndNewStrokeStopAtTheLimit) {
    Signature sig;
    Fill(sig, Max);
    EXPECT_EQ(sig.TotalPoints(), Max);
    sig.AddPoint(1, 2, 3, 4);
    sig.NewStroke();
    sig.AddPoint(1, 2, 3, 4);
    EXPECT_EQ(sig.TotalPoints(), Max);
    EXPECT_EQ(sig.StrokeCount(), 2);
    EXPECT_EQ(sig.StrokePointCount(1), 0);

    // Room made by the host counts at once: undo, and a record read in.
    ASSERT_TRUE(sig.UndoLastStroke());
    EXPECT_EQ(sig.TotalPoints(), 0);
    Fill(sig, 3);
    EXPECT_EQ(sig.TotalPoints(), 3);
    SigFile record;
    const SigKeys keys;
    ASSERT_TRUE(WriteSigFile(sig, keys, record));
    Fill(sig, Max - 3);
    ASSERT_EQ(sig.TotalPoints(), Max);
    ASSERT_TRUE(ReadSigFile(sig, keys, record));
    sig.AddPoint(7, 7, 0, 0);
    EXPECT_EQ(sig.TotalPoints(), 4);

    Signature strokes;
    for (std::int32_t i = 0; i <= Max; ++i)
        strokes.NewStroke();
    EXPECT_EQ(strokes.StrokeCount(), Max);
}

// The capture keeps what fits, in order, and counts every point it would
// have kept beyond: the same points as a signature without the limit, cut
// where the limit falls.
TEST(PointLimit, TheCaptureDropsAndCountsWhatAFullSignatureCannotTake) {
    Signature free;
    Write(free, false);
    const std::int32_t made = free.TotalPoints();
    ASSERT_GT(made, 40); // the filter trails each stroke off with its points

    for (const std::int32_t room : {0, 1, 25, 40}) {
        Signature sig;
        Fill(sig, Max - room);
        Write(sig, false);
        EXPECT_EQ(sig.TotalPoints(), Max) << room;
        EXPECT_EQ(sig.PointsDroppedFull.load(), static_cast<std::uint64_t>(made - room)) << room;
        // The points kept are the first the capture made, in their strokes.
        std::vector<StrokePoint> kept, want;
        for (std::size_t k = 1; k < sig.Strokes.size(); ++k)
            kept.insert(kept.end(), sig.Strokes[k].Points.begin(), sig.Strokes[k].Points.end());
        for (const auto& s : free.Strokes)
            want.insert(want.end(), s.Points.begin(), s.Points.end());
        want.resize(static_cast<std::size_t>(room));
        EXPECT_EQ(kept, want) << room;
        // A stroke is started only with room for its first point.
        std::int32_t started = 0, before = 0;
        for (const auto& s : free.Strokes) {
            started += before < room;
            before += static_cast<std::int32_t>(s.Points.size());
        }
        EXPECT_EQ(sig.StrokeCount(), 1 + started) << room;
        CaptureStats stats;
        sig.ReadCaptureStats(stats);
        EXPECT_EQ(stats.PointsDroppedFull, sig.PointsDroppedFull.load());
    }
}

TEST(PointLimit, PointsOutsideTheWindowStopAtTheLimitToo) {
    Signature free;
    free.SigWindow = {0, 0, 500, 500};
    Write(free, true);
    const auto made = free.OutsidePoints.Points.size();
    ASSERT_GT(made, 2u);

    Signature sig;
    sig.SigWindow = {0, 0, 500, 500};
    sig.OutsidePoints.Points.resize(static_cast<std::size_t>(Max) - 2);
    Write(sig, true);
    EXPECT_EQ(sig.OutsidePoints.Points.size(), static_cast<std::size_t>(Max));
    EXPECT_EQ(sig.PointsDroppedFull.load(), made - 2);
    EXPECT_EQ(sig.TotalPoints(), 0);
}
