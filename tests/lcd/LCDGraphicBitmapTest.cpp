/*
 * Checks the bitmap that a graphic command carries, then the command bytes built from it. A bitmap
 * widens its area left to a multiple of 8 and pads each row to full bytes; SetPixel takes
 * coordinates relative to the asked-for X and shifts them by BitOffset. BuildGraphicCommand writes
 * a ten-byte record and then the plain or packed bits, and ParseGraphicCommand reads them back as
 * the widened area. Scribble supplies patterns for that round trip, and the closing test parses
 * random bytes.
 */
#include "lcd/LCDGraphicBitmap.h"

#include "lcd/CompressGraphic.h"
#include "lcd/LCDGraphicDecode.h"

#include <array>
#include <gtest/gtest.h>
#include <numeric>
#include <random>
#include <string>
#include <vector>

using namespace Orvane;

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string Hex(const std::uint8_t* b, std::size_t n) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        if (!s.empty())
            s += ' ';
        s += digits[b[i] >> 4];
        s += digits[b[i] & 15];
    }
    return s;
}
std::string Hex(const Bytes& b) {
    return Hex(b.data(), b.size());
}

Bytes Bits(const LCDGraphicBitmap& bm) {
    return Bytes(bm.Data.get(), bm.Data.get() + bm.DataSize);
}

// Fills a bitmap with a pattern that has both long blank stretches and noise.
void Scribble(LCDGraphicBitmap& bm, std::mt19937& rng) {
    // Blocks of 5 by 3 pixels are set at every fourth step, and elsewhere about one pixel in
    // eleven; rng is drawn only for pixels outside the blocks.
    for (int y = 0; y < bm.YSize; ++y) {
        for (int x = 0; x < bm.XSize; ++x) {
            if ((x / 5 + y / 3) % 4 == 0 || rng() % 11 == 0)
                bm.SetPixel(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
        }
    }
}

} // namespace

TEST(LCDGraphicBitmap, DerivesTheByteGridFromPositionAndSize) {
    // For x 3 and width 10 the row starts at column 0 with BitOffset 3, so 3 + 10 = 13 columns
    // take 2 bytes, and two rows take 4.
    struct Case {
        std::int16_t x, xSize, ySize;
        int alignedX, bitOffset, bytesPerRow, dataSize;
    } cases[] = {
        {3, 10, 2, 0, 3, 2, 4},          // the worked example of the command
        {0, 8, 1, 0, 0, 1, 1},           // exactly one byte
        {0, 9, 1, 0, 0, 2, 2},           // one pixel into the next byte
        {5, 3, 4, 0, 5, 1, 4},           // ends on the last bit of its byte
        {7, 2, 1, 0, 7, 2, 2},           // two pixels straddling a byte edge
        {8, 16, 3, 8, 0, 2, 6},          // aligned
        {13, 1, 1, 8, 5, 1, 1},          // one pixel
        {0, 240, 64, 0, 0, 30, 1920},    // a 240 x 64 screen
        {0, 640, 480, 0, 0, 80, 38400},  // more than 16 bits can count
        {32767, 1, 1, 32760, 7, 1, 1},   // the largest X
        {0, 32760, 1, 0, 0, 4095, 4095}, // the widest padded width that fits 16 bits
    };
    for (const auto& c : cases) {
        LCDGraphicBitmap bm(c.x, 11, c.xSize, c.ySize);
        const std::string name = std::to_string(c.x) + "/" + std::to_string(c.xSize);
        ASSERT_TRUE(bm.IsValid()) << name;
        EXPECT_EQ(bm.AlignedX, c.alignedX) << name;
        EXPECT_EQ(bm.BitOffset, c.bitOffset) << name;
        EXPECT_EQ(bm.BytesPerRow, c.bytesPerRow) << name;
        EXPECT_EQ(bm.PaddedWidth, c.bytesPerRow * 8) << name;
        EXPECT_EQ(bm.DataSize, c.dataSize) << name;
        EXPECT_EQ(bm.PixelLimitX, bm.PaddedWidth) << name;
        EXPECT_EQ(bm.PixelLimitY, c.ySize) << name;
        EXPECT_EQ(bm.X, c.x);
        EXPECT_EQ(bm.Y, 11);
        EXPECT_EQ(bm.XSize, c.xSize);
        EXPECT_EQ(bm.YSize, c.ySize);
        EXPECT_EQ(Bits(bm), Bytes(c.dataSize, 0)) << name;
    }
}

