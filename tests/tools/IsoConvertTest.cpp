// scrivel convert --to iso / --from iso, run as the built program.
#include "ToolTestSupport.h"
#include "sim/RecordedSignature.h"

#include <gtest/gtest.h>

using namespace Orvane;
using namespace Orvane::ToolTest;

namespace {

// A 12-bit pad at 1000 points per inch whose window maps one to one.
const char* const TwelveBitPad = "[Tablet]\nTabletXStart=0\nTabletXStop=4095\nTabletYStart=0\n"
                                 "TabletYStop=4095\nTabletLogicalXSize=4095\n"
                                 "TabletLogicalYSize=4095\nTabletResolution=1000\n";

// Two strokes of three points; pen-up samples follow each stroke's last point.
const std::string ExampleJson = "{\"strokes\": [[[1000,2000,0,300],[1010,1990,5,512],"
                                "[1025,1975,10,600]],[[1200,2100,120,250],[1205,2110,125,400],"
                                "[1215,2125,130,350]]], \"timeStamp\": \"not in the record\"}";

// Gives two upper-case digits per byte with nothing between them, so 'S' becomes 53. Reading each
// char as unsigned keeps the shift in 0 to 15; a negative char from a byte of 0x80 or more would
// index outside Digits.
std::string Hex(const std::string& bytes) {
    static const char Digits[] = "0123456789ABCDEF";
    std::string s;
    for (unsigned char c : bytes) {
        s += Digits[c >> 4];
        s += Digits[c & 15];
    }
    return s;
}

// Makes a shell assignment for the command that follows it, hence the trailing space. It names
// Scrivel.ini in the scratch folder whether or not a test has written one there.
std::string Env(const TestSupport::ScratchDir& dir) {
    return "SCRIVEL_INI='" + (dir / "Scrivel.ini").string() + "' ";
}

// Spells a stroke the way the tool prints it on import, with four spaces in front, so a test can
// search the output for it. Times are counted from origin: with origin 100, a sample at 10,20 with
// time 105 and pressure 7 gives "    [[10,20,5,7]]". The subtraction is unsigned, so origin must
// not be later than a sample's time.
std::string StrokeLine(const std::vector<Sim::PenSample>& stroke, std::uint32_t origin) {
    std::string s = "    [";
    for (std::size_t i = 0; i < stroke.size(); ++i) {
        const auto& p = stroke[i];
        s += (i ? ",[" : "[") + std::to_string(p.X) + "," + std::to_string(p.Y) + "," +
             std::to_string(p.Time - origin) + "," + std::to_string(p.Pressure) + "]";
    }
    return s + "]";
}

} // namespace

// Checks one record byte for byte, then two other option sets by their opening bytes and total
// length. A sample can be read off the bytes: X 1000 is 83 E8, which is 0x8000 + 1000. Y counts
// the other way up, so 2000 becomes 4095 - 2000 = 2095, or 88 2F. Time and pressure follow in two
// bytes each, then 01 with the pen down.
TEST(IsoConvert, WritesTheRecordOfThePadInScrivelIni) {
    TestSupport::ScratchDir dir;
    std::ofstream(dir / "Scrivel.ini") << TwelveBitPad;
    Result r = RunIn(dir, Env(dir) + Tool("convert --to iso --with-s a.iso"), ExampleJson);
    ASSERT_EQ(r.Exit, 0) << r.Err;
    // With a file named for the record, standard output stays empty.
    EXPECT_EQ(r.Out, "");
    // The worked example of the format, with the pen-up samples at their
    // strokes' last times (10 and 130 ms).
    std::string expected = "53 44 49 00 20 31 30 00 C1 60 E0 A9 D8 80 00 8F"
                           "FF E0 A9 D8 80 00 8F FF 80 CF A0 60 00 00 03 FF"
                           "00 00 00 00 00 08 83 E8 88 2F 00 00 01 2C 01 83"
                           "F2 88 39 00 05 02 00 01 84 01 88 48 00 0A 02 58"
                           "01 84 01 88 48 00 0A 00 00 00 84 B0 87 CB 00 78"
                           "00 FA 01 84 B5 87 C1 00 7D 01 90 01 84 BF 87 B2"
                           "00 82 01 5E 01 84 BF 87 B2 00 82 00 00 00";
    // Hex writes no spaces; those in the literal are there for reading.
    std::erase(expected, ' ');
    EXPECT_EQ(Hex(Slurp(dir / "a.iso")), expected);

    // The defaults: 2007, no S, per millimetre; to standard output.
    Result plain = RunIn(dir, Env(dir) + Tool("convert --to iso"), ExampleJson);
    ASSERT_EQ(plain.Exit, 0) << plain.Err;
    EXPECT_EQ(Hex(plain.Out.substr(0, 13)), "53444900203130"
                                            "00C140E0A9D8");
    // The full record above is 110 bytes: 38 before the samples and eight samples of nine. Without
    // S each sample loses a byte and the part before them one more, which leaves 101.
    EXPECT_EQ(plain.Out.size(), 101u);

    Result other =
        RunIn(dir, Env(dir) + Tool("convert --to iso --edition 2014 --per-metre"), ExampleJson);
    ASSERT_EQ(other.Exit, 0) << other.Err;
    EXPECT_EQ(Hex(other.Out.substr(0, 8)), "5344490030323000");
    EXPECT_EQ(Hex(other.Out.substr(0x25, 2)), "F99D");
    EXPECT_EQ(other.Out.size(), 127u);
}

