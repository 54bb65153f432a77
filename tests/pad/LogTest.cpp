#include "platform/Log.h"

#include "PadTestSupport.h"

#include <gtest/gtest.h>
#include <regex>
#include <thread>

namespace Orvane {
namespace {

using PadTest::ManualClock;
using PadTest::ReadFile;
using PadTest::ScratchCwd;

class LogTest : public ::testing::Test {
protected:
    void TearDown() override { CloseTabletLog(); }
    ScratchCwd Cwd;
};

TEST_F(LogTest, DisabledLogCreatesNoFile) {
    OpenTabletLog(false);
    for (int i = 0; i < 50; ++i)
        LogMessage("nothing");
    LogFormat("value %d", 3);
    EXPECT_FALSE(TabletLogIsOpen());
    EXPECT_FALSE(std::filesystem::exists(Cwd.LogPath()));
}

TEST_F(LogTest, LinesCarryTheSignedClockPaddedToTwelve) {
    ManualClock clock(42);
    OpenTabletLog(true);
    LogMessage("first");
    ManualClock::Set(0x80000000u);
    LogMessage("wrapped");
    ManualClock::Set(0xFFFFFFFFu);
    LogMessage("100% text, not a %s format");
    CloseTabletLog();
    EXPECT_EQ(ReadFile(Cwd.LogPath()), "000000000042: first\n"
                                       "-02147483648: wrapped\n"
                                       "-00000000001: 100% text, not a %s format\n");
}

TEST_F(LogTest, ReopeningAppendsAndClosedLogDropsLines) {
    ManualClock clock(7);
    OpenTabletLog(true);
    LogMessage("one");
    CloseTabletLog();
    LogMessage("dropped");
    OpenTabletLog(true);
    LogFormat("two %02x", 0x0b);
    // Opening again closes the open log first; disabled leaves it closed.
    OpenTabletLog(false);
    LogMessage("dropped too");
    EXPECT_EQ(ReadFile(Cwd.LogPath()), "000000000007: one\n000000000007: two 0b\n");
}

TEST_F(LogTest, OverlongMessageStaysOneLine) {
    OpenTabletLog(true);
    LogMessage(std::string(2000, 'a').c_str());
    LogMessage("after");
    CloseTabletLog();
    const auto text = ReadFile(Cwd.LogPath());
    const auto firstEnd = text.find('\n');
    EXPECT_EQ(firstEnd, 510u);
    EXPECT_EQ(text.substr(firstEnd + 1 + 14), "after\n");
}

// Writers on several threads, optionally with the host's thread reopening the
// log meanwhile; returns the lines and checks that each is whole.
std::vector<std::string> WriteConcurrently(const std::filesystem::path& path, int reopenings) {
    constexpr int Threads = 4;
    constexpr int Lines = 400;
    OpenTabletLog(true);
    std::vector<std::thread> writers;
    for (int t = 0; t < Threads; ++t)
        writers.emplace_back([t] {
            const std::string text = "writer " + std::to_string(t) + " " + std::string(60, 'a' + t);
            for (int i = 0; i < Lines; ++i)
                LogMessage(text.c_str());
        });
    for (int i = 0; i < reopenings; ++i)
        OpenTabletLog(true);
    for (auto& w : writers)
        w.join();
    CloseTabletLog();

    const std::regex line(R"(-?\d{11,12}: writer (\d) ([a-d]{60}))");
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(path));
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        EXPECT_TRUE(std::regex_match(l, m, line)) << l;
        if (m.size() == 3) {
            EXPECT_EQ(m[2].str(), std::string(60, 'a' + std::stoi(m[1].str())));
        }
        lines.push_back(l);
    }
    return lines;
}

TEST_F(LogTest, ConcurrentWritersNeverSplitALine) {
    EXPECT_EQ(WriteConcurrently(Cwd.LogPath(), 0).size(), 1600u);
}

TEST_F(LogTest, ReopeningUnderWritersIsSafe) {
    // Lines written while the log is being reopened may be dropped, never torn.
    EXPECT_LE(WriteConcurrently(Cwd.LogPath(), 20).size(), 1600u);
}

} // namespace
} // namespace Orvane
