// scrivel capture --stats: the counters of the capture beside its summary.
#include "ToolTestSupport.h"

#include <cstdio>
#include <gtest/gtest.h>

using namespace Orvane;
using namespace Orvane::ToolTest;

namespace {

// The text of the line starting with `head`, "" when there is none.
std::string LineOf(const std::string& text, const std::string& head) {
    const std::size_t at = text.find("\n" + head);
    if (at == std::string::npos)
        return {};
    const std::size_t end = text.find('\n', at + 1);
    return text.substr(at + 1, end - at - 1);
}

} // namespace

TEST(CaptureStatsVerb, TheCountersFollowTheSummaryAndAddUp) {
    TestSupport::ScratchDir dir;
    const Result r = RunIn(dir, Tool("capture --simulate --transport usb --seconds 1 --stats"));
    ASSERT_EQ(r.Exit, 0) << r.Err;
    unsigned long long received = 0, dropped = 0, discarded = 0, taken = 0, processed = 0,
                       skipped = 0, bad = 0, bytes = 0;
    int queued = -1, jumps = -1;
    const std::string points = LineOf(r.Err, "Points: ");
    ASSERT_EQ(std::sscanf(points.c_str(),
                          "Points: %llu received, %llu dropped (queue full), %llu discarded at "
                          "open, %llu taken, %d still queued.",
                          &received, &dropped, &discarded, &taken, &queued),
              5)
        << r.Err;
    const std::string capture = LineOf(r.Err, "Capture: ");
    ASSERT_EQ(std::sscanf(capture.c_str(),
                          "Capture: %llu samples processed, %llu words not pen positions, %d "
                          "jumps rejected.",
                          &processed, &skipped, &jumps),
              3)
        << r.Err;
    const std::string stream = LineOf(r.Err, "Pad stream: ");
    ASSERT_EQ(std::sscanf(stream.c_str(),
                          "Pad stream: %llu bad packets, %llu bytes dropped (byte queue full).",
                          &bad, &bytes),
              2)
        << r.Err;
    EXPECT_GT(received, 50u); // a second of the pad at 100 reports a second
    EXPECT_EQ(received, dropped + discarded + taken + static_cast<unsigned long long>(queued));
    EXPECT_EQ(taken, processed + skipped);
    EXPECT_EQ(bad, 0u);
    // The pipe pad's points carry the time they were queued.
    EXPECT_EQ(LineOf(r.Err, "Latency: ").rfind("Latency: last ", 0), 0u) << r.Err;
    // The record still goes to standard output, alone.
    EXPECT_EQ(r.Out.find("Points:"), std::string::npos);
}

TEST(CaptureStatsVerb, WithoutTheSwitchNoCountersAndTheHelpNamesIt) {
    TestSupport::ScratchDir dir;
    Result r = RunIn(dir, Tool("capture --simulate --transport usb --seconds 1"));
    ASSERT_EQ(r.Exit, 0) << r.Err;
    EXPECT_EQ(r.Err.find("Points: "), std::string::npos) << r.Err;
    r = RunIn(dir, Tool("capture --help"));
    EXPECT_NE(r.Out.find("--stats"), std::string::npos) << r.Out;
}
