// scrivel render's SVG and PNG outputs, scrivel edit and the bounding box of
// scrivel info, run as the built program: files must be the library's bytes
// for the same record and options.
#include "ToolTestSupport.h"
#include "render/ImageFile.h"
#include "render/SignatureSvg.h"
#include "signature/SigFile.h"
#include "signature/Signature.h"
#include "storage/SigKeys.h"
#include "storage/SigRecord.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace Orvane;
using namespace Orvane::ToolTest;

namespace {

// The tests that encipher a record give this text to SetKeyString and hand the same text to the
// tool, by --key or in the file key.hex, so both sides must derive the same key from it.
const std::string Key = "0123456789ABCDEF";

// Adds nine points in three strokes. The tests build their expected output from this function as
// well as their input, so a change here moves both sides together, except for the bounds written
// out in InfoPrintsTheBoundingBox and the stroke count in the edit tests.
void FillSignature(Signature& sig) {
    // Each triple is x, y and pressure. The extremes are x 150 and 2050, y 250 and 1250, spread
    // over the three strokes, and the last stroke is one point given twice, a stroke without
    // extent.
    const std::vector<std::vector<std::array<int, 3>>> strokes = {
        {{150, 900, 200}, {400, 300, 600}, {650, 1100, 900}, {900, 250, 300}},
        {{1300, 700, 500}, {1700, 650, 800}, {2050, 760, 100}},
        {{1000, 1250, 400}, {1000, 1250, 400}},
    };
    // The time runs on across strokes and is raised before each point is added, so the points
    // carry 10, 20 and so on up to 90.
    std::uint32_t t = 0;
    for (const auto& stroke : strokes) {
        sig.NewStroke();
        for (auto [x, y, p] : stroke)
            sig.AddPoint(x, y, t += 10, p);
    }
}

// Gives two upper-case digits a byte, high half first: 0x3F becomes "3F". The edit test compares
// the tool's standard output with this text, so the case of the digits matters there, not just
// their value.
std::string Hex(const SigFile& f) {
    static const char Digits[] = "0123456789ABCDEF";
    std::string s;
    for (std::int32_t i = 0; i < f.GetLength(); ++i) {
        s += Digits[f.GetData()[i] >> 4];
        s += Digits[f.GetData()[i] & 15];
    }
    return s;
}

// The record of FillSignature with its pressure block.
std::string RecordHex() {
    Signature sig;
    SigKeys keys;
    FillSignature(sig);
    // Without this flag the record would lack the pressures, and the render case that draws with
    // --pressure-width would have nothing from the record to match the library's signature.
    sig.SavePressureData = 1;
    SigFile f;
    // EXPECT and not ASSERT, because a failing ASSERT returns without a value and so does not
    // compile in a function that returns a string.
    EXPECT_TRUE(WriteSigFile(sig, keys, f));
    return Hex(f);
}

// Naming a configuration file that does not exist keeps the settings of the machine running the
// tests out of the result. The tests below also rely on render saying nothing about the missing
// file, since they compare or count what it prints on standard error.
Result Render(const TestSupport::ScratchDir& dir, const std::string& args,
              const std::string& input) {
    return RunIn(dir, "SCRIVEL_INI=/nonexistent/Scrivel.ini " + Tool("render " + args), input);
}

} // namespace