TEST(LCDGraphicBitmap, RefusesWhatTheCommandCannotDescribe) {
    // The padded width has to fit a signed 16-bit field: 32761 rounds up to 32768, one past the
    // largest, and 7 + 32762 rounds up to 32776.
    struct Case {
        const char* name;
        std::int16_t x, xSize, ySize;
    } cases[] = {
        {"negative_x", -1, 10, 2},
        {"far_left", -32768, 100, 1},
        {"zero_width", 0, 0, 5},
        {"negative_width", 4, -8, 5},
        {"zero_height", 0, 8, 0},
        {"negative_height", 0, 8, -1},
        {"padded_width_above_16_bits", 0, 32761, 1},
        {"padded_width_far_above", 7, 32762, 1},
    };
    for (const auto& c : cases) {
        LCDGraphicBitmap bm(c.x, 3, c.xSize, c.ySize);
        EXPECT_FALSE(bm.IsValid()) << c.name;
        EXPECT_EQ(bm.DataSize, 0) << c.name;
        // With limits of 0 no pixel is in range, while X and XSize still report what was asked
        // for.
        EXPECT_EQ(bm.PixelLimitX, 0) << c.name;
        EXPECT_EQ(bm.PixelLimitY, 0) << c.name;
        EXPECT_EQ(bm.X, c.x) << c.name;
        EXPECT_EQ(bm.XSize, c.xSize) << c.name;
        bm.SetPixel(0, 0); // no data to touch
        EXPECT_TRUE(BuildGraphicCommand(0, 1, bm, false, 6).empty()) << c.name;
        EXPECT_TRUE(BuildGraphicCommand(0, 1, bm, true, 6).empty()) << c.name;
    }
}

