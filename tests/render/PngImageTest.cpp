// PNG image files decoded again by libpng: alpha, colour, resolution chunk,
// trimming and the drawing at a scale. Qt's own reader checks the same files
// in tests/widgets.
#include "render/PngImage.h"

#include "render/ImageFile.h"
#include "render/SignatureDrawing.h"
#include "signature/Signature.h"
#include "support/TestData.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <png.h>
#include <sstream>
#include <thread>
#include <vector>

using namespace Orvane;

namespace {

using Bytes = std::vector<std::uint8_t>;

// What a PNG file says once decoded. The defaults (zero size, colour type -1, no Physical) remain
// when decoding fails, so a size assertion in the test fails too.
struct Decoded {
    std::int32_t Width = 0, Height = 0;
    int ColourType = -1;
    std::optional<ImageResolution> Physical; // the pHYs chunk, in pixels per metre
    Bytes Rgba;                              // 4 bytes per pixel, top row first

    // Alpha is the last of the four bytes of a pixel. The coordinates are not checked and must lie
    // inside the image.
    std::uint8_t Alpha(std::int32_t x, std::int32_t y) const {
        return Rgba[(static_cast<std::size_t>(y) * Width + x) * 4 + 3];
    }
};

// PNG numbers are stored high byte first. The casts come before the shifts, because a byte
// promoted to int and shifted by 24 could reach the sign bit. The caller guarantees four readable
// bytes.
std::uint32_t Be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// The pixels through libpng's own reader, the colour type and the pHYs
// chunk from the file's chunks.
Decoded Decode(const Bytes& file) {
    Decoded d;
    png_image image;
    // libpng's simplified interface requires a zeroed structure with the version filled in before
    // the first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
        ADD_FAILURE() << "libpng: " << image.message;
        return d;
    }
    // Has to follow the begin call, which sets the format found in the file, and precede
    // PNG_IMAGE_SIZE, which computes the buffer size from it. With RGBA, grey files are expanded
    // to four bytes per pixel as well.
    image.format = PNG_FORMAT_RGBA;
    d.Rgba.resize(PNG_IMAGE_SIZE(image));
    // The zero row stride means tightly packed rows, which the index in Alpha relies on.
    if (!png_image_finish_read(&image, nullptr, d.Rgba.data(), 0, nullptr)) {
        ADD_FAILURE() << "libpng: " << image.message;
        return d;
    }
    d.Width = static_cast<std::int32_t>(image.width);
    d.Height = static_cast<std::int32_t>(image.height);
    // Read from the file itself, because the format above hides it. The signature takes 8 bytes,
    // the first chunk's length and type 8, width and height 8 and the bit depth 1, which puts the
    // colour type at 25.
    d.ColourType = file.at(25);
    // Walks the chunks after the signature. Each has a 4-byte length, a 4-byte type, its data and
    // a 4-byte checksum, so the next one starts 12 + length further on.
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::uint32_t length = Be32(&file[at]);
        // The 9 data bytes are the resolution across, the resolution down and a unit; unit 1 means
        // metres. With another unit Physical stays empty.
        if (std::memcmp(&file[at + 4], "pHYs", 4) == 0 && length == 9 && file.at(at + 16) == 1)
            d.Physical = ImageResolution{static_cast<std::int32_t>(Be32(&file[at + 8])),
                                         static_cast<std::int32_t>(Be32(&file[at + 12]))};
        at += 12 + length;
    }
    return d;
}

Bytes FileBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    const std::string text = s.str();
    return Bytes(text.begin(), text.end());
}

// Neighbouring values differ by 37 or 38 modulo 256, so a shifted or swapped pixel shows. The
// first value is 0, which gives each image a fully transparent pixel to check.
Bytes Pattern(std::int32_t w, std::int32_t h) {
    Bytes r(static_cast<std::size_t>(w) * h);
    for (std::size_t i = 0; i < r.size(); ++i)
        r[i] = static_cast<std::uint8_t>(i * 37 + i / 7);
    return r;
}

void AddStroke(Signature& sig, std::initializer_list<std::pair<int, int>> pts) {
    sig.NewStroke();
    for (auto [x, y] : pts)
        sig.AddPoint(x, y, 0, 0);
}

