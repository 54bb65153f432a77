/*
 * Runs the encode and decode verbs of the built program through the shell and checks their output,
 * error text and exit status. RunTool gives each pipeline a fresh scratch folder holding its
 * input, output and error files, so runs share nothing on disk. The round trip describes one
 * signature twice, as JSON for the tool and as a Signature for the library, and expects both to
 * give the same record. The other tests cover refused input, records that do not read, the help
 * texts and mismatched compression modes.
 */
#include "signature/SigFile.h"
#include "signature/Signature.h"
#include "sim/RecordedSignature.h"
#include "storage/SigKeys.h"
#include "storage/SigRecord.h"
#include "support/TestData.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>

using namespace Orvane;

namespace {

// The path has to be absolute, because RunTool changes to a scratch folder before the shell looks
// it up.
const std::string Scrivel = SCRIVEL_BINARY_DIR "/tools/scrivel";

// Exit keeps -1 when the shell did not end normally, a value no real exit status can take.
struct Result {
    int Exit = -1;
    std::string Out, Err;
};

// Binary mode keeps the bytes as written. A file that cannot be opened yields an empty string, not
// an error.
std::string Slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs a shell pipeline of the tool with `input` on its standard input.
Result RunTool(const std::string& pipeline, const std::string& input) {
    TestSupport::ScratchDir dir;
    // The temporary stream is destroyed at the end of this statement, so the input is flushed and
    // closed before the shell starts.
    std::ofstream(dir / "in", std::ios::binary) << input;
    // The parentheses make the redirections cover the whole pipeline: its first command reads the
    // input file, and the errors of both sides of a pipe end up in the same file.
    std::string cmd = "cd '" + dir.path().string() + "' && (" + pipeline + ") <in >out 2>err";
    int status = std::system(cmd.c_str());
    Result r;
    // The shell reports the status of the last command in a pipe. In "encode | decode" a failing
    // encode therefore shows only through decode's status and the shared error text.
    r.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.Out = Slurp(dir / "out");
    r.Err = Slurp(dir / "err");
    return r;
}

std::string Tool(const std::string& args) {
    return "'" + Scrivel + "' " + args;
}

std::string Hex(const SigFile& f) {
    static const char Digits[] = "0123456789ABCDEF";
    std::string s;
    for (std::int32_t i = 0; i < f.GetLength(); ++i) {
        // The high half of the byte comes first: 0x0D gives digits 0 and 13, written "0D".
        s += Digits[f.GetData()[i] >> 4];
        s += Digits[f.GetData()[i] & 15];
    }
    return s;
}

// Fields go in the order X, Y, time, pressure, without spaces. The round trip searches decode's
// output for this exact text, so the layout must match what decode prints.
std::string PointsJson(const std::vector<Sim::PenSample>& stroke) {
    std::string s = "[";
    for (std::size_t i = 0; i < stroke.size(); ++i) {
        const auto& p = stroke[i];
        s += (i ? ",[" : "[") + std::to_string(p.X) + "," + std::to_string(p.Y) + "," +
             std::to_string(p.Time) + "," + std::to_string(p.Pressure) + "]";
    }
    return s + "]";
}

bool IsOneLine(const std::string& s) {
    // The emptiness check is needed: for an empty string find returns npos and size() - 1 wraps
    // round to the same value, so the comparison alone would hold.
    return !s.empty() && s.find('\n') == s.size() - 1;
}

} // namespace

TEST(EncodeDecode, RecordedSignatureRoundTripsThroughThePipe) {
    auto files = TestSupport::SignatureFiles();
    if (files.empty())
        GTEST_SKIP() << "recorded signatures not present";
    auto rec = Sim::LoadRecordedSignature(files.back());
    ASSERT_TRUE(rec);
    auto strokes = rec->Strokes();

    std::string json = "{\"strokes\": [";
    Signature sig;
    std::vector<std::string> strokeLines;
    // The JSON text and the Signature are filled in step, so both carry the same strokes and
    // points in the same order.
    for (std::size_t s = 0; s < strokes.size(); ++s) {
        strokeLines.push_back(PointsJson(strokes[s]));
        json += (s ? "," : "") + strokeLines.back();
        sig.NewStroke();
        for (const auto& p : strokes[s])
            sig.AddPoint(p.X, p.Y, p.Time, p.Pressure);
    }
    // The accented letter is a JSON escape here and two UTF-8 bytes in the Signature below, so
    // equal records also show that encode decodes the escape.
    json += "], \"timeStamp\": \"2004 \\u00e9\", \"ImageAnnotateSize\": -7, "
            "\"DisplayTimeStamp\": true}";
    sig.TimeStamp = "2004 \xC3\xA9";
    sig.ImageAnnotateSize = -7;
    sig.DisplayTimeStamp = 1;
    // These three fields mirror the three flags passed to encode, and must change together with
    // them.
    sig.SaveSigInfo = sig.SavePressureData = sig.SaveTimeData = 1;
    SigFile expected;
    ASSERT_TRUE(WriteSigFile(sig, {}, expected));

    const std::string flags = "--save-info --save-pressure --save-time";
    Result enc = RunTool(Tool("encode " + flags), json);
    ASSERT_EQ(enc.Exit, 0) << enc.Err;
    EXPECT_EQ(enc.Out, Hex(expected) + "\n");

    Result dec = RunTool(Tool("encode " + flags) + " | " + Tool("decode"), json);
    ASSERT_EQ(dec.Exit, 0) << dec.Err;
    for (const auto& line : strokeLines)
        EXPECT_NE(dec.Out.find("    " + line), std::string::npos);
    EXPECT_NE(dec.Out.find("\"timeStamp\": \"2004 \xC3\xA9\""), std::string::npos);
    EXPECT_NE(dec.Out.find("\"ImageAnnotateSize\": -7"), std::string::npos);

    // What decode prints is input that encode takes back to the same record.
    Result again = RunTool(Tool("encode " + flags), dec.Out);
    ASSERT_EQ(again.Exit, 0) << again.Err;
    EXPECT_EQ(again.Out, enc.Out);
}