TEST(LCDGraphicBitmap, SetPixelSetsTheExpectedBits) {
    LCDGraphicBitmap bm(3, 0, 10, 2);
    // Pixel 0 sits BitOffset bits into its row: 0x80 >> 3 is 0x10. Pixel 9 of row 1 is bit 12, so
    // byte 1 of that row with mask 0x80 >> 4 = 0x08.
    bm.SetPixel(0, 0);
    EXPECT_EQ(Hex(Bits(bm)), "10 00 00 00");
    bm.SetPixel(9, 1);
    EXPECT_EQ(Hex(Bits(bm)), "10 00 00 08");
    // 16 and 2 are the first values past PaddedWidth and YSize.
    for (auto [x, y] : {std::pair{16, 0}, {0, 2}, {-1, 0}, {0, -1}, {32767, 32767}, {-32768, 0}})
        bm.SetPixel(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
    EXPECT_EQ(Hex(Bits(bm)), "10 00 00 08");
}

TEST(LCDGraphicBitmap, PaddingColumnsPastTheRowDoNotSpillIntoTheNextRow) {
    // x 13..15 pass the x < PaddedWidth check but their bit positions, 16..18,
    // lie past the end of a 16-bit row: they would land at the start of row 1.
    LCDGraphicBitmap bm(3, 0, 10, 2);
    for (std::int16_t x = 13; x < 16; ++x) {
        bm.SetPixel(x, 0);
        // In the last row the same spill would land beyond the four data bytes, not in another
        // row.
        bm.SetPixel(x, 1);
    }
    EXPECT_EQ(Hex(Bits(bm)), "00 00 00 00");
    // Columns right of the bitmap inside the last byte are still reachable.
    bm.SetPixel(12, 0);
    // 3 + 12 = 15 is the last bit of the row, so this is the rightmost column that can be set.
    EXPECT_EQ(Hex(Bits(bm)), "00 01 00 00");
}

TEST(LCDGraphicBitmap, EveryPixelLandsOnItsLcdColumn) {
    for (std::int16_t x0 : {0, 1, 6, 7, 8, 9, 100}) {
        for (std::int16_t w : {1, 2, 7, 8, 9, 17}) {
            // Lends only its derived sizes; each pixel gets a fresh bitmap, so a stray bit from
            // one cannot hide in the next.
            LCDGraphicBitmap probe(x0, 0, w, 3);
            for (std::int16_t y = 0; y < 3; ++y) {
                for (std::int16_t x = 0; x < w; ++x) {
                    LCDGraphicBitmap bm(x0, 0, w, 3);
                    bm.SetPixel(x, y);
                    Bytes want(static_cast<std::size_t>(probe.DataSize), 0);
                    const int column = x0 + x; // where the LCD shows it
                    // Works from absolute LCD columns instead of BitOffset: with x0 7 and x 1 the
                    // column is 8, so the byte is 8 / 8 - 7 / 8 = 1 and the mask 0x80.
                    want[static_cast<std::size_t>(y * probe.BytesPerRow + column / 8 - x0 / 8)] =
                        static_cast<std::uint8_t>(0x80 >> (column % 8));
                    ASSERT_EQ(Hex(Bits(bm)), Hex(want)) << x0 << "+" << x << "," << y;
                }
            }
        }
    }
}

TEST(LCDGraphicBitmap, LargeBitmapsAddressTheirLastRows) {
    // Row 479 starts at byte 38320: past 16 bits, where a narrowed offset
    // would turn negative.
    LCDGraphicBitmap bm(0, 0, 640, 480);
    bm.SetPixel(639, 479);
    // Row 410 is the first to start past 32767, at 410 * 80 = 32800.
    bm.SetPixel(0, 410);
    EXPECT_EQ(bm.Data[38399], 0x01);
    EXPECT_EQ(bm.Data[410 * 80], 0x80);
    // The two known bytes already add up to 0x81, so the rest have to be 0.
    EXPECT_EQ(std::accumulate(bm.Data.get(), bm.Data.get() + bm.DataSize, 0), 0x81);
}

TEST(LCDGraphicBitmap, LogLineNamesTheDerivedSizes) {
    LCDGraphicBitmap bm(3, 0, 10, 2);
    EXPECT_EQ(bm.NewLogLine(), "LCDGraphicBitmap:: New with X =   3, Y =   0, XS =  10, YS =   2, "
                               "NXS =  16, BSZ =    4");
}

TEST(GraphicCommand, KnownRecords) {
    LCDGraphicBitmap bm(3, 0, 10, 2);
    Bytes plain = BuildGraphicCommand(0, 1, bm, false, 6);
    // Command and mode come first, then X, Y, width and height as two bytes each. X is 0 and the
    // width 16 because the record carries AlignedX and PaddedWidth, not 3 and 10.
    EXPECT_EQ(Hex(plain), "07 01 00 00 00 00 00 10 00 02 00 00 00 00");
    // The pad answers with the sum of every byte sent.
    EXPECT_EQ(std::accumulate(plain.begin(), plain.end(), 0) & 0xFF, 0x1A);
    EXPECT_EQ(Hex(BuildGraphicCommand(0, 1, bm, true, 6)), "08 01 00 00 00 00 00 10 00 02 84 00");
}

TEST(GraphicCommand, CommandByteFieldsAndByteOrder) {
    LCDGraphicBitmap bm(300, -2, 20, 260); // AlignedX 296, PaddedWidth 24
    bm.SetPixel(0, 0);
    // Both non-zero dest values, 1 and -3, add 0x10 to the command byte.
    struct Case {
        std::int16_t dest;
        bool compress;
        std::uint8_t command;
    } cases[] = {{0, false, 0x07}, {0, true, 0x08}, {1, false, 0x17}, {-3, true, 0x18}};
    for (const auto& c : cases) {
        // Of the mode 0x1234 only the low byte 34 is sent, while 296, -2, 24 and 260 go out high
        // byte first as 01 28, FF FE, 00 18 and 01 04.
        Bytes cmd = BuildGraphicCommand(c.dest, 0x1234, bm, c.compress, 8);
        ASSERT_GE(cmd.size(), LCDGraphicRecordSize);
        EXPECT_EQ(Hex(cmd.data(), LCDGraphicRecordSize),
                  Hex(Bytes{c.command, 0x34, 0x01, 0x28, 0xFF, 0xFE, 0x00, 0x18, 0x01, 0x04}));
        Bytes payload(cmd.begin() + LCDGraphicRecordSize, cmd.end());
        EXPECT_EQ(payload, c.compress ? CompressGraphic(8, bm.Data.get(), bm.DataSize) : Bits(bm));
    }
}

TEST(GraphicCommand, ParsesWhatIsBuilt) {
    std::mt19937 rng(99);
    for (auto [x, w, h] : {std::tuple{0, 240, 64}, {3, 10, 2}, {77, 1, 1}, {5, 123, 17}}) {
        LCDGraphicBitmap bm(static_cast<std::int16_t>(x), 9, static_cast<std::int16_t>(w),
                            static_cast<std::int16_t>(h));
        Scribble(bm, rng);
        for (bool compress : {false, true}) {
            for (int f : {3, 6, 8, 127}) {
                Bytes cmd = BuildGraphicCommand(1, 2, bm, compress, f);
                cmd.push_back(0x11); // whatever comes next is not part of it
                LCDGraphicCommand got;
                ASSERT_EQ(ParseGraphicCommand(cmd.data(), cmd.size(), got),
                          GraphicDecodeStatus::Complete);
                // Length is where the next command would begin, so the added 0x11 is left out.
                EXPECT_EQ(got.Length, cmd.size() - 1);
                EXPECT_EQ(got.Command, compress ? 0x18 : 0x17);
                EXPECT_EQ(got.Compressed(), compress);
                EXPECT_EQ(got.Dest(), 1);
                EXPECT_EQ(got.Mode, 2);
                EXPECT_EQ(got.X, bm.AlignedX);
                EXPECT_EQ(got.Y, 9);
                EXPECT_EQ(got.XSize, bm.PaddedWidth);
                EXPECT_EQ(got.YSize, h);
                EXPECT_EQ(got.BytesPerRow, bm.BytesPerRow);
                EXPECT_EQ(got.Data, Bits(bm));

                // Every shorter prefix asks for more bytes.
                for (std::size_t cut = 0; cut < got.Length; cut += 1 + cut / 16) {
                    // Each cut up to 16 is tried, which covers the ten-byte record byte by byte;
                    // after that the steps widen with the cut.
                    Bytes part(cmd.begin(), cmd.begin() + cut);
                    LCDGraphicCommand partial;
                    ASSERT_EQ(ParseGraphicCommand(part.data(), part.size(), partial),
                              GraphicDecodeStatus::Incomplete)
                        << cut;
                }
            }
        }
    }
}

TEST(GraphicCommand, RefusesMalformedCommands) {
    // Width and height are bytes 6 to 9. In group_past_the_bitmap an 8 by 2 bitmap holds two bytes
    // and the run brings three; a zero size is complete without any payload.
    struct Case {
        const char* name;
        Bytes cmd;
        GraphicDecodeStatus want;
    } cases[] = {
        {"unknown_command", {0x0B, 0, 0, 0, 0, 0, 0, 8, 0, 1, 0}, GraphicDecodeStatus::Malformed},
        {"negative_width", {0x07, 0, 0, 0, 0, 0, 0xFF, 0xF8, 0, 1}, GraphicDecodeStatus::Malformed},
        {"negative_height", {0x07, 0, 0, 0, 0, 0, 0, 8, 0x80, 0}, GraphicDecodeStatus::Malformed},
        {"above_the_limit",
         {0x07, 0, 0, 0, 0, 0, 0x7F, 0xFF, 0x7F, 0xFF},
         GraphicDecodeStatus::Malformed},
        {"empty_group",
         {0x08, 0, 0, 0, 0, 0, 0, 8, 0, 2, 0x00, 0x82, 0},
         GraphicDecodeStatus::Malformed},
        {"group_past_the_bitmap",
         {0x08, 0, 0, 0, 0, 0, 0, 8, 0, 2, 0x83, 0},
         GraphicDecodeStatus::Malformed},
        {"zero_size_is_complete", {0x18, 0, 0, 0, 0, 0, 0, 0, 0, 0}, GraphicDecodeStatus::Complete},
        {"width_not_on_the_grid",
         {0x07, 0, 0, 0, 0, 0, 0, 9, 0, 1, 1, 2},
         GraphicDecodeStatus::Complete},
    };
    for (const auto& c : cases) {
        LCDGraphicCommand got;
        EXPECT_EQ(ParseGraphicCommand(c.cmd.data(), c.cmd.size(), got), c.want) << c.name;
    }
    LCDGraphicCommand got;
    Bytes odd{0x07, 0, 0, 0, 0, 0, 0, 9, 0, 1, 1, 2};
    ASSERT_EQ(ParseGraphicCommand(odd.data(), odd.size(), got), GraphicDecodeStatus::Complete);
    // Nine pixels round up to two bytes per row, so both trailing bytes are data.
    EXPECT_EQ(got.BytesPerRow, 2);
    // A caller may allow bigger bitmaps than the default.
    Bytes big{0x08, 0, 0, 0, 0, 0, 0x7F, 0xF8, 0x7F, 0xFF};
    // 32760 by 32767 pixels need 4095 * 32767 = 134180865 bytes, which fits in 2^28, so the record
    // is accepted and the parser asks for its data.
    EXPECT_EQ(ParseGraphicCommand(big.data(), big.size(), got, std::size_t{1} << 28),
              GraphicDecodeStatus::Incomplete);
}

TEST(GraphicCommand, RandomInputNeverReadsOutside) {
    std::mt19937 rng(1234);
    for (int k = 0; k < 20000; ++k) {
        Bytes cmd(rng() % 80);
        for (auto& v : cmd)
            v = static_cast<std::uint8_t>(rng());
        // A random first byte would mostly be turned down as an unknown command and leave the rest
        // untested.
        if (!cmd.empty())
            cmd[0] = std::array<std::uint8_t, 4>{0x07, 0x08, 0x17, 0x18}[rng() % 4];
        // Bytes 6 to 9 exist only from size 10 on. Widths up to 23 and heights up to 3 need at
        // most 9 plain bytes, so the rest of the input can hold a whole bitmap.
        if (cmd.size() > 9 && rng() % 2) { // small sizes, so some parse completely
            cmd[6] = 0;
            cmd[7] = static_cast<std::uint8_t>(rng() % 24);
            cmd[8] = 0;
            cmd[9] = static_cast<std::uint8_t>(rng() % 4);
        }
        LCDGraphicCommand got;
        if (ParseGraphicCommand(cmd.data(), cmd.size(), got) == GraphicDecodeStatus::Complete) {
            EXPECT_LE(got.Length, cmd.size());
            EXPECT_EQ(got.Data.size(), static_cast<std::size_t>(got.BytesPerRow) * got.YSize);
        }
    }
}
