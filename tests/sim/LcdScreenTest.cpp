// The simulated pad's LCD: graphic records decoded onto its screen as they
// arrive, how a picture lands there, and the screen as a PBM file.
#include "sim/LcdScreen.h"

#include "lcd/LCDGraphicBitmap.h"
#include "lcd/LCDGraphicDecode.h"
#include "sim/PadSimulator.h"
#include "support/TestData.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace Orvane;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes Feed(Sim::PadSimulator& pad, const Bytes& bytes, std::uint32_t now = 1000) {
    return pad.Receive(bytes.data(), bytes.size(), now);
}

// A graphic command of `rows`, each a string of '#' and '.', at (x, y).
Bytes GraphicOf(const std::vector<std::string>& rows, std::int16_t x, std::int16_t y, bool compress,
                std::int16_t dest = 0) {
    LCDGraphicBitmap bitmap(x, y, static_cast<std::int16_t>(rows[0].size()),
                            static_cast<std::int16_t>(rows.size()));
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            if (rows[r][c] == '#')
                bitmap.SetPixel(static_cast<std::int16_t>(c), static_cast<std::int16_t>(r));
    return BuildGraphicCommand(dest, 1, bitmap, compress, 6);
}

std::uint8_t Sum(const Bytes& b) {
    std::uint8_t s = 0;
    for (std::uint8_t v : b)
        s = static_cast<std::uint8_t>(s + v);
    return s;
}

TEST(LcdScreen, StartsLightAtTheDefaultSizeAndClampsSides) {
    Sim::LcdScreen screen;
    EXPECT_EQ(screen.Width(), 240);
    EXPECT_EQ(screen.Height(), 64);
    EXPECT_EQ(screen.DarkCount(), 0);
    screen.Resize(-5, 100000);
    EXPECT_EQ(screen.Width(), 0);
    EXPECT_EQ(screen.Height(), Sim::LcdScreen::MaxSide);
    EXPECT_FALSE(screen.Dark(0, 0));
    screen.SetDark(0, 0); // outside a screen without columns
    EXPECT_EQ(screen.DarkCount(), 0);
}

TEST(LcdScreen, PictureOverwritesItsByteAlignedRectangle) {
    Sim::LcdScreen screen(24, 3);
    for (std::int32_t y = 0; y < 3; ++y)
        for (std::int32_t x = 0; x < 24; ++x)
            screen.SetDark(x, y);
    LCDGraphicCommand c;
    const Bytes command = GraphicOf({"#.#", "..."}, 11, 1, false);
    ASSERT_EQ(ParseGraphicCommand(command.data(), command.size(), c),
              GraphicDecodeStatus::Complete);
    screen.Draw(c);
    // The command covers columns 8..15 of rows 1 and 2; its padding bits left
    // and right of the three pixels clear their columns too.
    EXPECT_EQ(screen.Text(), "########################\n"
                             "########...#.#..########\n"
                             "########........########\n");
}

