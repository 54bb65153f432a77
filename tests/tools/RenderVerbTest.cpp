// scrivel render, run as the built program: its files must be the bytes the
// library writes for the same record, options and configuration.
#include "render/ImageFile.h"
#include "signature/SigFile.h"
#include "signature/Signature.h"
#include "storage/SigKeys.h"
#include "storage/SigRecord.h"
#include "support/TestData.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>

using namespace Orvane;

namespace {

// SCRIVEL_BINARY_DIR has to be defined by the build as a string literal, as it is joined to the
// path by literal concatenation.
const std::string Scrivel = SCRIVEL_BINARY_DIR "/tools/scrivel";

using Bytes = std::vector<std::uint8_t>;

// A file that is missing or cannot be opened yields an empty vector, the same as an empty file.
// Two absent files therefore compare equal, so comparisons need an exit status or size check
// beside them.
Bytes FileBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    const std::string text = s.str();
    return Bytes(text.begin(), text.end());
}

// Reads four bytes, lowest first: 80 02 00 00 gives 0x280, or 640. The top byte is widened to
// unsigned before its shift, since as a promoted int a value of 0x80 or more would reach the sign
// bit. A read past the end throws from at().
std::uint32_t U32(const Bytes& b, std::size_t at) {
    return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 |
           static_cast<std::uint32_t>(b.at(at + 3)) << 24;
}

struct Result {
    // Stays -1 when the command did not end by a normal exit, a value no exit status can take.
    int Exit = -1;
    std::string Err;
};

// Runs the tool in `dir` with `input` on standard input and SCRIVEL_INI
// naming `ini` (relative names resolve in `dir`).
Result Render(const TestSupport::ScratchDir& dir, const std::string& args, const std::string& input,
              const std::string& ini = "/nonexistent/Scrivel.ini") {
    // Input passes through a file rather than the command line, so its length and content need no
    // quoting.
    std::ofstream(dir / "stdin", std::ios::binary) << input;
    // The paths are in single quotes and may hold blanks; args is left bare so that the shell
    // splits it into words. The redirections apply after the cd, so their names resolve in the
    // scratch directory. The default ini path does not exist, which keeps a configuration on the
    // machine from affecting the result.
    const std::string cmd = "cd '" + dir.path().string() + "' && SCRIVEL_INI='" + ini + "' '" +
                            Scrivel + "' render " + args + " <stdin >stdout 2>stderr";
    const int status = std::system(cmd.c_str());
    Result r;
    r.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const Bytes err = FileBytes(dir / "stderr");
    r.Err.assign(err.begin(), err.end());
    return r;
}

// A few strokes across the pad, a dot and a stroke of one point.
void FillSignature(Signature& sig) {
    // The points lie inside the default logical size of 2150 by 1400, so a drawing at the default
    // settings has ink on it.
    const std::vector<std::vector<std::pair<int, int>>> strokes = {
        {{150, 900}, {400, 300}, {650, 1100}, {900, 250}, {1200, 1000}},
        {{1300, 700}, {1700, 650}, {2050, 760}},
        {{1000, 1250}, {1000, 1250}},
        {{50, 50}},
    };
    for (const auto& stroke : strokes) {
        sig.NewStroke();
        for (auto [x, y] : stroke)
            sig.AddPoint(x, y, 0, 0);
    }
}

// Two upper-case digits a byte, high half first, so 0x2D becomes "2D".
std::string Hex(const SigFile& f) {
    static const char Digits[] = "0123456789ABCDEF";
    std::string s;
    for (std::int32_t i = 0; i < f.GetLength(); ++i) {
        s += Digits[f.GetData()[i] >> 4];
        s += Digits[f.GetData()[i] & 15];
    }
    return s;
}

// The record of FillSignature under a compression mode.
void Record(std::int32_t compression, SigFile& f) {
    Signature sig;
    SigKeys keys;
    FillSignature(sig);
    // The mode is not stored in the record, so whoever reads it must be told the same number
    // again.
    sig.SigCompressionMode = compression;
    EXPECT_TRUE(WriteSigFile(sig, keys, f));
}

std::string RecordHex(std::int32_t compression) {
    SigFile f;
    Record(compression, f);
    return Hex(f);
}

} // namespace