TEST(OutputVerb, SvgDocumentsAreTheLibrarys) {
    // The defaults for pen, width and height are what the library must be given to match a command
    // line without --pen and --size, so they pin the tool's own defaults too.
    struct Case {
        const char* Name;
        std::string Args;
        SvgOptions Options;
        std::int32_t Pen = 1, Width = 0, Height = 0;
    };
    // Lets a row change just the options it names. The others stay as SvgOptions sets them, which
    // is what the tool must use for an option that was not given.
    auto with = [](auto change) {
        SvgOptions o;
        change(o);
        return o;
    };
    const Case cases[] = {
        {"defaults", "", {}},
        {"image_pen_and_size", "--pen 30 --size 600x400", {}, 30, 600, 400},
        {"trimmed_pressure_coloured",
         "--trim --trim-margin 25 --pressure-width --ink '#1a2B3c' --stroke-width 12.5",
         with([](SvgOptions& o) {
             o.Trim = true;
             o.TrimMargin = 25;
             o.PressureWidth = true;
             // The argument is '#1a2B3c', so this row also shows that a leading hash sign and
             // mixed case are accepted. It is quoted there because a shell takes an unquoted # at
             // the start of a word as a comment.
             o.InkColour = 0x1A2B3C;
             o.StrokeWidth = 12.5;
         })},
    };
    const std::string hex = RecordHex();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new folder for each case, so that a file left by the case before cannot pass for this
        // one's output.
        TestSupport::ScratchDir dir;
        const Result r = Render(dir, "--svg out.svg " + c.Args, hex);
        ASSERT_EQ(r.Exit, 0) << r.Err;
        EXPECT_EQ(r.Err, "");
        // The expected document comes from the points themselves and not from reading the record
        // back, so an error in the tool's reading of the record shows as a difference too.
        Signature sig;
        FillSignature(sig);
        sig.ImageXSize = c.Width;
        sig.ImageYSize = c.Height;
        std::string expected;
        ASSERT_TRUE(WriteSignatureSvg(sig, RenderGeometry{}, c.Pen, c.Options, expected));
        EXPECT_EQ(Slurp(dir / "out.svg"), expected);
        // Asking for an SVG alone must not bring an image file with it.
        EXPECT_FALSE(std::filesystem::exists(dir / "out.bmp"));
    }
}

