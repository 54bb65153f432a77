/*
 * Tests that turn a coverage raster (0 for background, 255 for full ink, top row first) into
 * bitmap file bytes, files on disk and host pixels. The byte-level tests encode small rasters,
 * read header fields at fixed offsets and compare the pixel data with bytes worked out by hand or
 * with an independent decoder. The file tests set up a Signature, write it into a scratch
 * directory and look at the bytes read back. Order matters there, because a write uses the sizes,
 * format and configuration in force at that moment.
 */
#include "render/ImageFile.h"

#include "render/SignatureDrawing.h"
#include "signature/Signature.h"
#include "support/TestData.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <sstream>
#include <vector>

using namespace Orvane;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Little-endian, low byte first. The shift binds tighter than the or, and at() throws when the
// file is too short, so a truncated file fails the test instead of being read past its end.
std::uint32_t U16(const Bytes& b, std::size_t at) {
    return b.at(at) | b.at(at + 1) << 8;
}

// Both halves arrive as unsigned 32-bit values, so shifting the upper one by 16 cannot run into a
// sign bit.
std::uint32_t U32(const Bytes& b, std::size_t at) {
    return U16(b, at) | U16(b, at + 2) << 16;
}

// Binary mode keeps line-end bytes as they are. A file that cannot be opened gives an empty
// vector, not an error, so callers notice it through a size or content mismatch.
Bytes FileBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    const std::string text = s.str();
    return Bytes(text.begin(), text.end());
}

// Uses EXPECT_TRUE because the fatal ASSERT macros need a function returning void; after a refusal
// the caller goes on with whatever is in out.
Bytes Encode(const Bytes& raster, std::int32_t w, std::int32_t h, std::int32_t format,
             ImageResolution res = {}) {
    Bytes out;
    EXPECT_TRUE(WriteBitmapFile(raster, w, h, format, res, out));
    return out;
}

// Expects at least BitmapPixelDataOffset bytes, since the iterator arithmetic has no bounds check
// of its own.
Bytes PixelData(const Bytes& file) {
    return Bytes(file.begin() + BitmapPixelDataOffset, file.end());
}

// A raster whose every pixel differs from its neighbours across and down,
// with long runs in some rows: enough to tell row order, bit order and run
// boundaries apart.
Bytes PatternRaster(std::int32_t w, std::int32_t h) {
    Bytes r(static_cast<std::size_t>(w) * h);
    // Rows 0, 3, 6 and so on are half 0 and half 255; at width 640 each half is 320 long, so its
    // run has to be split at 255. In the other rows the value moves by 7 from pixel to pixel, so
    // each run there has length 1.
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x)
            r[static_cast<std::size_t>(y) * w + x] =
                y % 3 == 0 ? static_cast<std::uint8_t>(x < w / 2 ? 0 : 255)
                           : static_cast<std::uint8_t>((x * 7 + y * 31) & 0xFF);
    return r;
}

// An independent reading of the run-length form: the raster (coverage, top
// row first) it encodes, or an empty vector when the stream breaks a rule of
// the written form (a run crossing the row's end, a row cut short, a literal
// run or delta, anything after the end of the bitmap, a missing end).
Bytes DecodeRunLength(const Bytes& data, std::int32_t w, std::int32_t h) {
    Bytes r(static_cast<std::size_t>(w) * h, 0);
    std::size_t i = 0;
    // Rows come bottom first in the stream, so stream row 0 fills raster row h - 1. With width 2,
    // the stream 2 246 0 0 1 248 1 246 0 1 gives 9 9 for the lower row and then 7 9 for the upper
    // one.
    for (std::int32_t row = 0; row < h; ++row) {
        const std::int32_t y = h - 1 - row;
        std::int32_t x = 0;
        for (;;) {
            // Each step takes a whole pair, so a stream that ends early or has an odd byte left
            // over is rejected here before anything is read.
            if (i + 2 > data.size())
                return {};
            const std::uint8_t count = data[i], value = data[i + 1];
            i += 2;
            if (count == 0) {
                // A zero count is an escape. Its value must be 0 at the end of a row and 1 at the
                // end of the last row, where the 1 stands alone without a 0 0 before it. Larger
                // values would be a delta or a literal run and are rejected by the same
                // comparison.
                const bool last = row == h - 1;
                if (value != (last ? 1 : 0) || x != w)
                    return {};
                break;
            }
            // Tested before the pixels are stored, so a run that is too long can neither spill
            // into the next row nor write past the raster.
            if (x + count > w)
                return {};
            for (int k = 0; k < count; ++k)
                r[static_cast<std::size_t>(y) * w + x++] = static_cast<std::uint8_t>(255 - value);
        }
    }
    // Bytes left over after the end of the bitmap make the stream invalid even when all the pixels
    // came out right.
    return i == data.size() ? r : Bytes{};
}