TEST(RenderVerb, FilesAreTheLibrarysBytes) {
    // Args and Ini drive the tool, the fields after them drive the library. Nothing derives one
    // from the other, so a changed option needs its matching number changed too.
    struct Case {
        const char* Name;
        std::string Args;
        std::string Ini;
        // What the library is given for the same drawing.
        std::int32_t Width, Height, Justify, MarginX, MarginY, Pen, Format;
        ImageScale Scale;
        double Dpi;
        // The pad geometry expected when the configuration does not set it; only the
        // configured_pad case overrides these.
        std::int16_t LogicalX = 2150, LogicalY = 1400;
        std::int32_t Resolution = 410;
    };
    const Case cases[] = {
        // No options: the logical size, run-length format, screen scale at 96.
        {"defaults", "", "", 0, 0, 0, 0, 0, 1, 0, ImageScale::Screen, 96},
        {"centred_grey_pad",
         "--size 640x200 --justify 5 --margins 40,40 --pen 30 --format 1 "
         "--resolution pad",
         "", 640, 200, 5, 40, 40, 30, 1, ImageScale::Pad, 96},
        {"fixed_scale_mono",
         "--size 300x100 --justify 6 --margins=5000,0 --format 2 "
         "--resolution screen --dpi 120.5",
         "", 300, 100, 6, 5000, 0, 1, 2, ImageScale::Screen, 120.5},
        {"bottom_right_negative_margin", "--size 333x77 --justify 3 --margins -20,15 --pen 0", "",
         333, 77, 3, -20, 15, 0, 0, ImageScale::Screen, 96},
        // The configuration gives the pad and chooses the pad scale.
        {"configured_pad", "--size 500x250 --format 1",
         "[Tablet]\nImageScreenResolution=0\nTabletLogicalXSize=2200\nTabletLogicalYSize=1500\n"
         "TabletResolution=200\n",
         500, 250, 0, 0, 0, 1, 1, ImageScale::Pad, 96, 2200, 1500, 200},
        {"flag_over_configuration", "--size 500x250 --resolution screen --dpi 72",
         "[Tablet]\nImageScreenResolution=0\n", 500, 250, 0, 0, 0, 1, 0, ImageScale::Screen, 72},
    };
    // A plain record is enough, as these cases vary the drawing and not the storage.
    const std::string hex = RecordHex(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TestSupport::ScratchDir dir;
        std::ofstream(dir / "Scrivel.ini") << c.Ini;
        const Result r =
            Render(dir, "--out out.bmp " + c.Args, hex, (dir / "Scrivel.ini").string());
        ASSERT_EQ(r.Exit, 0) << r.Err;
        EXPECT_EQ(r.Err, "");

        // Draws the same strokes directly through the library, with the image settings placed on
        // the signature before the file is written.
        Signature sig;
        FillSignature(sig);
        const RenderGeometry pad{c.LogicalX, c.LogicalY, c.Resolution};
        sig.ImageXSize = c.Width;
        sig.ImageYSize = c.Height;
        sig.JustifyMode = c.Justify;
        sig.JustifyX = static_cast<std::int16_t>(c.MarginX);
        sig.JustifyY = static_cast<std::int16_t>(c.MarginY);
        sig.ImageFileFormat = c.Format;
        // The tool's single --dpi value fills both of the last arguments.
        ASSERT_TRUE(WriteImageFile(sig, pad, (dir / "expected.bmp").string(), c.Pen, c.Scale, c.Dpi,
                                   c.Dpi));
        const Bytes got = FileBytes(dir / "out.bmp");
        EXPECT_EQ(got, FileBytes(dir / "expected.bmp"));
        // Fatal, so that the header read below stays inside the data.
        ASSERT_GE(got.size(), 1078u);
        // A BMP header holds the image width at offset 18. A requested width of 0 stands for the
        // logical width, so the defaults case must give 2150.
        EXPECT_EQ(U32(got, 18), static_cast<std::uint32_t>(c.Width ? c.Width : c.LogicalX));
        // Equal files would prove little if both were blank, so the library's raster must contain
        // at least one value other than zero.
        std::int32_t inked = 0;
        for (auto v : sig.Raster)
            inked += v != 0;
        EXPECT_GT(inked, 0);
    }
}

