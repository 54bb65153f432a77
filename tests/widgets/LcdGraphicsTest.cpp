// Pictures and text from the Qt widget to the simulated pad's LCD: what the
// pad decodes must be the 1-bit picture the host meant, plain and
// compressed. Text uses DejaVu Sans (Debian package fonts-dejavu-core), so
// it renders the same on every machine.
#include "lcd/LcdTestSupport.h"
#include "pad/TabletInterface.h"
#include "scrivel/Scrivel.h"
#include "sim/LcdScreen.h"
#include "sim/PtyPad.h"

#include <QFont>
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace Orvane;
using namespace std::chrono_literals;

namespace {

constexpr const char* TestFamily = "DejaVu Sans";

// A size in pixels does not depend on the screen resolution, unlike the point sizes that one test
// below uses on purpose.
QFont TestFont(int pixelSize) {
    QFont font(TestFamily);
    font.setPixelSize(pixelSize);
    return font;
}

// Black and white strokes with a few pixels the ink rule must tell apart:
// half-transparent black (ink) and near-black blue 1 (not ink).
QImage PatternImage(int w, int h, int seed) {
    // The format needs an alpha channel, or the half-transparent pixels would lose what makes them
    // special.
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::white);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The seed shifts the pattern, so each case sends a different picture. With seed 1 the
            // top row has black at x = 7 and 9, the near-black blue at 10 and half-transparent
            // black at 17.
            const int v = (x * 7 + y * 13 + seed * 5) % 17;
            // The left column and the bottom row are solid, so a picture that is shifted or cut
            // off shows it at an edge.
            if (x == 0 || y == h - 1 || v == 0 || v == 3)
                image.setPixel(x, y, qRgba(0, 0, 0, 255));
            else if (v == 5)
                image.setPixel(x, y, qRgba(0, 0, 0, 128));
            else if (v == 7)
                image.setPixel(x, y, qRgba(0, 0, 1, 255));
        }
    return image;
}

// Where the image's red, green and blue are all 0, placed at (x0, y0).
Sim::LcdScreen ExpectedFromImage(const QImage& image, int x0, int y0) {
    Sim::LcdScreen screen;
    // The mask drops the alpha byte before the comparison. Half-transparent black is therefore
    // dark, while a blue of 1 leaves the value nonzero and the pixel light.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == 0)
                screen.SetDark(x0 + x, y0 + y);
    return screen;
}

// The text drawn unsmoothed, black on a white picture of the whole screen,
// in the box the widget measured at (x0, y0); the pixels with blue 0 inside
// that box.
Sim::LcdScreen ExpectedFromText(const QFont& font, const QString& text, int x0, int y0, int w,
                                int h, int dpi) {
    QImage page(Sim::LcdScreen::DefaultWidth, Sim::LcdScreen::DefaultHeight, QImage::Format_RGB32);
    // The resolution is given per metre, so 96 DPI becomes 3780. It must be set before the painter
    // starts, because a font with a point size is scaled by the resolution of the picture it is
    // drawn on.
    page.setDotsPerMeterX(qRound(dpi / 0.0254));
    page.setDotsPerMeterY(qRound(dpi / 0.0254));
    page.fill(Qt::white);
    {
        // The painter lives in its own block so that it has finished with the page before the
        // pixels are read.
        QPainter painter(&page);
        painter.setRenderHint(QPainter::TextAntialiasing, false);
        QFont crisp(font);
        crisp.setStyleStrategy(QFont::NoAntialias);
        painter.setFont(crisp);
        painter.setPen(Qt::black);
        painter.drawText(QRectF(x0, y0, w, h), Qt::AlignLeft | Qt::AlignTop, text);
    }
    Sim::LcdScreen screen;
    // The box may reach past the screen, so both loops also stop at the page's edge; QImage has no
    // pixels to read beyond it.
    for (int y = y0; y < y0 + h && y < page.height(); ++y)
        for (int x = x0; x < x0 + w && x < page.width(); ++x)
            if (qBlue(page.pixel(x, y)) == 0)
                screen.SetDark(x, y);
    return screen;
}

class WidgetLcdTest : public ::testing::Test {
protected:
    // The order matters: the pad must be running before the widget is pointed at it, and the
    // widget is switched on only after that. The final wait keeps a test from sending before the
    // pad has seen its host. A failed assertion here skips the test body.
    void SetUp() override {
        // Qt silently substitutes another font for one it cannot find, so the family really in use
        // is checked, not the one asked for.
        ASSERT_EQ(QFontInfo(TestFont(12)).family(), TestFamily)
            << "install the font package fonts-dejavu-core";
        ASSERT_TRUE(Pad.Start());
        LcdTest::UseSimulatedPad(Widget.GetTabletInterface(), Pad);
        Widget.SetTabletState(1);
        ASSERT_TRUE(Pad.WaitForHost(2000ms));
    }
    void TearDown() override { Widget.SetTabletState(0); }
    // The current parameters are read first and written back with one field changed, so the
    // connection set up in SetUp is kept.
    void SetCompressMode(std::uint8_t mode) {
        TabletParameters p;
        Widget.GetTabletInterface().GetTabletParameters(p);
        p.LCDCompressMode = mode;
        Widget.GetTabletInterface().SetTabletParameters(p);
    }
    // Draws both screens as text, limited to the given box. It is called only when a comparison
    // has failed, since gtest does not evaluate a streamed message otherwise.
    static std::string Diff(const Sim::LcdScreen& shown, const Sim::LcdScreen& expected, int x,
                            int y, int w, int h) {
        return "shown:\n" + shown.Text(x, y, w, h) + "expected:\n" + expected.Text(x, y, w, h);
    }

