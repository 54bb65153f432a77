/*
 * Keeps a monochrome picture as one byte per pixel and draws, prints, saves and loads it. Resize
 * sets both sides and the pixel store together, and the indexing elsewhere relies on their
 * agreeing: Dark and SetDark check their coordinates, while Draw clips its loops beforehand. Draw,
 * WritePbm and ReadPbm share one bit order, the leftmost pixel in a byte's highest bit. Nothing
 * here locks, so a screen shared between threads needs a guard outside.
 */
#include "sim/LcdScreen.h"

#include "lcd/LCDGraphicDecode.h"
#include "platform/AtomicFile.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

namespace Orvane::Sim {

namespace {

std::int32_t ClampSide(std::int32_t v) {
    // A negative side becomes 0 and gives an empty screen; 5000 becomes 4096.
    return std::clamp<std::int32_t>(v, 0, LcdScreen::MaxSide);
}

// The next header number of a PBM file, skipping blanks and comments.
std::optional<std::int32_t> HeaderNumber(std::istream& in) {
    int c = in.get();
    while (c != EOF && (std::isspace(c) || c == '#')) {
        if (c == '#')
            while (c != EOF && c != '\n')
                c = in.get();
        // After a comment this reads the first character of the next line, so blanks and further
        // comments may follow in any order.
        c = in.get();
    }
    if (c == EOF || !std::isdigit(c))
        return std::nullopt;
    std::int64_t v = 0;
    while (c != EOF && std::isdigit(c)) {
        v = v * 10 + (c - '0');
        // Tested after each digit, so a long run of digits cannot overflow: v is at most 40969
        // here.
        if (v > LcdScreen::MaxSide)
            return std::nullopt;
        c = in.get();
    }
    // Exactly one blank ends the number; for the last one it starts the bits.
    if (c == EOF || !std::isspace(c))
        return std::nullopt;
    return static_cast<std::int32_t>(v);
}

} // namespace

LcdScreen::LcdScreen(std::int32_t width, std::int32_t height) {
    Resize(width, height);
}

void LcdScreen::Resize(std::int32_t width, std::int32_t height) {
    W = ClampSide(width);
    H = ClampSide(height);
    Pixels.assign(static_cast<std::size_t>(W) * static_cast<std::size_t>(H), 0);
}

void LcdScreen::Clear() {
    std::fill(Pixels.begin(), Pixels.end(), 0);
}

bool LcdScreen::Dark(std::int32_t x, std::int32_t y) const {
    // The column needs its own check: at width 240, x 240 in row 0 would index the first pixel of
    // row 1.
    if (x < 0 || y < 0 || x >= W || y >= H)
        return false;
    return Pixels[static_cast<std::size_t>(y) * W + x] != 0;
}

void LcdScreen::SetDark(std::int32_t x, std::int32_t y, bool dark) {
    if (x < 0 || y < 0 || x >= W || y >= H)
        return;
    Pixels[static_cast<std::size_t>(y) * W + x] = dark ? 1 : 0;
}

std::int32_t LcdScreen::DarkCount() const {
    // Counts the value 1 exactly, so whatever writes Pixels must store 0 or 1. At most 4096 x 4096
    // pixels fit the result easily.
    return static_cast<std::int32_t>(std::count(Pixels.begin(), Pixels.end(), 1));
}

void LcdScreen::Draw(const LCDGraphicCommand& command) {
    const std::int32_t bytesPerRow = command.BytesPerRow;
    const auto needed =
        static_cast<std::size_t>(bytesPerRow) * std::max<std::int32_t>(0, command.YSize);
    // Too little data for the stated rows leaves the picture untouched rather than partly drawn.
    if (command.XSize <= 0 || command.YSize <= 0 || command.Data.size() < needed)
        return;
    // Only the rows and columns that land on the screen are visited: a
    // picture of up to a megabyte may lie almost all outside.
    const std::int32_t rowFrom = std::max<std::int32_t>(0, -command.Y);
    // With Y -3, YSize 10 and H 64, rows 3 to 9 land on screen rows 0 to 6. With Y 70 the end is
    // -6 and the loop does not run.
    const std::int32_t rowTo = std::min<std::int32_t>(command.YSize, H - command.Y);
    const std::int32_t colFrom = std::max<std::int32_t>(0, -command.X);
    const std::int32_t colTo = std::min<std::int32_t>(command.XSize, W - command.X);
    for (std::int32_t row = rowFrom; row < rowTo; ++row) {
        const std::int32_t y = command.Y + row;
        const std::uint8_t* bits =
            command.Data.data() + static_cast<std::size_t>(row) * bytesPerRow;
        for (std::int32_t col = colFrom; col < colTo; ++col) {
            const std::int32_t x = command.X + col;
            // Column 10 is tested in byte 1 with mask 0x20.
            const bool dark = (bits[col / 8] & (0x80u >> (col % 8))) != 0;
            Pixels[static_cast<std::size_t>(y) * W + x] = dark ? 1 : 0;
        }
    }
}

std::string LcdScreen::Text() const {
    return Text(0, 0, W, H);
}

std::string LcdScreen::Text(std::int32_t x0, std::int32_t y0, std::int32_t w,
                            std::int32_t h) const {
    std::string out;
    for (std::int32_t y = y0; y < y0 + h; ++y) {
        // Positions outside the screen print as '.', since Dark is false there, so the text keeps
        // the size asked for.
        for (std::int32_t x = x0; x < x0 + w; ++x)
            out += Dark(x, y) ? '#' : '.';
        out += '\n';
    }
    return out;
}

bool LcdScreen::WritePbm(const std::string& path) const {
    std::string out = "P4\n" + std::to_string(W) + ' ' + std::to_string(H) + '\n';
    // Rounded up to whole bytes: 240 pixels take 30, 241 take 31.
    const std::int32_t rowBytes = (W + 7) / 8;
    std::vector<char> row(static_cast<std::size_t>(rowBytes));
    for (std::int32_t y = 0; y < H; ++y) {
        // The buffer is reused and bits are only ORed in, so the last row's bits must go first.
        std::fill(row.begin(), row.end(), 0);
        for (std::int32_t x = 0; x < W; ++x)
            if (Pixels[static_cast<std::size_t>(y) * W + x])
                row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
        out.append(row.data(), static_cast<std::size_t>(rowBytes));
    }
    return ReplaceFile(path, std::string_view(out));
}

std::optional<LcdScreen> LcdScreen::ReadPbm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in || in.get() != 'P' || in.get() != '4')
        return std::nullopt;
    const auto w = HeaderNumber(in);
    if (!w)
        return std::nullopt;
    const auto h = HeaderNumber(in);
    if (!h)
        return std::nullopt;
    // HeaderNumber has already refused sides above MaxSide, so the constructor's clamping changes
    // nothing and the loops match the screen. It starts light, so only set bits need storing.
    LcdScreen screen(*w, *h);
    const std::int32_t rowBytes = (*w + 7) / 8;
    std::vector<char> row(static_cast<std::size_t>(rowBytes));
    for (std::int32_t y = 0; y < *h; ++y) {
        // A row cut short discards the whole picture; bytes after the last row are not looked at.
        if (!in.read(row.data(), rowBytes))
            return std::nullopt;
        for (std::int32_t x = 0; x < *w; ++x)
            if (static_cast<std::uint8_t>(row[x / 8]) & (0x80u >> (x % 8)))
                screen.SetDark(x, y);
    }
    return screen;
}

} // namespace Orvane::Sim
