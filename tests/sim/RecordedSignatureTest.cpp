/*
 * Feeds small texts and the recorded files through the signature parser and checks the samples
 * that come out. A text is a sample count followed by one row per sample, and times become
 * relative to the first row. Strokes are derived from the parsed samples, and scaling rewrites
 * their coordinates in place.
 */
#include "sim/RecordedSignature.h"

#include "support/TestData.h"

#include <gtest/gtest.h>

using namespace Orvane;

TEST(RecordedSignature, SplitsStrokesAtButtonZeroAndAfterHover) {
    // Rows 0 and 1 form the first stroke, row 2 is a hover and belongs to none, row 3 stands
    // alone, and the button value 0 in row 4 opens the last stroke.
    const std::string text = "6\r\n"
                             "100 200 1000 0 0 0 50\r\n"
                             "110 210 1010 1 0 0 60\r\n"
                             "120 220 1020 2 0 0 0\r\n"  // hover
                             "130 230 1012 3 0 0 70\r\n" // contact again, time stepped back
                             "140 240 1040 0 0 0 80\r\n"
                             "150 250 1050 1 0 0 90\r\n";
    std::string error;
    auto sig = Sim::ParseRecordedSignature(text, &error);
    ASSERT_TRUE(sig) << error;
    ASSERT_EQ(sig->Samples.size(), 6u);
    EXPECT_EQ(sig->Samples[0].Time, 0u);
    // 1012 - 1000 would be 12, but the sample before is at 20, so 20 is kept.
    EXPECT_EQ(sig->Samples[3].Time, 20u); // never runs backwards
    auto strokes = sig->Strokes();
    ASSERT_EQ(strokes.size(), 3u);
    EXPECT_EQ(strokes[0].size(), 2u);
    EXPECT_EQ(strokes[1].size(), 1u);
    EXPECT_EQ(strokes[2].size(), 2u);
}

TEST(RecordedSignature, RejectsMalformedText) {
    // In turn: no count, a count that is no number, fewer rows than announced, and a row with too
    // few fields.
    for (const char* text : {"", "x\r\n", "2\r\n1 2 3 0 0 0 5\r\n", "1\r\n1 2\r\n"}) {
        std::string error;
        EXPECT_FALSE(Sim::ParseRecordedSignature(text, &error)) << text;
        EXPECT_FALSE(error.empty());
    }
}

TEST(RecordedSignature, ScalesIntoAWindowKeepingAspectAndFlippingY) {
    auto sig = Sim::ParseRecordedSignature("2\r\n0 0 0 0 0 0 5\r\n100 50 10 1 0 0 5\r\n");
    ASSERT_TRUE(sig);
    sig->ScaleInto(500, 350, 2650, 2100);
    // 100 x 50 into 2150 x 1750: factor 21.5, centred vertically.
    EXPECT_EQ(sig->Samples[0].X, 500);
    EXPECT_EQ(sig->Samples[1].X, 2650);
    EXPECT_GT(sig->Samples[0].Y, sig->Samples[1].Y); // y up became y down
    // The width limits the scale, 2150 / 100 = 21.5 against 1750 / 50 = 35, so the height becomes
    // 50 * 21.5 = 1075.
    EXPECT_EQ(sig->Samples[0].Y - sig->Samples[1].Y, 1075);
}

TEST(RecordedSignature, LoadsEveryRecordedFile) {
    auto files = TestSupport::SignatureFiles();
    // Missing recordings fail this test, where the script tests skip or do without them.
    ASSERT_FALSE(files.empty());
    for (const auto& f : files) {
        std::string error;
        auto sig = Sim::LoadRecordedSignature(f, &error);
        ASSERT_TRUE(sig) << f << ": " << error;
        // Some of the project's signatures are one stroke; every file has ink.
        EXPECT_GE(sig->Strokes().size(), 1u) << f;
    }
}
