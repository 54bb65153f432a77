#include "EnvelopeTestUtil.h"
#include "RecordTestUtil.h"
#include "support/CompressedStroke.h"
#include "support/TestData.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>

using namespace Orvane;
using namespace std::string_literals;
using namespace Orvane::RecordTest;

namespace {

// A stroke whose point i is (i, 100 + i), so the kept indices can be read back.
Points Numbered(int n) {
    Points p;
    for (int i = 0; i < n; ++i)
        p.emplace_back(i, 100 + i, 1000u + i, 10 + i);
    return p;
}

std::string Compressed(Signature& sig, std::int32_t mode) {
    sig.SigCompressionMode = mode;
    return Written(sig);
}

std::vector<int> KeptIndices(Signature& sig) {
    std::vector<int> out;
    for (const auto& s : GetStrokes(sig))
        for (const auto& p : s)
            out.push_back(p.X);
    return out;
}

} // namespace

// Strokes whose steps all fit a byte are written exactly as the plain
// selection of points has them, including steps at the ends of the range.
TEST(SigCompressed, StepsThatFitAreWrittenByteForByte) {
    struct Case {
        const char* Name;
        Points Stroke;
        std::int32_t Mode;
        std::string Body;
    };
    const Case cases[] = {
        {"three points, m 1",
         {{10, 20, 0, 0}, {12, 25, 0, 0}, {11, 30, 0, 0}},
         1,
         "\x01\x00\x03\x00\x0A\x00\x14\x00\x02\x05\xFF\x05"s},
        {"ten points, m 3", Numbered(10), 3,
         "\x01\x00\x04\x00\x00\x00\x64\x00\x03\x03\x03\x03\x03\x03"s},
        {"ten points, m 4", Numbered(10), 4,
         "\x01\x00\x04\x00\x00\x00\x64\x00\x04\x04\x04\x04\x01\x01"s},
        {"steps of 127 and -128",
         {{0, 0, 0, 0}, {127, -128, 0, 0}, {-1, -1, 0, 0}},
         1,
         "\x01\x00\x03\x00\x00\x00\x00\x00\x7F\x80\x80\x7F"s},
        {"a loop between two kept points adds nothing",
         {{0, 0, 0, 0}, {100, 0, 0, 0}, {200, 0, 0, 0}, {100, 0, 0, 0}, {5, 0, 0, 0}},
         100,
         "\x01\x00\x02\x00\x00\x00\x00\x00\x05\x00"s},
    };
    Signature sig;
    for (const auto& c : cases) {
        SetStrokes(sig, {c.Stroke});
        EXPECT_EQ(Compressed(sig, c.Mode), c.Body) << c.Name;
    }
}

