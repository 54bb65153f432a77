// Output that cannot be written, run as the built program: standard output
// on /dev/full or a pipe nobody reads, and files replaced on a full disk.
#include "ToolTestSupport.h"
#include "support/FullDisk.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Orvane;
using namespace Orvane::ToolTest;

namespace {

namespace fs = std::filesystem;
using TestSupport::FullDisk;
using TestSupport::Listing;

const std::string SmallJson =
    "{\"strokes\": [[[10,20,1,5],[12,25,2,6],[11,30,3,7]], [[400,300,9,1],[410,310,10,2]]]}";

// Three long looping strokes: every output made of them is several times
// the room a full disk leaves below.
std::string BigJson() {
    std::string out = "{\"strokes\": [";
    for (int s = 0; s < 3; ++s) {
        out += s ? ", [" : "[";
        for (int i = 0; i < 400; ++i) {
            const int x = 100 + (i * 37 + s * 500) % 1900;
            const int y = 100 + (i * 53 + s * 300) % 1200;
            out += (i ? ", [" : "[") + std::to_string(x) + "," + std::to_string(y) + "," +
                   std::to_string(i * 10) + "," + std::to_string(i * 37 % 1024) + "]";
        }
        out += "]";
    }
    return out + "]}";
}

std::string OneLine(const std::string& verb, const std::string& reason) {
    return "scrivel: " + verb + ": cannot write to standard output: " + reason + "\n";
}

// Files made for the verbs to read, in the scratch folder.
struct Inputs {
    explicit Inputs(const TestSupport::ScratchDir& dir) {
        std::ofstream(dir / "small.json") << SmallJson;
        std::ofstream(dir / "big.json") << BigJson();
        for (const char* size : {"small", "big"}) {
            const std::string s = size;
            Result hex =
                RunIn(dir, Tool("encode --save-pressure < " + s + ".json > " + s + ".hex"));
            EXPECT_EQ(hex.Exit, 0) << hex.Err;
        }
        Result sig = RunIn(dir, Tool("convert --to-file small.sig < small.hex"));
        Result iso = RunIn(dir, Tool("convert --to iso small.iso < small.json"));
        EXPECT_EQ(sig.Exit + iso.Exit, 0) << sig.Err << iso.Err;
    }
};

} // namespace

// Every verb, help and --version: what does not reach standard output is
// one line naming the verb and the reason, and exit status 1.
TEST(OutputFailure, EveryVerbReportsStandardOutputThatCannotBeWritten) {
    TestSupport::ScratchDir dir;
    Inputs inputs(dir);
    struct Case {
        std::string Verb, Args;
    };
    const Case cases[] = {
        {"encode", "encode < small.json"},
        {"decode", "decode < small.hex"},
        {"info", "info < small.hex"},
        {"info", "info --json --from-file small.sig"},
        {"convert", "convert --from-file small.sig"},
        {"convert", "convert --to iso < small.json"},
        {"convert", "convert --from iso small.iso"},
        {"edit", "edit --undo-last < small.hex"},
        {"hotspot", "hotspot --hotspot 1,0,0,500,500 < small.hex"},
        {"demo", "demo --speed 0 --bmp demo.bmp"},
        {"lcd", "lcd clear --simulate"},
        {"simulate", "simulate --once"},
        {"help", "help"},
        {"help", "--help"},
        {"help", "help --man"},
        {"help", "help encode"},
        {"render", "render --help"},
        {"version", "--version"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Args);
        Result r = RunIn(dir, Tool(c.Args) + " > /dev/full");
        EXPECT_EQ(r.Exit, 1);
        EXPECT_EQ(r.Err, OneLine(c.Verb, "No space left on device"));
    }
}

