/*
 * Checks the diagnostic log by reading back what it leaves on disk: line format, appending,
 * cutting, file mode, links and FIFOs in its place, and writers on several threads. The log is one
 * per process and lands in the working directory, so the fixture gives each test a scratch folder
 * and closes the log afterwards. Tests that compare exact text also fix the clock, and they read
 * the file only once the log is closed.
 */
#include "platform/Log.h"

#include "PadTestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace Orvane {
namespace {

using PadTest::ManualClock;
using PadTest::ReadFile;
using PadTest::ScratchCwd;

class LogTest : public ::testing::Test {
protected:
    // Runs before Cwd is destroyed and also after a failed ASSERT, so no open log outlives its
    // folder or reaches the next test.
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
    // 0x80000000 read as a signed 32-bit number is -2147483648; the minus sign counts towards the
    // twelve characters, which leaves one padding zero.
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
    // The clock and ": " take 14 characters, so 496 of the 2000 letters are kept and the newline
    // sits at index 510.
    EXPECT_EQ(firstEnd, 510u);
    // Skips the newline and the 14-character prefix, whose clock value is not fixed in this test.
    EXPECT_EQ(text.substr(firstEnd + 1 + 14), "after\n");
}

mode_t ModeOf(const std::filesystem::path& path) {
    // lstat reports on the path itself, so a link would not pass for its target.
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST_F(LogTest, NewLogIsTheOwnersAloneAndAnOldOneLosesOthersAccess) {
    // A permissive umask, so the mode comes from the open and not from it.
    const mode_t previous = ::umask(0);
    OpenTabletLog(true);
    ::umask(previous);
    LogMessage("new");
    CloseTabletLog();
    EXPECT_EQ(ModeOf(Cwd.LogPath()), 0600u);

    // Opening an existing file leaves its mode alone, so 0600 afterwards must come from the log
    // narrowing it; both messages surviving shows the file was kept.
    ASSERT_EQ(::chmod(Cwd.LogPath().c_str(), 0664), 0);
    OpenTabletLog(true);
    LogMessage("again");
    CloseTabletLog();
    EXPECT_EQ(ModeOf(Cwd.LogPath()), 0600u);
    EXPECT_EQ(PadTest::LogMessages(Cwd.LogPath()), (std::vector<std::string>{"new", "again"}));
}

TEST_F(LogTest, SymbolicLinkInItsPlaceIsRefusedAndSaidSo) {
    const auto target = Cwd.Folder() / "elsewhere.txt";
    std::ofstream(target) << "keep me\n";
    std::filesystem::create_symlink(target, Cwd.LogPath());
    testing::internal::CaptureStderr();
    OpenTabletLog(true);
    // Logging while refused must add nothing to stderr, since the captured text is compared whole.
    LogMessage("In Serial Code, Queuing normal packet, X =   145, Y =   423, S = 81");
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(TabletLogIsOpen());
    EXPECT_EQ(ReadFile(target), "keep me\n");
    EXPECT_EQ(said, "scrivel: \"Tavrin.log\" is a symbolic link; the diagnostic log is not "
                    "written\n");
    // A dangling link is not followed to create its target either.
    std::filesystem::remove(target);
    testing::internal::CaptureStderr();
    OpenTabletLog(true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), said);
    EXPECT_FALSE(TabletLogIsOpen());
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(LogTest, FifoWithoutReaderDoesNotHoldUpTheOpen) {
    // A plain write-only open of a FIFO blocks until a reader comes, which would hang this test.
    ASSERT_EQ(::mkfifo(Cwd.LogPath().c_str(), 0600), 0);
    OpenTabletLog(true); // returns at once, the log closed
    EXPECT_FALSE(TabletLogIsOpen());
    LogMessage("dropped");

    // With a reader the FIFO is a log like any other.
    const int reader = ::open(Cwd.LogPath().c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    OpenTabletLog(true);
    EXPECT_TRUE(TabletLogIsOpen());
    LogMessage("through the pipe");
    CloseTabletLog();
    char buffer[128] = {};
    // The line stays in the pipe after the writer closes because the reader is still open; one
    // byte is spared for the terminator.
    const ssize_t n = ::read(reader, buffer, sizeof buffer - 1);
    ::close(reader);
    ASSERT_GT(n, 14);
    EXPECT_STREQ(buffer + 14, "through the pipe\n");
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
            // Each writer has its own letter, so writer 2 sends sixty times "c" and a line mixed
            // from two writers cannot match.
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
        // A failed match leaves m empty, so std::stoi never sees a missing group.
        if (m.size() == 3) {
            EXPECT_EQ(m[2].str(), std::string(60, 'a' + std::stoi(m[1].str())));
        }
        lines.push_back(l);
    }
    return lines;
}

TEST_F(LogTest, ConcurrentWritersNeverSplitALine) {
    // 4 writers times 400 lines; with no reopening none may be lost.
    EXPECT_EQ(WriteConcurrently(Cwd.LogPath(), 0).size(), 1600u);
}

TEST_F(LogTest, ReopeningUnderWritersIsSafe) {
    // Lines written while the log is being reopened may be dropped, never torn.
    EXPECT_LE(WriteConcurrently(Cwd.LogPath(), 20).size(), 1600u);
}

} // namespace
} // namespace Orvane
