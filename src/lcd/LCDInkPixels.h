#pragma once

#include <cstddef>
#include <cstdint>

namespace Orvane {

class LCDGraphicBitmap;

// Which pixels of a host picture darken the LCD. A pixel is ink when its
// 32-bit value 0xAARRGGBB, ANDed with the mask, is 0.
//  - LCDInkBlack: red, green and blue all 0; the fourth byte (alpha or
//    padding) is ignored, so a half-transparent black pixel is ink.
//  - LCDInkNoBlue: blue 0 alone, for text drawn black on white: the grey
//    edge pixels that smoothing leaves stay light.
inline constexpr std::uint32_t LCDInkBlack = 0x00FFFFFF;
inline constexpr std::uint32_t LCDInkNoBlue = 0x000000FF;

// Sets the bitmap's pixel (x, y) for every ink pixel of a picture held as
// rows of 32-bit pixels, each laid out in memory as blue, green, red and a
// fourth byte, top row first, rows `bytesPerLine` bytes apart (at least
// 4 * width). Columns and rows beyond the bitmap are ignored. Does nothing
// for a refused bitmap, a null picture, a size of 0 or less, or rows too
// short for the width.
void MarkInkPixels(LCDGraphicBitmap& bitmap, const std::uint8_t* bgrx, std::int32_t width,
                   std::int32_t height, std::ptrdiff_t bytesPerLine, std::uint32_t inkMask);

} // namespace Orvane
