// Image files and host pixels read back by Qt's own BMP reader and QImage:
// an independent peer for the header, palette, row order, stride, bit order
// and run-length data the image writer produces.
#include "render/ImageFile.h"
#include "render/SignatureDrawing.h"
#include "signature/Signature.h"
#include "sim/RecordedSignature.h"
#include "support/TestData.h"

#include <QByteArray>
#include <QImage>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace Orvane;

namespace {

// What a raster byte must read back as: grey 255 - c, or pure black or
// white at 1 bit.
int ExpectedGrey(std::uint8_t c, std::int32_t format) {
    // The 1-bit cut lies between 128 and 129: a byte of 128 reads back as 255 and 129 as 0. The
    // pattern test below uses both neighbours, so a cut moved by one shows up.
    if (format == ImageFileMono1)
        return c <= 128 ? 255 : 0;
    return 255 - c;
}

// Counts pixels of `image` (top row first, as QImage holds it) that differ
// from the raster, and reports the first.
int CountWrongPixels(const QImage& image, const std::vector<std::uint8_t>& raster,
                     std::int32_t width, std::int32_t height, std::int32_t format) {
    int wrong = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // pixel() resolves palette indices to colours, so one comparison serves indexed images
            // of either depth and covers the palette as well as the pixel data.
            const QRgb p = image.pixel(x, y);
            const int want = ExpectedGrey(raster[static_cast<std::size_t>(y) * width + x], format);
            if (qRed(p) == want && qGreen(p) == want && qBlue(p) == want)
                continue;
            // The failure is non-fatal, so counting goes on after the first report and the caller
            // gets the full total without one message per pixel.
            if (wrong++ == 0)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") reads " << qRed(p) << ","
                              << qGreen(p) << "," << qBlue(p) << ", expected " << want;
        }
    return wrong;
}

// The result of loadFromData is not passed on: a file Qt cannot decode leaves the image null, so
// callers must test isNull() before they look at pixels.
QImage ReadBack(const std::vector<std::uint8_t>& file) {
    QImage image;
    image.loadFromData(
        QByteArray(reinterpret_cast<const char*>(file.data()), static_cast<qsizetype>(file.size())),
        "BMP");
    return image;
}

} // namespace

TEST(BmpReader, PatternsInEveryFormat) {
    // Widths around the byte and 4-byte boundaries, long runs and short ones.
    for (auto [w, h] : {std::pair{1, 1}, {7, 3}, {8, 2}, {10, 4}, {33, 5}, {300, 3}, {513, 6}}) {
        std::vector<std::uint8_t> raster(static_cast<std::size_t>(w) * h);
        // Even rows hold up to three runs, odd rows change at every pixel. For w = 10 an even row
        // is three 0s, two 129s and five 128s, while row 1 starts 11, 48, 85. At w = 513 the last
        // run is 257 pixels, more than a one-byte run count can hold.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                raster[static_cast<std::size_t>(y) * w + x] =
                    static_cast<std::uint8_t>(y % 2 ? (x * 37 + y * 11) & 0xFF
                                                    : (x < w / 3   ? 0
                                                       : x < w / 2 ? 129
                                                                   : 128));
        for (std::int32_t format : {0, 1, 2}) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " format " +
                         std::to_string(format));
            std::vector<std::uint8_t> file;
            // The two resolutions differ so that swapped axes would be noticed.
            ASSERT_TRUE(WriteBitmapFile(raster, w, h, format, {2834, 3779}, file));
            const QImage image = ReadBack(file);
            ASSERT_FALSE(image.isNull());
            EXPECT_EQ(image.width(), w);
            EXPECT_EQ(image.height(), h);
            EXPECT_EQ(image.dotsPerMeterX(), 2834);
            EXPECT_EQ(image.dotsPerMeterY(), 3779);
            EXPECT_EQ(image.colorCount(), format == ImageFileMono1 ? 2 : 256);
            EXPECT_EQ(CountWrongPixels(image, raster, w, h, format), 0);
        }
    }
}

