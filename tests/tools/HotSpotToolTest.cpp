// The hot-spot and window options of the command-line tool, run as a user
// runs it: capture from the simulated pad, and counting in a stored record.
#include "signature/SigFile.h"
#include "signature/Signature.h"
#include "storage/SigKeys.h"
#include "storage/SigRecord.h"
#include "support/TestData.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>

using namespace Orvane;

namespace {

const std::string Scrivel = SCRIVEL_BINARY_DIR "/tools/scrivel";

// An LCD of 215 x 140 pixels over the whole default logical range: ten pad
// units a pixel on both axes.
const char* const LcdIni = "[Tablet]\nLCDXSize=215\nLCDYSize=140\n"
                           "LCDXStart=0\nLCDXStop=2150\nLCDYStart=0\nLCDYStop=1400\n";

struct Result {
    int Exit = -1;
    std::string Out, Err;
};

std::string Slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the tool in a scratch folder with `input` on standard input and, when
// `ini` is not empty, a configuration file holding it.
Result RunTool(const std::string& args, const std::string& input, const std::string& ini = "") {
    TestSupport::ScratchDir dir;
    std::ofstream(dir / "in", std::ios::binary) << input;
    std::string env;
    if (!ini.empty()) {
        std::ofstream(dir / "Scrivel.ini") << ini;
        env = "SCRIVEL_INI='" + (dir / "Scrivel.ini").string() + "' ";
    }
    const std::string cmd = "cd '" + dir.path().string() + "' && " + env + "'" + Scrivel + "' " +
                            args + " <in >out 2>err";
    const int status = std::system(cmd.c_str());
    Result r;
    r.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.Out = Slurp(dir / "out");
    r.Err = Slurp(dir / "err");
    return r;
}

std::string Hex(const SigFile& f) {
    static const char Digits[] = "0123456789ABCDEF";
    std::string s;
    for (std::int32_t i = 0; i < f.GetLength(); ++i) {
        s += Digits[f.GetData()[i] >> 4];
        s += Digits[f.GetData()[i] & 15];
    }
    return s;
}

// The first number after `label` in `text`, -1 when the label is missing.
long NumberAfter(const std::string& text, const std::string& label) {
    const auto at = text.find(label);
    if (at == std::string::npos)
        return -1;
    return std::stol(text.substr(at + label.size()));
}

} // namespace

TEST(HotSpotTool, CaptureCountsHotSpotsInsideAndBesideAnLcdWindow) {
    // The window is the left half in LCD pixels; hot spot 3 is the same
    // rectangle, 1 the whole pad, 2 off the pad.
    const Result r = RunTool("capture --simulate --window 0,0,108,141,lcd "
                             "--hotspot 1,0,0,2151,1401 --hotspot 2,3000,3000,10,10 "
                             "--hotspot 3,0,0,108,141,lcd",
                             "", LcdIni);
    ASSERT_EQ(r.Exit, 0) << r.Err;
    const long points = NumberAfter(r.Err, "strokes, ");
    const long outside = NumberAfter(r.Err, "Outside the window: ");
    ASSERT_GT(points, 0) << r.Err;
    ASSERT_GT(outside, 0) << r.Err; // the signature reaches into the right half
    EXPECT_EQ(NumberAfter(r.Err, "Hot spot 1: "), points + outside) << r.Err;
    EXPECT_EQ(NumberAfter(r.Err, "Hot spot 2: "), 0) << r.Err;
    EXPECT_EQ(NumberAfter(r.Err, "Hot spot 3: "), points) << r.Err;

    // The record on standard output holds the strokes inside the window only.
    SigFile record;
    ASSERT_FALSE(r.Out.empty());
    for (std::size_t i = 0; i + 1 < r.Out.size() && r.Out[i] != '\n'; i += 2) {
        const auto byte = static_cast<std::uint8_t>(std::stoi(r.Out.substr(i, 2), nullptr, 16));
        record.Write(&byte, 1);
    }
    Signature sig;
    ASSERT_TRUE(ReadSigFile(sig, {}, record));
    EXPECT_EQ(sig.TotalPoints(), points);
    for (const Stroke& s : sig.Strokes)
        for (const StrokePoint& p : s.Points)
            ASSERT_TRUE(p.X >= 0 && p.X < 1080) << p.X;
}

