/*
 * Writes signatures to the storage record form, reads the bytes back and compares, once with
 * intact recorded strokes and once with records whose bytes were damaged. One reader object serves
 * all rounds of a test, so whatever one read leaves behind meets the next. The helpers from
 * RecordTestUtil.h supply the strokes, the damage and the checks on a damaged record.
 */
#include "RecordTestUtil.h"
#include "support/TestData.h"

#include <gtest/gtest.h>

using namespace Orvane;
using namespace Orvane::RecordTest;

TEST(SigRecordData, EveryRecordedSignatureRoundTripsUnderEveryBlockChoice) {
    auto files = TestSupport::SignatureFiles();
    if (files.empty())
        GTEST_SKIP() << "recorded signatures not present";
    Signature sig;
    Signature back;
    for (const auto& file : files) {
        auto strokes = RecordedStrokes(file);
        SetStrokes(sig, strokes);
        sig.TimeStamp = "2004-06-01 " + file.filename().string();
        sig.Annotate = "recorded \xE2\x9C\x8D";
        sig.DisplayTimeStampPos = {-3, 400, 0, 0};
        // The three low bits choose the blocks: bit 0 the info section, bit 1 pressure, bit 2
        // time. With flags 5 the record carries info and times, so the pressures are expected back
        // as 0.
        for (int flags = 0; flags < 8; ++flags) {
            sig.SaveSigInfo = flags & 1;
            sig.SavePressureData = (flags >> 1) & 1;
            sig.SaveTimeData = (flags >> 2) & 1;
            SigFile out;
            ASSERT_TRUE(WriteSigFile(sig, {}, out));
            // A record without the info section leaves the reader's settings as they were, so the
            // -3 from an earlier round would still stand where 0 is expected.
            back.DisplayTimeStampPos = {};
            ASSERT_TRUE(ReadSigFile(back, {}, out)) << file << " " << back.SigReadErrorText;
            auto want = strokes;
            for (auto& s : want)
                for (auto& p : s) {
                    p.Pressure = sig.SavePressureData ? p.Pressure : 0;
                    p.Time = sig.SaveTimeData ? p.Time : 0;
                }
            ASSERT_EQ(GetStrokes(back), want) << file << " flags " << flags;
            EXPECT_EQ(back.TimeStamp, sig.SaveSigInfo ? sig.TimeStamp : "") << file;
            EXPECT_EQ(back.Annotate, sig.SaveSigInfo ? sig.Annotate : "") << file;
            EXPECT_EQ(back.DisplayTimeStampPos.X, sig.SaveSigInfo ? -3 : 0) << file;
        }
    }
}

TEST(SigRecordData, DamagedRecordsReadSafely) {
    // A small record with every block and one made from a real signature.
    Signature sig;
    SetStrokes(sig, {{{10, 20, 1, 2}}, {}, {{-5, 7, 3, 4}, {6, -8, 5, 6}}});
    sig.SaveSigInfo = sig.SavePressureData = sig.SaveTimeData = 1;
    sig.TimeStamp = "ts\r\nline";
    sig.Annotate = "note";
    std::vector<std::string> records{Written(sig)};
    auto files = TestSupport::SignatureFiles();
    if (!files.empty()) {
        SetStrokes(sig, RecordedStrokes(files.front()));
        records.push_back(Written(sig));
    }

    Signature reader;
    int read = 0, refused = 0;
    for (std::uint32_t seed : {1u, 2u, 3u, 42u, 1234u, 0xC0FFEEu}) {
        std::mt19937 rng(seed);
        for (int i = 0; i < 150; ++i) {
            // Both records take turns when a recorded signature is present; otherwise the small
            // one is used each time.
            const std::string& base = records[i % records.size()];
            std::string damaged = Damage(base, rng);
            std::string what = "seed " + std::to_string(seed) + " iteration " + std::to_string(i);
            (ExpectReadsSafely(reader, damaged, what.c_str()) ? read : refused)++;
            if (HasFailure())
                return;
        }
    }
    // The damage must reach both outcomes for the test to mean anything.
    EXPECT_GT(read, 50);
    EXPECT_GT(refused, 50);
}