TEST(RenderVerb, ReadsSignatureFilesAndCompressedRecords) {
    TestSupport::ScratchDir dir;
    SigFile compressed;
    Record(3, compressed);
    ASSERT_TRUE(compressed.WriteToFile((dir / "sig.bin").string()));
    // The same record goes in twice, as raw bytes through --in and as hex on standard input, and
    // both must draw the same picture.
    Result r =
        Render(dir, "--in sig.bin --compression 3 --size 200x100 --format 1 --out a.bmp", "");
    ASSERT_EQ(r.Exit, 0) << r.Err;
    r = Render(dir, "--compression 3 --size 200x100 --format 1 --out b.bmp", Hex(compressed));
    ASSERT_EQ(r.Exit, 0) << r.Err;
    EXPECT_EQ(FileBytes(dir / "a.bmp"), FileBytes(dir / "b.bmp"));
    // Format 1 takes one byte a pixel after the first 1078: 1078 + 200 * 100 = 21078. The width is
    // a multiple of four, so the BMP rows need no padding.
    EXPECT_EQ(FileBytes(dir / "a.bmp").size(), 1078u + 200 * 100);

    // The record carries no mark of its form: read as text, one that holds no
    // digit and no '-' fails.
    SigFile small;
    {
        Signature sig;
        SigKeys keys;
        sig.NewStroke();
        // These points are chosen so that the compressed record has no byte that reads as a digit
        // or '-'. Other points could yield one and get past the check tested here.
        sig.AddPoint(10, 20, 0, 0);
        sig.AddPoint(12, 25, 0, 0);
        sig.AddPoint(11, 30, 0, 0);
        sig.SigCompressionMode = 3;
        ASSERT_TRUE(WriteSigFile(sig, keys, small));
    }
    ASSERT_TRUE(small.WriteToFile((dir / "small.bin").string()));
    // --compression is left out on purpose, so the compressed bytes are read as text.
    r = Render(dir, "--in small.bin --out c.bmp", "");
    EXPECT_EQ(r.Exit, 1);
    EXPECT_NE(r.Err.find("Check SigCompressionMode"), std::string::npos) << r.Err;
    EXPECT_FALSE(std::filesystem::exists(dir / "c.bmp"));
}

TEST(RenderVerb, EncipheredRecordsDrawLikeTheirPlainForm) {
    TestSupport::ScratchDir dir;
    const std::string key = "00112233445566778899AABBCCDDEEFF";
    SigFile enciphered;
    {
        Signature sig;
        SigKeys keys;
        FillSignature(sig);
        keys.SetKeyString(sig, key);
        sig.SetEncryptionMode(EncryptionDes);
        ASSERT_TRUE(WriteSigFile(sig, keys, enciphered));
    }
    // The plain picture is the reference: deciphering must restore the same strokes and so the
    // same file.
    Result r = Render(dir, "--size 200x100 --out plain.bmp", RecordHex(0));
    ASSERT_EQ(r.Exit, 0) << r.Err;
    r = Render(dir, "--encryption des --key " + key + " --size 200x100 --out des.bmp",
               Hex(enciphered));
    ASSERT_EQ(r.Exit, 0) << r.Err;
    EXPECT_EQ(FileBytes(dir / "plain.bmp"), FileBytes(dir / "des.bmp"));
    EXPECT_EQ(r.Err.find(key), std::string::npos); // the key is never echoed

    // A wrong key is a well-formed option, so the failure comes from reading the record and gives
    // 1. With the key left out, the options are refused and the status is 2.
    r = Render(dir, "--encryption des --key 0011 --size 200x100 --out wrong.bmp", Hex(enciphered));
    EXPECT_EQ(r.Exit, 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "wrong.bmp"));
    r = Render(dir, "--encryption des --size 200x100 --out nokey.bmp", Hex(enciphered));
    EXPECT_EQ(r.Exit, 2);
}

