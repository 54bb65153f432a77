// What the widget shows and hands out: the display painted from a signature
// captured from the simulated pad, in grey and in two colours, repaints with
// a new placement, the host bitmap, image files read back by Qt, the two log
// lines of a paint, and settings at their extremes.
#include "lcd/LcdTestSupport.h"
#include "pad/TabletInterface.h"
#include "render/ImageFile.h"
#include "render/SignatureDrawing.h"
#include "scrivel/Scrivel.h"
#include "signature/Signature.h"
#include "sim/BuiltInSignature.h"
#include "sim/PadScript.h"
#include "sim/PtyPad.h"
#include "widgets/WidgetTestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QPalette>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <thread>

using namespace Orvane;
using namespace std::chrono_literals;

namespace {

using WidgetTest::PaintCounter;
using WidgetTest::ProcessUntil;

constexpr std::int32_t Int32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t Int32Max = std::numeric_limits<std::int32_t>::max();

// Names a configuration file with `text` in SCRIVEL_INI while it lives; the
// text can be changed in between.
class ScopedIni {
public:
    ScopedIni(std::filesystem::path path, const std::string& text) : Path(std::move(path)) {
        const char* previous = std::getenv("SCRIVEL_INI");
        HadPrevious = previous != nullptr;
        Previous = previous ? previous : "";
        Write(text);
        setenv("SCRIVEL_INI", Path.c_str(), 1);
    }
    ~ScopedIni() {
        if (HadPrevious)
            setenv("SCRIVEL_INI", Previous.c_str(), 1);
        else
            unsetenv("SCRIVEL_INI");
    }
    void Write(const std::string& text) { std::ofstream(Path, std::ios::trunc) << text; }

private:
    std::filesystem::path Path;
    std::string Previous;
    bool HadPrevious = false;
};

// Plays the built-in signature on the simulated pad and waits until the
// widget took all of it. The pad stays open while `keepOpen`.
void CaptureBuiltIn(Scrivel& widget, Sim::PtyPad& pad, bool keepOpen = false) {
    ASSERT_TRUE(pad.Start());
    pad.SetSpeed(0);
    LcdTest::UseSimulatedPad(widget.GetTabletInterface(), pad);
    widget.SetTabletState(1);
    ASSERT_TRUE(pad.WaitForHost(2000ms));
    const auto script = Sim::BuiltInScript();
    pad.Play(script);
    ASSERT_TRUE(ProcessUntil([&] {
        Signature& s = widget.GetSignature();
        SignatureLock lock(s);
        return s.Strokes.size() >= Sim::ScriptStrokeCount(script) &&
               s.PenState == Signature::PenAway;
    }));
    if (!keepOpen)
        widget.SetTabletState(0);
}

struct PixelPoint {
    int X;
    int Y;
};

// The strokes mapped the way justification mode 0 maps them onto a
// width x height area, each stroke as its chain of pixel positions.
std::vector<std::vector<PixelPoint>> MappedStrokes(Scrivel& widget, int width, int height) {
    TabletParameters p;
    widget.GetTabletInterface().GetTabletParameters(p);
    std::vector<std::vector<PixelPoint>> strokes;
    Signature& sig = widget.GetSignature();
    SignatureLock lock(sig);
    for (const Stroke& stroke : sig.Strokes) {
        if (stroke.Points.size() < 2)
            continue; // no ink
        auto& mapped = strokes.emplace_back();
        for (const StrokePoint& pt : stroke.Points)
            mapped.push_back(
                {static_cast<int>(std::int64_t{pt.X} * width / p.TabletLogicalXSize),
                 static_cast<int>(std::int64_t{pt.Y} * height / p.TabletLogicalYSize)});
    }
    return strokes;
}

double DistanceToSegment(double px, double py, PixelPoint a, PixelPoint b) {
    const double dx = b.X - a.X, dy = b.Y - a.Y;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((px - a.X) * dx + (py - a.Y) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(px - (a.X + t * dx), py - (a.Y + t * dy));
}

// Pixels within `reach` of any segment of the strokes.
std::vector<bool> NearStrokes(const std::vector<std::vector<PixelPoint>>& strokes, int width,
                              int height, double reach) {
    std::vector<bool> near(static_cast<std::size_t>(width) * height, false);
    const int r = static_cast<int>(std::ceil(reach));
    for (const auto& stroke : strokes)
        for (std::size_t i = 1; i < stroke.size(); ++i) {
            const PixelPoint a = stroke[i - 1], b = stroke[i];
            for (int y = std::max(0, std::min(a.Y, b.Y) - r);
                 y <= std::min(height - 1, std::max(a.Y, b.Y) + r); ++y)
                for (int x = std::max(0, std::min(a.X, b.X) - r);
                     x <= std::min(width - 1, std::max(a.X, b.X) + r); ++x)
                    if (DistanceToSegment(x, y, a, b) <= reach)
                        near[static_cast<std::size_t>(y) * width + x] = true;
        }
    return near;
}

struct PaintMode {
    const char* Name;
    bool Colour;
};

void PrintTo(const PaintMode& mode, std::ostream* os) {
    *os << mode.Name;
}

class WidgetPaint : public ::testing::TestWithParam<PaintMode> {};

// The display of a captured signature: ink dark (or the foreground colour)
// on every point of every stroke, the background wherever no stroke comes
// near, every pixel the conversion of the raster just drawn, at the client
// size before and after a resize.
TEST_P(WidgetPaint, CapturedSignatureShowsWhereItsStrokesAre) {
    LcdTest::ScratchCwd cwd;
    ScopedIni ini(cwd.File("Scrivel.ini"),
                  GetParam().Colour ? "[Tablet]\nEnableColor=1\n" : "[Tablet]\n");
    Scrivel widget;
    ASSERT_EQ(widget.GetEnableColor() != 0, GetParam().Colour);
    QPalette palette = widget.palette();
    palette.setColor(widget.backgroundRole(), Qt::blue);
    palette.setColor(widget.foregroundRole(), Qt::red);
    widget.setPalette(palette);
    const QRgb background = GetParam().Colour ? qRgb(0, 0, 255) : qRgb(255, 255, 255);
    widget.resize(400, 160);
    widget.show(); // painted by the display timer while the pen writes
    Sim::PtyPad pad;
    ASSERT_NO_FATAL_FAILURE(CaptureBuiltIn(widget, pad));

    for (QSize size : {QSize(400, 160), QSize(257, 93)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        widget.resize(size);
        const QImage image = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(image.size(), size);
        const int w = size.width(), h = size.height();
        EXPECT_EQ(widget.GetImageXSize(), w);
        EXPECT_EQ(widget.GetImageYSize(), h);

        Signature& sig = widget.GetSignature();
        std::vector<std::uint8_t> raster;
        {
            SignatureLock lock(sig);
            raster = sig.Raster;
        }
        ASSERT_EQ(raster.size(), static_cast<std::size_t>(w) * h);
        int wrong = 0, ink = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::uint8_t c = raster[static_cast<std::size_t>(y) * w + x];
                const int v = 255 - c;
                const QRgb want = !GetParam().Colour ? qRgb(v, v, v)
                                  : c == 0           ? background
                                                     : qRgb(255, 0, 0);
                ink += c != 0;
                if (image.pixel(x, y) != want && wrong++ < 3)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex
                                  << image.pixel(x, y) << ", raster byte " << std::dec << int(c);
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(ink, 500);

        const auto strokes = MappedStrokes(widget, w, h);
        ASSERT_GE(strokes.size(), 4u);
        int points = 0;
        for (const auto& stroke : strokes)
            for (PixelPoint pt : stroke) {
                if (pt.X < 0 || pt.Y < 0 || pt.X >= w || pt.Y >= h)
                    continue;
                ++points;
                const QRgb p = image.pixel(pt.X, pt.Y);
                if (GetParam().Colour)
                    ASSERT_EQ(p, qRgb(255, 0, 0)) << "point at " << pt.X << ", " << pt.Y;
                else
                    ASSERT_LE(qRed(p), 64) << "point at " << pt.X << ", " << pt.Y;
            }
        EXPECT_GT(points, 100);

        // The pen reaches 0.7 + 1 pixels from a segment's centre line.
        const auto near = NearStrokes(strokes, w, h, 2.5);
        int far = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (!near[static_cast<std::size_t>(y) * w + x]) {
                    ++far;
                    ASSERT_EQ(image.pixel(x, y), background) << "at " << x << ", " << y;
                }
        EXPECT_GT(far, w * h / 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, WidgetPaint,
                         ::testing::Values(PaintMode{"Grey", false}, PaintMode{"Colour", true}),
                         [](const auto& info) { return std::string(info.param.Name); });

// The smallest and largest column and row with ink in the last drawing.
struct InkBox {
    int MinX = std::numeric_limits<int>::max(), MinY = std::numeric_limits<int>::max();
    int MaxX = -1, MaxY = -1;
};

InkBox LastDrawingInk(Signature& sig) {
    SignatureLock lock(sig);
    InkBox box;
    for (int y = 0; y < sig.ImageYSize; ++y)
        for (int x = 0; x < sig.ImageXSize; ++x)
            if (sig.Raster[static_cast<std::size_t>(y) * sig.ImageXSize + x] != 0) {
                box.MinX = std::min(box.MinX, x);
                box.MinY = std::min(box.MinY, y);
                box.MaxX = std::max(box.MaxX, x);
                box.MaxY = std::max(box.MaxY, y);
            }
    return box;
}

// Each justification setter repaints by itself, and the paint it causes
// already has the new placement. Margins in pixels on a 400 x 160 client for
// the default 2150 x 1400 logical range: JustifyX 215 gives 40, JustifyY 175
// gives 20.
TEST(WidgetPaintTest, JustificationSettersRepaintWithTheNewPlacement) {
    LcdTest::ScratchCwd cwd;
    Scrivel widget;
    widget.resize(400, 160);
    Sim::PtyPad pad;
    ASSERT_NO_FATAL_FAILURE(CaptureBuiltIn(widget, pad));
    PaintCounter counter;
    widget.installEventFilter(&counter);
    widget.show();
    ASSERT_TRUE(ProcessUntil([&] { return counter.Paints > 0; }));

    struct Step {
        const char* What;
        std::function<void()> Set;
        std::function<bool(const InkBox&)> Placed;
    };
    const std::vector<Step> steps = {
        {"mode 1, no margins", [&] { widget.SetJustifyMode(1); },
         [](const InkBox& b) { return b.MinX == 0 && b.MinY == 0; }},
        {"mode 1, JustifyX 215", [&] { widget.SetJustifyX(215); },
         [](const InkBox& b) { return b.MinX >= 38 && b.MinX <= 40 && b.MinY == 0; }},
        {"mode 1, JustifyY 175", [&] { widget.SetJustifyY(175); },
         [](const InkBox& b) {
             return b.MinX >= 38 && b.MinX <= 40 && b.MinY >= 18 && b.MinY <= 20;
         }},
        {"mode 3", [&] { widget.SetJustifyMode(3); },
         [](const InkBox& b) {
             return b.MaxX >= 358 && b.MaxX <= 361 && b.MaxY >= 138 && b.MaxY <= 141;
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.What);
        const int before = counter.Paints;
        step.Set();
        ASSERT_TRUE(ProcessUntil([&] { return counter.Paints > before; }));
        const InkBox box = LastDrawingInk(widget.GetSignature());
        EXPECT_TRUE(step.Placed(box)) << "ink from (" << box.MinX << ", " << box.MinY << ") to ("
                                      << box.MaxX << ", " << box.MaxY << ")";
    }
}

// Both the on-screen display and the file draw through the signature's
// raster; the bitmap is its conversion pixel for pixel.
TEST(WidgetPaintTest, SigImageIsTheRasterConverted) {
    LcdTest::ScratchCwd cwd;
    Scrivel widget;
    Sim::PtyPad pad;
    ASSERT_NO_FATAL_FAILURE(CaptureBuiltIn(widget, pad));
    widget.SetImageXSize(301);
    widget.SetImageYSize(117);
    widget.SetJustifyMode(5);
    widget.SetImagePenWidth(8);

    const QImage image = widget.GetSigImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(301, 117));
    EXPECT_EQ(image.format(), QImage::Format_RGB32);
    EXPECT_EQ(image.dotsPerMeterX(), PixelsPerMetre(widget.logicalDpiX()));
    EXPECT_EQ(image.dotsPerMeterY(), PixelsPerMetre(widget.logicalDpiY()));
    EXPECT_EQ(widget.GetJustifyMode(), 5);

    Signature& sig = widget.GetSignature();
    std::vector<std::uint8_t> expected(static_cast<std::size_t>(image.bytesPerLine()) * 117);
    {
        SignatureLock lock(sig);
        ASSERT_EQ(sig.ImageXSize, 301);
        ASSERT_EQ(sig.ImageYSize, 117);
        ASSERT_TRUE(RasterToBgrx(sig.Raster, 301, 117, expected, image.bytesPerLine()));
        EXPECT_GT(std::count_if(sig.Raster.begin(), sig.Raster.end(), [](auto c) { return c > 0; }),
                  1000);
    }
    for (int y = 0; y < 117; ++y)
        ASSERT_TRUE(
            std::equal(image.constScanLine(y), image.constScanLine(y) + 4 * 301,
                       expected.data() + static_cast<std::size_t>(y) * image.bytesPerLine()))
            << "row " << y;

    widget.ClearTablet();
    const QImage blank = widget.GetSigImage();
    ASSERT_EQ(blank.size(), QSize(301, 117));
    for (int y = 0; y < 117; ++y)
        for (int x = 0; x < 301; ++x)
            ASSERT_EQ(blank.pixel(x, y), qRgb(255, 255, 255));

    for (auto [w, h] : {std::pair{0, 117}, {301, 0}, {-1, 5}, {5, Int32Min}}) {
        widget.SetImageXSize(w);
        widget.SetImageYSize(h);
        EXPECT_TRUE(widget.GetSigImage().isNull()) << w << "x" << h;
    }
}

// Files written through the widget (at its resolution) and through the
// headless control (at the one given), read back by Qt's BMP reader; the
// scale is chosen afresh from "Scrivel.ini" at every call.
TEST(WidgetPaintTest, ImageFilesLoadInQt) {
    LcdTest::ScratchCwd cwd;
    ScopedIni ini(cwd.File("Scrivel.ini"), "[Tablet]\n");
    Scrivel widget;
    Sim::PtyPad pad;
    ASSERT_NO_FATAL_FAILURE(CaptureBuiltIn(widget, pad));
    widget.SetImageXSize(300);
    widget.SetImageYSize(120);
    widget.SetJustifyMode(5);
    Signature& sig = widget.GetSignature();

    for (std::int32_t format : {0, 1, 2}) {
        SCOPED_TRACE(format);
        widget.SetImageFileFormat(format);
        const QString path = QString::fromStdString(cwd.File("sig.bmp").string());
        ASSERT_TRUE(widget.WriteImageFile(path));
        QImage image(path, "BMP");
        ASSERT_FALSE(image.isNull());
        ASSERT_EQ(image.size(), QSize(300, 120));
        EXPECT_EQ(image.dotsPerMeterX(), PixelsPerMetre(widget.logicalDpiX()));
        EXPECT_EQ(image.dotsPerMeterY(), PixelsPerMetre(widget.logicalDpiY()));
        SignatureLock lock(sig);
        int wrong = 0;
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 300; ++x) {
                const std::uint8_t c = sig.Raster[static_cast<std::size_t>(y) * 300 + x];
                const int want = format == ImageFileMono1 ? (c <= 128 ? 255 : 0) : 255 - c;
                wrong += qGray(image.pixel(x, y)) != want;
            }
        EXPECT_EQ(wrong, 0);
    }

    // The headless form at 96 dpi, then the pad's scale, then the screen's
    // again, all from one control: 410 per inch over 2150 x 1400 units.
    const std::string file = cwd.File("headless.bmp").string();
    ASSERT_TRUE(widget.WriteImageFile(file, 96.0, 96.0));
    EXPECT_EQ(QImage(QString::fromStdString(file), "BMP").dotsPerMeterX(), 3779);
    ini.Write("[Tablet]\nImageScreenResolution=0\n");
    ASSERT_TRUE(widget.WriteImageFile(file, 96.0, 96.0));
    QImage padScale(QString::fromStdString(file), "BMP");
    EXPECT_EQ(padScale.dotsPerMeterX(), 300 * 16141 / 2150);
    EXPECT_EQ(padScale.dotsPerMeterY(), 120 * 16141 / 1400);
    ini.Write("[Tablet]\nImageScreenResolution=1\n");
    ASSERT_TRUE(widget.WriteImageFile(file, 72.0, 72.0));
    EXPECT_EQ(QImage(QString::fromStdString(file), "BMP").dotsPerMeterX(), 2834);

    // Nothing is written for a format without a writer, into a missing
    // folder, or under a name the file system would cut short.
    widget.SetImageFileFormat(7);
    EXPECT_FALSE(widget.WriteImageFile(QString::fromStdString(cwd.File("seven.bmp").string())));
    EXPECT_FALSE(std::filesystem::exists(cwd.File("seven.bmp")));
    widget.SetImageFileFormat(1);
    EXPECT_FALSE(widget.WriteImageFile(cwd.File("missing/sig.bmp").string(), 96, 96));
    EXPECT_FALSE(widget.WriteImageFile(QString()));
    const std::string cut = cwd.File("cut").string() + std::string(1, '\0') + ".bmp";
    EXPECT_FALSE(widget.WriteImageFile(cut, 96, 96));
    EXPECT_FALSE(std::filesystem::exists(cwd.File("cut")));
}

// Every paint logs its two lines around the drawing; the host bitmap logs
// nothing.
TEST(WidgetPaintTest, EveryPaintLogsTwoLines) {
    LcdTest::ScratchCwd cwd;
    Scrivel widget;
    widget.resize(120, 50);
    Sim::PtyPad pad;
    ASSERT_NO_FATAL_FAILURE(CaptureBuiltIn(widget, pad, true)); // the log is open while the pad is
    widget.SetImageXSize(40);
    widget.SetImageYSize(20);
    (void)widget.grab();
    ASSERT_FALSE(widget.GetSigImage().isNull());
    (void)widget.grab();
    widget.SetTabletState(0);
    std::vector<std::string> lines;
    for (const std::string& m : LcdTest::LogMessages(cwd.LogPath()))
        if (m == "Before Draw Sig" || m == "After Draw")
            lines.push_back(m);
    EXPECT_EQ(lines, (std::vector<std::string>{"Before Draw Sig", "After Draw", "Before Draw Sig",
                                               "After Draw"}));
}

// No value of a drawing setting may break a paint, the host bitmap or the
// image file; each keeps its documented outcome.
TEST(WidgetPaintTest, ExtremeSettingsAreHarmless) {
    LcdTest::ScratchCwd cwd;
    Scrivel widget;
    widget.resize(64, 32);
    Sim::PtyPad pad;
    ASSERT_NO_FATAL_FAILURE(CaptureBuiltIn(widget, pad));
    const std::string file = cwd.File("x.bmp").string();
    auto paintOk = [&] { return widget.grab().toImage().size() == QSize(64, 32); };

    // Sizes: a bitmap needs both sides above 0 and at most the largest
    // raster; the file draws at the logical size when either side is 0.
    const std::int32_t sizes[] = {Int32Min, -1, 0, 1, 3, 40000, Int32Max};
    for (std::int32_t w : sizes)
        for (std::int32_t h : sizes) {
            SCOPED_TRACE(testing::Message() << w << "x" << h);
            const std::int64_t pixels = std::int64_t{w} * h;
            widget.SetImageXSize(w);
            widget.SetImageYSize(h);
            const bool fits = w > 0 && h > 0 && pixels <= MaxRasterPixels;
            EXPECT_EQ(!widget.GetSigImage().isNull(), fits);
            widget.SetImageXSize(w);
            widget.SetImageYSize(h);
            EXPECT_EQ(widget.WriteImageFile(file, 96, 96), w == 0 || h == 0 || fits);
            EXPECT_TRUE(paintOk());
        }
    widget.SetImageXSize(1 << 13);
    widget.SetImageYSize((1 << 13) + 1);
    EXPECT_TRUE(widget.GetSigImage().isNull()) << "one row beyond the largest raster";

    // A client area larger than any drawing shows no ink.
    widget.resize(10000, 10000);
    QImage target(64, 32, QImage::Format_RGB32);
    target.fill(Qt::black);
    widget.render(&target);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(target.pixel(x, y), qRgb(255, 255, 255)) << x << ", " << y;
    widget.resize(64, 32);

    widget.SetImageXSize(50);
    widget.SetImageYSize(20);
    auto allThree = [&] {
        EXPECT_TRUE(paintOk());
        EXPECT_FALSE(widget.GetSigImage().isNull());
        EXPECT_TRUE(widget.WriteImageFile(file, 96, 96));
    };
    for (std::int32_t pen : {Int32Min, -32769, -1, 0, 1, 32767, 32768, 65536, Int32Max}) {
        SCOPED_TRACE(testing::Message() << "pen " << pen);
        widget.SetDisplayPenWidth(pen);
        widget.SetImagePenWidth(pen);
        allThree();
    }
    widget.SetDisplayPenWidth(1);
    widget.SetImagePenWidth(1);

    const std::int32_t margins[] = {Int32Min, -32768, -1, 0, 1000, 32767, 32768, Int32Max};
    for (std::int32_t mode : {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, Int32Max})
        for (std::int32_t x : margins)
            for (std::int32_t y : {Int32Min, -1, 0, 700, Int32Max}) {
                SCOPED_TRACE(testing::Message() << "mode " << mode << " at " << x << ", " << y);
                widget.SetJustifyMode(mode);
                widget.SetJustifyX(x);
                widget.SetJustifyY(y);
                allThree();
            }
    widget.SetJustifyMode(0);

    // A brush that is not a number or not finite leaves no ink.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = {
        nan, inf, -inf, -1.0f, 0.0f, 1e-30f, 0.7f, 1e30f, std::numeric_limits<float>::max()};
    for (float line : values)
        for (float spot : values) {
            SCOPED_TRACE(testing::Message() << "line " << line << ", spot " << spot);
            widget.SetAntiAliasLineScale(line);
            widget.SetAntiAliasSpotSize(spot);
            allThree();
            if (std::isnan(line) || std::isinf(line) || std::isnan(spot) || std::isinf(spot)) {
                const QImage image = widget.GetSigImage();
                EXPECT_TRUE(std::all_of(image.constBits(), image.constBits() + image.sizeInBytes(),
                                        [](uchar b) { return b == 0xFF; }));
            }
        }
}

} // namespace
