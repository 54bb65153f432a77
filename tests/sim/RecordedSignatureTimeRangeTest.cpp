#include "sim/RecordedSignature.h"

#include <gtest/gtest.h>

using namespace Orvane;

// Seen through the recorded-signature fuzz target: the time relative to the first
// sample was taken as a 64-bit difference before it was clamped, and times at
// opposite ends of the 64-bit range overflowed it (undefined behaviour, caught
// by UBSan; in a plain build the wrapped difference clamped to 0).
TEST(RecordedSignature, TimesAtOppositeEndsOfTheRangeClampInsteadOfOverflowing) {
    const std::string text = "2\n"
                             "1 1 -9000000000000000000 0\n"
                             "1 1 9000000000000000000 1\n";
    std::string error;
    auto sig = Sim::ParseRecordedSignature(text, &error);
    ASSERT_TRUE(sig) << error;
    ASSERT_EQ(sig->Samples.size(), 2u);
    EXPECT_EQ(sig->Samples[0].Time, 0u);
    EXPECT_EQ(sig->Samples[1].Time, 0xFFFFFFFFu);
}