TEST(RenderVerb, BadInputAndFailures) {
    struct Case {
        const char* Name;
        std::string Args;
        std::string Input;
        // 2 means that the options or the input were refused, 1 that reading, drawing or writing
        // failed.
        int Exit;
        std::string Ini = "/nonexistent/Scrivel.ini";
    };
    const std::string good = RecordHex(0);
    // Some neighbours differ in a way that matters. 100000x100000 has sides that fit in 32 bits
    // but a product that does not, while 99999999999 is too big by itself; 40000 exceeds the
    // 16-bit maximum of 32767. Dropping one digit from good leaves an odd count. Empty input is no
    // malformed hex but a record of no bytes, so it fails later, with 1.
    const Case cases[] = {
        {"no_out", "--size 10x10", good, 2},
        {"empty_out", "--out=", good, 2},
        {"positional", "--out o.bmp extra", good, 2},
        {"unknown_option", "--out o.bmp --colour red", good, 2},
        {"size_without_x", "--out o.bmp --size 640", good, 2},
        {"size_negative", "--out o.bmp --size 10x-1", good, 2},
        {"size_not_a_number", "--out o.bmp --size axb", good, 2},
        {"size_too_large", "--out o.bmp --size 100000x100000", good, 2},
        {"size_beyond_32_bits", "--out o.bmp --size 99999999999x1", good, 2},
        {"justify_11", "--out o.bmp --justify 11", good, 2},
        {"justify_negative", "--out o.bmp --justify -1", good, 2},
        {"margins_one_value", "--out o.bmp --margins 5", good, 2},
        {"margins_beyond_16_bits", "--out o.bmp --margins 40000,0", good, 2},
        {"pen_negative", "--out o.bmp --pen -1", good, 2},
        {"format_4", "--out o.bmp --format 4", good, 2}, // 3 is PNG (OutputVerbTest.cpp)
        {"resolution_paper", "--out o.bmp --resolution paper", good, 2},
        {"dpi_zero", "--out o.bmp --dpi 0", good, 2},
        {"dpi_not_a_number", "--out o.bmp --dpi nan", good, 2},
        {"odd_hex", "--out o.bmp", good.substr(1), 2},
        {"not_hex", "--out o.bmp", "XYZW", 2},
        {"missing_signature_file", "--in nothing.bin --out o.bmp", "", 2},
        {"signature_file_is_a_folder", "--in . --out o.bmp", "", 2},
        {"record_does_not_read", "--out o.bmp", "", 1},
        {"output_folder_missing", "--out no/such/o.bmp", good, 1},
        {"no_logical_range", "--out o.bmp", good, 1, "Scrivel.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TestSupport::ScratchDir dir;
        // Written for every case, but only no_logical_range names it. That case gives no --size,
        // so the image size would have to come from the logical size, whose width is 0 here.
        std::ofstream(dir / "Scrivel.ini") << "[Tablet]\nTabletLogicalXSize=0\n";
        const Result r = Render(dir, c.Args, c.Input, c.Ini);
        EXPECT_EQ(r.Exit, c.Exit) << r.Err;
        EXPECT_EQ(r.Err.rfind("scrivel: ", 0), 0u) << r.Err;
        // Exactly one newline: the message is a single line, without a usage text after it.
        EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
        EXPECT_FALSE(std::filesystem::exists(dir / "o.bmp"));
    }
}

TEST(RenderVerb, HelpDescribesEveryOption) {
    TestSupport::ScratchDir dir;
    // Runs the tool directly because Render hands back standard error only, and the help goes to
    // standard output.
    const std::string cmd = "'" + Scrivel + "' render --help >'" + (dir / "out").string() + "'";
    const int status = std::system(cmd.c_str());
    // WEXITSTATUS has a meaning only after a normal exit, so this check comes first and is fatal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const Bytes out = FileBytes(dir / "out");
    const std::string text(out.begin(), out.end());
    // Besides the options, the help must name the configuration file and the setting that picks
    // the scale when --resolution is absent.
    for (const char* option :
         {"--out", "--in", "--compression", "--size", "--justify", "--margins", "--pen", "--format",
          "--resolution", "--dpi", "Scrivel.ini", "ImageScreenResolution", "Exit status"})
        EXPECT_NE(text.find(option), std::string::npos) << option;
}
