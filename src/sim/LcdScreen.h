#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Orvane {
struct LCDGraphicCommand;
}

namespace Orvane::Sim {

// What the monochrome LCD of a simulated pad shows: Width x Height pixels,
// each dark or light, all light at first. Graphic commands are drawn the way
// the wire describes them: the command's rectangle (X, Y, XSize columns,
// YSize rows) is overwritten, set bits dark and clear bits light, so the
// padding bits left of a picture that does not start on the byte grid clear
// their pixels too. Whatever falls outside the screen is cut off.
//
// A plain value type; the pad simulator guards its own copy and hands out
// copies.
class LcdScreen {
public:
    static constexpr std::int32_t DefaultWidth = 240;
    static constexpr std::int32_t DefaultHeight = 64;
    // Sides are clamped to 0..MaxSide, so a stray setting cannot ask for
    // gigabytes.
    static constexpr std::int32_t MaxSide = 4096;

    LcdScreen() : LcdScreen(DefaultWidth, DefaultHeight) {}
    LcdScreen(std::int32_t width, std::int32_t height);

    // A new size, every pixel light.
    void Resize(std::int32_t width, std::int32_t height);
    void Clear();

    std::int32_t Width() const { return W; }
    std::int32_t Height() const { return H; }
    // False outside the screen.
    bool Dark(std::int32_t x, std::int32_t y) const;
    // Ignored outside the screen.
    void SetDark(std::int32_t x, std::int32_t y, bool dark = true);
    std::int32_t DarkCount() const;

    // Draws one decoded graphic command (any destination: the simulator has
    // one picture and does not model what a destination means to a pad).
    void Draw(const LCDGraphicCommand& command);

    // The rows x0..x0+w-1 of y0..y0+h-1 as text, '#' dark and '.' light, one
    // line per row, for test messages; the whole screen by default.
    std::string Text() const;
    std::string Text(std::int32_t x0, std::int32_t y0, std::int32_t w, std::int32_t h) const;

    // Binary PBM ("P4": 1 is dark, rows padded to whole bytes). Writing
    // replaces the file whole or not at all (ReplaceFile) and gives false
    // when it cannot be written; reading gives nothing for
    // a file that is missing, not a P4 picture, cut short or larger than
    // MaxSide on a side. Comments in the header are skipped.
    bool WritePbm(const std::string& path) const;
    static std::optional<LcdScreen> ReadPbm(const std::string& path);

    bool operator==(const LcdScreen& other) const = default;

private:
    std::int32_t W = 0;
    std::int32_t H = 0;
    std::vector<std::uint8_t> Pixels; // 1 dark, 0 light; rows top first
};

} // namespace Orvane::Sim
