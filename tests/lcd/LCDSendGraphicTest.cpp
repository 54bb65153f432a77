// Graphic commands through a real serial line: the wire bytes of
// LCDSendGraphic, plain and compressed, and pictures handed to the headless
// control coming back, decoded by the simulated pad, as the same 1-bit image.
#include "LcdTestSupport.h"
#include "lcd/CompressGraphic.h"
#include "lcd/LCDGraphicBitmap.h"
#include "lcd/LCDInterface.h"
#include "pad/TabletInterface.h"
#include "scrivel/ScrivelControl.h"
#include "sim/LcdScreen.h"
#include "sim/PadWire.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace Orvane;
using namespace std::chrono_literals;
using LcdTest::Hex;
using Bytes = std::vector<std::uint8_t>;

namespace {

// GoogleTest builds a new fixture for each TEST_F, so every test starts with its own log folder,
// pad and open port. The tests that compare the whole log depend on this.
class LcdGraphicTest : public ::testing::Test {
protected:
    // The pad has to be started first, because UseSimulatedPad copies its port path into the
    // settings that OpenTablet then uses. A failed ASSERT here keeps the test body from running
    // against a pad that is not there.
    void SetUp() override {
        ASSERT_TRUE(Pad.Start());
        LcdTest::UseSimulatedPad(Tablet, Pad);
        ASSERT_TRUE(Tablet.OpenTablet());
        ASSERT_TRUE(Pad.WaitForHost(2000ms));
    }
    // Reads the current settings, changes them and writes the full set back, so the port path and
    // LCD size from SetUp survive. The pad stays open meanwhile; the next send picks up the new
    // values.
    void Adjust(const std::function<void(TabletParameters&)>& change) {
        TabletParameters p;
        Tablet.GetTabletParameters(p);
        change(p);
        Tablet.SetTabletParameters(p);
    }
    Bytes Received() { return Pad.Pad().Received(); }
    std::vector<std::string> Log() { return LcdTest::LogMessages(Cwd.LogPath()); }

