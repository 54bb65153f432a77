#include "RecordTestUtil.h"
#include "support/TestData.h"

#include <algorithm>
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

TEST(SigCompressed, WritesTheBodyByteForByte) {
    Signature sig;
    SetStrokes(sig, {{{10, 20, 0, 0}, {12, 25, 0, 0}, {11, 30, 0, 0}}});
    EXPECT_EQ(Compressed(sig, 1), "\x01\x00\x03\x00\x0A\x00\x14\x00\x02\x05\xFF\x05"s);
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

TEST(SigCompressed, StepsAndCoordinatesWrapAsTheirLowBits) {
    Signature sig;
    SetStrokes(sig,
               {{{0, 0, 0, 0}, {200, -129, 0, 0}, {201, -130, 0, 0}}, {{70000, -32769, 0, 0}}});
    Signature back;
    back.SigCompressionMode = 1;
    ASSERT_TRUE(ReadBytes(back, Compressed(sig, 1)));
    EXPECT_EQ(GetStrokes(back),
              (std::vector<Points>{{{0, 0, 0, 0}, {-56, 127, 0, 0}, {-55, 126, 0, 0}},
                                   {{4464, 32767, 0, 0}}}));
}

TEST(SigCompressed, StrokeCountsTheFormCannotHoldAreRefused) {
    Signature sig;
    std::vector<Points> many(12288, Points{{1, 2, 0, 0}});
    SetStrokes(sig, many);
    sig.SigCompressionMode = 1;
    SigFile out;
    EXPECT_FALSE(sig.WriteSigFile(out)) << "a record its reader refuses is not written";
    EXPECT_EQ(out.GetLength(), 0);
    many.pop_back();
    SetStrokes(sig, many);
    ASSERT_TRUE(sig.WriteSigFile(out));
    Signature back;
    back.SigCompressionMode = 1;
    ASSERT_TRUE(back.ReadSigFile(out));
    EXPECT_EQ(back.StrokeCount(), 12287);

    SetStrokes(sig, {Numbered(32768)}); // C = 32768 with m = 1
    SigFile big;
    EXPECT_FALSE(sig.WriteSigFile(big));
    SetStrokes(sig, {Numbered(32767)});
    EXPECT_TRUE(sig.WriteSigFile(big));
}

TEST(SigCompressed, BrokenBodiesFailWithTheirErrorAndClear) {
    struct Case {
        const char* Name;
        std::string Record;
        const char* Error;
    };
    const Case cases[] = {
        {"empty", "", Signature::ErrorTotalStrokes},
        {"12288 strokes", "\x00\x30"s, Signature::ErrorCompressed},
        {"32767 strokes", "\xFF\x7F"s, Signature::ErrorCompressed},
        {"one byte of count", "\x01"s, Signature::ErrorPoints},
        {"stroke missing", "\x01\x00"s, Signature::ErrorPoints},
        {"header cut in Y", "\x01\x00\x01\x00\x05\x00\x06"s, Signature::ErrorPoints},
        {"steps missing", "\x01\x00\x03\x00\x05\x00\x06\x00\x01\x01"s, Signature::ErrorPoints},
        {"half a step", "\x01\x00\x02\x00\x05\x00\x06\x00\x01"s, Signature::ErrorPoints},
        {"second stroke missing", "\x02\x00\x01\x00\x05\x00\x06\x00"s, Signature::ErrorPoints},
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
    EXPECT_EQ(sig.SigReadErrorText, ReadError(Signature::ErrorCompressed));
}

TEST(SigCompressed, RecordedSignaturesRoundTripAtEveryPointThatIsKept) {
    auto files = TestSupport::RecordedSignatureFiles();
    if (files.empty())
        GTEST_SKIP() << "recorded signatures not present";
    auto kept = [](const std::vector<Points>& strokes, std::size_t m) {
        std::vector<Points> out;
        for (const auto& s : strokes) {
            out.emplace_back();
            for (std::size_t i = 0; i < s.size(); ++i)
                if (i == 0 || i + 1 == s.size() || i % m == 0)
                    out.back().push_back(s[i]);
        }
        return out;
    };
    auto largestStep = [](const std::vector<Points>& strokes) {
        int largest = 0;
        for (const auto& s : strokes)
            for (std::size_t i = 1; i < s.size(); ++i)
                largest = std::max(
                    {largest, std::abs(s[i].X - s[i - 1].X), std::abs(s[i].Y - s[i - 1].Y)});
        return largest;
    };
    Signature sig;
    Signature back;
    back.SigCompressionMode = 1;
    sig.SavePressureData = sig.SaveTimeData = 1;
    for (const auto& file : files) {
        // The form holds 8-bit steps: bring the recording to a resolution
        // whose steps fit, as a small pad's would.
        auto recorded = RecordedStrokes(file);
        for (int divisor = 1;; ++divisor) {
            auto strokes = recorded;
            for (auto& s : strokes)
                for (auto& p : s) {
                    p.X /= divisor;
                    p.Y /= divisor;
                }
            if (largestStep(kept(strokes, 1)) > 127 || largestStep(kept(strokes, 3)) > 127)
                continue;
            SetStrokes(sig, strokes);
            for (std::int32_t m : {1, 3}) {
                SigFile out;
                sig.SigCompressionMode = m;
                ASSERT_TRUE(sig.WriteSigFile(out));
                ASSERT_TRUE(back.ReadSigFile(out)) << file << " " << back.SigReadErrorText;
                EXPECT_EQ(GetStrokes(back), kept(strokes, m)) << file << " m " << m;
            }
            break;
        }
    }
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