// Sends a recorded signature through export and import under five option sets, once by way of a
// file and once through a pipe, and looks for each stroke in both results.
TEST(IsoConvert, RecordedSignatureRoundTripsInEveryForm) {
    auto files = TestSupport::SignatureFiles();
    if (files.empty())
        GTEST_SKIP() << "recorded signatures not present";
    auto rec = Sim::LoadRecordedSignature(files.front());
    ASSERT_TRUE(rec);
    // Scaling has to come before Strokes() is read, since the tool refuses points outside the
    // pad's logical range.
    rec->ScaleInto(0, 0, 2150, 1400); // the default pad's logical range
    const auto strokes = rec->Strokes();
    ASSERT_FALSE(strokes.empty());
    std::string json = "{\"strokes\": [";
    std::vector<std::string> lines;
    // Reading the first sample's time relies on the check above that there are strokes, and on the
    // first of them having a sample.
    const std::uint32_t origin = strokes.front().front().Time;
    for (std::size_t s = 0; s < strokes.size(); ++s) {
        // The JSON keeps the recorded times (origin 0) and drops the four-space indent, while the
        // expected lines count from the first sample. A match therefore also shows that the round
        // trip moves the start to zero.
        json += (s ? "," : "") + StrokeLine(strokes[s], 0).substr(4);
        lines.push_back(StrokeLine(strokes[s], origin));
    }
    json += "]}";

    TestSupport::ScratchDir dir; // no Scrivel.ini in it: the default pad
    std::ofstream(dir / "s.json") << json;
    for (const std::string& options :
         std::vector<std::string>{"", "--with-s", "--per-metre", "--edition 2014",
                                  "--edition 2014 --with-s --per-metre"}) {
        // The first export reads the JSON from standard input and writes a.iso; the second reads
        // s.json and pipes its record straight into the import. Both imports print to the same
        // output. A pipeline's exit status is that of its last command, so a failed second export
        // shows up through the missing lines.
        Result r = RunIn(dir,
                         Env(dir) + Tool("convert --to iso " + options + " a.iso") + " && " +
                             Tool("convert --from iso a.iso") + " && " +
                             Tool("convert --to iso " + options) + " <s.json | " +
                             Tool("convert --from iso"),
                         json);
        ASSERT_EQ(r.Exit, 0) << options << ": " << r.Err;
        for (const auto& line : lines) {
            // The first hit comes from the import of a.iso. The search then goes on behind it,
            // because the piped import must have printed the same line again.
            const std::size_t first = r.Out.find(line);
            ASSERT_NE(first, std::string::npos) << options << ": " << line;
            EXPECT_NE(r.Out.find(line, first + line.size()), std::string::npos) << options;
        }
    }
}