// The capture's summary must not call a record captured that went nowhere.
TEST(OutputFailure, ACaptureWhoseRecordIsLostSaysSo) {
    TestSupport::ScratchDir dir;
    Result lost = RunIn(dir, Tool("capture --simulate --speed 0 > /dev/full"));
    EXPECT_EQ(lost.Exit, 1);
    EXPECT_EQ(lost.Err.rfind(OneLine("capture", "No space left on device"), 0), 0u) << lost.Err;
    EXPECT_NE(lost.Err.find("\nNot captured (the record was not written): 4 strokes"),
              std::string::npos)
        << lost.Err;
    EXPECT_EQ(lost.Err.find("Captured"), std::string::npos) << lost.Err;

    Result kept = RunIn(dir, Tool("capture --simulate --speed 0"));
    EXPECT_EQ(kept.Exit, 0) << kept.Err;
    EXPECT_NE(kept.Err.find("Captured 4 strokes"), std::string::npos) << kept.Err;
}

// A reader that went away is a write error like any other: SIGPIPE must not
// end the program before it can say so.
TEST(OutputFailure, APipeWithoutReaderIsReportedNotASilentDeath) {
    TestSupport::ScratchDir dir;
    Inputs inputs(dir);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    const std::string to = " >&" + std::to_string(fds[1]);
    for (const std::string& args : {std::string("--version"), std::string("decode < big.hex")}) {
        SCOPED_TRACE(args);
        Result r = RunIn(dir, Tool(args) + to);
        EXPECT_EQ(r.Exit, 1); // 141 is a death by SIGPIPE
        EXPECT_EQ(r.Err, OneLine(args == "--version" ? "version" : "decode", "Broken pipe"));
    }
    ::close(fds[1]);
}

