#pragma once

#include <cstdint>
#include <vector>

namespace Orvane {

class Signature;

// What the drawing needs to know about the pad: the logical coordinate range
// of the stored points and the pad's resolution in points per inch (used by
// the fixed-scale justification modes). Filled from the pad's parameters by
// whoever owns the pad; the defaults are those of a new pad configuration.
struct RenderGeometry {
    std::int16_t LogicalXSize = 2150;
    std::int16_t LogicalYSize = 1400;
    std::int32_t Resolution = 410;
};

// A raster pixel position; may lie outside the raster.
struct RasterPoint {
    std::int32_t X = 0;
    std::int32_t Y = 0;

    friend bool operator==(const RasterPoint&, const RasterPoint&) = default;
};

// A coverage raster held by the caller: Width x Height bytes, top row first,
// 0 background .. 255 full ink.
struct CoverageRaster {
    std::vector<std::uint8_t> Pixels;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
};

// Justification modes (JustifyMode):
//   0      the whole logical range stretched over the raster, each axis on its own
//   1..5   the signature's bounding box fitted inside the margins JustifyX, JustifyY
//          (logical units), aspect kept: 1 top-left, 2 top-right, 3 bottom-right,
//          4 bottom-left, 5 centred
//   6..10  fixed physical scale: the raster's width stands for JustifyX thousandths
//          of an inch; 6 top-left, 7 top-right, 8 bottom-right, 9 bottom-left
//          corner of the box at the raster's, 10 logical (0, 0) at raster (0, 0).
//          With JustifyX 0 (or an unknown resolution) the fit scale of 1..5 is used.
// Any other mode is taken, and stored, as 0.
inline constexpr std::int32_t JustifyModeCount = 11;

// Largest raster a drawing makes; a bigger one is refused.
inline constexpr std::int64_t MaxRasterPixels = std::int64_t{1} << 26;

// Draws the signature's strokes into its Raster at xSize x ySize pixels (at the
// logical size when either is 0) and stores the justification into the
// signature (JustifyX and JustifyY narrowed to 16 bits). Afterwards Raster,
// ImageXSize and ImageYSize describe the drawing. A negative size gives an
// empty raster, and a geometry with a logical size of 0 or less draws no ink.
// Returns false, changing nothing, only when the raster is too large to make.
// Takes the signature lock for the whole drawing; any thread may call it.
bool DrawSignature(Signature& sig, const RenderGeometry& geometry, std::int32_t justifyX,
                   std::int32_t justifyY, std::int32_t xSize, std::int32_t ySize,
                   std::int32_t justifyMode, std::int32_t penWidth);

// The same with the signature's stored JustifyX, JustifyY, ImageXSize,
// ImageYSize and JustifyMode.
bool DrawSignature(Signature& sig, const RenderGeometry& geometry, std::int32_t penWidth);

// The same drawing into a raster of the caller (its storage is reused); the
// signature's Raster, ImageXSize and ImageYSize are left alone, its
// justification fields are set as above.
bool DrawSignature(Signature& sig, const RenderGeometry& geometry, std::int32_t justifyX,
                   std::int32_t justifyY, std::int32_t xSize, std::int32_t ySize,
                   std::int32_t justifyMode, std::int32_t penWidth, CoverageRaster& target);

// Sets DrawScale, DrawOriginX/Y and DrawOffsetX/Y from the signature's
// JustifyX, JustifyY, JustifyMode (1..10) and bounding box, for a dW x dH
// raster showing a sW x sH logical range. The caller holds the signature lock.
// A logical size of 0 gives no margin on that axis; a resolution of 0 or
// less counts as unknown.
void ComputeJustification(Signature& sig, std::int32_t dW, std::int32_t dH, std::int32_t sW,
                          std::int32_t sH, std::int32_t resolution);

// Raster pixel of the logical point (x, y) under the signature's current
// justification (mode 0 stretches sW x sH onto dW x dH); results beyond int32
// are limited to it. In mode 0 an axis with a logical size of 0 maps to 0.
RasterPoint MapPoint(const Signature& sig, std::int32_t dW, std::int32_t dH, std::int32_t sW,
                     std::int32_t sH, std::int32_t x, std::int32_t y);

// Pen width in pixels for a pen width in logical units drawn dW pixels wide
// for sW logical units: at least 1, held in 16 bits.
std::int16_t PenWidthPixels(std::int32_t penWidth, std::int32_t dW, std::int32_t sW);

} // namespace Orvane