TEST(LcdScreen, WhatFallsOutsideIsCutOff) {
    struct Case {
        const char* Name;
        Bytes Record;
        const char* Screen;
    } cases[] = {
        // 16 columns at X 8 on a 12-column screen.
        {"right_edge",
         {0x07, 0, 0x00, 0x08, 0x00, 0x00, 0x00, 0x10, 0x00, 0x01, 0xFF, 0xFF},
         "........####\n............\n"},
        // Negative X and Y from a raw record: 16 columns from X -8 and two
        // rows from Y -1; only the ninth column of the second row is dark.
        {"above_and_left",
         {0x07, 0, 0xFF, 0xF8, 0xFF, 0xFF, 0x00, 0x10, 0x00, 0x02, 0xFF, 0xFF, 0x00, 0x80},
         "#...........\n............\n"},
        // A width that is not a multiple of 8 draws only its own columns.
        {"width_3_of_a_byte",
         {0x07, 0, 0x00, 0x00, 0x00, 0x01, 0x00, 0x03, 0x00, 0x01, 0xFF},
         "............\n###.........\n"},
        // 32 columns from X -10 over both edges, the second of two rows from
        // Y -1; and the same picture wholly below and wholly left.
        {"over_both_edges",
         {0x07, 0, 0xFF, 0xF6, 0xFF, 0xFF, 0x00, 0x20, 0x00, 0x02, 0, 0, 0, 0, 0x00, 0x20, 0x40,
          0x01},
         "#......#....\n............\n"},
        {"below",
         {0x07, 0, 0x00, 0x00, 0x00, 0x02, 0x00, 0x20, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
          0xFF, 0xFF, 0xFF},
         "............\n............\n"},
        {"left",
         {0x07, 0, 0x80, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
          0xFF, 0xFF, 0xFF},
         "............\n............\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Sim::LcdScreen screen(12, 2);
        LCDGraphicCommand command;
        ASSERT_EQ(ParseGraphicCommand(c.Record.data(), c.Record.size(), command),
                  GraphicDecodeStatus::Complete);
        screen.Draw(command);
        EXPECT_EQ(screen.Text(), c.Screen);
    }
}

TEST(LcdScreen, PbmRoundTrip) {
    TestSupport::ScratchDir dir;
    Sim::LcdScreen screen(13, 3); // rows end inside a byte
    screen.SetDark(0, 0);
    screen.SetDark(12, 0);
    screen.SetDark(7, 1);
    screen.SetDark(8, 2);
    const std::string path = (dir / "screen.pbm").string();
    ASSERT_TRUE(screen.WritePbm(path));
    std::ifstream in(path, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(file, std::string("P4\n13 3\n\x80\x08\x01\x00\x00\x80", 14));
    const auto back = Sim::LcdScreen::ReadPbm(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, screen);
    EXPECT_FALSE(screen.WritePbm((dir / "missing" / "screen.pbm").string()));
}

TEST(LcdScreen, ReadPbmRefusesWhatItCannotRead) {
    TestSupport::ScratchDir dir;
    struct Case {
        const char* Name;
        std::string Bytes;
        bool Readable;
    } cases[] = {
        {"with_comment", std::string("P4\n# made by hand\n8 1\n\xF0", 23), true},
        {"plain_pbm", "P1\n1 1\n1\n", false},
        {"cut_short", std::string("P4\n16 2\n\xFF\xFF\xFF", 11), false},
        {"no_height", "P4\n8\n", false},
        {"too_large", "P4\n5000 1\n", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = (dir / "in.pbm").string();
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.Bytes;
        const auto screen = Sim::LcdScreen::ReadPbm(path);
        EXPECT_EQ(screen.has_value(), c.Readable);
        if (screen) {
            EXPECT_EQ(screen->Text(), "####....\n");
        }
    }
    EXPECT_FALSE(Sim::LcdScreen::ReadPbm((dir / "none.pbm").string()));
}

TEST(PadSimulatorScreen, ShowsGraphicRecordsPlainAndCompressed) {
    const std::vector<std::string> rows = {"#........#", ".########.", "#.#.#.#.#."};
    for (bool compress : {false, true}) {
        SCOPED_TRACE(compress);
        Sim::PadSimulator pad;
        pad.SetLcdSize(32, 8);
        const Bytes command = GraphicOf(rows, 19, 4, compress, 1);
        // Byte by byte: the picture appears only with the last byte, when the
        // answer is due.
        for (std::size_t i = 0; i + 1 < command.size(); ++i)
            EXPECT_TRUE(Feed(pad, {command[i]}).empty());
        EXPECT_EQ(pad.GraphicsShown(), 0u);
        EXPECT_EQ(Feed(pad, {command.back()}), Bytes{Sum(command)});
        EXPECT_EQ(pad.GraphicsShown(), 1u);
        const Sim::LcdScreen screen = pad.Screen();
        EXPECT_EQ(screen.Text(19, 4, 10, 3), rows[0] + "\n" + rows[1] + "\n" + rows[2] + "\n");
        EXPECT_EQ(screen.DarkCount(), 15);
        EXPECT_EQ(pad.LastGraphic().Dest(), 1);
        EXPECT_EQ(pad.LastGraphic().Compressed(), compress);
    }
}

TEST(PadSimulatorScreen, UndecodableRecordsAreAnsweredButNotShown) {
    struct Case {
        const char* Name;
        Bytes Command;
    } cases[] = {
        // An empty literal group: the pad reads on, but the command is bad.
        {"empty_group", {0x08, 0, 0, 0, 0, 0, 0, 0x08, 0, 2, 0x00, 0x82, 0xFF}},
        // A run of 5 for 2 bytes of picture.
        {"run_past_the_picture", {0x08, 0, 0, 0, 0, 0, 0, 0x08, 0, 2, 0x85, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Sim::PadSimulator pad;
        EXPECT_EQ(Feed(pad, c.Command), Bytes{Sum(c.Command)});
        EXPECT_EQ(pad.GraphicsShown(), 0u);
        EXPECT_EQ(pad.Screen().DarkCount(), 0);
        // The pad takes the next command as usual.
        const Bytes good = GraphicOf({"##"}, 0, 0, true);
        EXPECT_EQ(Feed(pad, good), Bytes{Sum(good)});
        EXPECT_EQ(pad.GraphicsShown(), 1u);
        EXPECT_EQ(pad.Screen().DarkCount(), 2);
    }
}

TEST(PadSimulatorScreen, LargePictureIsShownAndEndlessOneWaitsQuietly) {
    // 32760 x 128 pixels: 524160 bytes of picture, plain; then the same
    // claim compressed, with 4 MB of single-byte runs that never fill it.
    Sim::PadSimulator pad;
    const Bytes plainHead = {0x07, 0, 0, 0, 0, 0, 0x7F, 0xF8, 0x00, 0x80};
    Bytes plain = plainHead;
    plain.resize(plain.size() + 4095 * 128, 0xFF);
    EXPECT_EQ(Feed(pad, plain), Bytes{Sum(plain)});
    EXPECT_EQ(pad.GraphicsShown(), 1u) << "within the simulator's limit";

    Bytes compressed = {0x08, 0, 0, 0, 0, 0, 0x7F, 0xF8, 0x7F, 0xFF};
    Bytes runs(4u << 20);
    for (std::size_t i = 0; i < runs.size(); i += 2) {
        runs[i] = 0x81;
        runs[i + 1] = 0xFF;
    }
    compressed.insert(compressed.end(), runs.begin(), runs.end());
    EXPECT_TRUE(Feed(pad, compressed).empty()) << "the picture is not complete yet";
    EXPECT_EQ(pad.GraphicsShown(), 1u);
}

TEST(PadSimulatorScreen, RecordAbandonedHalfWayDrawsNothing) {
    Sim::PadSimulator pad;
    const Bytes command = GraphicOf({"########"}, 0, 0, false);
    Feed(pad, Bytes(command.begin(), command.end() - 1), 1000);
    // The host gave up; the next bytes start afresh.
    const Bytes next = GraphicOf({"#"}, 0, 1, false);
    EXPECT_EQ(Feed(pad, next, 1000 + Sim::PadSimulator::RecordTimeoutMs + 1), Bytes{Sum(next)});
    EXPECT_EQ(pad.Screen().Text(0, 0, 8, 2), "........\n#.......\n");
}

} // namespace