TEST(BmpReader, RecordedSignaturesWrittenAsFiles) {
    const auto files = TestSupport::SignatureFiles();
    if (files.empty())
        GTEST_SKIP() << "recorded signatures not present";
    TestSupport::ScratchDir dir;
    const RenderGeometry pad; // 2150 x 1400 at 410 per inch
    for (const auto& file : files) {
        auto rec = Sim::LoadRecordedSignature(file);
        ASSERT_TRUE(rec) << file;
        rec->ScaleInto(0, 0, 2150, 1400);
        Signature sig;
        for (const auto& stroke : rec->Strokes()) {
            // Each recorded stroke is opened before its points are added, which keeps the strokes
            // separate in the signature.
            sig.NewStroke();
            for (const auto& s : stroke)
                sig.AddPoint(s.X, s.Y, s.Time, s.Pressure);
        }
        sig.ImageXSize = 640;
        sig.ImageYSize = 200;
        sig.JustifyMode = 5;
        sig.JustifyX = sig.JustifyY = 40;
        for (std::int32_t format : {0, 1, 2}) {
            SCOPED_TRACE(file.stem().string() + " format " + std::to_string(format));
            // The format travels in the signature, not as an argument of WriteImageFile, so it has
            // to be set before each write.
            sig.ImageFileFormat = format;
            const auto path = dir / (file.stem().string() + std::to_string(format) + ".bmp");
            ASSERT_TRUE(WriteImageFile(sig, pad, path.string(), 3, ImageScale::Pad, 96, 96));
            QImage image;
            ASSERT_TRUE(image.load(QString::fromStdString(path.string()), "BMP"));
            ASSERT_EQ(image.width(), 640);
            ASSERT_EQ(image.height(), 200);
            // With ImageScale::Pad the resolution follows the pad, not the 96 passed in. 410 per
            // inch is 16141 per metre, so 640 pixels over 2150 units give 4804 and 200 over 1400
            // give 2305, both rounded down.
            EXPECT_EQ(image.dotsPerMeterX(), 640 * 16141 / 2150);
            EXPECT_EQ(image.dotsPerMeterY(), 200 * 16141 / 1400);
            // The write leaves its drawing in sig.Raster, so the file is compared with exactly the
            // bytes it was made from.
            EXPECT_EQ(CountWrongPixels(image, sig.Raster, 640, 200, format), 0);
        }
    }
}

TEST(BmpReader, HostPixelsInAnRgb32Image) {
    Signature sig;
    sig.NewStroke();
    sig.AddPoint(200, 300, 0, 0);
    sig.AddPoint(1900, 1100, 0, 0);
    ASSERT_TRUE(DrawSignature(sig, RenderGeometry{}, 0, 0, 123, 45, 0, 20));
    QImage image(123, 45, QImage::Format_RGB32);
    // Red can never equal a grey, so a pixel the conversion fails to write is counted as wrong.
    image.fill(Qt::red);
    ASSERT_TRUE(RasterToBgrx(sig.Raster, 123, 45,
                             {image.bits(), static_cast<std::size_t>(image.sizeInBytes())},
                             image.bytesPerLine()));
    int wrong = 0, inked = 0;
    for (int y = 0; y < 45; ++y)
        for (int x = 0; x < 123; ++x) {
            const int v = 255 - sig.Raster[static_cast<std::size_t>(y) * 123 + x];
            // Counting ink keeps a blank drawing from passing, since an all-white raster would
            // also convert without a mismatch.
            inked += v < 255;
            wrong += image.pixel(x, y) != qRgb(v, v, v);
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(inked, 0);

    // An empty signature is white everywhere.
    sig.ClearSignature();
    // Clearing is followed by a new drawing because the conversion reads only the raster. The
    // image still holds the earlier line, so the comparison below also proves that white pixels
    // are written over old ink.
    ASSERT_TRUE(DrawSignature(sig, RenderGeometry{}, 0, 0, 123, 45, 0, 20));
    ASSERT_TRUE(RasterToBgrx(sig.Raster, 123, 45,
                             {image.bits(), static_cast<std::size_t>(image.sizeInBytes())},
                             image.bytesPerLine()));
    QImage white(123, 45, QImage::Format_RGB32);
    white.fill(Qt::white);
    EXPECT_TRUE(image == white);
}
