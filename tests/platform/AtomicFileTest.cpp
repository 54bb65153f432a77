// Files replaced whole or not at all, on real files, links, devices, a FIFO
// and a full disk.
#include "platform/AtomicFile.h"

#include "support/FullDisk.h"
#include "support/TestData.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace Orvane {
namespace {

namespace fs = std::filesystem;
using TestSupport::FullDisk;
using TestSupport::Listing;
using TestSupport::ScratchDir;

std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

mode_t ModeOf(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class UmaskScope {
public:
    explicit UmaskScope(mode_t mask) : Previous(::umask(mask)) {}
    ~UmaskScope() { ::umask(Previous); }

private:
    mode_t Previous;
};

TEST(AtomicFileTest, ANewFileGetsTheUmasksModeAndAReplacedOneKeepsItsOwn) {
    ScratchDir dir;
    UmaskScope mask(027);
    ASSERT_TRUE(ReplaceFile((dir / "new.sig").string(), std::string_view("first")));
    EXPECT_EQ(Slurp(dir / "new.sig"), "first");
    EXPECT_EQ(ModeOf(dir / "new.sig"), 0640u);

    // An unusual mode, narrower and wider than the umask would give.
    ASSERT_EQ(::chmod((dir / "new.sig").c_str(), 0604), 0);
    ASSERT_TRUE(ReplaceFile((dir / "new.sig").string(), std::string_view("second, longer")));
    EXPECT_EQ(Slurp(dir / "new.sig"), "second, longer");
    EXPECT_EQ(ModeOf(dir / "new.sig"), 0604u);
    ASSERT_TRUE(ReplaceFile((dir / "new.sig").string(), std::string_view()));
    EXPECT_EQ(Slurp(dir / "new.sig"), "");
    EXPECT_EQ(Listing(dir.path()), "new.sig ");
}

// The link stays a link, and the file it leads to takes the bytes; a link
// that leads nowhere yet makes its file, as opening it for writing would.
TEST(AtomicFileTest, ALinkIsFollowedToTheFileItNames) {
    ScratchDir dir;
    fs::create_directory(dir / "real");
    std::ofstream(dir / "real" / "keep.sig") << "old";
    ASSERT_EQ(::chmod((dir / "real" / "keep.sig").c_str(), 0600), 0);
    fs::create_symlink("real/keep.sig", dir / "link.sig");
    fs::create_symlink("link.sig", dir / "link-to-link.sig");
    ASSERT_TRUE(ReplaceFile((dir / "link-to-link.sig").string(), std::string_view("new")));
    EXPECT_TRUE(fs::is_symlink(dir / "link.sig"));
    EXPECT_TRUE(fs::is_symlink(dir / "link-to-link.sig"));
    EXPECT_EQ(Slurp(dir / "real" / "keep.sig"), "new");
    EXPECT_EQ(ModeOf(dir / "real" / "keep.sig"), 0600u);
    EXPECT_EQ(Listing(dir / "real"), "keep.sig ");

    fs::create_symlink("real/later.sig", dir / "dangling.sig");
    ASSERT_TRUE(ReplaceFile((dir / "dangling.sig").string(), std::string_view("made")));
    EXPECT_TRUE(fs::is_symlink(dir / "dangling.sig"));
    EXPECT_EQ(Slurp(dir / "real" / "later.sig"), "made");

    fs::create_symlink("loop-b", dir / "loop-a");
    fs::create_symlink("loop-a", dir / "loop-b");
    errno = 0;
    EXPECT_FALSE(ReplaceFile((dir / "loop-a").string(), std::string_view("x")));
    EXPECT_EQ(errno, ELOOP);
}

// What is not a regular file is written into and never replaced: /dev/full
// must stay the device, and a FIFO's reader gets the bytes.
TEST(AtomicFileTest, DevicesAndFifosAreWrittenInPlace) {
    errno = 0;
    EXPECT_FALSE(ReplaceFile("/dev/full", std::string_view("lost")));
    EXPECT_EQ(errno, ENOSPC);
    struct stat st {};
    ASSERT_EQ(::stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_TRUE(ReplaceFile("/dev/null", std::string_view("gone")));

    ScratchDir dir;
    const fs::path fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string got;
    std::thread reader([&] { got = Slurp(fifo); });
    const std::string bytes(100000, 'f'); // more than the pipe holds at once
    EXPECT_TRUE(ReplaceFile(fifo.string(), std::string_view(bytes)));
    reader.join();
    EXPECT_EQ(got, bytes);
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(Listing(dir.path()), "pipe ");
}

// A file kept read-only is not replaced just because its folder may be
// written; root, who may write any file, is made an ordinary user for it.
TEST(AtomicFileTest, AFileThatMayNotBeWrittenIsLeftAlone) {
    ScratchDir dir;
    const fs::path folder = dir / "open";
    fs::create_directory(folder);
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    std::ofstream(folder / "kept.sig") << "kept";
    std::ofstream(folder / "free.sig") << "free";
    ASSERT_EQ(::chmod((folder / "kept.sig").c_str(), 0444), 0);
    ASSERT_EQ(::chmod((folder / "free.sig").c_str(), 0666), 0);
    const auto attempt = [&]() -> int {
        if (ReplaceFile((folder / "kept.sig").string(), std::string_view("new")))
            return 1;
        if (errno != EACCES)
            return 2;
        return ReplaceFile((folder / "free.sig").string(), std::string_view("new")) ? 0 : 3;
    };
    if (::geteuid() != 0) {
        EXPECT_EQ(attempt(), 0);
    } else {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(4);
            ::_exit(attempt());
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1 replaced, 2 wrong errno, 3 free.sig refused";
    }
    EXPECT_EQ(Slurp(folder / "kept.sig"), "kept");
    EXPECT_EQ(Slurp(folder / "free.sig"), "new");
    EXPECT_EQ(Listing(folder), "free.sig kept.sig ");
}

TEST(AtomicFileTest, AFolderThatCannotTakeTheFileFailsWithItsReason) {
    ScratchDir dir;
    errno = 0;
    EXPECT_FALSE(ReplaceFile((dir / "missing" / "x.sig").string(), std::string_view("x")));
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    EXPECT_FALSE(ReplaceFile(dir.path().string(), std::string_view("x")));
    EXPECT_EQ(errno, EISDIR);
    EXPECT_FALSE(ReplaceFile("", std::string_view("x")));
    EXPECT_EQ(Listing(dir.path()), "");
}

// The disk fills in the middle of the new file: the old one is kept byte for
// byte with its mode, no temporary is left, and errno says why.
class AtomicFileFullDiskTest : public ::testing::TestWithParam<FullDisk> {};

TEST_P(AtomicFileFullDiskTest, TheOldFileSurvivesAWriteThatCannotFinish) {
    ScratchDir dir;
    const fs::path folder = dir / "disk";
    fs::create_directory(folder);
    const fs::path target = folder / "keep.sig";
    std::string old(3000, '\0');
    for (std::size_t i = 0; i < old.size(); ++i)
        old[i] = static_cast<char>(i * 7);
    const std::string bigger(64 * 1024, 'n');
    int failure = 0;
    TestSupport::FullDiskSteps steps;
    steps.Prepare = [&]() -> std::string {
        if (!ReplaceFile(target.string(), std::string_view(old)) ||
            ::chmod(target.c_str(), 0640) != 0)
            return "cannot make the good file";
        return "";
    };
    steps.Act = [&]() -> std::string {
        errno = 0;
        if (ReplaceFile(target.string(), std::string_view(bigger)))
            return "the write was reported as done";
        failure = errno;
        return GetParam() == FullDisk::Tmpfs ? (failure == ENOSPC ? "" : "errno not ENOSPC")
                                             : (failure == EFBIG ? "" : "errno not EFBIG");
    };
    steps.Check = [&]() -> std::string {
        std::string problems;
        if (Slurp(target) != old)
            problems += "the old file changed; ";
        if (ModeOf(target) != 0640)
            problems += "its mode changed; ";
        if (Listing(folder) != "keep.sig ")
            problems += "the folder holds " + Listing(folder);
        return problems;
    };
    const std::string report = TestSupport::RunOnFullDisk(GetParam(), folder, 4096, steps);
    if (report.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << report;
    EXPECT_EQ(report, "");
}

INSTANTIATE_TEST_SUITE_P(Ways, AtomicFileFullDiskTest,
                         ::testing::Values(FullDisk::Tmpfs, FullDisk::FileSizeLimit),
                         [](const auto& info) {
                             return info.param == FullDisk::Tmpfs ? "Tmpfs" : "FileSizeLimit";
                         });

} // namespace
} // namespace Orvane
