// The 'scrivel lcd' verbs, run as the built program against the simulated pad
// (and against a configured pad that is not there).
#include "support/TestData.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>

namespace {

// Status keeps -1 if the shell cannot be started or ends other than by exiting, so such a run
// fails every status check here.
struct ToolRun {
    int Status = -1;
    std::string Out;
    std::string Err;
};

// Each test runs in a fixture object and scratch folder of its own, so a configuration rewritten
// in one test does not reach another.
class LcdVerbTest : public ::testing::Test {
protected:
    // Without the built program the test is skipped, body included. The 240 by 64 size matters to
    // 'lcd clear', which takes its rectangle from it.
    void SetUp() override {
        if (!std::filesystem::exists(Tool()))
            GTEST_SKIP() << "the command-line tool is not built";
        WriteIni("[Tablet]\nLCDXSize=240\nLCDYSize=64\n");
    }

    static std::string Tool() { return std::string(SCRIVEL_BINARY_DIR) + "/tools/scrivel"; }

    void WriteIni(const std::string& text) { std::ofstream(Dir / "Scrivel.ini") << text; }

    // Runs the tool in the scratch folder with its configuration file there.
    ToolRun Scrivel(const std::string& arguments) {
        const std::string tool = Tool();
        const std::string err = (Dir / "stderr.txt").string();
        // The shell parses the arguments, so a test can quote text such as 'AB?' or a number with
        // a leading space. Errors go to a file because popen hands back standard output alone.
        const std::string command = "cd '" + Dir.path().string() + "' && SCRIVEL_INI='" +
                                    (Dir / "Scrivel.ini").string() + "' '" + tool + "' " +
                                    arguments + " 2>'" + err + "'";
        ToolRun run;
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr)
            return run;
        std::array<char, 512> buffer;
        // Reading until fread returns 0 empties the pipe before pclose waits for the tool to end.
        while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
            run.Out.append(buffer.data(), n);
        const int status = pclose(pipe);
        run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // The error file is complete only once pclose has returned.
        std::ifstream in(err);
        run.Err.assign(std::istreambuf_iterator<char>(in), {});
        return run;
    }

    Orvane::TestSupport::ScratchDir Dir;
};

// Out is compared whole, so a missing or extra line fails the case.
struct VerbCase {
    const char* Name;
    const char* Arguments;
    int Status;
    const char* Out; // the whole standard output
};

TEST_F(LcdVerbTest, CommandsAgainstTheSimulatedPad) {
    // Coordinates go out high byte first, with negative ones in two's complement: -32768 is 80 00.
    // A refresh width is rounded up to a multiple of 8, so 237 becomes 240 (00 F0), and clear
    // sends the same rectangle with mode 0. For cmd, the reply bytes are printed ahead of what the
    // pad received; when only two of three arrive, the received line alone remains and the status
    // is 1.
    const VerbCase cases[] = {
        {"window", "lcd window 0 0 240 64 --simulate", 0,
         "pad received: 11 0B 00 00 00 00 00 00 F0 00 40\n"},
        {"refresh", "lcd refresh 1 0 0 237 64 --simulate", 0,
         "pad received: 11 12 01 00 00 00 00 00 F0 00 40\n"},
        {"clear_uses_configured_size", "lcd clear --simulate", 0,
         "pad received: 11 12 00 00 00 00 00 00 F0 00 40\n"},
        {"window_at_the_edges_of_its_fields", "lcd window -32768 32767 0 32767 --simulate", 0,
         "pad received: 11 0B 00 80 00 7F FF 00 00 7F FF\n"},
        {"refresh_widest", "lcd refresh 255 0 0 32760 1 --simulate", 0,
         "pad received: 11 12 FF 00 00 00 00 7F F8 00 01\n"},
        {"mode_echoed", "lcd mode 2 --simulate", 0, "pad received: 11 14\n"},
        {"cmd_with_replies", "lcd cmd 'AB?' --return 3 --simulate", 0,
         "41 42 3F\npad received: 41 42 3F\n"},
        {"cmd_short_of_replies", "lcd cmd AB --return 3 --timeout 100 --simulate", 1,
         "pad received: 41 42\n"},
        {"cmd_without_replies", "lcd cmd AB --simulate", 0, "pad received: 41 42\n"},
    };
    for (const VerbCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const ToolRun run = Scrivel(c.Arguments);
        EXPECT_EQ(run.Status, c.Status) << run.Err;
        EXPECT_EQ(run.Out, c.Out);
    }
}

// The same command as the short-reply case above, here for its error text, which must name the
// number of replies asked for.
TEST_F(LcdVerbTest, ShortReplyPrintsNothingButTheError) {
    // Replies that did not all arrive are not handed on.
    const ToolRun run = Scrivel("lcd cmd AB --return 3 --timeout 100 --simulate");
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(run.Err.find("fewer than 3 reply bytes"), std::string::npos) << run.Err;
}

TEST_F(LcdVerbTest, AbsentPadFailsAtOnce) {
    WriteIni("[Tablet]\nTabletPortPath=/nonexistent/scrivel-tty\n");
    // These lines are well formed and run without --simulate, so each verb has to get as far as
    // looking for the port.
    for (const char* verb : {"lcd window 0 0 8 8", "lcd clear", "lcd mode 1", "lcd cmd X"}) {
        SCOPED_TRACE(verb);
        const ToolRun run = Scrivel(verb);
        EXPECT_EQ(run.Status, 1);
        // The configured path appears with a 1 added at its end.
        EXPECT_NE(run.Err.find("scrivel: lcd: not found: no serial port /nonexistent/scrivel-tty1"),
                  std::string::npos)
            << run.Err;
    }
}