// Exit status 2 stands for a bad command line or input that cannot be read or parsed. Status 1
// stands for a well-formed request that fails later: points outside the pad, a scale that does not
// fit, bytes that are no record, or a failed write.
TEST(IsoConvert, FailuresAndBadUsage) {
    TestSupport::ScratchDir dir;
    // The text shares its first three bytes with a real record but has a space where the record
    // has a zero byte.
    std::ofstream(dir / "junk.iso") << "SDI not a record";
    // 5000 points per inch are about 196850 per metre, which the tool refuses, but only about 197
    // per millimetre, which it accepts.
    std::ofstream(dir / "Fine.ini") << "[Tablet]\nTabletResolution=5000\n";
    struct Case {
        const char* Name;
        std::string Command, Input;
        int Exit;
    };
    const Case cases[] = {
        {"no direction", Tool("convert --edition 2014"), ExampleJson, 2},
        {"both directions", Tool("convert --to iso --from iso"), "", 2},
        {"unknown format", Tool("convert --to pdf out.iso"), ExampleJson, 2},
        {"with the hex form", Tool("convert --to iso --to-file out.iso"), ExampleJson, 2},
        {"unknown edition", Tool("convert --to iso --edition 2021 out.iso"), ExampleJson, 2},
        {"writer options on import", Tool("convert --from iso --per-metre junk.iso"), "", 2},
        {"two files", Tool("convert --to iso out.iso b.iso"), ExampleJson, 2},
        {"not JSON", Tool("convert --to iso out.iso"), "{\"strokes\": [", 2},
        {"not signature JSON", Tool("convert --to iso out.iso"), "{\"strokes\": 3}", 2},
        {"missing record file", Tool("convert --from iso missing.iso"), "", 2},
        {"directory as record", Tool("convert --from iso ."), "", 2},
        {"outside the pad", Tool("convert --to iso out.iso"), "{\"strokes\": [[[2151, 0]]]}", 1},
        {"pad too fine per metre",
         "SCRIVEL_INI='" + (dir / "Fine.ini").string() + "' " +
             Tool("convert --to iso --per-metre out.iso"),
         ExampleJson, 1},
        {"not a record", Tool("convert --from iso junk.iso"), "", 1},
        {"not a record on standard input", Tool("convert --from iso"), "SDI", 1},
        {"cannot write", Tool("convert --to iso no-such-dir/out.iso"), ExampleJson, 1},
        {"full device", Tool("convert --to iso /dev/full"), ExampleJson, 1},
    };
    for (const auto& c : cases) {
        Result r = RunIn(dir, c.Command, c.Input);
        EXPECT_EQ(r.Exit, c.Exit) << c.Name << ": " << r.Err;
        EXPECT_EQ(r.Out, "") << c.Name;
        // The error must be exactly one line: the first newline has to be the last character. A
        // message without a newline fails too, as find then returns npos.
        EXPECT_FALSE(r.Err.empty() || r.Err.find('\n') != r.Err.size() - 1)
            << c.Name << ": " << r.Err;
    }
    // Many of the refused commands name out.iso, so it must not exist now. The check has to stay
    // ahead of the next run, which does write that file.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.iso"));

    // Per millimetre the same fine pad is fine.
    Result mm = RunIn(dir,
                      "SCRIVEL_INI='" + (dir / "Fine.ini").string() + "' " +
                          Tool("convert --to iso out.iso"),
                      "{\"strokes\": [[[2150, 1400]]]}");
    // The point sits on the far corner of the default range, so 2150 is still accepted where 2151
    // was refused above.
    EXPECT_EQ(mm.Exit, 0) << mm.Err;
}

TEST(IsoConvert, HelpDescribesTheOptions) {
    TestSupport::ScratchDir dir;
    Result r = RunIn(dir, Tool("convert --help"));
    ASSERT_EQ(r.Exit, 0);
    for (const char* word : {"--to iso", "--from iso", "--edition 2007|2014", "--per-metre",
                             "--with-s", "--to-file OUT", "Exit status"})
        EXPECT_NE(r.Out.find(word), std::string::npos) << word;
}