    // Members are destroyed in reverse order, so the working directory is restored only after the
    // interfaces and the pad are gone. Lcd keeps to the end because it is built on the address of
    // Tablet.
    LcdTest::ScratchCwd Cwd;
    Sim::PtyPad Pad;
    TabletInterface Tablet;
    LCDInterface Lcd{&Tablet};
};

// Each row sends one bitmap to the open pad; the pad must have seen the quiet
// byte and then exactly the command, which must be what BuildGraphicCommand
// makes of the same bitmap.
struct WireCase {
    const char* Name;
    // There is no Y column: the loop uses 0, except for the row whose X is 0x0123, which gets 5.
    std::int16_t X, XSize, YSize;
    std::int16_t Dest, Mode;
    // Only the value 1 compresses; the row with 2 expects the plain command.
    std::uint8_t CompressMode;
    // The longest run one compressed pair may cover, in bytes.
    std::int32_t FastFactor, SlowFactor;
    const char* Wire; // after the quiet byte
};

TEST_F(LcdGraphicTest, CommandsOnTheWire) {
    // Worked example: X 3 with width 10 covers pixels 3 to 12, which widen to whole bytes: start
    // 0, width 16 (00 10). Two rows of two bytes give four zero data bytes after the ten header
    // bytes. Compressed, those four become 84 00, a count with the top bit set and then the value.
    // A row of 80 pixels is ten bytes, so factor 8 splits it into 88 00 82 00, and factor 6 into
    // 86 00 84 00. Any non-zero destination in the table, even -7, turns 07 and 08 into 17 and 18.
    const WireCase cases[] = {
        {"plain_blank_at_x3", 3, 10, 2, 0, 1, 0, 8, 6, "07 01 00 00 00 00 00 10 00 02 00 00 00 00"},
        {"compressed_blank_at_x3", 3, 10, 2, 0, 1, 1, 8, 6, "08 01 00 00 00 00 00 10 00 02 84 00"},
        {"second_destination_plain", 3, 10, 2, 1, 1, 0, 8, 6,
         "17 01 00 00 00 00 00 10 00 02 00 00 00 00"},
        {"second_destination_compressed", 3, 10, 2, -7, 1, 1, 8, 6,
         "18 01 00 00 00 00 00 10 00 02 84 00"},
        {"mode_2_uses_the_fast_factor", 0, 80, 1, 0, 2, 1, 8, 6,
         "08 02 00 00 00 00 00 50 00 01 88 00 82 00"},
        {"mode_1_uses_the_slow_factor", 0, 80, 1, 0, 1, 1, 8, 6,
         "08 01 00 00 00 00 00 50 00 01 86 00 84 00"},
        {"mode_0_uses_the_slow_factor", 0, 80, 1, 0, 0, 1, 8, 6,
         "08 00 00 00 00 00 00 50 00 01 86 00 84 00"},
        {"factors_come_from_the_settings", 0, 80, 1, 0, 2, 1, 3, 6,
         "08 02 00 00 00 00 00 50 00 01 83 00 83 00 83 00 81 00"},
        // Only the low 8 bits of the mode reach the pad, but the factor is
        // chosen by the whole value.
        {"mode_0x0102_is_not_mode_2", 0, 80, 1, 0, 0x0102, 1, 8, 6,
         "08 02 00 00 00 00 00 50 00 01 86 00 84 00"},
        {"compress_mode_2_does_not_compress", 3, 10, 2, 0, 1, 2, 8, 6,
         "07 01 00 00 00 00 00 10 00 02 00 00 00 00"},
        {"aligned_x_and_y_high_byte_first", 0x0123, 1, 1, 0, 0, 0, 8, 6,
         "07 00 01 20 00 05 00 08 00 01 00"},
    };
    for (const WireCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Adjust([&](TabletParameters& p) {
            p.LCDCompressMode = c.CompressMode;
            p.LCDFastCompressionFactor = c.FastFactor;
            p.LCDSlowCompressionFactor = c.SlowFactor;
        });
        // X 0x0123 is rounded down to 0x0120, so its two bytes differ and a swapped byte order
        // would show.
        LCDGraphicBitmap bitmap(c.X, c.X == 0x0123 ? 5 : 0, c.XSize, c.YSize);
        ASSERT_TRUE(bitmap.IsValid());
        // One pad serves all rows, so bytes of the row before must go, or the first byte checked
        // below would be an old one.
        Pad.Pad().ClearReceived();
        EXPECT_TRUE(Lcd.LCDSendGraphic(c.Dest, c.Mode, bitmap));

        const Bytes wire = Received();
        // Guards front() and begin() + 1, which are undefined on an empty vector.
        ASSERT_FALSE(wire.empty());
        EXPECT_EQ(wire.front(), 0x11);
        const Bytes command(wire.begin() + 1, wire.end());
        EXPECT_EQ(Hex(command), c.Wire);
        // Compares the whole mode, so 0x0102 takes the slow factor although its low byte is 2.
        const std::int32_t factor = c.Mode == 2 ? c.FastFactor : c.SlowFactor;
        // The literal above pins the format itself; this second check ties the sent bytes to the
        // builder, with compression on for mode 1 alone.
        EXPECT_EQ(command,
                  BuildGraphicCommand(c.Dest, c.Mode, bitmap, c.CompressMode == 1, factor));
    }
}

TEST_F(LcdGraphicTest, DocumentedBitmapIsConfirmedWithItsChecksum) {
    LCDGraphicBitmap bitmap(3, 0, 10, 2);
    EXPECT_TRUE(Lcd.LCDSendGraphic(0, 1, bitmap));
    const Bytes wire = Received();
    // One quiet byte, ten header bytes and four data bytes; a compressed command would be shorter.
    ASSERT_EQ(wire.size(), 15u);
    // The quiet byte is skipped, as it is not part of the checksum. The non-zero bytes are 07, 01,
    // 10 and 02, which add up to 1A.
    EXPECT_EQ(Sim::CommandChecksum(wire.data() + 1, 14), 0x1A);
    const std::vector<std::string> expected = {"LCDSendGraphic Entry, BytesInBuffer = 0",
                                               "LCDSendCommand Entry, BytesInBuffer = 0",
                                               "LCDSendCommand Exit OK", "LCDSendGraphic Exit"};
    EXPECT_EQ(Log(), expected);
}

TEST_F(LcdGraphicTest, WrongChecksumFails) {
    Sim::PadFaults f;
    // Shifts the pad's answer away from the checksum the host expects, while the command itself
    // still arrives intact.
    f.ReplyOffset = 1;
    Pad.Pad().SetFaults(f);
    LCDGraphicBitmap bitmap(0, 0, 8, 1);
    EXPECT_FALSE(Lcd.LCDSendGraphic(0, 1, bitmap));
    const auto log = Log();
    // Keeps the index size() - 2 below from wrapping around on a short log.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "LCDSendCommand Exit received the wrong response");
    // This closing line is the same as after a success; the failure shows only in the return value
    // and in the line before it.
    EXPECT_EQ(log.back(), "LCDSendGraphic Exit");
}

TEST_F(LcdGraphicTest, RefusedBitmapSendsNothing) {
    LCDGraphicBitmap bitmap(-1, 0, 10, 2);
    ASSERT_FALSE(bitmap.IsValid());
    EXPECT_FALSE(Lcd.LCDSendGraphic(0, 1, bitmap));
    // No LCDSendCommand line appears, so the bitmap is refused before the serial line is touched.
    const std::vector<std::string> expected = {"LCDSendGraphic Entry, BytesInBuffer = 0",
                                               "LCDSendGraphic Exit, bad bitmap"};
    EXPECT_EQ(Log(), expected);
    // Success means waiting out the full 100 ms. Nothing was cleared beforehand, so this also
    // relies on opening the pad sending no bytes.
    EXPECT_FALSE(Pad.Pad().WaitForReceived(1, 100ms));
}

// --- Pictures through the headless control ---

// A 32-bit picture in the layout the control takes: blue, green, red, and a
// fourth byte, rows padded past the width to show the row stride is used.
struct Picture {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    // Twelve bytes more than the pixels need: a picture 10 wide has rows of 52 bytes, not 40. Code
    // that took 4 * Width as the stride would shear the picture.
    std::int32_t BytesPerLine = 0;
    Bytes Pixels;