// A file replaced in place, or through a link, keeps its mode; a new one
// gets the umask's.
TEST(OutputFailure, AReplacedFileKeepsItsModeAndANewOneFollowsTheUmask) {
    TestSupport::ScratchDir dir;
    Inputs inputs(dir);
    Result made = RunIn(dir, "umask 077 && " + Tool("convert --to-file new.sig < small.hex"));
    ASSERT_EQ(made.Exit, 0) << made.Err;
    struct stat st {};
    ASSERT_EQ(::stat((dir / "new.sig").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    ASSERT_EQ(::chmod((dir / "new.sig").c_str(), 0604), 0);
    fs::create_symlink("new.sig", dir / "link.sig");
    Result replaced = RunIn(dir, Tool("convert --to-file link.sig < big.hex"));
    ASSERT_EQ(replaced.Exit, 0) << replaced.Err;
    ASSERT_EQ(::stat((dir / "new.sig").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_TRUE(fs::is_symlink(dir / "link.sig"));
    Result back = RunIn(dir, Tool("convert --from-file new.sig"));
    EXPECT_EQ(back.Out, Slurp(dir / "big.hex"));
}

namespace {

// One write into a full disk: the command, run in the folder "disk", and
// the file it would replace there (made first from the small signature by
// `make`), or none when the command writes to standard output.
struct FullDiskCase {
    const char* Name;
    std::string Target, Make, Fail;
};

std::vector<FullDiskCase> FullDiskCases() {
    return {
        {"convert --to-file", "keep.sig", "convert --to-file keep.sig < ../small.hex",
         "convert --to-file keep.sig < ../big.hex"},
        {"encode --to-file", "keep.sig", "encode --to-file keep.sig < ../small.json",
         "encode --save-pressure --to-file keep.sig < ../big.json"},
        {"edit --to-file", "keep.sig", "convert --to-file keep.sig < ../small.hex",
         "edit --undo-last --to-file keep.sig < ../big.hex"},
        {"capture --to-file", "keep.sig", "convert --to-file keep.sig < ../small.hex",
         "capture --simulate --speed 0 --save-pressure --save-time --to-file keep.sig"},
        {"render BMP", "keep.bmp", "render --out keep.bmp --size 40x30 < ../small.hex",
         "render --out keep.bmp < ../big.hex"},
        {"render PNG", "keep.png", "render --out keep.png --format 3 --size 40x30 < ../small.hex",
         "render --out keep.png --format 3 < ../big.hex"},
        {"render SVG", "keep.svg", "render --svg keep.svg < ../small.hex",
         "render --svg keep.svg < ../big.hex"},
        {"convert --to iso", "keep.iso", "convert --to iso keep.iso < ../small.json",
         "convert --to iso keep.iso < ../big.json"},
        {"demo --bmp", "keep.bmp", "render --out keep.bmp --size 40x30 < ../small.hex",
         "demo --speed 0 --bmp keep.bmp > /dev/null"},
        {"capture to standard output", "", "",
         "capture --simulate --speed 0 --save-time > out.hex"},
    };
}

constexpr std::size_t Room = 4096;

std::string Shell(const TestSupport::ScratchDir& dir, const std::string& command) {
    const std::string line = "cd '" + (dir / "disk").string() + "' && (" + command +
                             ") <../stdin >../stdout 2>../stderr";
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? std::to_string(WEXITSTATUS(status)) : "signal";
}

} // namespace

class OutputFailureFullDisk : public ::testing::TestWithParam<FullDisk> {};

// The good file is still there byte for byte, with its mode, and no
// temporary is left beside it.
TEST_P(OutputFailureFullDisk, AFailedWriteLeavesTheOldFileAsItWas) {
    TestSupport::ScratchDir dir;
    Inputs inputs(dir);
    std::ofstream(dir / "stdin");
    for (const FullDiskCase& c : FullDiskCases()) {
        SCOPED_TRACE(c.Name);
        const fs::path disk = dir / "disk";
        fs::remove_all(disk);
        fs::create_directory(disk);
        // On a disk with room, the same command writes more than the room.
        const std::string ok = Shell(dir, Tool(c.Fail));
        ASSERT_EQ(ok, "0") << Slurp(dir / "stderr");
        const fs::path written = disk / (c.Target.empty() ? "out.hex" : c.Target);
        ASSERT_GT(fs::file_size(written), 2 * Room);
        fs::remove(written);

        std::string old, listing;
        TestSupport::FullDiskSteps steps;
        steps.Prepare = [&]() -> std::string {
            if (c.Target.empty())
                return "";
            if (Shell(dir, Tool(c.Make)) != "0" || ::chmod((disk / c.Target).c_str(), 0640) != 0)
                return "cannot make " + c.Target + ": " + Slurp(dir / "stderr");
            old = Slurp(disk / c.Target);
            listing = Listing(disk);
            return "";
        };
        steps.Act = [&]() -> std::string {
            const std::string status = Shell(dir, Tool(c.Fail));
            return status == "1" ? "" : "exit status " + status;
        };
        steps.Check = [&]() -> std::string {
            std::string problems;
            const std::string err = Slurp(dir / "stderr");
            const std::string first = err.substr(0, err.find('\n'));
            const std::string named = c.Target.empty() ? "standard output" : c.Target;
            if (first.rfind("scrivel: ", 0) != 0 || first.find(named) == std::string::npos)
                problems += "no error line naming " + named + ": " + err;
            if (err.find("Captured") != std::string::npos)
                problems += "the summary claims the capture: " + err;
            if (c.Target.empty()) {
                if (err.find(": cannot write to standard output: ") == std::string::npos)
                    problems += "standard output's failure not named: " + err;
                return problems;
            }
            if (Slurp(disk / c.Target) != old)
                problems += c.Target + " changed; ";
            struct stat st {};
            if (::stat((disk / c.Target).c_str(), &st) != 0 || (st.st_mode & 07777) != 0640)
                problems += "its mode changed; ";
            if (Listing(disk) != listing)
                problems += "the folder holds " + Listing(disk) + "; ";
            return problems;
        };
        const std::string report = TestSupport::RunOnFullDisk(GetParam(), disk, Room, steps);
        if (report.rfind("skip: ", 0) == 0)
            GTEST_SKIP() << report;
        EXPECT_EQ(report, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, OutputFailureFullDisk,
                         ::testing::Values(FullDisk::Tmpfs, FullDisk::FileSizeLimit),
                         [](const auto& info) {
                             return info.param == FullDisk::Tmpfs ? "Tmpfs" : "FileSizeLimit";
                         });
