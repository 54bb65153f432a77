#pragma once

#include "render/SignatureDrawing.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace Orvane {

class Signature;

// The drawings that end in 32-bit host pixels: the on-screen display, drawn
// at the client size on every paint, and the host bitmap of GetSigImage.
// Pixels are four bytes each, blue, green, red and a fourth byte, row y of
// the drawing starting at byte y x bytesPerLine of `pixels`. Both draw into
// the signature's own Raster (afterwards ImageXSize and ImageYSize are the
// size drawn) and convert it under the same hold of the signature lock in
// which it was drawn, so a drawing made by another thread in between cannot
// be picked up. The capture thread waits for the lock only that long.
// Neither touches a toolkit: the Qt widget hands in the bytes of its QImage.
// `pad` is the geometry of the pad the signature is drawn on, read by the
// caller before the call (the control reads its Tablet's live parameters);
// none when there is no pad, and then nothing is drawn.

// The two colours of the colour display as 32-bit ARGB values (0xAARRGGBB).
struct DisplayColours {
    std::uint32_t Background = 0xFFFFFFFF;
    std::uint32_t Foreground = 0xFF000000;
};

// Whether `size` bytes at bytesPerLine hold width x height pixels: both
// sides above 0, at most MaxRasterPixels pixels, a line of at least
// 4 x width bytes, and room for the last row's pixels.
bool HostPixelsFit(std::int32_t width, std::int32_t height, std::size_t size,
                   std::ptrdiff_t bytesPerLine);

// One paint of the display: logs "Before Draw Sig", draws the signature on
// the pad at width x height with its stored JustifyX, JustifyY and
// JustifyMode and `penWidth`, logs "After Draw", and writes every pixel from
// the raster byte c. With enableColor 0 the pixel is grey 255 - c (ink dark,
// background white, shaded edges) with 0xFF in the fourth byte; with any
// other value it is colours.Background where c is 0 and colours.Foreground
// (its alpha in the fourth byte) wherever there is any ink.
// False, writing no pixel, when the pixels do not fit (HostPixelsFit; then
// nothing is drawn or logged either), when there is no pad (both lines are
// logged all the same) or the drawing cannot be made.
bool PaintDisplay(Signature& sig, std::optional<RenderGeometry> pad, std::int32_t width,
                  std::int32_t height, std::int32_t penWidth, std::int32_t enableColor,
                  DisplayColours colours, std::span<std::uint8_t> pixels,
                  std::ptrdiff_t bytesPerLine);

// The host bitmap: draws the signature on the pad at width x height with
// its stored justification and `penWidth` and writes the grey pixels of
// RasterToBgrx. Nothing is logged. False, writing no pixel, as above.
bool DrawSigImage(Signature& sig, std::optional<RenderGeometry> pad, std::int32_t width,
                  std::int32_t height, std::int32_t penWidth, std::span<std::uint8_t> pixels,
                  std::ptrdiff_t bytesPerLine);

} // namespace Orvane