    // Pixels is sized from BytesPerLine, so BytesPerLine must stay declared before it; members are
    // initialised in declaration order. The fill of 0xFF makes every pixel opaque white.
    Picture(std::int32_t w, std::int32_t h)
        : Width(w), Height(h), BytesPerLine(4 * w + 12),
          Pixels(static_cast<std::size_t>(BytesPerLine) * h, 0xFF) {}
    // Colours come in memory order, blue first. The caller keeps x and y inside the picture, since
    // the index is not checked.
    void Set(std::int32_t x, std::int32_t y, std::uint8_t b, std::uint8_t g, std::uint8_t r,
             std::uint8_t a = 0xFF) {
        std::uint8_t* p = &Pixels[static_cast<std::size_t>(y) * BytesPerLine + 4 * x];
        p[0] = b;
        p[1] = g;
        p[2] = r;
        p[3] = a;
    }
    void Ink(std::int32_t x, std::int32_t y) { Set(x, y, 0, 0, 0); }
};

// Strokes, a frame, and a sprinkle of single pixels: long equal stretches for
// the runs and noise for the literals.
Picture Pattern(std::int32_t w, std::int32_t h, std::uint32_t seed) {
    Picture p(w, h);
    std::uint32_t state = seed;
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x) {
            // Unsigned arithmetic wraps, so a seed gives the same picture on every run. The state
            // advances for every pixel, inked or not.
            state = state * 1103515245u + 12345u;
            const bool frame = x == 0 || y == 0 || x == w - 1 || y == h - 1;
            // The slanted strokes move two columns left with each row down. The noise uses the
            // upper half of the state because the low bits of such a generator repeat quickly.
            if (frame || (x + 2 * y) % 9 == 0 || (state >> 16) % 13 == 0)
                p.Ink(x, y);
        }
    return p;
}

// The screen a pad of that size shows after the picture was drawn at (x, y).
Sim::LcdScreen Expected(const Picture& p, std::int32_t x0, std::int32_t y0, std::int32_t w = 240,
                        std::int32_t h = 64) {
    Sim::LcdScreen screen(w, h);
    for (std::int32_t y = 0; y < p.Height; ++y)
        for (std::int32_t x = 0; x < p.Width; ++x) {
            const std::uint8_t* px =
                &p.Pixels[static_cast<std::size_t>(y) * p.BytesPerLine + 4 * x];
            // Applies the Black rule and ignores the fourth byte, so it does not predict pictures
            // sent with NoBlue.
            if (px[0] == 0 && px[1] == 0 && px[2] == 0)
                screen.SetDark(x0 + x, y0 + y);
        }
    return screen;
}

class ControlGraphicTest : public ::testing::Test {
protected:
    // The port settings must be in place before state 1 opens the pad. WaitForHost then confirms
    // that the control really reached the simulated line.
    void SetUp() override {
        ASSERT_TRUE(Pad.Start());
        LcdTest::UseSimulatedPad(Control.GetTabletInterface(), Pad);
        Control.SetTabletState(1);
        ASSERT_TRUE(Pad.WaitForHost(2000ms));
    }
    void SetCompressMode(std::uint8_t mode) {
        TabletParameters p;
        Control.GetTabletInterface().GetTabletParameters(p);
        p.LCDCompressMode = mode;
        Control.GetTabletInterface().SetTabletParameters(p);
    }
    bool Send(std::int32_t dest, std::int32_t mode, std::int32_t x, std::int32_t y,
              const Picture& p, ScrivelControl::LCDInk ink = ScrivelControl::LCDInk::Black) {
        return Control.LCDSendGraphicBits(dest, mode, x, y, p.Pixels.data(), p.Width, p.Height,
                                          p.BytesPerLine, ink);
    }