TEST(EncodeDecode, BadInputExitsTwoWithOneLine) {
    struct Case {
        const char* Name;
        std::string Args, Input;
    };
    // 4294967296 is 2^32, which would become 0 if cut to 32 bits. The key "timestamp" differs from
    // the accepted "timeStamp" only in the case of one letter.
    const Case cases[] = {
        {"not JSON", "encode", "{\"strokes\": [[[1, 2]]"},
        {"not an object", "encode", "[1, 2]"},
        {"point too short", "encode", "{\"strokes\": [[[1]]]}"},
        {"coordinate out of range", "encode", "{\"strokes\": [[[4294967296, 0]]]}"},
        {"unknown key", "encode", "{\"timestamp\": \"x\"}"},
        {"unknown option", "encode --save-everything", "{}"},
        {"odd hex", "decode", "ABC\n"},
        {"not hex", "decode", "30 0D\n"},
        {"not hex either", "decode", "0x30\n"},
    };
    for (const auto& c : cases) {
        Result r = RunTool(Tool(c.Args), c.Input);
        EXPECT_EQ(r.Exit, 2) << c.Name;
        EXPECT_TRUE(IsOneLine(r.Err)) << c.Name << ": " << r.Err;
        EXPECT_EQ(r.Out, "") << c.Name;
    }
}

TEST(EncodeDecode, RecordThatDoesNotReadExitsOneWithItsError) {
    // "2\r\n1\r\n5 6\r\n": two points announced, one present.
    Result r = RunTool(Tool("decode"), "  320D0A310D0A352036 0D0A\n");
    EXPECT_EQ(r.Exit, 2) << "inner whitespace is not allowed";
    // Without the inner space the same digits pass as hex, and the surrounding blanks and newlines
    // are tolerated. The failure now comes from reading the record, hence status 1 instead of 2.
    r = RunTool(Tool("decode"), "  320D0A310D0A3520360D0A\n\n");
    EXPECT_EQ(r.Exit, 1);
    EXPECT_NE(r.Err.find("Error reading Points reading sig file.  Check SigCompressionMode, and "
                         "EncryptionMode properties"),
              std::string::npos)
        << r.Err;
    EXPECT_EQ(r.Out, "");
}

TEST(EncodeDecode, EachVerbHasItsHelp) {
    for (const char* verb : {"encode", "decode"}) {
        Result r = RunTool(Tool(std::string(verb) + " --help"), "");
        EXPECT_EQ(r.Exit, 0) << verb;
        EXPECT_EQ(r.Out.rfind(std::string("usage: scrivel ") + verb, 0), 0u) << r.Out;
        EXPECT_NE(r.Out.find("Exit status"), std::string::npos) << verb;
    }
}

TEST(EncodeDecode, CompressedRecordNeedsACompressionModeToRead) {
    const std::string json = "{\"strokes\": [[[10,20,1,5],[12,25,2,6],[11,30,3,7],[9,31,4,8]]]}";
    Result r = RunTool(
        Tool("encode --compression 2 --save-time") + " | " + Tool("decode --compression 1"), json);
    ASSERT_EQ(r.Exit, 0) << r.Err;
    // Of the four points, (12,25) is gone after compression, and the times 1, 3 and 4 survive.
    // Pressure reads as 0 because encode was not given --save-pressure.
    EXPECT_NE(r.Out.find("    [[10,20,1,0],[11,30,3,0],[9,31,4,0]]\n"), std::string::npos) << r.Out;
    // The opposite mismatch: encode gets no compression option while decode is told to expect a
    // compressed record, and it reports an error instead of printing points.
    r = RunTool(Tool("encode") + " | " + Tool("decode --compression 1"),
                "{\"strokes\": [" + std::string(20, ' ') +
                    "[[1,2],[3,4],[5,6],[7,8],[9,10],[11,12],[13,14],[15,16],[17,18],[19,20]]]}");
    EXPECT_EQ(r.Exit, 1);
    EXPECT_NE(r.Err.find("Error reading compressed signature"), std::string::npos) << r.Err;
}