struct BadOptionCase {
    const char* Name;
    const char* Args;
    const char* Message;
};

void PrintTo(const BadOptionCase& c, std::ostream* os) {
    *os << c.Name;
}

class HotSpotToolBadOptions : public ::testing::TestWithParam<BadOptionCase> {};

// Refused before any pad is opened.
TEST_P(HotSpotToolBadOptions, CaptureRefusesThem) {
    const Result r = RunTool(std::string("capture --simulate ") + GetParam().Args, "");
    EXPECT_EQ(r.Exit, 2);
    EXPECT_NE(r.Err.find(GetParam().Message), std::string::npos) << r.Err;
    EXPECT_TRUE(r.Out.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HotSpotToolBadOptions,
    ::testing::Values(
        BadOptionCase{"WindowShort", "--window 1,2,3", "--window expects X,Y,W,H[,lcd]"},
        BadOptionCase{"WindowUnknownSuffix", "--window 1,2,3,4,pixels", "--window expects"},
        BadOptionCase{"WindowTwice", "--window 1,2,3,4 --window 1,2,3,4", "more than once"},
        BadOptionCase{"HotSpotBeyond16Bits", "--hotspot 1,2,3,4,32768", "--hotspot expects"},
        BadOptionCase{"HotSpotNotANumber", "--hotspot 1,2,x,4,5", "--hotspot expects"},
        BadOptionCase{"HotSpotEmptyField", "--hotspot 1,,3,4,5", "--hotspot expects"}),
    [](const auto& info) { return std::string(info.param.Name); });

// --- scrivel hotspot ---

class HotSpotVerb : public ::testing::Test {
protected:
    HotSpotVerb() {
        Signature sig;
        sig.NewStroke();
        for (std::int32_t v : {0, 10, 20})
            sig.AddPoint(v, v, 0, 0);
        sig.NewStroke();
        sig.AddPoint(100, 100, 0, 0);
        SigFile file;
        EXPECT_TRUE(WriteSigFile(sig, {}, file));
        Record = Hex(file);
    }
    std::string Record;
};

TEST_F(HotSpotVerb, CountsTheRecordsPointsInEveryArea) {
    const Result r = RunTool("hotspot --hotspot 1,0,0,11,11 --hotspot -3,15,15,100,100 "
                             "--hotspot 1,0,0,1000,1000 --hotspot 4,0,0,2,2,lcd",
                             Record, LcdIni);
    ASSERT_EQ(r.Exit, 0) << r.Err;
    // Right and bottom edges lie outside; a repeated key answers for its
    // first area; LCD (0, 0, 2, 2) is pad (0, 0, 20, 20).
    EXPECT_EQ(r.Out, "1 2\n-3 2\n1 2\n4 2\n");
}

TEST_F(HotSpotVerb, RefusesWhatItCannotCount) {
    struct Case {
        const char* Args;
        std::string Input;
        int Exit;
        const char* Message;
    } cases[] = {
        {"hotspot", Record, 2, "at least one --hotspot"},
        {"hotspot --hotspot 1,0,0,2,2,lcd", Record, 2, "LCD coordinates need LCDXSize"},
        {"hotspot --window 0,0,5,5 --hotspot 1,0,0,5,5", Record, 2, "unknown option --window"},
        {"hotspot --hotspot 1,0,0,5,5", "ABC", 2, "bad signature string"},
        {"hotspot --hotspot 1,0,0,5,5 --compression 2", Record, 1, "Error reading"},
    };
    for (const Case& c : cases) {
        const Result r = RunTool(c.Args, c.Input); // no configuration file: no LCD
        EXPECT_EQ(r.Exit, c.Exit) << c.Args;
        EXPECT_NE(r.Err.find(c.Message), std::string::npos) << c.Args << ": " << r.Err;
        EXPECT_TRUE(r.Out.empty()) << c.Args;
    }
}
