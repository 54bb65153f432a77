// The conventions a Unix tool is expected to keep, run as the built program:
// the name of an output file says its format, "-" is standard input or
// output, errors are one line of the tool's own words, and a verb never waits
// silently on a terminal.
#include "ToolTestSupport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Orvane;
using namespace Orvane::ToolTest;

namespace {

const std::string SignatureJson =
    R"({"strokes": [[[150,900,0,200],[400,300,10,600],[650,1100,20,900]],)"
    R"([[1300,700,30,500],[1700,650,40,800]]]})";

std::string Env() { return "SCRIVEL_INI=/nonexistent/Scrivel.ini "; }

// A record of two strokes as the signature string, made by the tool itself.
std::string RecordHex(const TestSupport::ScratchDir& dir) {
    const Result r = RunIn(dir, Env() + Tool("encode --save-pressure --save-time"), SignatureJson);
    EXPECT_EQ(r.Exit, 0) << r.Err;
    return r.Out;
}

bool StartsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

const std::string PngMagic = "\x89PNG\r\n\x1a\n";

// The name of --out says what render writes, unless --format says otherwise;
// a name it cannot serve is refused before anything is read.
TEST(ToolConventions, RenderWritesWhatTheFileNameSays) {
    TestSupport::ScratchDir dir;
    const std::string hex = RecordHex(dir);
    struct Case {
        const char* Args;
        const char* File;
        const char* Starts; // the file's first bytes
    } cases[] = {
        {"--out s.png", "s.png", "\x89PNG"},
        {"--out S.PNG", "S.PNG", "\x89PNG"},
        {"--out s.bmp", "s.bmp", "BM"},
        {"--out s", "s", "BM"},
        {"--out s.svg", "s.svg", "<?xml"},
        {"--out s.iso", "s.iso", "SDI"},
        // An option says otherwise: a BMP under a PNG name, as asked.
        {"--out b.png --format 0", "b.png", "BM"},
        {"--out p.bmp --format 3", "p.bmp", "\x89PNG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Args);
        const Result r = RunIn(dir, Env() + Tool(std::string("render ") + c.Args), hex);
        ASSERT_EQ(r.Exit, 0) << r.Err;
        EXPECT_TRUE(StartsWith(Slurp(dir / c.File), c.Starts));
    }
    // The ISO record is the one convert --to iso writes for the same strokes.
    const Result iso = RunIn(dir, Env() + Tool("convert --to iso"), SignatureJson);
    ASSERT_EQ(iso.Exit, 0) << iso.Err;
    EXPECT_TRUE(Slurp(dir / "s.iso") == iso.Out);

    for (const char* name : {"s.jpg", "s.gif", "s.pdf"}) {
        const Result r = RunIn(dir, Env() + Tool(std::string("render --out ") + name), hex);
        EXPECT_EQ(r.Exit, 2);
        EXPECT_NE(r.Err.find("name it .bmp, .png, .svg or .iso"), std::string::npos) << r.Err;
        EXPECT_FALSE(std::filesystem::exists(dir / name));
    }
}

// "-" is standard output for every writer and standard input for every
// reader, with the same bytes as a named file.
TEST(ToolConventions, DashIsStandardInputAndOutput) {
    TestSupport::ScratchDir dir;
    const std::string hex = RecordHex(dir);
    struct Case {
        const char* ToFile; // writes f
        const char* ToOut;  // the same to standard output
        std::string Input;
    } cases[] = {
        {"render --out f --format 3", "render --out - --format 3", hex},
        {"render --out f", "render --out -", hex},
        {"render --svg f", "render --svg -", hex},
        {"convert --to-file f", "convert --to-file -", hex},
        {"encode --to-file f", "encode --to-file -", SignatureJson},
        {"convert --to iso f", "convert --to iso -", SignatureJson},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ToOut);
        std::filesystem::remove(dir / "f");
        const Result named = RunIn(dir, Env() + Tool(c.ToFile), c.Input);
        ASSERT_EQ(named.Exit, 0) << named.Err;
        const Result out = RunIn(dir, Env() + Tool(c.ToOut), c.Input);
        ASSERT_EQ(out.Exit, 0) << out.Err;
        EXPECT_TRUE(out.Out == Slurp(dir / "f")) << out.Out.size() << " bytes on standard output";
        EXPECT_FALSE(std::filesystem::exists(dir / "-"));
    }
    EXPECT_TRUE(StartsWith(RunIn(dir, Env() + Tool("render --out - --format 3"), hex).Out,
                           PngMagic));

    // Reading: a signature file on standard input gives the string back.
    RunIn(dir, Env() + Tool("convert --to-file rec.sig"), hex);
    const Result back =
        RunIn(dir, Env() + Tool("convert --from-file - < rec.sig"), "");
    EXPECT_EQ(back.Exit, 0) << back.Err;
    EXPECT_EQ(back.Out, hex);
    EXPECT_EQ(RunIn(dir, Env() + Tool("info --from-file -") + " < rec.sig").Out,
              RunIn(dir, Env() + Tool("info --from-file rec.sig")).Out);

    // Two outputs cannot share standard output.
    const Result both = RunIn(dir, Env() + Tool("render --out - --svg -"), hex);
    EXPECT_EQ(both.Exit, 2);
    EXPECT_NE(both.Err.find("only one output"), std::string::npos) << both.Err;
}

// Input of the wrong kind is one line in the tool's words, never a
// library's exception text.
TEST(ToolConventions, ErrorsAreOneLineOfTheToolsOwnWords) {
    TestSupport::ScratchDir dir;
    const std::string hex = RecordHex(dir);
    struct Case {
        const char* Args;
        std::string Input;
        const char* Says;
    } cases[] = {
        {"convert --to iso", hex, "this is a signature string (hex)"},
        {"encode", hex, "this is a signature string (hex)"},
        {"encode", "{\"strokes\": [", "ends before the JSON does"},
        {"encode", "{\n  \"strokes\": x}", "line 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Args + (" / " + c.Input.substr(0, 20)));
        const Result r = RunIn(dir, Env() + Tool(c.Args), c.Input);
        EXPECT_EQ(r.Exit, 2);
        EXPECT_NE(r.Err.find(c.Says), std::string::npos) << r.Err;
        EXPECT_EQ(r.Err.find("json.exception"), std::string::npos) << r.Err;
        EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
    }
}

// Reads from a pseudo-terminal's master until `text` appears or the child
// has been silent for 20 s.
bool ReadUntil(int master, const std::string& text, std::string& seen) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (seen.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0)
            continue;
        char buf[512];
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0)
            return seen.find(text) != std::string::npos;
        seen.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

// A verb that reads standard input from a terminal says what it waits for,
// and Ctrl-D ends the wait.
TEST(ToolConventions, AVerbReadingATerminalSaysWhatItWaitsFor) {
    for (const char* verb : {"info", "decode", "encode"}) {
        SCOPED_TRACE(verb);
        int master = -1;
        const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
        ASSERT_GE(child, 0) << std::strerror(errno);
        if (child == 0) {
            ::setenv("SCRIVEL_INI", "/nonexistent/Scrivel.ini", 1);
            ::execl(Scrivel.c_str(), "scrivel", verb, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        std::string seen;
        EXPECT_TRUE(ReadUntil(master, "from the terminal (end it with Ctrl-D)", seen)) << seen;
        const char eof = 4;
        ASSERT_EQ(::write(master, &eof, 1), 1);
        std::string rest;
        ReadUntil(master, "\n", rest);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status));
        ::close(master);
    }
    // Not on a pipe: nothing is said there.
    TestSupport::ScratchDir dir;
    const Result piped = RunIn(dir, Env() + Tool("decode"), RecordHex(dir));
    EXPECT_EQ(piped.Err.find("from the terminal"), std::string::npos) << piped.Err;
}

} // namespace
