// 'scrivel lcd text' and 'scrivel lcd image', run as the built program
// against the simulated pad, whose LCD screen the tool saves for the test to
// read back. Text uses DejaVu Sans (Debian package fonts-dejavu-core).
#include "sim/LcdScreen.h"
#include "support/TestData.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <sys/wait.h>

namespace {

using Orvane::Sim::LcdScreen;

// Status stays -1 when the shell could not be started or did not exit normally, which matches none
// of the statuses the tests expect.
struct ToolRun {
    int Status = -1;
    std::string Out;
    std::string Err;
};

// GoogleTest builds a new fixture object for each test, so each has its own scratch folder and
// configuration and leaves nothing to the next.
class LcdPictureVerbTest : public ::testing::Test {
protected:
    // A skip here also skips the test body. The size written is the one Placed() assumes by
    // default; tests that need another one overwrite the file.
    void SetUp() override {
        if (!std::filesystem::exists(Tool()))
            GTEST_SKIP() << "the command-line tool is not built";
        WriteIni("[Tablet]\nLCDXSize=240\nLCDYSize=64\n");
    }

    static std::string Tool() { return std::string(SCRIVEL_BINARY_DIR) + "/tools/scrivel"; }
    std::string Path(const std::string& name) const { return (Dir / name).string(); }
    // Replaces the whole file. The temporary stream is closed at the end of the statement, so the
    // text is on disk before the tool starts.
    void WriteIni(const std::string& text) { std::ofstream(Dir / "Scrivel.ini") << text; }

    // Runs the tool in the scratch folder with its configuration file there.
    ToolRun Scrivel(const std::string& arguments) {
        const std::string err = Path("stderr.txt");
        // The arguments go into the shell line as they stand, so quotes such as those around
        // 'DejaVu Sans,13px' do their work there. The pipe carries standard output alone; errors
        // go to a file of their own.
        const std::string command = "cd '" + Dir.path().string() + "' && SCRIVEL_INI='" +
                                    Path("Scrivel.ini") + "' '" + Tool() + "' " + arguments +
                                    " 2>'" + err + "'";
        ToolRun run;
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr)
            return run;
        std::array<char, 512> buffer;
        // The output is read to its end before pclose waits for the tool, which could otherwise
        // block on a full pipe.
        while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
            run.Out.append(buffer.data(), n);
        const int status = pclose(pipe);
        run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // Read after pclose, when the tool has finished writing its errors.
        std::ifstream in(err);
        run.Err.assign(std::istreambuf_iterator<char>(in), {});
        return run;
    }

    // Reads PBM files only. A fatal assertion cannot be used in a function that returns a value,
    // so an unreadable file is recorded as a failure and an empty screen is returned for the
    // caller's comparison.
    LcdScreen Saved(const std::string& name) {
        auto screen = LcdScreen::ReadPbm(Path(name));
        EXPECT_TRUE(screen) << name;
        return screen ? *screen : LcdScreen(0, 0);
    }

    Orvane::TestSupport::ScratchDir Dir;
};

#if SCRIVEL_TOOL_WITH_QT

// A picture file with a frame, a diagonal and a few lone pixels.
LcdScreen Pattern(std::int32_t w, std::int32_t h) {
    // A pixel is dark on the border, where x is twice y, or where x * y leaves 5 when divided by
    // 11: (4,2) lies on the diagonal, and (5,1) is one of the lone ones.
    LcdScreen p(w, h);
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x)
            if (x == 0 || y == 0 || x == w - 1 || y == h - 1 || x == 2 * y || (x * y) % 11 == 5)
                p.SetDark(x, y);
    return p;
}

// Builds the expected screen: blank, with the picture's dark pixels moved by x0,y0. It does no
// clipping of its own, so callers keep the picture inside w by h.
LcdScreen Placed(const LcdScreen& picture, std::int32_t x0, std::int32_t y0, std::int32_t w = 240,
                 std::int32_t h = 64) {
    LcdScreen screen(w, h);
    for (std::int32_t y = 0; y < picture.Height(); ++y)
        for (std::int32_t x = 0; x < picture.Width(); ++x)
            if (picture.Dark(x, y))
                screen.SetDark(x0 + x, y0 + y);
    return screen;
}

// Ini is added to the [Tablet] section and Options to the command line. Received is searched for
// in the output, so it may be just the start of a line.
struct ImageCase {
    const char* Name;
    const char* Ini;
    const char* Options;
    const char* Received;
};

