#include "sim/RecordedSignature.h"

#include <gtest/gtest.h>

using namespace Orvane;

// Seen through the recorded-signature fuzz target: the time relative to the first
// sample is taken as a 64-bit difference before it is clamped, and times at
// opposite ends of the 64-bit range overflow it (undefined behaviour, caught
// by UBSan; in a plain build the wrapped difference clamps to 0). The fix
// belongs with the simulator's own work; enable this test with it.
TEST(RecordedSignature, DISABLED_TimesAtOppositeEndsOfTheRangeClampInsteadOfOverflowing) {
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