TEST(SigCompressed, KeepsFirstLastAndEveryMthPoint) {
    struct Case {
        int Points, Mode;
        std::vector<int> Kept;
    };
    const Case cases[] = {
        {10, 1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {10, 3, {0, 3, 6, 9}},
        {10, 4, {0, 4, 8, 9}},
        {1, 1, {0}},
        {1, 7, {0}},
        {2, 1, {0, 1}},
        {2, 9, {0, 1}},
        {10, -3, {0, 3, 6, 9}}, // a negative factor keeps what its magnitude keeps
        {10, 100, {0, 9}},
        {10, std::numeric_limits<std::int32_t>::min(), {0, 9}},
    };
    Signature sig;
    Signature back;
    for (const auto& c : cases) {
        SetStrokes(sig, {Numbered(c.Points)});
        std::string rec = Compressed(sig, c.Mode);
        EXPECT_EQ(rec.size(), 2 + 4 + 2 * c.Kept.size()) << c.Points << "/" << c.Mode;
        back.SigCompressionMode = 2; // any non-zero mode reads any decimation
        ASSERT_TRUE(ReadBytes(back, rec)) << back.SigReadErrorText;
        EXPECT_EQ(KeptIndices(back), c.Kept) << c.Points << "/" << c.Mode;
    }
}

TEST(SigCompressed, BlocksHoldTheKeptPointsOnly) {
    Signature sig;
    SetStrokes(sig, {Numbered(10), {}, Numbered(2)});
    sig.SavePressureData = sig.SaveTimeData = sig.SaveSigInfo = 1;
    sig.TimeStamp = "a\r\nb"; // the compressed form keeps text bytes as they are
    sig.ImageAnnotateSize = 77;
    Signature back;
    back.SigCompressionMode = 5;
    ASSERT_TRUE(ReadBytes(back, Compressed(sig, 4)));
    // The empty stroke has no encoding and is left out.
    EXPECT_EQ(GetStrokes(back),
              (std::vector<Points>{
                  {{0, 100, 1000, 10}, {4, 104, 1004, 14}, {8, 108, 1008, 18}, {9, 109, 1009, 19}},
                  {{0, 100, 1000, 10}, {1, 101, 1001, 11}}}));
    EXPECT_EQ(back.TimeStamp, "a\r\nb");
    EXPECT_EQ(back.ImageAnnotateSize, 77);
}

// A step beyond -128..127 would come back as its low byte, and with it every
// later point of the stroke. The entry holds the points that keep each step
// in range instead: own points of the stroke where decimation left them out,
// and points on the segment between two samples too far apart for one step
// (the fewest that do, evenly spaced and rounded half away from zero, with
// Time and Pressure interpolated likewise).
TEST(SigCompressed, StepsTooLongForAByteAreSplitByPointsOnTheStroke) {
    struct Case {
        const char* Name;
        Points Stroke;
        std::int32_t Mode;
        Points Back;
    };
    auto alongX = [](std::initializer_list<int> xs) {
        Points p;
        for (int x : xs)
            p.emplace_back(x, 0, static_cast<std::uint32_t>(x), x / 10);
        return p;
    };
    const Case cases[] = {
        {"a step of +200",
         {{0, 0, 1000, 40}, {200, -129, 1010, 61}, {201, -130, 1011, 62}},
         1,
         {{0, 0, 1000, 40}, {100, -65, 1005, 51}, {200, -129, 1010, 61}, {201, -130, 1011, 62}}},
        {"+128 takes two steps, -128 one",
         alongX({0, 128, 0}),
         1,
         {{0, 0, 0, 0}, {64, 0, 64, 6}, {128, 0, 128, 12}, {0, 0, 0, 0}}},
        {"-256 takes two steps of -128",
         {{0, 0, 0, 0}, {-256, 0, 0, 0}},
         1,
         {{0, 0, 0, 0}, {-128, 0, 0, 0}, {-256, 0, 0, 0}}},
        {"a long diagonal in eight parts",
         {{0, 0, 0, 0}, {1000, -300, 90, 9}},
         1,
         {{0, 0, 0, 0},
          {125, -38, 11, 1},
          {250, -75, 23, 2},
          {375, -113, 34, 3},
          {500, -150, 45, 5},
          {625, -188, 56, 6},
          {750, -225, 68, 7},
          {875, -263, 79, 8},
          {1000, -300, 90, 9}}},
        {"the time counter wraps between the samples",
         {{0, 0, 0xFFFFFFFEu, 0}, {200, 0, 2, 0}},
         1,
         {{0, 0, 0xFFFFFFFEu, 0}, {100, 0, 0, 0}, {200, 0, 2, 0}}},
        {"decimation keeps the own points a step can reach",
         alongX({0, 60, 120, 180, 240, 300, 360, 420, 480, 540}), 5,
         alongX({0, 120, 240, 300, 420, 540})},
    };
    Signature sig;
    sig.SavePressureData = sig.SaveTimeData = 1;
    Signature back;
    for (const auto& c : cases) {
        SetStrokes(sig, {c.Stroke});
        const std::string rec = Compressed(sig, c.Mode);
        EXPECT_EQ(rec.substr(2, 2), I16(static_cast<int>(c.Back.size()))) << c.Name;
        back.SigCompressionMode = 1;
        ASSERT_TRUE(ReadBytes(back, rec)) << c.Name << ": " << back.SigReadErrorText;
        EXPECT_EQ(GetStrokes(back), std::vector<Points>{c.Back}) << c.Name;
    }
}

TEST(SigCompressed, CoordinatesComeBackAsTheirLowSixteenBits) {
    Signature sig;
    SetStrokes(sig, {{{70000, -32769, 0, 0}}, {{32760, 0, 0, 0}, {32780, -40000, 0, 0}}});
    Signature back;
    back.SigCompressionMode = 1;
    ASSERT_TRUE(ReadBytes(back, Compressed(sig, 1)));
    // Steps are measured between the coordinates as they are: the second
    // stroke's -40000 in Y takes 313 steps, and its points come back as their
    // low 16 bits like any other.
    auto strokes = GetStrokes(back);
    ASSERT_EQ(strokes.size(), 2u);
    EXPECT_EQ(strokes[0], (Points{{4464, 32767, 0, 0}}));
    EXPECT_EQ(strokes[1].front(), (StrokePoint{32760, 0, 0, 0}));
    EXPECT_EQ(strokes[1].back(), (StrokePoint{-32756, 25536, 0, 0}));
    EXPECT_EQ(strokes[1].size(), 2u + 312u); // 40000 in parts of at most 128
}

// A record whose step was wrapped to its low byte (made by hand here; older
// writers made such records) is read as the form has it: the step is the
// byte, and positions wrap in 16 bits.
TEST(SigCompressed, ReaderTakesEachStepAsItsByte) {
    const std::string record = "\x02\x00"
                               "\x03\x00\x00\x00\x00\x00\xC8\x7F\x01\xFF"
                               "\x02\x00\xFF\x7F\x00\x80\x01\xFF"s;
    Signature back;
    back.SigCompressionMode = 1;
    ASSERT_TRUE(ReadBytes(back, record));
    EXPECT_EQ(GetStrokes(back),
              (std::vector<Points>{{{0, 0, 0, 0}, {-56, 127, 0, 0}, {-55, 126, 0, 0}},
                                   {{32767, -32768, 0, 0}, {-32768, 32767, 0, 0}}}));
    // Written again, the jump across the 16-bit range is held as the points
    // read: the new record takes it in short steps.
    EXPECT_TRUE(ExpectReadsSafely(back, record, "wrapped steps"));
    EXPECT_EQ(back.Strokes[1].Points.size(), 2u + 516u);
}

TEST(SigCompressed, StrokeCountsTheFormCannotHoldAreRefused) {
    Signature sig;
    std::vector<Points> many(12288, Points{{1, 2, 0, 0}});
    SetStrokes(sig, many);
    sig.SigCompressionMode = 1;
    SigFile out;
    EXPECT_FALSE(WriteSigFile(sig, {}, out)) << "a record its reader refuses is not written";
    EXPECT_EQ(out.GetLength(), 0);
    many.pop_back();
    SetStrokes(sig, many);
    ASSERT_TRUE(WriteSigFile(sig, {}, out));
    Signature back;
    back.SigCompressionMode = 1;
    ASSERT_TRUE(ReadSigFile(back, {}, out));
    EXPECT_EQ(back.StrokeCount(), 12287);

    // The count of an entry holds at most 32767 points, those added to keep
    // the steps short included.
    struct Case {
        const char* Name;
        Points Stroke;
        bool Written;
    };
    Points tooFar = Numbered(32766);
    tooFar.emplace_back(32765 + 200, 100 + 32765, 0u, 0);
    const Case cases[] = {
        {"32768 points that fit", Numbered(32768), false},
        {"32767 points that fit", Numbered(32767), true},
        {"one step in 32766 parts", {{0, 0, 0, 0}, {127 * 32766, 0, 0, 0}}, true},
        {"one step in 32767 parts", {{0, 0, 0, 0}, {127 * 32766 + 1, 0, 0, 0}}, false},
        {"32767 points, the last one too far", tooFar, false},
        {"across the whole 32-bit range",
         {{std::numeric_limits<std::int32_t>::min(), 0, 0, 0},
          {std::numeric_limits<std::int32_t>::max(), 0, 0, 0}},
         false},
    };
    for (const auto& c : cases) {
        SetStrokes(sig, {c.Stroke});
        SigFile big;
        ASSERT_EQ(WriteSigFile(sig, {}, big), c.Written) << c.Name;
        if (!c.Written) {
            EXPECT_EQ(big.GetLength(), 0) << c.Name;
            continue;
        }
        ASSERT_TRUE(ReadSigFile(back, {}, big)) << c.Name;
        ASSERT_EQ(back.StrokeCount(), 1);
        EXPECT_EQ(back.Strokes[0].Points.size(), 32767u) << c.Name;
        // The far end lies beyond 16 bits and comes back as its low ones.
        EXPECT_EQ(back.Strokes[0].Points.back().X, static_cast<std::int16_t>(c.Stroke.back().X))
            << c.Name;
    }
}

TEST(SigCompressed, BrokenBodiesFailWithTheirErrorAndClear) {
    struct Case {
        const char* Name;
        std::string Record;
        const char* Error;
    };
    const Case cases[] = {
        {"empty", "", SigRecordError::TotalStrokes},
        {"12288 strokes", "\x00\x30"s, SigRecordError::Compressed},
        {"32767 strokes", "\xFF\x7F"s, SigRecordError::Compressed},
        {"one byte of count", "\x01"s, SigRecordError::Points},
        {"stroke missing", "\x01\x00"s, SigRecordError::Points},
        {"header cut in Y", "\x01\x00\x01\x00\x05\x00\x06"s, SigRecordError::Points},
        {"steps missing", "\x01\x00\x03\x00\x05\x00\x06\x00\x01\x01"s, SigRecordError::Points},
        {"half a step", "\x01\x00\x02\x00\x05\x00\x06\x00\x01"s, SigRecordError::Points},
        {"second stroke missing", "\x02\x00\x01\x00\x05\x00\x06\x00"s, SigRecordError::Points},
    };
    for (const auto& c : cases) {
        Signature sig;
        SetStrokes(sig, {Numbered(3)});
        sig.SigCompressionMode = 1;
        sig.TimeStamp = "kept";
        EXPECT_FALSE(ReadBytes(sig, c.Record)) << c.Name;
        EXPECT_EQ(sig.SigReadErrorText, ReadError(c.Error)) << c.Name;
        EXPECT_EQ(sig.StrokeCount(), 0) << c.Name;
        EXPECT_EQ(sig.TimeStamp, "kept") << c.Name;
    }
}

TEST(SigCompressed, OddCountsStillRead) {
    struct Case {
        const char* Name;
        std::string Record;
        std::vector<Points> Strokes;
    };
    const Case cases[] = {
        {"no strokes", "\x00\x00"s, {}},
        {"negative stroke count", "\xFF\xFF"s, {}},
        {"point count 0 still holds the first point",
         "\x01\x00\x00\x00\x05\x00\x06\x00"s,
         {{{5, 6, 0, 0}}}},
        {"negative point count", "\x01\x00\xFF\xFF\x05\x00\x06\x00"s, {{{5, 6, 0, 0}}}},
    };
    for (const auto& c : cases) {
        Signature sig;
        sig.SigCompressionMode = 3;
        EXPECT_TRUE(ReadBytes(sig, c.Record)) << c.Name << ": " << sig.SigReadErrorText;
        EXPECT_EQ(GetStrokes(sig), c.Strokes) << c.Name;
    }
}

TEST(SigCompressed, TextRecordFailsUnderACompressionModeAndClears) {
    Signature sig;
    SetStrokes(sig, {Numbered(12)});
    std::string text = Compressed(sig, 0); // starts "12": 0x3231 strokes
    sig.SigCompressionMode = 2;
    EXPECT_FALSE(ReadBytes(sig, text));
    EXPECT_EQ(sig.StrokeCount(), 0);
    EXPECT_EQ(sig.SigReadErrorText, ReadError(SigRecordError::Compressed));
}

// Real signatures at the full logical size, where fast strokes make steps
// far beyond a byte, above all under decimation: every point read back lies
// on the stroke as it was captured, and the kept points come back exactly.
TEST(SigCompressed, RecordedSignaturesAtFullSizeComeBackOnTheirStrokes) {
    auto files = TestSupport::SignatureFiles();
    if (files.empty())
        GTEST_SKIP() << "recorded signatures not present";
    auto distanceToSegment = [](const StrokePoint& q, const StrokePoint& a, const StrokePoint& b) {
        const double dx = b.X - a.X, dy = b.Y - a.Y;
        const double len = dx * dx + dy * dy;
        double t = len == 0 ? 0 : ((q.X - a.X) * dx + (q.Y - a.Y) * dy) / len;
        t = std::clamp(t, 0.0, 1.0);
        return std::hypot(q.X - (a.X + t * dx), q.Y - (a.Y + t * dy));
    };
    Signature sig;
    Signature back;
    sig.SavePressureData = sig.SaveTimeData = 1;
    back.SigCompressionMode = 2;
    std::size_t added[6] = {};
    for (const auto& file : files) {
        std::string error;
        auto rec = Sim::LoadRecordedSignature(file, &error);
        ASSERT_TRUE(rec) << file << ": " << error;
        rec->ScaleInto(0, 0, 2150, 1400);
        std::vector<Points> strokes;
        for (const auto& stroke : rec->Strokes()) {
            strokes.emplace_back();
            for (const auto& p : stroke)
                strokes.back().emplace_back(p.X, p.Y, p.Time, p.Pressure);
        }
        SetStrokes(sig, strokes);
        for (std::int32_t m : {1, 5}) {
            SigFile out;
            sig.SigCompressionMode = m;
            ASSERT_TRUE(WriteSigFile(sig, {}, out)) << file;
            ASSERT_TRUE(ReadSigFile(back, {}, out)) << file << " " << back.SigReadErrorText;
            auto read = GetStrokes(back);
            ASSERT_EQ(read.size(), strokes.size()) << file;
            const auto kept = KeptPoints(strokes, m);
            for (std::size_t s = 0; s < strokes.size(); ++s) {
                const auto& orig = strokes[s];
                const std::string what = file.filename().string() + " m " + std::to_string(m) +
                                         " stroke " + std::to_string(s);
                EXPECT_EQ(read[s].front(), orig.front()) << what;
                EXPECT_EQ(read[s].back(), orig.back()) << what;
                for (const auto& q : read[s]) {
                    double nearest =
                        orig.size() == 1 ? distanceToSegment(q, orig[0], orig[0]) : 1e9;
                    for (std::size_t i = 1; i < orig.size(); ++i)
                        nearest = std::min(nearest, distanceToSegment(q, orig[i - 1], orig[i]));
                    EXPECT_LE(nearest, 1.0) << what << " (" << q.X << ", " << q.Y << ")";
                }
                EXPECT_EQ(TestSupport::CompressedStrokeMismatch(orig, read[s], m), "") << what;
                added[m] += read[s].size() - kept[s].size();
            }
            if (HasFailure())
                return;
        }
    }
    EXPECT_GT(added[1], 0u) << "no step at m 1 was too long for a byte";
    EXPECT_GT(added[5], added[1]);
}

TEST(SigCompressed, DamagedRecordsReadSafely) {
    Signature sig;
    SetStrokes(sig, {Numbered(9), {{-5, 7, 3, 4}}, Numbered(4)});
    sig.SaveSigInfo = sig.SavePressureData = sig.SaveTimeData = 1;
    sig.TimeStamp = "ts";
    sig.Annotate = "note";
    std::vector<std::string> records{Compressed(sig, 1), Compressed(sig, 3)};

    Signature reader;
    reader.SigCompressionMode = 1; // re-writing keeps every point read
    int read = 0, refused = 0;
    for (std::uint32_t seed : {7u, 8u, 99u, 2024u, 0xBEEFu}) {
        std::mt19937 rng(seed);
        for (int i = 0; i < 150; ++i) {
            std::string damaged = Damage(records[i % records.size()], rng);
            std::string what = "seed " + std::to_string(seed) + " iteration " + std::to_string(i);
            (ExpectReadsSafely(reader, damaged, what.c_str()) ? read : refused)++;
            if (HasFailure())
                return;
        }
    }
    EXPECT_GT(read, 50);
    EXPECT_GT(refused, 50);
}