// Adds up the coverage, so a half covered pixel counts half. This makes line widths comparable
// where counting the inked pixels would overrate soft edges.
std::int64_t InkSum(const Decoded& d) {
    std::int64_t sum = 0;
    for (std::int32_t y = 0; y < d.Height; ++y)
        for (std::int32_t x = 0; x < d.Width; ++x)
            sum += d.Alpha(x, y);
    return sum;
}

} // namespace

TEST(PngFile, AlphaIsTheCoverageInTheInkColour) {
    struct Case {
        const char* Name;
        std::int32_t Width, Height;
        std::uint32_t Ink;
        int ColourType;
        ImageResolution Resolution;
        bool Physical;
    };
    // An ink with equal red, green and blue is stored as grey with alpha, any other as RGB with
    // alpha. The resolution chunk appears when both values are positive: 0 x 3779 and -5 x 100
    // leave it out.
    const Case cases[] = {
        {"black_one_pixel", 1, 1, 0x000000, PNG_COLOR_TYPE_GRAY_ALPHA, {3779, 3779}, true},
        {"black_odd_width", 37, 5, 0x000000, PNG_COLOR_TYPE_GRAY_ALPHA, {3228, 4724}, true},
        {"grey_ink", 64, 9, 0x808080, PNG_COLOR_TYPE_GRAY_ALPHA, {0, 3779}, false},
        {"blue_ink", 513, 3, 0x1040C0, PNG_COLOR_TYPE_RGB_ALPHA, {}, false},
        {"white_ink", 8, 8, 0xFFFFFF, PNG_COLOR_TYPE_GRAY_ALPHA, {-5, 100}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const Bytes raster = Pattern(c.Width, c.Height);
        Bytes file;
        ASSERT_TRUE(WritePngFile(raster, c.Width, c.Height, c.Ink, c.Resolution, file));
        const Decoded d = Decode(file);
        ASSERT_EQ(d.Width, c.Width);
        ASSERT_EQ(d.Height, c.Height);
        EXPECT_EQ(d.ColourType, c.ColourType);
        EXPECT_EQ(d.Physical.has_value(), c.Physical);
        // The expectation above does not stop the test, so the optional is tested again before it
        // is dereferenced.
        if (c.Physical && d.Physical) {
            EXPECT_EQ(*d.Physical, c.Resolution);
        }
        int wrong = 0;
        for (std::size_t i = 0; i < raster.size(); ++i) {
            // Unlike in the bitmap formats, the coverage goes into alpha without being inverted.
            // The colour must be the ink everywhere, even where alpha is 0.
            const std::uint8_t* p = &d.Rgba[4 * i];
            wrong += p[0] != (c.Ink >> 16 & 0xFF) || p[1] != (c.Ink >> 8 & 0xFF) ||
                     p[2] != (c.Ink & 0xFF) || p[3] != raster[i];
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(PngFile, BadSizesAndInksAreRefused) {
    struct Case {
        const char* Name;
        std::int32_t Width, Height;
        std::size_t RasterBytes;
        std::uint32_t Ink;
    };
    // The last case has a raster of the right size, so the ink value alone must cause the refusal.
    const Case cases[] = {
        {"zero_width", 0, 4, 0, 0},
        {"negative_height", 4, -4, 16, 0},
        {"raster_too_short", 4, 4, 15, 0},
        {"raster_too_long", 4, 4, 17, 0},
        {"too_large", 1 << 14, 1 << 14, 16, 0},
        {"ink_beyond_24_bits", 4, 4, 16, 0x01000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Bytes out = {1, 2, 3};
        EXPECT_FALSE(WritePngFile(Bytes(c.RasterBytes, 9), c.Width, c.Height, c.Ink, {}, out));
        EXPECT_TRUE(out.empty());
    }
}

TEST(PngFile, TrimKeepsTheInkAndItsMargin) {
    // A 10 x 6 raster with ink at (3, 2) and (6, 3).
    Bytes raster(60, 0);
    raster[2 * 10 + 3] = 200;
    raster[3 * 10 + 6] = 17;
    struct Case {
        const char* Name;
        std::int32_t Margin;
        std::int32_t Width, Height;
        std::int32_t InkX, InkY; // where (3, 2) lands
    };
    const Case cases[] = {
        {"tight", 0, 4, 2, 0, 0},
        {"inside_the_raster", 2, 8, 6, 2, 2},
        {"beyond_the_edges", 4, 12, 10, 4, 4},
        {"negative_margin_keeps_all", -1, 10, 6, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        CoverageRaster out;
        ASSERT_TRUE(TrimToInk(raster, 10, 6, c.Margin, out));
        ASSERT_EQ(out.Width, c.Width);
        ASSERT_EQ(out.Height, c.Height);
        ASSERT_EQ(out.Pixels.size(), static_cast<std::size_t>(c.Width) * c.Height);
        std::int64_t sum = 0;
        for (std::uint8_t v : out.Pixels)
            sum += v;
        EXPECT_EQ(sum, 217); // nothing lost, nothing added
        EXPECT_EQ(out.Pixels[static_cast<std::size_t>(c.InkY) * c.Width + c.InkX], 200);
        // The second ink pixel lies three columns right of the first and one row below it,
        // wherever the trimming has moved them.
        EXPECT_EQ(out.Pixels[static_cast<std::size_t>(c.InkY + 1) * c.Width + c.InkX + 3], 17);
    }
    CoverageRaster out;
    ASSERT_TRUE(TrimToInk(Bytes(60, 0), 10, 6, 3, out)); // no ink: all of it
    EXPECT_EQ(out.Width, 10);
    EXPECT_EQ(out.Height, 6);
    EXPECT_FALSE(TrimToInk(raster, 10, 5, 0, out));
    // The width would be 4 plus twice the margin, which does not fit in 32 bits.
    EXPECT_FALSE(TrimToInk(raster, 10, 6, std::numeric_limits<std::int32_t>::max(), out));
    // A refusal clears the output, which held the 60 pixels of the successful call above.
    EXPECT_TRUE(out.Pixels.empty());
}

// Gives each test a new signature with two strokes, 430 x 280 as its image size and a scratch
// directory. The tests choose the format and PNG options themselves before calling Write, which
// draws at the pad scale and returns the path even if the write failed.
class PngImageFile : public ::testing::Test {
protected:
    void SetUp() override {
        AddStroke(sig, {{100, 200}, {900, 1100}, {2000, 300}});
        // The same point twice: a stroke without length next to the long one.
        AddStroke(sig, {{1500, 1200}, {1500, 1200}});
        sig.ImageXSize = 430;
        sig.ImageYSize = 280;
        sig.JustifyMode = 5;
        sig.JustifyX = sig.JustifyY = 50;
    }

    std::filesystem::path Write(const std::string& name, std::int32_t pen = 1) {
        const auto path = dir / name;
        EXPECT_TRUE(WriteImageFile(sig, pad, path.string(), pen, ImageScale::Pad, 96, 96));
        return path;
    }

    TestSupport::ScratchDir dir;
    const RenderGeometry pad; // 2150 x 1400 at 410 per inch
    Signature sig;
};

// At scale 1 the PNG is the image every other format gets, as alpha, and
// the signature's own raster and sizes stay untouched.
TEST_F(PngImageFile, ScaleOneIsTheImageOfTheOtherFormats) {
    sig.ImageFileFormat = ImageFileGrey8;
    Write("grey.bmp", 30);
    // Copied before the raster is overwritten; it is the reference for the PNG's alpha.
    const Bytes bmpRaster = sig.Raster;
    sig.Raster.assign(7, 1); // a stale raster the PNG must neither use nor replace
    sig.ImageFileFormat = ImageFilePng;
    const Decoded d = Decode(FileBytes(Write("s1.png", 30)));
    ASSERT_EQ(d.Width, 430);
    ASSERT_EQ(d.Height, 280);
    int wrong = 0;
    for (std::size_t i = 0; i < bmpRaster.size(); ++i)
        wrong += d.Rgba[4 * i + 3] != bmpRaster[i] || d.Rgba[4 * i] != 0;
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(sig.Raster, Bytes(7, 1));
    EXPECT_EQ(sig.ImageXSize, 430);
    // The signature keeps the unscaled pad resolution, 430 x 16141 / 2150 = 3228 in whole numbers.
    EXPECT_EQ(sig.ImageXResolution, 430 * 16141 / 2150);
    ASSERT_TRUE(d.Physical);
    EXPECT_EQ(*d.Physical, (ImageResolution{3228, 3228}));
}

// Twice the scale: twice the pixels on each axis, twice the resolution (the
// same printed size) and a line twice as wide, so about four times the ink.
TEST_F(PngImageFile, ScaleTwoDoublesSizeResolutionAndPen) {
    sig.ImageFileFormat = ImageFilePng;
    const Decoded one = Decode(FileBytes(Write("s1.png")));
    sig.PngOptions.Scale = 2;
    const Decoded two = Decode(FileBytes(Write("s2.png")));
    ASSERT_EQ(two.Width, 860);
    ASSERT_EQ(two.Height, 560);
    ASSERT_TRUE(two.Physical);
    EXPECT_EQ(*two.Physical, (ImageResolution{6456, 6456}));
    const double ratio = static_cast<double>(InkSum(two)) / static_cast<double>(InkSum(one));
    // Four times the ink is the goal, with a fifth either way allowed, since soft edges and
    // rounding to whole pixels keep the ratio from being exact.
    EXPECT_GT(ratio, 3.2);
    EXPECT_LT(ratio, 4.8);

    // An odd scale rounds the size.
    sig.PngOptions.Scale = 1.5;
    // 1.5 x 430 = 645 and 1.5 x 280 = 420.
    const Decoded odd = Decode(FileBytes(Write("s15.png")));
    EXPECT_EQ(odd.Width, 645);
    EXPECT_EQ(odd.Height, 420);
}

// Trimmed, the file starts TrimMargin x Scale transparent pixels before
// the ink on every side.
TEST_F(PngImageFile, TrimmedToTheInkWithAScaledMargin) {
    sig.ImageFileFormat = ImageFilePng;
    sig.PngOptions.Scale = 2;
    sig.PngOptions.Trim = true;
    sig.PngOptions.TrimMargin = 5;
    // Red, green and blue differ, so the file has to use the RGB colour type.
    sig.PngOptions.InkColour = 0x2040FF;
    const Decoded d = Decode(FileBytes(Write("t.png")));
    // Fatal, because the checks below use rows and columns 0 to 10 and the same from the far side,
    // which must exist in the image.
    ASSERT_GT(d.Width, 20);
    ASSERT_GT(d.Height, 20);
    EXPECT_LT(d.Width, 860);
    EXPECT_EQ(d.ColourType, PNG_COLOR_TYPE_RGB_ALPHA);
    auto rowInk = [&](std::int32_t y) {
        int n = 0;
        for (std::int32_t x = 0; x < d.Width; ++x)
            n += d.Alpha(x, y) != 0;
        return n;
    };
    auto columnInk = [&](std::int32_t x) {
        int n = 0;
        for (std::int32_t y = 0; y < d.Height; ++y)
            n += d.Alpha(x, y) != 0;
        return n;
    };
    for (std::int32_t k = 0; k < 10; ++k) {
        EXPECT_EQ(rowInk(k), 0) << k;
        EXPECT_EQ(rowInk(d.Height - 1 - k), 0) << k;
        EXPECT_EQ(columnInk(k), 0) << k;
        EXPECT_EQ(columnInk(d.Width - 1 - k), 0) << k;
    }
    EXPECT_GT(rowInk(10), 0);
    EXPECT_GT(rowInk(d.Height - 11), 0);
    EXPECT_GT(columnInk(10), 0);
    EXPECT_GT(columnInk(d.Width - 11), 0);
}

TEST_F(PngImageFile, RefusedSettingsWriteNothing) {
    struct Case {
        const char* Name;
        std::int32_t Format;
        PngImageOptions Options;
        std::int32_t ImageXSize = 430;
    };
    // Builds default options with one change applied, so each case departs from valid settings in
    // a single value.
    auto with = [](auto change) {
        PngImageOptions o;
        change(o);
        return o;
    };
    const Case cases[] = {
        {"format_4_writes_nothing", 4, {}},
        {"format_10_writes_nothing", 10, {}},
        {"scale_zero", ImageFilePng, with([](PngImageOptions& o) { o.Scale = 0; })},
        {"scale_beyond_64", ImageFilePng, with([](PngImageOptions& o) { o.Scale = 64.5; })},
        {"scale_not_a_number", ImageFilePng,
         with([](PngImageOptions& o) { o.Scale = std::numeric_limits<double>::quiet_NaN(); })},
        {"negative_margin", ImageFilePng, with([](PngImageOptions& o) { o.TrimMargin = -2; })},
        {"ink_beyond_24_bits", ImageFilePng,
         with([](PngImageOptions& o) { o.InkColour = 0xFF000000; })},
        {"drawing_too_large", ImageFilePng, with([](PngImageOptions& o) { o.Scale = 64; }), 8000},
        {"negative_size", ImageFilePng, {}, -3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // All three settings are assigned again for each case, because the cases share one
        // signature and a bad value must not carry over into the next.
        sig.ImageFileFormat = c.Format;
        sig.PngOptions = c.Options;
        sig.ImageXSize = c.ImageXSize;
        const auto path = dir / (std::string(c.Name) + ".png");
        EXPECT_FALSE(WriteImageFile(sig, pad, path.string(), 1, ImageScale::Screen, 96, 96));
        // The overload that writes the current raster must refuse as well, and neither call may
        // leave a file.
        EXPECT_FALSE(WriteImageFile(sig, path.string()));
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

// The signature's own writer turns its current raster into the PNG as it
// stands: no new drawing, no scale, trimmed and coloured as asked.
TEST_F(PngImageFile, CurrentRasterAsItStands) {
    // Replaces the fixture's 430 x 280 with a 64 x 40 raster, which the writer must use unchanged.
    ASSERT_TRUE(DrawSignature(sig, RenderGeometry{}, 0, 0, 64, 40, 0, 1));
    sig.ImageXResolution = 2000;
    sig.ImageYResolution = 3000;
    sig.ImageFileFormat = ImageFilePng;
    sig.PngOptions.Scale = 3; // belongs to a fresh drawing only
    sig.PngOptions.Trim = true;
    sig.PngOptions.TrimMargin = 2;
    const auto path = dir / "raster.png";
    ASSERT_TRUE(WriteImageFile(sig, path.string()));
    CoverageRaster trimmed;
    // The expected image has the plain margin of 2; had the scale of 3 been applied, it would be
    // 6. The resolution likewise stays 2000 x 3000.
    ASSERT_TRUE(TrimToInk(sig.Raster, 64, 40, 2, trimmed));
    const Decoded d = Decode(FileBytes(path));
    ASSERT_EQ(d.Width, trimmed.Width);
    ASSERT_EQ(d.Height, trimmed.Height);
    ASSERT_TRUE(d.Physical);
    EXPECT_EQ(*d.Physical, (ImageResolution{2000, 3000}));
    int wrong = 0;
    for (std::size_t i = 0; i < trimmed.Pixels.size(); ++i)
        wrong += d.Rgba[4 * i + 3] != trimmed.Pixels[i];
    EXPECT_EQ(wrong, 0);

    // Leaves 2559 bytes where 64 x 40 needs 2560.
    sig.Raster.pop_back(); // no longer ImageXSize x ImageYSize
    EXPECT_FALSE(WriteImageFile(sig, (dir / "short.png").string()));
}

// The drawing takes the signature lock and the encoding does not need it:
// PNG files written while the capture thread adds points (ThreadSanitizer).
TEST_F(PngImageFile, WrittenWhileTheCaptureAddsPoints) {
    sig.ImageFileFormat = ImageFilePng;
    sig.PngOptions.Trim = true;
    std::atomic<bool> stop{false};
    // Feeds samples without pause, x running from 200 to 1699. After every hundred steps an
    // all-zero sample follows; the t++ there gives it a time of its own, so the times keep rising.
    std::thread capture([&] {
        std::uint32_t t = 0;
        while (!stop.load()) {
            sig.ProcessSample(200 + static_cast<std::int32_t>(t % 1500), 700, 0x0C, t, 500);
            ++t;
            if (t % 100 == 0)
                sig.ProcessSample(0, 0, 0, t++, 0);
        }
    });
    // Non-fatal on purpose: an ASSERT would return from the test while the thread is still
    // joinable, and destroying such a thread ends the program.
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(
            WriteImageFile(sig, pad, (dir / "live.png").string(), 1, ImageScale::Screen, 96, 96));
    // The flag must be set before the join, or the loop would never end and the join would wait
    // for ever.
    stop = true;
    capture.join();
    EXPECT_GT(Decode(FileBytes(dir / "live.png")).Width, 0);
}