// Sets SCRIVEL_INI for one test and puts the old value back afterwards.
class IniFile {
public:
    explicit IniFile(const std::string& text) : Path(Dir / "Scrivel.ini") {
        // The text is copied into Old because the pointer from getenv may no longer be valid once
        // setenv has changed the variable.
        if (const char* old = std::getenv("SCRIVEL_INI"))
            Old = old;
        Write(text);
        ::setenv("SCRIVEL_INI", Path.c_str(), 1);
    }
    // The destructor body runs before the members are destroyed, so the variable stops naming the
    // file while Dir still exists. An empty Old means the variable was not set, or was set to
    // nothing; both end as unset.
    ~IniFile() {
        if (Old.empty())
            ::unsetenv("SCRIVEL_INI");
        else
            ::setenv("SCRIVEL_INI", Old.c_str(), 1);
    }
    // The temporary stream truncates the file and closes it at the end of the statement, so the
    // new text is on disk before the next read of the configuration.
    void Write(const std::string& text) { std::ofstream(Path) << text; }

private:
    // Must stay above Path: members are initialised in the order of their declaration, and Path is
    // built from Dir.
    TestSupport::ScratchDir Dir;
    std::filesystem::path Path;
    std::string Old;
};

void AddStroke(Signature& sig, std::initializer_list<std::pair<int, int>> pts) {
    sig.NewStroke();
    for (auto [x, y] : pts)
        sig.AddPoint(x, y, 0, 0);
}

} // namespace