    LcdTest::ScratchCwd Cwd;
    Sim::PtyPad Pad;
    ScrivelControl Control;
};

struct RoundTripCase {
    const char* Name;
    std::uint8_t CompressMode;
    std::int32_t Mode;
    std::int32_t Dest;
    std::int32_t X, Y, W, H;
};

TEST_F(ControlGraphicTest, PicturesComeBackFromThePadAsSent) {
    // The plain rows are repeated compressed. The last shape starts at X 101, five pixels into a
    // byte, and its 24 rows from Y 40 end exactly at the bottom of the 64-row screen.
    const RoundTripCase cases[] = {
        {"plain_mode1_dest0", 0, 1, 0, 0, 0, 40, 16},
        {"plain_mode1_dest1", 0, 1, 1, 3, 5, 37, 20},
        {"plain_mode2_dest0", 0, 2, 0, 13, 2, 60, 9},
        {"plain_mode2_dest1", 0, 2, 1, 101, 40, 31, 24},
        {"compressed_mode1_dest0", 1, 1, 0, 0, 0, 40, 16},
        {"compressed_mode1_dest1", 1, 1, 1, 3, 5, 37, 20},
        {"compressed_mode2_dest0", 1, 2, 0, 13, 2, 60, 9},
        {"compressed_mode2_dest1", 1, 2, 1, 101, 40, 31, 24},
    };
    std::uint32_t seed = 1;
    for (const RoundTripCase& c : cases) {
        SCOPED_TRACE(c.Name);
        SetCompressMode(c.CompressMode);
        Pad.Pad().ClearScreen();
        // A new seed for each row makes the pictures differ, so an old screen cannot pass for the
        // new one.
        const Picture picture = Pattern(c.W, c.H, seed++);
        ASSERT_TRUE(Send(c.Dest, c.Mode, c.X, c.Y, picture));

        const Sim::LcdScreen shown = Pad.Pad().Screen();
        const Sim::LcdScreen expected = Expected(picture, c.X, c.Y);
        // The whole screen is compared, but the message prints only the picture's rectangle. If
        // both texts look alike, the stray pixel lies outside it.
        EXPECT_EQ(shown, expected) << "shown:\n"
                                   << shown.Text(c.X, c.Y, c.W, c.H) << "sent:\n"
                                   << expected.Text(c.X, c.Y, c.W, c.H);
        const LCDGraphicCommand last = Pad.Pad().LastGraphic();
        EXPECT_EQ(last.Compressed(), c.CompressMode == 1);
        EXPECT_EQ(last.Dest(), c.Dest);
        EXPECT_EQ(last.Mode, c.Mode);
    }
}

TEST_F(ControlGraphicTest, WholeLargeScreenBeyond16BitDataSizes) {
    // 640 x 480 needs 38400 bitmap bytes, more than a signed 16-bit count.
    Pad.Pad().SetLcdSize(640, 480);
    // Only the pad was resized; the tablet settings still say 240 x 64, so the send must not clip
    // to them. Both modes send this same picture.
    const Picture picture = Pattern(640, 480, 7);
    for (std::uint8_t compress : {0, 1}) {
        SCOPED_TRACE(compress);
        SetCompressMode(compress);
        Pad.Pad().ClearScreen();
        ASSERT_TRUE(Send(0, 1, 0, 0, picture));
        EXPECT_EQ(Pad.Pad().Screen(), Expected(picture, 0, 0, 640, 480));
    }
}

TEST_F(ControlGraphicTest, WhichPixelsAreInk) {
    // Column by column: black, black at half alpha, black with alpha 0,
    // blue 1, red 1, yellow (blue 0), white.
    Picture p(7, 1);
    p.Set(0, 0, 0, 0, 0);
    p.Set(1, 0, 0, 0, 0, 128);
    p.Set(2, 0, 0, 0, 0, 0);
    p.Set(3, 0, 1, 0, 0);
    p.Set(4, 0, 0, 0, 1);
    p.Set(5, 0, 0, 255, 255);
    p.Set(6, 0, 255, 255, 255);
    struct InkCase {
        const char* Name;
        ScrivelControl::LCDInk Ink;
        const char* Row;
    } cases[] = {
        {"black_needs_red_green_and_blue_0", ScrivelControl::LCDInk::Black, "###....\n"},
        {"text_rule_needs_blue_0_only", ScrivelControl::LCDInk::NoBlue, "###.##.\n"},
    };
    for (const InkCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Pad.Pad().ClearScreen();
        // X 8 starts on a byte boundary, so the seven columns need just one filler bit, on the
        // right, which the text below leaves out.
        ASSERT_TRUE(Send(0, 1, 8, 0, p, c.Ink));
        EXPECT_EQ(Pad.Pad().Screen().Text(8, 0, 7, 1), c.Row);
    }
}

