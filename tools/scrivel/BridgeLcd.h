#pragma once

// Pictures for the LCD commands of the bridge: a text drawn in a font, or a
// PNG file, as the 32-bit pixels ScrivelControl::LCDSendGraphicBits takes.

#include <cstdint>
#include <string>
#include <vector>

namespace Orvane::Bridge {

struct LcdPicture {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::vector<std::uint8_t> Bgrx; // Width * 4 bytes a row, top row first
};

// The largest picture the bridge sends: an LCD is far smaller, and a PNG
// file of a few bytes may claim a huge one.
constexpr std::int64_t MaxLcdPixels = 4096 * 4096;

// Black text on white in `font` ("FAMILY,SIZE", SIZE in points or with
// "px" in pixels; empty: DejaVu Sans at 16 px), newlines breaking lines.
// False with the reason when the font does not read, the text draws nothing
// or is too large, or the tool was built without Qt.
bool DrawLcdText(const std::string& text, const std::string& font, LcdPicture& picture,
                 std::string& why);
// A PNG file; pixels that are more than half transparent count as white.
bool DecodeLcdPng(const std::vector<std::uint8_t>& png, LcdPicture& picture, std::string& why);

} // namespace Orvane::Bridge