TEST_F(LcdPictureVerbTest, ImageFileComesBackFromThePad) {
    ASSERT_TRUE(Pattern(37, 11).WritePbm(Path("in.pbm")));
    // The rectangle sent is widened to whole bytes. The picture covers columns 13 to 49, so it
    // goes out from 8 to 55: x is 00 08, the width is 48 (00 30), and 6 bytes times 11 rows make
    // 66. The compressed case leaves its byte count open.
    const ImageCase cases[] = {
        {"plain", "", "", "pad received: 11 07 00 00 08 00 04 00 30 00 0B + 66 payload bytes\n"},
        {"compressed_dest_1_mode_2", "LCDCompressMode=1\n", "--dest 1 --mode 2",
         "pad received: 11 18 02 00 08 00 04 00 30 00 0B + "},
    };
    for (const ImageCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Written anew for each case, so the compression setting of one does not carry over to
        // another.
        WriteIni(std::string("[Tablet]\nLCDXSize=240\nLCDYSize=64\n") + c.Ini);
        const ToolRun run =
            Scrivel(std::string("lcd image in.pbm --at 13,4 --simulate --save-screen out.pbm ") +
                    c.Options);
        ASSERT_EQ(run.Status, 0) << run.Err;
        EXPECT_NE(run.Out.find("picture 37 x 11 at 13,4\n"), std::string::npos) << run.Out;
        EXPECT_NE(run.Out.find(c.Received), std::string::npos) << run.Out;
        const LcdScreen shown = Saved("out.pbm");
        // Comparing whole screens also shows that the columns added to fill the bytes stay light.
        // A failure prints just the rectangle that was sent.
        EXPECT_EQ(shown, Placed(Pattern(37, 11), 13, 4)) << shown.Text(8, 4, 48, 11);
    }
}

// The picture is 6 rows high and placed at row 26, so it ends exactly on the last row of the
// 32-row screen.
TEST_F(LcdPictureVerbTest, ScreenTakesTheConfiguredSizeAndAnyPictureFormat) {
    WriteIni("[Tablet]\nLCDXSize=128\nLCDYSize=32\n");
    ASSERT_TRUE(Pattern(20, 6).WritePbm(Path("in.pbm")));
    ToolRun run = Scrivel("lcd image in.pbm --at 0,26 --simulate --save-screen out.png");
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_NE(run.Out.find("screen 128 x 32 saved to out.png"), std::string::npos) << run.Out;
    // The saved PNG is itself a picture the tool reads: sent again it gives
    // the same screen.
    run = Scrivel("lcd image out.png --at 0,0 --simulate --save-screen again.pbm");
    ASSERT_EQ(run.Status, 0) << run.Err;
    // Saved() cannot read the PNG itself, so the second run turns it into a PBM that can be
    // compared.
    EXPECT_EQ(Saved("again.pbm"), Placed(Pattern(20, 6), 0, 26, 128, 32));
}