TEST(BitmapFile, HeaderOfEachFormat) {
    struct Case {
        const char* Name;
        std::int32_t Format, Width, Height;
        std::uint32_t Bits, Compression, Colours, ImageSize;
    };
    // ImageSize is worked out by hand. The run-length case has two rows of one pair plus an end
    // pair, 2 x 4 = 8 bytes. A mono row of 10 pixels fills 4 bytes, and one of 33 pixels needs 8.
    const Case cases[] = {
        {"run_length", ImageFileRunLength8, 3, 2, 8, 1, 256, 8},
        {"grey", ImageFileGrey8, 5, 3, 8, 0, 256, 8 * 3},
        {"mono", ImageFileMono1, 10, 3, 1, 0, 2, 4 * 3},
        {"mono_wide", ImageFileMono1, 33, 2, 1, 0, 2, 8 * 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const Bytes raster(static_cast<std::size_t>(c.Width) * c.Height, 0);
        // The two resolutions differ, and one is negative, so swapped fields or a lost sign would
        // show at offsets 38 and 42.
        const Bytes f = Encode(raster, c.Width, c.Height, c.Format, {3228, -5});
        // 1078 is 14 bytes of file header, 40 of information header and 256 palette entries of 4
        // bytes. Being fatal, this check keeps the unchecked f[0] and f[1] below inside the
        // buffer.
        ASSERT_GE(f.size(), 1078u);
        EXPECT_EQ(f[0], 'B');
        EXPECT_EQ(f[1], 'M');
        EXPECT_EQ(U32(f, 2), f.size());
        EXPECT_EQ(U32(f, 2), c.ImageSize + 1078);
        EXPECT_EQ(U32(f, 6), 0u);
        // The pixel data starts at the same offset in all formats, even in mono, where the colour
        // counts at offsets 46 and 50 say 2.
        EXPECT_EQ(U32(f, 10), 1078u);
        EXPECT_EQ(U32(f, 14), 40u);
        EXPECT_EQ(U32(f, 18), static_cast<std::uint32_t>(c.Width));
        EXPECT_EQ(U32(f, 22), static_cast<std::uint32_t>(c.Height));
        EXPECT_EQ(U16(f, 26), 1u);
        EXPECT_EQ(U16(f, 28), c.Bits);
        EXPECT_EQ(U32(f, 30), c.Compression);
        EXPECT_EQ(U32(f, 34), c.ImageSize);
        EXPECT_EQ(U32(f, 38), 3228u);
        EXPECT_EQ(U32(f, 42), 0xFFFFFFFBu); // written as the 32 bits it is
        EXPECT_EQ(U32(f, 46), c.Colours);
        EXPECT_EQ(U32(f, 50), c.Colours);
    }
}

TEST(BitmapFile, PaletteIsGreyOrBlackAndWhiteAndAlwaysFull) {
    const Bytes raster(4, 0);
    for (std::int32_t format : {ImageFileRunLength8, ImageFileGrey8}) {
        const Bytes f = Encode(raster, 2, 2, format);
        for (int i = 0; i < 256; ++i) {
            SCOPED_TRACE(i);
            // The palette follows the 54 header bytes; each entry is blue, green, red and a
            // reserved zero byte.
            const std::size_t at = 54 + 4 * static_cast<std::size_t>(i);
            EXPECT_EQ(f[at], i);
            EXPECT_EQ(f[at + 1], i);
            EXPECT_EQ(f[at + 2], i);
            EXPECT_EQ(f[at + 3], 0);
        }
    }
    const Bytes mono = Encode(raster, 2, 2, ImageFileMono1);
    const Bytes entries(mono.begin() + 54, mono.begin() + 1078);
    Bytes expected(1024, 0);
    expected[4] = expected[5] = expected[6] = 255; // entry 1 white, entry 0 black
    EXPECT_EQ(entries, expected);
}

TEST(BitmapFile, StrideRoundsRowsToFourBytes) {
    struct Case {
        std::int32_t Width, Bits;
        std::int64_t Stride;
    };
    // The row's bits are rounded up to a multiple of 32: 33 bits take 8 bytes, and 641 bits need
    // 81 bytes, which become 84. Zero and negative widths give 0.
    const Case cases[] = {{1, 8, 4},    {4, 8, 4},  {5, 8, 8},  {1, 1, 4},
                          {10, 1, 4},   {32, 1, 4}, {33, 1, 8}, {640, 8, 640},
                          {641, 1, 84}, {0, 8, 0},  {-3, 1, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(BitmapStride(c.Width, c.Bits), c.Stride) << c.Width << " at " << c.Bits;
}

TEST(BitmapFile, GreyRowsBottomUpWithZeroPadding) {
    // Width 5: stride 8. Raster rows top first: 0..4, then 250..254.
    const Bytes raster = {0, 1, 2, 3, 4, 250, 251, 252, 253, 254};
    const Bytes px = PixelData(Encode(raster, 5, 2, ImageFileGrey8));
    // The file holds 255 minus the coverage, so the lower row 250..254 comes first as 5..1. The
    // padding is 0 and not the 255 of the background.
    const Bytes expected = {5, 4, 3, 2, 1, 0, 0, 0, 255, 254, 253, 252, 251, 0, 0, 0};
    EXPECT_EQ(px, expected);
}

TEST(BitmapFile, MonoThresholdBitOrderAndPadding) {
    // Width 10: 2 bytes of bits, 2 bytes of padding per row. 128 is white, 129 black.
    const Bytes top = {128, 129, 0, 255, 0, 0, 0, 0, 129, 128};
    const Bytes bottom = {255, 255, 255, 255, 255, 255, 255, 255, 255, 0};
    Bytes raster = top;
    raster.insert(raster.end(), bottom.begin(), bottom.end());
    const Bytes px = PixelData(Encode(raster, 10, 2, ImageFileMono1));
    const Bytes expected = {
        0x00, 0x40, 0, 0, // bottom row first: only its last pixel white; low 6 bits unused
        0xAF, 0x40, 0, 0, // 1 0 1 0 1 1 1 1 | 0 1
    };
    EXPECT_EQ(px, expected);
}

TEST(BitmapFile, RunLengthCases) {
    struct Case {
        const char* Name;
        std::int32_t Width, Height;
        Bytes Raster;
        Bytes Data;
    };
    // Coverage 55 is written as 200, and a count fits one byte, so 300 equal pixels become a run
    // of 255 and one of 45.
    const Bytes row300(300, 55);
    Bytes two300 = row300;
    two300.insert(two300.end(), row300.begin(), row300.end());
    const Case cases[] = {
        {"no_ink_3x2", 3, 2, Bytes(6, 0), {3, 255, 0, 0, 3, 255, 0, 1}},
        {"run_of_300_last_row", 300, 1, row300, {255, 200, 45, 200, 0, 1}},
        {"run_of_300_two_rows", 300, 2, two300, {255, 200, 45, 200, 0, 0, 255, 200, 45, 200, 0, 1}},
        {"run_of_exactly_255", 255, 1, Bytes(255, 0), {255, 255, 0, 1}},
        // Runs end at the row's end even when the next row starts alike, and
        // every change of value starts a run: no literal runs.
        {"rows_do_not_join", 2, 2, {7, 9, 9, 9}, {2, 246, 0, 0, 1, 248, 1, 246, 0, 1}},
        {"single_pixel", 1, 1, {255}, {1, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const Bytes f = Encode(c.Raster, c.Width, c.Height, ImageFileRunLength8);
        EXPECT_EQ(PixelData(f), c.Data);
        EXPECT_EQ(U32(f, 34), c.Data.size());
        EXPECT_EQ(U32(f, 2), c.Data.size() + 1078);
    }
    EXPECT_EQ(Encode(Bytes(6, 0), 3, 2, ImageFileRunLength8).size(), 1086u);
}

TEST(BitmapFile, EveryFormatDecodesBackToTheRaster) {
    // The sizes cover different row ends: 640 pixels need no padding in either format, while 513
    // leave 3 padding bytes in grey, and in mono one used bit in the last data byte followed by 3
    // padding bytes. Widths of 300 and more also make run splitting possible.
    for (auto [w, h] : {std::pair{1, 1}, {7, 3}, {300, 5}, {513, 4}, {640, 200}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const Bytes raster = PatternRaster(w, h);
        const Bytes rle = PixelData(Encode(raster, w, h, ImageFileRunLength8));
        EXPECT_EQ(DecodeRunLength(rle, w, h), raster);

        const Bytes grey = PixelData(Encode(raster, w, h, ImageFileGrey8));
        const Bytes mono = PixelData(Encode(raster, w, h, ImageFileMono1));
        const auto gs = static_cast<std::size_t>(BitmapStride(w, 8));
        const auto ms = static_cast<std::size_t>(BitmapStride(w, 1));
        ASSERT_EQ(grey.size(), gs * h);
        ASSERT_EQ(mono.size(), ms * h);
        // Mismatches are counted and reported once per image; an expectation per pixel could print
        // 128000 failures for the 640 x 200 raster.
        int wrong = 0;
        for (int y = 0; y < h; ++y) {
            const std::size_t fileRow = static_cast<std::size_t>(h - 1 - y);
            for (int x = 0; x < w; ++x) {
                const std::uint8_t c = raster[static_cast<std::size_t>(y) * w + x];
                wrong += grey[fileRow * gs + x] != 255 - c;
                // The leftmost pixel is the highest bit of its byte, and a set bit is white.
                // Coverage 128 still counts as white, 129 as black.
                const bool white = mono[fileRow * ms + x / 8] >> (7 - x % 8) & 1;
                wrong += white != (c <= 128);
            }
            for (std::size_t x = w; x < gs; ++x)
                wrong += grey[fileRow * gs + x] != 0;
            for (std::size_t b = (w + 7) / 8; b < ms; ++b)
                wrong += mono[fileRow * ms + b] != 0;
            // Checks the unused low bits of the last data byte: at width 513 one bit is used and
            // the mask 0xFF >> 1 covers the other seven.
            if (w % 8)
                wrong += (mono[fileRow * ms + w / 8] & (0xFF >> (w % 8))) != 0;
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(BitmapFile, BadSizesAndFormatsAreRefused) {
    struct Case {
        const char* Name;
        std::int32_t Width, Height, Format;
        std::size_t RasterBytes;
    };
    const std::int32_t big = 1 << 14; // big x big is beyond the largest raster
    // Several rasters match the product of the sizes on purpose: zero_width has 0 bytes, and
    // negative_both has 20 because -4 x -5 is 20. Comparing the byte count alone would let these
    // through, so the sizes themselves have to be tested.
    const Case cases[] = {
        {"zero_width", 0, 5, 1, 0},
        {"zero_height", 5, 0, 0, 0},
        {"negative_width", -4, 5, 2, 20},
        {"negative_both", -4, -5, 1, 20},
        {"too_large", big, big, 0, 16},
        {"overflowing_product", std::numeric_limits<std::int32_t>::max(), 3, 1, 16},
        {"raster_too_short", 4, 4, 1, 15},
        {"raster_too_long", 4, 4, 2, 17},
        {"format_3", 4, 4, 3, 16},
        {"format_7", 4, 4, 7, 16},
        {"format_negative", 4, 4, -1, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Starts out filled, to show that a refusal empties the output and leaves no old bytes
        // behind.
        Bytes out = {1, 2, 3};
        EXPECT_FALSE(
            WriteBitmapFile(Bytes(c.RasterBytes, 0), c.Width, c.Height, c.Format, {}, out));
        EXPECT_TRUE(out.empty());
    }
}

TEST(ImageResolution, PadAndScreenScales) {
    RenderGeometry p; // 410 per inch over 2150 x 1400
    // An inch is 0.0254 m, and 410 / 0.0254 = 16141.7 is cut to 16141. For the pad scale, 430
    // pixels over a logical width of 2150 then give 430 x 16141 / 2150 = 3228.
    EXPECT_EQ(PixelsPerMetre(410), 16141);
    EXPECT_EQ(PadImageResolution(p, 430, 280), (ImageResolution{3228, 3228}));
    EXPECT_EQ(PadImageResolution(p, 0, 280), (ImageResolution{0, 3228}));
    EXPECT_EQ(ScreenImageResolution(96.0, 96.0), (ImageResolution{3779, 3779}));
    EXPECT_EQ(ScreenImageResolution(72.0, 120.0), (ImageResolution{2834, 4724}));

    // Values the arithmetic cannot hold are limited, never undefined.
    EXPECT_EQ(PixelsPerMetre(std::nan("")), 0);
    EXPECT_EQ(PixelsPerMetre(1e300), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(PixelsPerMetre(-1e300), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(PixelsPerMetre(-96.0), -3779); // toward zero
    // A logical size of 0 must give resolution 0 and no division by zero, while the other axis has
    // a result far beyond 32 bits and is held at the largest value.
    p.LogicalXSize = 0;
    p.LogicalYSize = 1;
    p.Resolution = std::numeric_limits<std::int32_t>::max();
    EXPECT_EQ(PadImageResolution(p, 1 << 20, 1 << 20),
              (ImageResolution{0, std::numeric_limits<std::int32_t>::max()}));
}

TEST(ImageFile, SignatureRasterToFile) {
    TestSupport::ScratchDir dir;
    Signature sig;
    EXPECT_FALSE(WriteImageFile(sig, (dir / "none.bmp").string())); // no raster yet
    EXPECT_FALSE(std::filesystem::exists(dir / "none.bmp"));

    AddStroke(sig, {{100, 100}, {2000, 1300}});
    ASSERT_TRUE(DrawSignature(sig, RenderGeometry{}, 0, 0, 64, 40, 0, 1));
    // Set after the drawing and different on each axis, so the comparison below would notice
    // swapped axes.
    sig.ImageXResolution = 3779;
    sig.ImageYResolution = 3780;
    for (std::int32_t format : {0, 1, 2}) {
        SCOPED_TRACE(format);
        sig.ImageFileFormat = format;
        const auto path = dir / ("f" + std::to_string(format) + ".bmp");
        ASSERT_TRUE(WriteImageFile(sig, path.string()));
        Bytes expected;
        ASSERT_TRUE(WriteBitmapFile(sig.Raster, 64, 40, format, {3779, 3780}, expected));
        EXPECT_EQ(FileBytes(path), expected);
    }

    // An existing file is emptied first.
    const auto reused = dir / "f0.bmp";
    sig.ImageFileFormat = 1;
    ASSERT_TRUE(WriteImageFile(sig, reused.string()));
    // Rows of 64 bytes need no padding, so the length must be exactly 1078 + 2560 = 3638.
    EXPECT_EQ(FileBytes(reused).size(), 1078u + 64 * 40);

    // The format has to be refused before the file is opened, or an empty file would be left
    // behind.
    sig.ImageFileFormat = 7;
    EXPECT_FALSE(WriteImageFile(sig, (dir / "seven.bmp").string()));
    EXPECT_FALSE(std::filesystem::exists(dir / "seven.bmp"));
    sig.ImageFileFormat = 2;
    EXPECT_FALSE(WriteImageFile(sig, (dir / "missing" / "x.bmp").string()));
    EXPECT_FALSE(WriteImageFile(sig, ""));

    // Sizes changed after the drawing no longer describe the raster.
    sig.ImageXSize = 65;
    EXPECT_FALSE(WriteImageFile(sig, (dir / "stale.bmp").string()));
    EXPECT_FALSE(std::filesystem::exists(dir / "stale.bmp"));
}

TEST(ImageFile, WriteErrorsAreReported) {
    // This Linux device can be opened, but each write to it fails for lack of space. An image of
    // 3638 bytes may sit in a buffer at first, so the error may not appear until that buffer is
    // flushed.
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    Signature sig;
    ASSERT_TRUE(DrawSignature(sig, RenderGeometry{}, 0, 0, 64, 40, 0, 1));
    sig.ImageFileFormat = 1;
    EXPECT_FALSE(WriteImageFile(sig, "/dev/full"));
}

TEST(ImageFile, ControlStepsResolutionDrawingAndFile) {
    TestSupport::ScratchDir dir;
    Signature sig;
    AddStroke(sig, {{100, 100}, {2000, 1300}});
    sig.ImageXSize = 430;
    sig.ImageYSize = 280;
    const RenderGeometry pad; // the default pad: 2150 x 1400 at 410 per inch
    sig.ImageFileFormat = 1;
    ASSERT_TRUE(WriteImageFile(sig, pad, (dir / "pad.bmp").string(), 1, ImageScale::Pad, 96, 96));
    Bytes f = FileBytes(dir / "pad.bmp");
    EXPECT_EQ(U32(f, 38), 3228u);
    EXPECT_EQ(U32(f, 42), 3228u);
    EXPECT_EQ(sig.ImageXResolution, 3228);
    EXPECT_EQ(U32(f, 18), 430u);
    Bytes expected;
    ASSERT_TRUE(WriteBitmapFile(sig.Raster, 430, 280, 1, {3228, 3228}, expected));
    EXPECT_EQ(f, expected);

    ASSERT_TRUE(
        WriteImageFile(sig, pad, (dir / "screen.bmp").string(), 1, ImageScale::Screen, 96, 120.5));
    f = FileBytes(dir / "screen.bmp");
    EXPECT_EQ(U32(f, 38), 3779u);
    EXPECT_EQ(U32(f, 42), 4744u);

    // Sizes of 0 draw at the logical range; the pad scale is taken from the
    // sizes before the drawing and comes out 0.
    sig.ImageXSize = 0;
    ASSERT_TRUE(WriteImageFile(sig, pad, (dir / "zero.bmp").string(), 1, ImageScale::Pad, 96, 96));
    f = FileBytes(dir / "zero.bmp");
    EXPECT_EQ(U32(f, 18), 2150u);
    EXPECT_EQ(U32(f, 22), 1400u);
    EXPECT_EQ(U32(f, 38), 0u);
    EXPECT_EQ(U32(f, 42), 3228u); // from ImageYSize 280

    // A drawing too large to make writes nothing, even over an older raster.
    sig.ImageXSize = 1 << 14;
    sig.ImageYSize = 1 << 14;
    EXPECT_FALSE(WriteImageFile(sig, pad, (dir / "big.bmp").string(), 1, ImageScale::Pad, 96, 96));
    EXPECT_FALSE(std::filesystem::exists(dir / "big.bmp"));

    // The sizes are valid again, so the format is the reason for the refusal.
    sig.ImageXSize = 40;
    sig.ImageYSize = 20;
    sig.ImageFileFormat = 9;
    EXPECT_FALSE(WriteImageFile(sig, pad, (dir / "nine.bmp").string(), 1, ImageScale::Pad, 96, 96));
    EXPECT_FALSE(std::filesystem::exists(dir / "nine.bmp"));
    EXPECT_EQ(sig.ImageXSize, 40); // the drawing was made all the same
}

TEST(ImageFile, ScaleIsReadFromTheConfigurationAtEveryCall) {
    IniFile ini("[Tablet]\nImageScreenResolution=0\n");
    EXPECT_EQ(ConfiguredImageScale(), ImageScale::Pad);
    TestSupport::ScratchDir dir;
    Signature sig;
    const RenderGeometry pad;
    sig.ImageXSize = 430;
    sig.ImageYSize = 280;
    // This overload takes no scale argument and looks it up in the configuration: 0 selects the
    // pad, 2 the screen.
    ASSERT_TRUE(WriteImageFile(sig, pad, (dir / "1.bmp").string(), 1, 96, 96));
    EXPECT_EQ(U32(FileBytes(dir / "1.bmp"), 38), 3228u);

    // Rewritten under the same path between two calls; a value remembered from the first call
    // would give 3228 again below.
    ini.Write("[Tablet]\nImageScreenResolution=2\n");
    EXPECT_EQ(ConfiguredImageScale(), ImageScale::Screen);
    ASSERT_TRUE(WriteImageFile(sig, pad, (dir / "2.bmp").string(), 1, 96, 96));
    EXPECT_EQ(U32(FileBytes(dir / "2.bmp"), 38), 3779u);

    ini.Write("; no key: the default is the screen\n");
    EXPECT_EQ(ConfiguredImageScale(), ImageScale::Screen);
}

TEST(HostPixels, InkDarkBackgroundWhiteInBgrx) {
    const Bytes raster = {0, 255, 207, 1, 128, 64};
    // The value 0xAB marks the buffer, so the 4 bytes after the 12 pixel bytes of each line can be
    // seen to stay untouched.
    std::vector<std::uint8_t> px(2 * 16, 0xAB); // 3 x 2 pixels, 16 bytes per line
    ASSERT_TRUE(RasterToBgrx(raster, 3, 2, px, 16));
    // Blue, green and red are each 255 minus the coverage, 207 becoming 48, and the fourth byte is
    // always 255.
    const std::vector<std::uint8_t> expected = {
        255, 255, 255, 255, 0,   0,   0,   255, 48,  48,  48,  255, 0xAB, 0xAB, 0xAB, 0xAB,
        254, 254, 254, 255, 127, 127, 127, 255, 191, 191, 191, 255, 0xAB, 0xAB, 0xAB, 0xAB,
    };
    EXPECT_EQ(px, expected);

    // The last row needs only its pixels, not a whole line.
    std::vector<std::uint8_t> tight(16 + 12);
    EXPECT_TRUE(RasterToBgrx(raster, 3, 2, tight, 16));
    std::vector<std::uint8_t> shortBuffer(16 + 11, 0xAB);
    EXPECT_FALSE(RasterToBgrx(raster, 3, 2, shortBuffer, 16));
    EXPECT_EQ(shortBuffer, std::vector<std::uint8_t>(27, 0xAB));
    EXPECT_FALSE(RasterToBgrx(raster, 3, 2, px, 11)); // lines overlap
    // A line length whose product with the rows would wrap around.
    EXPECT_FALSE(RasterToBgrx(raster, 3, 2, px, std::numeric_limits<std::ptrdiff_t>::max()));
    // With five rows the last line starts at 4 x 2^62 = 2^64, which wraps to 0 in 64 bits; a plain
    // product would make the 32-byte buffer look large enough.
    const Bytes tall(3 * 5, 0);
    EXPECT_FALSE(RasterToBgrx(tall, 3, 5, px, std::ptrdiff_t{1} << 62));
    EXPECT_FALSE(RasterToBgrx(raster, 2, 2, px, 16)); // raster is not 2 x 2
    EXPECT_FALSE(RasterToBgrx(raster, 0, 2, px, 16));
    EXPECT_FALSE(RasterToBgrx(raster, 3, -2, px, 16));
}
