/*
 * Checks the container of pen strokes: adding and counting points, reading them by index, when the
 * data is frozen, what clearing removes, and the lock. NewStroke opens a stroke and AddPoint
 * appends to the latest one, so a stroke has to exist first. AddPoint takes the signature's lock
 * itself, which is what the threaded test relies on.
 */
#include "signature/Signature.h"

#include <gtest/gtest.h>
#include <thread>

using namespace Orvane;

TEST(Signature, StartsEmptyWithDocumentedDefaults) {
    Signature sig;
    EXPECT_EQ(sig.TotalPoints(), 0);
    EXPECT_EQ(sig.StrokeCount(), 0);
    EXPECT_TRUE(sig.ChangeDataAllowed());
    EXPECT_TRUE(sig.OutsidePoints.Points.empty());
    EXPECT_EQ(sig.TabletTimingAdvance, 4);
    EXPECT_EQ(sig.TabletFilterPoints, 4);
    EXPECT_EQ(sig.JumpLimit, 32767);
    EXPECT_FLOAT_EQ(sig.AntiAliasLineScale, 0.7f);
    EXPECT_FLOAT_EQ(sig.AntiAliasSpotSize, 1.0f);
    EXPECT_EQ(sig.SigWindow.Width, 0);
    EXPECT_EQ(sig.Tablet, nullptr);
}

TEST(Signature, StrokesAndPointsAreCountedInOrder) {
    Signature sig;
    sig.AddPoint(1, 1, 0, 0); // no stroke yet: dropped
    sig.NewStroke();
    sig.NewStroke();
    sig.AddPoint(10, 20, 5, 7);
    sig.AddPoint(11, 21, 6, 8);
    sig.AddPoint(12, 22, 7, 9);
    // The first stroke got no points but still counts as a stroke.
    EXPECT_EQ(sig.StrokeCount(), 2);
    EXPECT_EQ(sig.StrokePointCount(0), 0);
    EXPECT_EQ(sig.StrokePointCount(1), 3);
    EXPECT_EQ(sig.TotalPoints(), 3);
    EXPECT_EQ(sig.PointX(1, 2), 12);
    EXPECT_EQ(sig.PointY(1, 0), 20);
}

TEST(Signature, OutOfRangeIndicesGiveZero) {
    Signature sig;
    sig.NewStroke();
    sig.AddPoint(5, 6, 0, 0);
    EXPECT_EQ(sig.StrokePointCount(-1), 0);
    // Index 1 is one past the only stroke, the nearest wrong index above.
    EXPECT_EQ(sig.StrokePointCount(1), 0);
    EXPECT_EQ(sig.PointX(-1, 0), 0);
    EXPECT_EQ(sig.PointX(1, 0), 0);
    EXPECT_EQ(sig.PointY(0, 1), 0);
    EXPECT_EQ(sig.PointY(0, -1), 0);
}

// Only the low 16 bits come back, read as signed: 70000 - 65536 is 4464, and -70000 + 65536 is
// -4464.
TEST(Signature, PointCoordinatesReadBackAsSixteenBitValues) {
    Signature sig;
    sig.NewStroke();
    sig.AddPoint(70000, -70000, 0, 0);
    EXPECT_EQ(sig.PointX(0, 0), 4464);
    EXPECT_EQ(sig.PointY(0, 0), -4464);
}

TEST(Signature, ModeThreeWithPointsIsFrozenUntilCleared) {
    Signature sig;
    sig.NewStroke();
    sig.AddPoint(1, 2, 0, 0);
    sig.EncryptionMode = EncryptionSaferK64;
    EXPECT_TRUE(sig.ChangeDataAllowed());
    sig.EncryptionMode = EncryptionSaferSK64;
    EXPECT_FALSE(sig.ChangeDataAllowed());
    // Clearing is allowed on a frozen signature and lifts the freeze.
    sig.ClearSignature();
    EXPECT_TRUE(sig.ChangeDataAllowed());
}

TEST(Signature, ClearEmptiesOutsidePointsButKeepsWindowAndHotSpots) {
    Signature sig;
    sig.NewStroke();
    sig.AddPoint(1, 2, 0, 0);
    sig.OutsidePoints.Points.emplace_back(3, 4, 0, 0);
    sig.SigWindow = SigWindowType(1, 2, 3, 4);
    sig.HotSpots.push_back({SigWindowType(0, 0, 5, 5), 7});
    EXPECT_EQ(sig.TotalPoints(), 1); // outside points are not counted
    sig.PenState = 2;
    sig.ClearSignature();
    EXPECT_EQ(sig.TotalPoints(), 0);
    EXPECT_EQ(sig.StrokeCount(), 0);
    EXPECT_TRUE(sig.OutsidePoints.Points.empty());
    EXPECT_EQ(sig.PenState, 0);
    EXPECT_EQ(sig.SigWindow, SigWindowType(1, 2, 3, 4));
    EXPECT_EQ(sig.HotSpots.size(), 1u);
}

// The left and top edges belong to the window, the right and bottom do not: 100 + 200 makes 299
// the last column inside. A zero or negative width contains nothing. In the last case 2147483000 +
// 2000 exceeds the 32-bit maximum, so the edge cannot be computed in 32 bits.
TEST(SigWindowType, ContainmentIsHalfOpen) {
    SigWindowType w(100, 100, 200, 100);
    EXPECT_TRUE(w.Contains(100, 100));
    EXPECT_TRUE(w.Contains(299, 199));
    EXPECT_FALSE(w.Contains(300, 150));
    EXPECT_FALSE(w.Contains(150, 200));
    EXPECT_FALSE(w.Contains(99, 150));
    EXPECT_FALSE(SigWindowType(0, 0, 0, 10).Contains(0, 0));
    EXPECT_FALSE(SigWindowType(0, 0, -5, 10).Contains(-1, 0));
    // Near the end of the range the right edge must not wrap.
    EXPECT_TRUE(SigWindowType(2147483000, 0, 2000, 1).Contains(2147483600, 0));
}

TEST(Signature, LockIsReentrantAndExcludesOtherThreads) {
    Signature sig;
    // Without a stroke the thread's point would be dropped and the final count would be 0.
    sig.NewStroke();
    sig.Lock();
    sig.Lock(); // the holder may take it again
    std::atomic<bool> added{false};
    std::thread other([&] {
        sig.AddPoint(1, 1, 0, 0);
        // Set only after AddPoint returns, so it stays false while the thread waits for the lock.
        added = true;
    });
    // Gives the thread time to reach the lock; a late start cannot fail the check, as the flag is
    // then still false.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(added.load());
    sig.Unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(added.load()); // still held once
    sig.Unlock();
    other.join();
    EXPECT_TRUE(added.load());
    EXPECT_EQ(sig.TotalPoints(), 1);
}