    // Members are destroyed in reverse order: the widget goes first, while the pad it talks to
    // still exists, and the working directory goes last.
    LcdTest::ScratchCwd Cwd;
    Sim::PtyPad Pad;
    Scrivel Widget;
};

struct RoundTripCase {
    const char* Name;
    std::uint8_t CompressMode;
    std::int32_t Mode;
    std::int32_t Dest;
    int X, Y;
};

TEST_F(WidgetLcdTest, ImagesAndTextComeBackFromThePadAsSent) {
    // The same four combinations of mode, destination and position run plain and then compressed.
    // Three of the X values, 3, 13 and 95, do not fall on a multiple of 8, so the picture has to
    // be shifted within its bytes.
    const RoundTripCase cases[] = {
        {"plain_mode1_dest0", 0, 1, 0, 0, 0},        {"plain_mode1_dest1", 0, 1, 1, 3, 7},
        {"plain_mode2_dest0", 0, 2, 0, 13, 20},      {"plain_mode2_dest1", 0, 2, 1, 95, 33},
        {"compressed_mode1_dest0", 1, 1, 0, 0, 0},   {"compressed_mode1_dest1", 1, 1, 1, 3, 7},
        {"compressed_mode2_dest0", 1, 2, 0, 13, 20}, {"compressed_mode2_dest1", 1, 2, 1, 95, 33},
    };
    const QFont font = TestFont(16);
    const QString text = QStringLiteral("Sign here: Ag");
    // One measurement serves all cases, as font and text stay the same. The limits below catch a
    // box so small that the comparison would mean little.
    const int w = Widget.LCDStringWidth(font, text);
    const int h = Widget.LCDStringHeight(font, text);
    ASSERT_GT(w, 50);
    ASSERT_GT(h, 10);
    int seed = 0;
    for (const RoundTripCase& c : cases) {
        SCOPED_TRACE(c.Name);
        SetCompressMode(c.CompressMode);

        // The pad's screen is cleared before each send, so dark pixels from the previous picture
        // can neither hide a gap nor count as extra ink.
        Pad.Pad().ClearScreen();
        const QImage image = PatternImage(45, 21, ++seed);
        ASSERT_TRUE(Widget.LCDSendGraphic(c.Dest, c.Mode, c.X, c.Y, image));
        const Sim::LcdScreen expectedImage = ExpectedFromImage(image, c.X, c.Y);
        EXPECT_EQ(Pad.Pad().Screen(), expectedImage)
            << Diff(Pad.Pad().Screen(), expectedImage, c.X, c.Y, 45, 21);

        Pad.Pad().ClearScreen();
        ASSERT_TRUE(Widget.LCDWriteString(c.Dest, c.Mode, c.X, c.Y, font, text));
        const Sim::LcdScreen expectedText =
            ExpectedFromText(font, text, c.X, c.Y, w, h, Widget.logicalDpiY());
        const Sim::LcdScreen shown = Pad.Pad().Screen();
        EXPECT_EQ(shown, expectedText) << Diff(shown, expectedText, c.X, c.Y, w, h);
        // Smoothed, the glyphs would keep only a few dozen pure black pixels.
        EXPECT_GT(shown.DarkCount(), 150) << "the glyphs are drawn solid";

        // A right picture does not prove how it travelled, so the last command the pad took in is
        // checked for the compression, destination and mode asked for.
        const LCDGraphicCommand last = Pad.Pad().LastGraphic();
        EXPECT_EQ(last.Compressed(), c.CompressMode == 1);
        EXPECT_EQ(last.Dest(), c.Dest);
        EXPECT_EQ(last.Mode, c.Mode);
    }
}