TEST_F(LcdVerbTest, CommandLinesThatDoNotParse) {
    // Covers missing or extra operands, unknown verbs and options, words in place of numbers, and
    // values out of range. The last height is 2 to the power 32, which would turn into a plausible
    // 0 if it were cut to 32 bits.
    for (const char* arguments :
         {"lcd", "lcd blink", "lcd window 1 2 3", "lcd window a b c d", "lcd refresh 1 2 3 4",
          "lcd mode", "lcd mode 1 --return 2", "lcd cmd", "lcd cmd A B", "lcd cmd A --return -1",
          "lcd cmd A --return 40000", "lcd cmd A --timeout -5", "lcd clear --colour red",
          "lcd window 0 0 0 4294967296"}) {
        SCOPED_TRACE(arguments);
        const ToolRun run = Scrivel(arguments);
        EXPECT_EQ(run.Status, 2);
        EXPECT_TRUE(run.Out.empty());
        // Any message will do here; the wording for values out of range is checked in the next
        // test.
        EXPECT_FALSE(run.Err.empty());
    }
}

// Numbers that do not fit the field they go into are refused before the pad
// is opened: one line, exit 2, nothing sent.
TEST_F(LcdVerbTest, ValuesOutsideTheirFieldsAreRefused) {
    struct RangeCase {
        const char* Arguments;
        const char* Said; // part of the one line
    };
    // Several values would pass if they were cut to a narrower type first: 65537 becomes 1 in 16
    // bits, and 4294967297 becomes mode 1 in 32. A refresh width stops at 32760 because 32761
    // would round up to 32768, past the largest 16-bit signed value. Where two values are wrong,
    // as in '65537 0 0 -1', the first one is named. Exponents and leading spaces do not count as
    // numbers.
    const RangeCase cases[] = {
        {"lcd window 99999999 0 1 1", "X takes -32768 to 32767, got '99999999'"},
        {"lcd window 0 -32769 1 1", "Y takes -32768 to 32767"},
        {"lcd window 0 0 32768 1", "W takes 0 to 32767"},
        {"lcd window 0 0 1 -1", "H takes 0 to 32767"},
        {"lcd window 65537 0 0 -1", "X takes"},
        {"lcd refresh 256 0 0 8 8", "MODE takes 0 to 255"},
        {"lcd refresh -1 0 0 8 8", "MODE takes 0 to 255"},
        {"lcd refresh 0 40000 0 8 8", "X takes"},
        {"lcd refresh 0 0 0 32761 8", "W takes 0 to 32760"},
        {"lcd refresh 0 0 0 8 70000", "H takes"},
        {"lcd mode 7", "N takes 1 to 3, got '7'"},
        {"lcd mode 0", "N takes 1 to 3"},
        {"lcd mode 4294967297", "N takes 1 to 3"},
        {"lcd cmd A --return 32768", "--return takes 0 to 32767"},
        {"lcd cmd A --timeout 2147483648", "--timeout takes 0 to 2147483647"},
        {"lcd window 1e3 0 1 1", "X takes"},
        {"lcd window ' 1' 0 1 1", "X takes"},
#ifdef SCRIVEL_TOOL_WITH_QT
        {"lcd image in.pbm --at 0,0 --mode 256", "--mode takes 0 to 255"},
        {"lcd image in.pbm --at 0,0 --mode -1", "--mode takes 0 to 255"},
        {"lcd image in.pbm --at 0,0 --dest 32768", "--dest takes -32768 to 32767"},
        {"lcd image in.pbm --at 32768,0", "--at takes X,Y"},
#endif
    };
    // A valid picture of 8 by 1 pixels, so that the image lines are refused for their option
    // values and not for the file.
    std::ofstream(Dir / "in.pbm") << "P1\n8 1\n1 0 1 0 1 0 1 0\n";
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.Arguments);
        // With --simulate added, a value let through by mistake would show up as a "pad received"
        // line.
        const ToolRun run = Scrivel(std::string(c.Arguments) + " --simulate");
        EXPECT_EQ(run.Status, 2);
        EXPECT_EQ(run.Out, ""); // no "pad received": nothing was sent
        // Counting newlines holds the refusal to one line, with no usage text after it.
        EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << run.Err;
        EXPECT_NE(run.Err.find(c.Said), std::string::npos) << run.Err;
    }
}

// Asking for help after a verb needs none of its operands. It prints the help for the whole lcd
// command to standard output and exits with 0.
TEST_F(LcdVerbTest, HelpDescribesEveryCommand) {
    const ToolRun run = Scrivel("lcd window --help");
    EXPECT_EQ(run.Status, 0);
    for (const char* word : {"usage: scrivel lcd", "window X Y W H", "refresh MODE X Y W H",
                             "clear", "mode N", "cmd TEXT", "--simulate", "Exit status"})
        EXPECT_NE(run.Out.find(word), std::string::npos) << word;
}

} // namespace
