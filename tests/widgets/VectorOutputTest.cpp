// SVG documents drawn by a real SVG renderer (rsvg-convert) and PNG files
// read by Qt's PNG reader, against the raster of the same recorded
// signatures: the vector picture's ink must lie where the raster's does.
#include "render/ImageFile.h"
#include "render/PngImage.h"
#include "render/SignatureDrawing.h"
#include "render/SignatureSvg.h"
#include "signature/Signature.h"
#include "sim/RecordedSignature.h"
#include "support/TestData.h"

#include <QByteArray>
#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace Orvane;

namespace {

bool HaveRenderer() {
    static const bool found = std::system("rsvg-convert --version >/dev/null 2>&1") == 0;
    return found;
}

#define SKIP_WITHOUT_RENDERER()                                                                    \
    if (!HaveRenderer())                                                                           \
    GTEST_SKIP() << "rsvg-convert is not installed (Debian package librsvg2-bin): the SVG "        \
                    "documents cannot be drawn by a renderer here"

// A few recordings of different signers, scaled onto the pad.
std::vector<Sim::RecordedSignature> Recordings(std::size_t count) {
    std::vector<Sim::RecordedSignature> out;
    const auto files = TestSupport::SignatureFiles();
    for (std::size_t i = 0; i < files.size() && out.size() < count; i += 7) {
        auto rec = Sim::LoadRecordedSignature(files[i]);
        EXPECT_TRUE(rec) << files[i];
        if (!rec)
            continue;
        rec->ScaleInto(40, 40, 2110, 1360);
        out.push_back(*rec);
    }
    return out;
}

void Fill(Signature& sig, const Sim::RecordedSignature& rec) {
    for (const auto& stroke : rec.Strokes()) {
        sig.NewStroke();
        for (const auto& s : stroke)
            sig.AddPoint(s.X, s.Y, s.Time, s.Pressure);
    }
}

// Pixels with at least half coverage.
struct Mask {
    int Width = 0, Height = 0;
    std::vector<std::uint8_t> Ink;

    bool At(int x, int y) const {
        return x >= 0 && y >= 0 && x < Width && y < Height &&
               Ink[static_cast<std::size_t>(y) * Width + x] != 0;
    }
    std::size_t Count() const {
        return static_cast<std::size_t>(std::count(Ink.begin(), Ink.end(), 1));
    }
};

Mask RasterMask(const std::vector<std::uint8_t>& raster, int w, int h) {
    Mask m{w, h, std::vector<std::uint8_t>(raster.size())};
    for (std::size_t i = 0; i < raster.size(); ++i)
        m.Ink[i] = raster[i] >= 128;
    return m;
}

Mask AlphaMask(const QImage& image) {
    Mask m{image.width(), image.height(),
           std::vector<std::uint8_t>(static_cast<std::size_t>(image.width()) * image.height())};
    for (int y = 0; y < m.Height; ++y)
        for (int x = 0; x < m.Width; ++x)
            m.Ink[static_cast<std::size_t>(y) * m.Width + x] = qAlpha(image.pixel(x, y)) >= 128;
    return m;
}

// The share of `a`'s ink pixels that have ink of `b` within `reach` pixels.
double Near(const Mask& a, const Mask& b, int reach) {
    std::size_t inked = 0, near = 0;
    for (int y = 0; y < a.Height; ++y)
        for (int x = 0; x < a.Width; ++x) {
            if (!a.At(x, y))
                continue;
            ++inked;
            bool found = false;
            for (int dy = -reach; dy <= reach && !found; ++dy)
                for (int dx = -reach; dx <= reach && !found; ++dx)
                    found = b.At(x + dx, y + dy);
            near += found;
        }
    return inked != 0 ? static_cast<double>(near) / static_cast<double>(inked) : 0.0;
}

// The document drawn at w x h by the renderer, read back by Qt.
QImage Render(const TestSupport::ScratchDir& dir, const std::string& svg, int w, int h) {
    const auto in = dir / "in.svg";
    const auto out = dir / "out.png";
    {
        std::FILE* f = std::fopen(in.string().c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f == nullptr)
            return {};
        std::fwrite(svg.data(), 1, svg.size(), f);
        std::fclose(f);
    }
    std::filesystem::remove(out);
    std::string command = "rsvg-convert -w " + std::to_string(w);
    if (h > 0)
        command += " -h " + std::to_string(h);
    command += " -o '" + out.string() + "' '" + in.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    QImage image;
    EXPECT_TRUE(image.load(QString::fromStdString(out.string()), "PNG"));
    return image;
}

} // namespace