TEST_F(WidgetLcdTest, TextGoesOutInTheMeasuredBox) {
    struct TextCase {
        const char* Name;
        QFont Font;
        QString Text;
    } cases[] = {
        {"pixel_size", TestFont(11), QStringLiteral("Total 12.50")},
        {"point_size_at_the_widget_dpi", QFont(TestFamily, 9), QStringLiteral("OK?")},
        {"two_lines", TestFont(12), QStringLiteral("first\nsecond line")},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The box is measured through the same widget that sends the text, and it gives both the
        // size expected in the command and the area compared on the screen.
        const int w = Widget.LCDStringWidth(c.Font, c.Text);
        const int h = Widget.LCDStringHeight(c.Font, c.Text);
        Pad.Pad().ClearScreen();
        ASSERT_TRUE(Widget.LCDWriteString(0, 1, 5, 2, c.Font, c.Text));
        // The pad gets a picture of exactly that box, on the byte grid.
        const LCDGraphicCommand last = Pad.Pad().LastGraphic();
        EXPECT_EQ(last.X, 0);
        EXPECT_EQ(last.Y, 2);
        // The left edge 5 moves down to 0 and the right edge moves up to the next multiple of 8. A
        // text 59 wide ends at pixel 63 and needs 64 columns; one 60 wide ends at pixel 64 and
        // needs 72.
        EXPECT_EQ(last.XSize, (5 + w - 1) / 8 * 8 + 8);
        EXPECT_EQ(last.YSize, h);
        const Sim::LcdScreen expected =
            ExpectedFromText(c.Font, c.Text, 5, 2, w, h, Widget.logicalDpiY());
        EXPECT_EQ(Pad.Pad().Screen(), expected) << Diff(Pad.Pad().Screen(), expected, 5, 2, w, h);
    }
    const QFont font = TestFont(12);
    EXPECT_GT(Widget.LCDStringWidth(font, "WW"), Widget.LCDStringWidth(font, "W"));
    // The pixel of slack allows for rounding: a line height of 14.2 rounded up is 15, while two
    // lines, 28.4, give 29, which is 2 * 15 - 1.
    EXPECT_GE(Widget.LCDStringHeight(font, "a\nb"), 2 * Widget.LCDStringHeight(font, "a") - 1);
    // A point size follows the widget's resolution: 9 pt is 12 px at 96 DPI.
    EXPECT_EQ(Widget.LCDStringHeight(QFont(TestFamily, 9), "x"),
              Widget.LCDStringHeight(TestFont(9 * Widget.logicalDpiY() / 72), "x"));
}

TEST_F(WidgetLcdTest, EmptyTextSendsNothing) {
    const QFont font = TestFont(12);
    EXPECT_EQ(Widget.LCDStringWidth(font, QString()), 0);
    EXPECT_GT(Widget.LCDStringHeight(font, QString()), 0) << "an empty line still has a height";
    // The refusal is checked on both sides: the call returns false, and the pad receives nothing
    // within 100 ms.
    EXPECT_FALSE(Widget.LCDWriteString(0, 1, 0, 0, font, QString()));
    EXPECT_FALSE(Pad.Pad().WaitForReceived(1, 100ms));
}

TEST_F(WidgetLcdTest, EveryImageFormatGivesTheSamePicture) {
    // Black and white only, so every format holds the pattern exactly.
    QImage reference(19, 5, QImage::Format_RGB32);
    reference.fill(Qt::white);
    for (int x = 0; x < 19; ++x)
        for (int y = 0; y < 5; ++y)
            if ((x + y) % 3 == 0 || y == 2)
                reference.setPixel(x, y, qRgb(0, 0, 0));
    // The expected screen is built once from the reference, at the same (9, 1) that the sends
    // below use, so all formats are held to one result.
    const Sim::LcdScreen expected = ExpectedFromImage(reference, 9, 1);
    for (QImage::Format format :
         {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied,
          QImage::Format_Mono, QImage::Format_Grayscale8, QImage::Format_RGB888,
          QImage::Format_RGBA8888}) {
        SCOPED_TRACE(static_cast<int>(format));
        Pad.Pad().ClearScreen();
        // The conversion changes only how the pixels are stored, so any difference on the pad
        // comes from how the widget reads that format.
        ASSERT_TRUE(Widget.LCDSendGraphic(0, 1, 9, 1, reference.convertToFormat(format)));
        EXPECT_EQ(Pad.Pad().Screen(), expected);
    }
}

TEST_F(WidgetLcdTest, ImagesTheCommandCannotCarrySendNothing) {
    // Three separate reasons to refuse are tried: an image with no pixels, one 40000 pixels high,
    // and a small one placed left of the screen at -8.
    QImage tall(1, 40000, QImage::Format_RGB32);
    tall.fill(Qt::black);
    QImage small(8, 8, QImage::Format_RGB32);
    small.fill(Qt::black);
    EXPECT_FALSE(Widget.LCDSendGraphic(0, 1, 0, 0, QImage()));
    EXPECT_FALSE(Widget.LCDSendGraphic(0, 1, 0, 0, tall));
    EXPECT_FALSE(Widget.LCDSendGraphic(0, 1, -8, 0, small));
    // A single wait after the three calls covers them all, since a byte sent by any of them would
    // end it early.
    EXPECT_FALSE(Pad.Pad().WaitForReceived(1, 100ms));
}

} // namespace