TEST_F(ControlGraphicTest, BitmapLineIsLoggedBeforeTheCommand) {
    const Picture p = Pattern(10, 2, 3);
    ASSERT_TRUE(Send(0, 1, 3, 0, p));
    const auto log = LcdTest::LogMessages(Cwd.LogPath());
    ASSERT_GE(log.size(), 5u);
    // Only the end is compared, so lines logged earlier, while the control was set up, do not
    // matter.
    const std::vector<std::string> tail(log.end() - 5, log.end());
    // NXS is 3 + 10 = 13 rounded up to 16, and BSZ is two bytes by two rows.
    const std::vector<std::string> expected = {
        "LCDGraphicBitmap:: New with X =   3, Y =   0, XS =  10, YS =   2, NXS =  16, BSZ =    4",
        "LCDSendGraphic Entry, BytesInBuffer = 0", "LCDSendCommand Entry, BytesInBuffer = 0",
        "LCDSendCommand Exit OK", "LCDSendGraphic Exit"};
    EXPECT_EQ(tail, expected);
}

TEST_F(ControlGraphicTest, PicturesTheCommandCannotCarrySendNothing) {
    const Picture small = Pattern(10, 2, 5);
    // The widest picture a signed 16-bit width can hold. At X 0 it would fit; at X 1 the right
    // edge is 32768, which is past the limit.
    const Picture wide(32767, 1);
    struct BadCase {
        const char* Name;
        // The lambdas capture the pictures and the fixture by reference, so they must run before
        // this test returns.
        std::function<bool()> Run;
    } cases[] = {
        {"null_pixels", [&] { return Control.LCDSendGraphicBits(0, 1, 0, 0, nullptr, 10, 2, 52); }},
        {"zero_width",
         [&] {
             return Control.LCDSendGraphicBits(0, 1, 0, 0, small.Pixels.data(), 0, 2,
                                               small.BytesPerLine);
         }},
        {"negative_height",
         [&] {
             return Control.LCDSendGraphicBits(0, 1, 0, 0, small.Pixels.data(), 10, -2,
                                               small.BytesPerLine);
         }},
        {"width_past_16_bits",
         [&] {
             // The buffer holds 4 * 32767 + 12 = 131080 bytes, enough for this row of 131072, so
             // the width alone is at fault.
             return Control.LCDSendGraphicBits(0, 1, 0, 0, wide.Pixels.data(), 32768, 1, 4 * 32768);
         }},
        {"rows_shorter_than_the_width",
         [&] { return Control.LCDSendGraphicBits(0, 1, 0, 0, small.Pixels.data(), 10, 2, 39); }},
        {"negative_x", [&] { return Send(0, 1, -1, 0, small); }},
        {"x_negative_once_narrowed", [&] { return Send(0, 1, 0xFFFF, 0, small); }},
        {"padded_width_past_16_bits", [&] { return Send(0, 1, 1, 0, wide); }},
    };
    // Among the rest, a stride of 39 is one byte short of ten pixels, and X 0xFFFF becomes -1 in
    // 16 bits.
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_FALSE(c.Run());
    }
    // Checked once for all cases, to wait 100 ms only once; the hex dump helps to tell which
    // command got out.
    EXPECT_FALSE(Pad.Pad().WaitForReceived(1, 100ms)) << Hex(Pad.Pad().Received());
}

TEST_F(ControlGraphicTest, NegativeYGoesOutAsItStands) {
    Picture p(8, 3);
    // Only the last row is inked, so its place on the screen shows how far the picture moved.
    for (std::int32_t x = 0; x < 8; ++x)
        p.Ink(x, 2);
    ASSERT_TRUE(Send(0, 1, 0, -2, p));
    // Two rows lie above the screen; the pad shows the last one on row 0.
    EXPECT_EQ(Pad.Pad().Screen().Text(0, 0, 8, 2), "########\n........\n");
    // Unlike a negative X, a negative Y is accepted, and it is the pad that leaves out the rows
    // above its screen.
    EXPECT_EQ(Pad.Pad().LastGraphic().Y, -2);
}

} // namespace
