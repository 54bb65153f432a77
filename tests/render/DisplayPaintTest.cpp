// The display's and the host bitmap's pixels without a toolkit: grey and
// two-colour conversion of the drawing, buffers that do not fit, a signature
// without a pad.
#include "render/DisplayPaint.h"

#include "render/ImageFile.h"
#include "render/SignatureDrawing.h"
#include "signature/Signature.h"

#include <gtest/gtest.h>
#include <limits>
#include <vector>

using namespace Orvane;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A signature on a 100 x 50 pad, drawn 1:1 at 100 x 50 pixels: one
// horizontal stroke along row 10 from x 10 to 60 and a dot at (80, 30).
class PixelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        SignatureLock lock(Sig);
        Sig.NewStroke();
        Sig.AddPoint(10, 10, 0, 0);
        Sig.AddPoint(60, 10, 0, 0);
        Sig.NewStroke();
        Sig.AddPoint(80, 30, 0, 0);
        Sig.AddPoint(80, 30, 0, 0);
    }
    std::uint8_t RasterAt(int x, int y) {
        SignatureLock lock(Sig);
        return Sig.Raster.at(static_cast<std::size_t>(y) * Sig.ImageXSize + x);
    }

    const RenderGeometry Pad{100, 50, 410};
    Signature Sig;
};

const std::uint8_t* Pixel(const Bytes& px, int x, int y, int bytesPerLine) {
    return px.data() + static_cast<std::size_t>(y) * bytesPerLine + 4 * x;
}

Bytes PixelBytes(const std::uint8_t* p) {
    return Bytes(p, p + 4);
}

TEST_F(PixelsTest, GreyIsTheRasterWithInkDark) {
    const int line = 4 * 100 + 8; // padding that must stay untouched
    Bytes px(static_cast<std::size_t>(line) * 50, 0xAB);
    ASSERT_TRUE(PaintDisplay(Sig, Pad, 100, 50, 1, 0, {}, px, line));
    EXPECT_EQ(Sig.ImageXSize, 100);
    EXPECT_EQ(Sig.ImageYSize, 50);
    EXPECT_EQ(RasterAt(30, 10), 207);
    EXPECT_EQ(PixelBytes(Pixel(px, 30, 10, line)), (Bytes{48, 48, 48, 255}));
    EXPECT_EQ(PixelBytes(Pixel(px, 30, 20, line)), (Bytes{255, 255, 255, 255}));
    Bytes expected(px.size(), 0xAB);
    {
        SignatureLock lock(Sig);
        ASSERT_TRUE(RasterToBgrx(Sig.Raster, 100, 50, expected, line));
    }
    EXPECT_EQ(px, expected);

    // The host bitmap is the same conversion, at its own size.
    Bytes image(4 * 37 * 19);
    ASSERT_TRUE(DrawSigImage(Sig, Pad, 37, 19, 1, image, 4 * 37));
    Bytes again(image.size());
    SignatureLock lock(Sig);
    ASSERT_EQ(Sig.Raster.size(), 37u * 19);
    ASSERT_TRUE(RasterToBgrx(Sig.Raster, 37, 19, again, 4 * 37));
    EXPECT_EQ(image, again);
}

// Any coverage at all is the full foreground; the fourth byte carries each
// colour's alpha.
TEST_F(PixelsTest, ColourPaintsTouchedPixelsInTheForeground) {
    const DisplayColours colours{0x800000FF, 0xFFFF0000}; // half-transparent blue, red
    Bytes px(4 * 100 * 50);
    ASSERT_TRUE(PaintDisplay(Sig, Pad, 100, 50, 1, 7, colours, px, 4 * 100));
    int touched = 0;
    SignatureLock lock(Sig);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x) {
            const bool ink = Sig.Raster[static_cast<std::size_t>(y) * 100 + x] != 0;
            touched += ink;
            ASSERT_EQ(PixelBytes(Pixel(px, x, y, 400)),
                      ink ? (Bytes{0, 0, 255, 255}) : (Bytes{255, 0, 0, 0x80}))
                << x << ", " << y;
        }
    EXPECT_GT(touched, 100);
    EXPECT_NE(Sig.Raster[10 * 100 + 30], 255) << "shaded in the raster, full in the colour";
}

// A buffer that cannot take the drawing gets nothing, and no drawing is
// made for it.
TEST_F(PixelsTest, BuffersThatDoNotFitAreLeftAlone) {
    struct Case {
        const char* Name;
        std::int32_t Width, Height;
        std::size_t Size;
        std::ptrdiff_t Line;
        bool Fits;
    };
    const std::ptrdiff_t huge = std::numeric_limits<std::ptrdiff_t>::max() / 2;
    const Case cases[] = {
        {"exact", 10, 3, 120, 40, true},
        {"last_row_without_padding", 10, 3, 2 * 48 + 40, 48, true},
        {"one_byte_short", 10, 3, 119, 40, false},
        {"line_shorter_than_a_row", 10, 3, 1000, 39, false},
        {"zero_width", 0, 3, 1000, 40, false},
        {"negative_height", 10, -1, 1000, 40, false},
        {"line_that_would_wrap", 10, 3, 1000, huge, false},
        {"more_than_the_largest_raster", 1 << 13, (1 << 13) + 1, 1000, 4 << 13, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(HostPixelsFit(c.Width, c.Height, c.Size, c.Line), c.Fits);
        if (c.Fits || c.Size > 1000)
            continue;
        Bytes px(c.Size, 0xAB);
        EXPECT_FALSE(PaintDisplay(Sig, Pad, c.Width, c.Height, 1, 0, {}, px, c.Line));
        EXPECT_FALSE(DrawSigImage(Sig, Pad, c.Width, c.Height, 1, px, c.Line));
        EXPECT_EQ(px, Bytes(c.Size, 0xAB));
        EXPECT_TRUE(Sig.Raster.empty());
        EXPECT_EQ(Sig.ImageXSize, 0);
    }
}

TEST_F(PixelsTest, NoPadNoPixels) {
    Bytes px(4 * 10 * 5, 0xAB);
    EXPECT_FALSE(PaintDisplay(Sig, std::nullopt, 10, 5, 1, 0, {}, px, 40));
    EXPECT_FALSE(DrawSigImage(Sig, std::nullopt, 10, 5, 1, px, 40));
    EXPECT_EQ(px, Bytes(px.size(), 0xAB));
    EXPECT_TRUE(Sig.Raster.empty());
}

} // namespace