// The constant-width document over the whole pad, drawn at the image size,
// against the raster drawn at that size with the same pen (mode 0: the pad
// stretched over the image, as the view box is).
TEST(VectorOutput, SvgInkLiesWhereTheRasterInkLies) {
    SKIP_WITHOUT_RENDERER();
    const auto recordings = Recordings(6);
    if (recordings.empty())
        GTEST_SKIP() << "recorded signatures not present";
    TestSupport::ScratchDir dir;
    struct Size {
        int W, H, Pen;
    };
    // A line of one pixel (the thinnest there is) and one of three.
    for (const Size s : {Size{430, 280, 1}, Size{645, 420, 10}}) {
        for (std::size_t k = 0; k < recordings.size(); ++k) {
            SCOPED_TRACE("recording " + std::to_string(k) + " at " + std::to_string(s.W));
            Signature sig;
            Fill(sig, recordings[k]);
            ASSERT_TRUE(DrawSignature(sig, RenderGeometry{}, 0, 0, s.W, s.H, 0, s.Pen));
            std::string svg;
            ASSERT_TRUE(WriteSignatureSvg(sig, RenderGeometry{}, s.Pen, {}, svg));
            const QImage image = Render(dir, svg, s.W, s.H);
            ASSERT_EQ(image.width(), s.W);
            ASSERT_EQ(image.height(), s.H);
            const Mask raster = RasterMask(sig.Raster, s.W, s.H);
            const Mask vector = AlphaMask(image);
            ASSERT_GT(raster.Count(), 200u);
            EXPECT_GE(Near(raster, vector, 1), 0.99);
            EXPECT_GE(Near(vector, raster, 1), 0.99);
            EXPECT_GE(Near(raster, vector, 2), 0.998);
            EXPECT_GE(Near(vector, raster, 2), 0.998);
            // As much ink, not a blot that would be near everything.
            const double ratio =
                static_cast<double>(vector.Count()) / static_cast<double>(raster.Count());
            EXPECT_GT(ratio, 0.7);
            EXPECT_LT(ratio, 1.4);
        }
    }
}

// Pressure widths stay on the raster's line: thinner and thicker than the
// constant line, never elsewhere.
TEST(VectorOutput, PressureWidthsStayOnTheLine) {
    SKIP_WITHOUT_RENDERER();
    const auto recordings = Recordings(4);
    if (recordings.empty())
        GTEST_SKIP() << "recorded signatures not present";
    TestSupport::ScratchDir dir;
    for (std::size_t k = 0; k < recordings.size(); ++k) {
        SCOPED_TRACE("recording " + std::to_string(k));
        Signature sig;
        Fill(sig, recordings[k]);
        ASSERT_TRUE(DrawSignature(sig, RenderGeometry{}, 0, 0, 645, 420, 0, 10));
        SvgOptions o;
        o.PressureWidth = true;
        std::string svg;
        ASSERT_TRUE(WriteSignatureSvg(sig, RenderGeometry{}, 10, o, svg));
        ASSERT_NE(svg.find("<path stroke-width="), std::string::npos); // the pressure form
        const Mask raster = RasterMask(sig.Raster, 645, 420);
        const Mask vector = AlphaMask(Render(dir, svg, 645, 420));
        // Twice the 4.2-pixel line reaches 2.1 pixels further on each side.
        EXPECT_GE(Near(vector, raster, 3), 0.995);
        // A quarter of it still runs along the whole line.
        EXPECT_GE(Near(raster, vector, 2), 0.99);
    }
}