// --format 3 writes what the control writes for PNG files; --svg beside
// --out gives both files.
TEST(OutputVerb, PngFilesAreTheLibrarys) {
    TestSupport::ScratchDir dir;
    const Result r = Render(dir,
                            "--out out.png --format 3 --size 430x280 --justify 5 --margins 30,30 "
                            "--pen 20 --scale 2.5 --trim --trim-margin 4 --ink 804020 "
                            "--resolution pad --svg also.svg",
                            RecordHex());
    ASSERT_EQ(r.Exit, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    Signature sig;
    FillSignature(sig);
    sig.ImageXSize = 430;
    sig.ImageYSize = 280;
    sig.JustifyMode = 5;
    sig.JustifyX = sig.JustifyY = 30;
    sig.ImageFileFormat = ImageFilePng;
    // In order the scale, trimming, its margin and the ink, matching --scale 2.5, --trim,
    // --trim-margin 4 and --ink 804020 above. The ink is given without a hash sign here.
    sig.PngOptions = {2.5, true, 4, 0x804020};
    // Pen 20 and ImageScale::Pad answer --pen 20 and --resolution pad. The two values of 96 have
    // no option in the command, so the tool has to pass the same by itself.
    ASSERT_TRUE(WriteImageFile(sig, RenderGeometry{}, (dir / "expected.png").string(), 20,
                               ImageScale::Pad, 96, 96));
    const std::string png = Slurp(dir / "out.png");
    // A PNG file starts with one byte that is not text, followed by these three letters. The check
    // is needed beside the comparison below, which would also hold if both files were written in
    // the same wrong format.
    EXPECT_EQ(png.substr(1, 3), "PNG");
    EXPECT_EQ(png, Slurp(dir / "expected.png"));
    EXPECT_FALSE(Slurp(dir / "also.svg").empty());
}

// The SVG and PNG outputs read the record as the BMP output does: from a
// file with --from-file, and enciphered under the record options.
TEST(OutputVerb, EncipheredRecordsFromAFileGiveThePlainRecordsOutputs) {
    TestSupport::ScratchDir dir;
    Signature sig;
    SigKeys keys;
    FillSignature(sig);
    sig.SavePressureData = 1;
    keys.SetKeyString(sig, Key);
    sig.SetEncryptionMode(EncryptionSaferSK64);
    SigFile enciphered;
    ASSERT_TRUE(WriteSigFile(sig, keys, enciphered));
    ASSERT_TRUE(enciphered.WriteToFile((dir / "in.sig").string()));

    // The first run reads the plain record as hex from standard input and sets the reference. The
    // second must give the same files from the enciphered record on disk, so two runs of the tool
    // are compared here, not the tool and the library.
    const std::string outputs = "--out plain.png --format 3 --svg plain.svg";
    Result r = Render(dir, outputs, RecordHex());
    ASSERT_EQ(r.Exit, 0) << r.Err;
    r = Render(dir,
               "--out des.png --format 3 --svg des.svg --from-file in.sig "
               "--encryption safer-sk64 --key " +
                   Key,
               "");
    ASSERT_EQ(r.Exit, 0) << r.Err;
    EXPECT_EQ(Slurp(dir / "plain.png"), Slurp(dir / "des.png"));
    EXPECT_EQ(Slurp(dir / "plain.svg"), Slurp(dir / "des.svg"));

    // The record and the cipher are the same as in the run that worked. Leaving out --key alone
    // must make it a command line error, exit 2.
    r = Render(dir, "--svg nokey.svg --from-file in.sig --encryption safer-sk64", "");
    EXPECT_EQ(r.Exit, 2) << r.Err;
    // The file exists, so the refusal comes from naming two inputs and not from failing to read
    // one.
    r = Render(dir, "--svg both.svg --from-file in.sig --in in.sig", "");
    EXPECT_EQ(r.Exit, 2);
    EXPECT_NE(r.Err.find("not both"), std::string::npos) << r.Err;
}

TEST(OutputVerb, RefusedOutputOptions) {
    struct Case {
        const char* Name;
        std::string Args;
        std::string Message;
    };
    // Each row is a command line to be turned down with exit 2, with a part of the message that
    // names the option at fault. Rows such as --svg= and --scale 65 give a known option a value it
    // does not take, others use an option without the output or option it depends on.
    const Case cases[] = {
        {"no_output", "--trim", "--out FILE or --svg FILE"},
        {"empty_svg_name", "--svg=", "--svg needs a file name"},
        {"scale_without_png", "--out o.bmp --scale 2", "--scale belongs to a PNG file"},
        {"scale_with_svg_only", "--svg o.svg --scale 2", "--scale belongs to a PNG file"},
        {"stroke_width_without_svg", "--out o.png --format 3 --stroke-width 3",
         "belong to the SVG document"},
        {"pressure_without_svg", "--out o.png --format 3 --pressure-width",
         "belong to the SVG document"},
        {"trim_on_a_bmp", "--out o.bmp --trim", "belong to a PNG file"},
        {"margin_without_trim", "--svg o.svg --trim-margin 3", "--trim-margin needs --trim"},
        {"negative_margin", "--svg o.svg --trim --trim-margin -3", "--trim-margin must lie"},
        {"ink_of_five_digits", "--svg o.svg --ink 12345", "--ink expects six hex digits"},
        {"ink_not_hex", "--svg o.svg --ink 12345g", "--ink expects six hex digits"},
        {"scale_zero", "--out o.png --format 3 --scale 0", "--scale expects"},
        {"scale_beyond_64", "--out o.png --format 3 --scale 65", "--scale expects"},
        {"scale_not_a_number", "--out o.png --format 3 --scale x", "--scale expects"},
        {"negative_stroke_width", "--svg o.svg --stroke-width -1", "--stroke-width expects"},
        {"format_5", "--out o.png --format 5", "--format must be 0, 1, 2 or 3"},
        {"unknown_option", "--svg o.svg --colour red", "unknown option --colour"},
        {"png_size_too_large", "--out o.png --format 3 --size 100000x100000",
         "--size 100000x100000 is too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TestSupport::ScratchDir dir;
        const Result r = Render(dir, c.Args, RecordHex());
        EXPECT_EQ(r.Exit, 2) << r.Err;
        // Searching backwards from position 0 can match at the start alone, so this tests that the
        // line begins with the prefix.
        EXPECT_EQ(r.Err.rfind("scrivel: ", 0), 0u) << r.Err;
        EXPECT_NE(r.Err.find(c.Message), std::string::npos) << r.Err;
        EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
        // The options must be checked before an output is opened: a refused command leaves no file
        // behind, not even an empty one.
        for (const char* file : {"o.svg", "o.png", "o.bmp"})
            EXPECT_FALSE(std::filesystem::exists(dir / file)) << file;
    }

    // A PNG too large once scaled, and a folder that does not exist.
    TestSupport::ScratchDir dir;
    // 8000x8000 passes the check of the options, but scaled by 2 it is 16000x16000, four times the
    // pixels. That is found when the image is made, hence exit 1 and not the 2 of the table.
    Result r = Render(dir, "--out o.png --format 3 --size 8000x8000 --scale 2", RecordHex());
    EXPECT_EQ(r.Exit, 1);
    EXPECT_NE(r.Err.find("too large"), std::string::npos) << r.Err;
    r = Render(dir, "--svg no/such/o.svg", RecordHex());
    EXPECT_EQ(r.Exit, 1);
    EXPECT_NE(r.Err.find("cannot write SVG file"), std::string::npos) << r.Err;
}

// The edited record keeps its body, envelope, key and blocks, and reads
// back as the signature without its last strokes.
TEST(OutputVerb, EditDropsTheLastStrokesAndKeepsTheForm) {
    TestSupport::ScratchDir dir;
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the tool is started.
    std::ofstream(dir / "key.hex") << Key;
    Signature sig;
    SigKeys keys;
    FillSignature(sig);
    sig.TimeStamp = "kept";
    sig.SaveSigInfo = sig.SavePressureData = sig.SaveTimeData = 1;
    sig.SigCompressionMode = 1;
    keys.SetKeyString(sig, Key);
    sig.SetEncryptionMode(EncryptionDes);
    SigFile record;
    ASSERT_TRUE(WriteSigFile(sig, keys, record));
    // These must name the compression and cipher set on the signature above, or the tool could not
    // read the record.
    const std::string options = "--compression 1 --encryption des --key-file key.hex";

    Result r = RunIn(dir, Tool("edit --undo-last " + options), Hex(record));
    ASSERT_EQ(r.Exit, 0) << r.Err;
    // The same record, written by the library, one stroke fewer.
    ASSERT_TRUE(sig.UndoLastStroke());
    SigFile expected;
    // The signature still has its time stamp, flags, key and mode, so a block or setting the tool
    // lost on the way would make the two records differ.
    ASSERT_TRUE(WriteSigFile(sig, keys, expected));
    EXPECT_EQ(r.Out, Hex(expected) + "\n");

    // Twice, through signature files.
    ASSERT_TRUE(record.WriteToFile((dir / "in.sig").string()));
    r = RunIn(dir,
              Tool("edit --undo-last --undo-last --from-file in.sig --to-file out.sig " + options));
    ASSERT_EQ(r.Exit, 0) << r.Err;
    EXPECT_EQ(r.Out, "");
    // The signature has lost one stroke already, so this second call matches the two the tool
    // drops from the untouched three-stroke record.
    ASSERT_TRUE(sig.UndoLastStroke());
    SigFile twice;
    ASSERT_TRUE(WriteSigFile(sig, keys, twice));
    // The length is passed because a signature file is binary, and a string built from the pointer
    // alone would end at the first zero byte.
    EXPECT_EQ(Slurp(dir / "out.sig"),
              std::string(reinterpret_cast<const char*>(twice.GetData()), twice.GetLength()));

    // More strokes than the record holds: nothing is written.
    r = RunIn(dir, Tool("edit --undo-last --undo-last --undo-last --undo-last " + options),
              Hex(record));
    // The record has three strokes and four are to go. The three that could be dropped must not be
    // written either: the edit is done in full or not at all.
    EXPECT_EQ(r.Exit, 1);
    EXPECT_EQ(r.Out, "");
    EXPECT_NE(r.Err.find("no stroke left to drop (3 of 4 dropped)"), std::string::npos) << r.Err;
}

TEST(OutputVerb, EditRefusesFrozenRecordsAndBadCommandLines) {
    TestSupport::ScratchDir dir;
    std::ofstream(dir / "key.hex") << Key;
    Signature sig;
    SigKeys keys;
    FillSignature(sig);
    keys.SetKeyString(sig, Key);
    sig.SetEncryptionMode(EncryptionSaferSK64);
    SigFile record;
    ASSERT_TRUE(WriteSigFile(sig, keys, record));
    // Key and cipher are the right ones here, so the refusal is about the kind of record and not
    // about failing to read it.
    Result r = RunIn(dir, Tool("edit --undo-last --encryption safer-sk64 --key-file key.hex"),
                     Hex(record));
    EXPECT_EQ(r.Exit, 1);
    EXPECT_EQ(r.Out, "");
    EXPECT_NE(r.Err.find("frozen"), std::string::npos) << r.Err;

    struct Case {
        const char* Name;
        std::string Args, Input;
        int Exit;
    };
    // Exit 2 stands for a bad command line or input that cannot be taken in, such as the hex text
    // cut to an odd number of digits. Exit 1 is for a record that was taken in but does not read
    // under the options or has no stroke to drop.
    const Case cases[] = {
        {"nothing_to_do", "", RecordHex(), 2},
        {"unknown_option", "--undo-last --redo", RecordHex(), 2},
        {"positional", "--undo-last extra", RecordHex(), 2},
        {"empty_to_file", "--undo-last --to-file=", RecordHex(), 2},
        {"odd_hex", "--undo-last", RecordHex().substr(1), 2},
        {"missing_file", "--undo-last --from-file none.sig", "", 2},
        {"record_does_not_read", "--undo-last --encryption des --key-file key.hex", RecordHex(), 1},
        {"no_strokes", "--undo-last", "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        r = RunIn(dir, Tool("edit " + c.Args), c.Input);
        EXPECT_EQ(r.Exit, c.Exit) << r.Err;
        EXPECT_EQ(r.Out, "");
        EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
    }
}

TEST(OutputVerb, InfoPrintsTheBoundingBox) {
    TestSupport::ScratchDir dir;
    Result r = RunIn(dir, Tool("info"), RecordHex());
    ASSERT_EQ(r.Exit, 0) << r.Err;
    // Both edges count: x from 150 to 2050 is 2050 - 150 + 1 = 1901, and y from 250 to 1250 is
    // 1001. The leading line break makes sure that the text starts a line.
    EXPECT_NE(r.Out.find("\nbounds: x 150, y 250, width 1901, height 1001\n"), std::string::npos)
        << r.Out;
    r = RunIn(dir, Tool("info --json"), RecordHex());
    ASSERT_EQ(r.Exit, 0) << r.Err;
    EXPECT_NE(r.Out.find("\"bounds\": {\n    \"x\": 150,\n    \"y\": 250,\n    \"width\": 1901,\n"
                         "    \"height\": 1001\n  }"),
              std::string::npos)
        << r.Out;

    // A signature without points has no box, and must be reported as none, or null in JSON, rather
    // than as a box of zeros at the origin.
    Signature empty;
    SigFile none;
    ASSERT_TRUE(WriteSigFile(empty, {}, none));
    r = RunIn(dir, Tool("info"), Hex(none));
    ASSERT_EQ(r.Exit, 0) << r.Err;
    EXPECT_NE(r.Out.find("\nbounds: none\n"), std::string::npos) << r.Out;
    r = RunIn(dir, Tool("info --json"), Hex(none));
    EXPECT_NE(r.Out.find("\"bounds\": null"), std::string::npos) << r.Out;
}