TEST_F(LcdPictureVerbTest, TextLandsWhereItIsPut) {
    const std::string text = "lcd text 'Total: 12,50' --font 'DejaVu Sans,13px' --simulate ";
    ToolRun run = Scrivel(text + "--at 0,0 --save-screen at0.pbm");
    ASSERT_EQ(run.Status, 0) << run.Err;
    std::smatch size;
    ASSERT_TRUE(std::regex_search(run.Out, size, std::regex(R"(picture (\d+) x (\d+) at 0,0)")))
        << run.Out;
    // The match points into run.Out, so the numbers must be taken out before run is assigned again
    // below.
    const int w = std::stoi(size[1]);
    const int h = std::stoi(size[2]);
    EXPECT_GT(w, 40);
    EXPECT_GE(h, 13);
    const LcdScreen at0 = Saved("at0.pbm");
    EXPECT_GT(at0.DarkCount(), 60);
    // Nothing outside the measured box.
    LcdScreen box(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            box.SetDark(x, y, at0.Dark(x, y));
    // The box holds a copy of the measured area alone; a dark pixel anywhere outside it would make
    // the full screen's count larger.
    EXPECT_EQ(box.DarkCount(), at0.DarkCount());

    // Off the byte grid, the same picture, shifted.
    run = Scrivel(text + "--at 21,9 --save-screen at21.pbm");
    ASSERT_EQ(run.Status, 0) << run.Err;
    // The expectation is built from the first run's pixels, so it does not depend on how the font
    // draws its glyphs. Column 21 is 5 pixels past a byte boundary.
    EXPECT_EQ(Saved("at21.pbm"), Placed(box, 21, 9)) << Saved("at21.pbm").Text(16, 9, w + 8, h);
}

TEST_F(LcdPictureVerbTest, CommandLinesThatDoNotParse) {
    ASSERT_TRUE(Pattern(8, 8).WritePbm(Path("in.pbm")));
    std::ofstream(Path("junk.png")) << "not a picture";
    // The picture in.pbm is valid, so lines that use it fail for their options: 32768 is one past
    // the largest position, and --save-screen is refused without --simulate.
    for (const char* arguments :
         {"lcd image in.pbm --simulate", "lcd image in.pbm --at 3 --simulate",
          "lcd image in.pbm --at -1,0 --simulate", "lcd image in.pbm --at 32768,0 --simulate",
          "lcd image in.pbm --at 0,0 --font 'DejaVu Sans,12' --simulate",
          "lcd image in.pbm --at 0,0 --save-screen s.pbm",
          "lcd image missing.pbm --at 0,0 --simulate", "lcd image junk.png --at 0,0 --simulate",
          "lcd image --at 0,0 --simulate", "lcd image in.pbm --at 0,0 --mode 70000 --simulate",
          "lcd image in.pbm --at 0,0 --colour red --simulate", "lcd text hi --at 0,0 --simulate",
          "lcd text hi --font 12 --at 0,0 --simulate",
          "lcd text hi --font 'DejaVu Sans,0' --at 0,0 --simulate",
          "lcd text hi --font 'DejaVu Sans,1.5px' --at 0,0 --simulate",
          "lcd text '' --font 'DejaVu Sans,12' --at 0,0 --simulate"}) {
        SCOPED_TRACE(arguments);
        const ToolRun run = Scrivel(arguments);
        EXPECT_EQ(run.Status, 2);
        EXPECT_TRUE(run.Out.empty()) << run.Out;
        EXPECT_NE(run.Err.find("scrivel: "), std::string::npos);
    }
}

// The command lines are valid and the picture exists, so the status is 1 for the missing port
// rather than 2. The path reported has a 1 added to the configured one.
TEST_F(LcdPictureVerbTest, AbsentPadFailsAtOnce) {
    WriteIni("[Tablet]\nTabletPortPath=/nonexistent/scrivel-tty\n");
    ASSERT_TRUE(Pattern(8, 8).WritePbm(Path("in.pbm")));
    for (const char* verb :
         {"lcd image in.pbm --at 0,0", "lcd text hi --font 'DejaVu Sans,12' --at 0,0"}) {
        SCOPED_TRACE(verb);
        const ToolRun run = Scrivel(verb);
        EXPECT_EQ(run.Status, 1);
        EXPECT_NE(run.Err.find("scrivel: lcd: not found: no serial port /nonexistent/scrivel-tty1"),
                  std::string::npos)
            << run.Err;
    }
}

#else

// No in.pbm is made here, yet the answer must still be the missing build option, with status 1
// because the command line itself is well formed.
TEST_F(LcdPictureVerbTest, WithoutQtTheCommandsSayWhatTheyNeed) {
    for (const char* verb : {"lcd image in.pbm --at 0,0 --simulate",
                             "lcd text hi --font 'DejaVu Sans,12' --at 0,0 --simulate"}) {
        SCOPED_TRACE(verb);
        const ToolRun run = Scrivel(verb);
        EXPECT_EQ(run.Status, 1);
        EXPECT_NE(run.Err.find("built without it"), std::string::npos) << run.Err;
    }
}

#endif

// Stands outside the conditional part, so the help must describe both commands in builds without
// Qt as well.
TEST_F(LcdPictureVerbTest, HelpDescribesTextAndImage) {
    const ToolRun run = Scrivel("lcd --help");
    EXPECT_EQ(run.Status, 0);
    for (const char* word : {"text TEXT --font FAMILY,SIZE --at X,Y", "image FILE --at X,Y",
                             "--save-screen FILE", "--dest D", "--mode M"})
        EXPECT_NE(run.Out.find(word), std::string::npos) << word;
}

} // namespace