// Trimmed, the renderer's ink starts the line's half-width and the margin
// inside the picture on every side.
TEST(VectorOutput, TrimmedDocumentFramesTheInk) {
    SKIP_WITHOUT_RENDERER();
    const auto recordings = Recordings(1);
    if (recordings.empty())
        GTEST_SKIP() << "recorded signatures not present";
    TestSupport::ScratchDir dir;
    Signature sig;
    Fill(sig, recordings[0]);
    SvgOptions o;
    o.Trim = true;
    o.StrokeWidth = 20;
    o.TrimMargin = 40;
    std::string svg;
    ASSERT_TRUE(WriteSignatureSvg(sig, RenderGeometry{}, 1, o, svg));
    const SigBounds b = sig.GetSigBounds();
    const double boxWidth = b.Width - 1 + 2 * (10 + 40);
    const int w = 800;
    const QImage image = Render(dir, svg, w, 0);
    ASSERT_FALSE(image.isNull());
    const double pixelsPerUnit = w / boxWidth;
    EXPECT_NEAR(image.height(), (b.Height - 1 + 100) * pixelsPerUnit, 1.0);
    const Mask m = AlphaMask(image);
    int left = m.Width, right = -1, top = m.Height, bottom = -1;
    for (int y = 0; y < m.Height; ++y)
        for (int x = 0; x < m.Width; ++x)
            if (m.At(x, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    // The margin alone: the half-width is inked.
    const double margin = 40 * pixelsPerUnit;
    EXPECT_NEAR(left, margin, 1.5);
    EXPECT_NEAR(top, margin, 1.5);
    EXPECT_NEAR(m.Width - 1 - right, margin, 1.5);
    EXPECT_NEAR(m.Height - 1 - bottom, margin, 1.5);
}

TEST(VectorOutput, QtReadsPngFilesPixelForPixel) {
    for (const std::uint32_t ink : {0x000000u, 0x3355AAu}) {
        SCOPED_TRACE(ink);
        const int w = 77, h = 13;
        std::vector<std::uint8_t> raster(static_cast<std::size_t>(w) * h);
        for (std::size_t i = 0; i < raster.size(); ++i)
            raster[i] = static_cast<std::uint8_t>(i * 29 + i / 5);
        std::vector<std::uint8_t> file;
        ASSERT_TRUE(WritePngFile(raster, w, h, ink, {5905, 11811}, file));
        QImage image;
        ASSERT_TRUE(image.loadFromData(QByteArray(reinterpret_cast<const char*>(file.data()),
                                                  static_cast<qsizetype>(file.size())),
                                       "PNG"));
        ASSERT_EQ(image.width(), w);
        ASSERT_EQ(image.height(), h);
        EXPECT_TRUE(image.hasAlphaChannel());
        EXPECT_EQ(image.dotsPerMeterX(), 5905);
        EXPECT_EQ(image.dotsPerMeterY(), 11811);
        const QImage plain = image.convertToFormat(QImage::Format_ARGB32);
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const QRgb p = plain.pixel(x, y);
                const int a = raster[static_cast<std::size_t>(y) * w + x];
                wrong += qAlpha(p) != a;
                if (a != 0) // without alpha a pixel has no colour to compare
                    wrong += qRed(p) != static_cast<int>(ink >> 16) ||
                             qGreen(p) != static_cast<int>(ink >> 8 & 0xFF) ||
                             qBlue(p) != static_cast<int>(ink & 0xFF);
            }
        EXPECT_EQ(wrong, 0);
    }
}

// A recorded signature written as the control writes PNG files, scaled and
// trimmed: Qt reads exactly the drawing.
TEST(VectorOutput, RecordedSignaturesAsPngFilesThroughQt) {
    const auto recordings = Recordings(3);
    if (recordings.empty())
        GTEST_SKIP() << "recorded signatures not present";
    TestSupport::ScratchDir dir;
    for (std::size_t k = 0; k < recordings.size(); ++k) {
        SCOPED_TRACE("recording " + std::to_string(k));
        Signature sig;
        Fill(sig, recordings[k]);
        sig.ImageXSize = 640;
        sig.ImageYSize = 200;
        sig.JustifyMode = 5;
        sig.JustifyX = sig.JustifyY = 40;
        sig.ImageFileFormat = ImageFilePng;
        sig.PngOptions.Scale = 2;
        sig.PngOptions.Trim = true;
        sig.PngOptions.TrimMargin = 3;
        const auto path = dir / ("r" + std::to_string(k) + ".png");
        ASSERT_TRUE(
            WriteImageFile(sig, RenderGeometry{}, path.string(), 3, ImageScale::Pad, 96, 96));
        CoverageRaster drawing, trimmed;
        ASSERT_TRUE(DrawPngRaster(sig, RenderGeometry{}, 3, sig.PngOptions, drawing));
        ASSERT_EQ(drawing.Width, 1280);
        ASSERT_TRUE(TrimToInk(drawing.Pixels, drawing.Width, drawing.Height, 6, trimmed));
        QImage image;
        ASSERT_TRUE(image.load(QString::fromStdString(path.string()), "PNG"));
        ASSERT_EQ(image.width(), trimmed.Width);
        ASSERT_EQ(image.height(), trimmed.Height);
        EXPECT_EQ(image.dotsPerMeterX(), 2 * (640 * 16141 / 2150));
        const QImage plain = image.convertToFormat(QImage::Format_ARGB32);
        int wrong = 0;
        for (int y = 0; y < trimmed.Height; ++y)
            for (int x = 0; x < trimmed.Width; ++x)
                wrong += qAlpha(plain.pixel(x, y)) !=
                         trimmed.Pixels[static_cast<std::size_t>(y) * trimmed.Width + x];
        EXPECT_EQ(wrong, 0);
    }
}
