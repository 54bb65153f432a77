#pragma once

#include <cstdint>

namespace Orvane {

// The box around a signature's points in pad coordinates, with the
// half-open containment of a signature window: X and Y are the smallest
// coordinates, and X + Width and Y + Height lie one unit beyond the largest,
// so a single point gives a box of 1 x 1. A signature without points gives
// the empty box (all four 0).
struct SigBounds {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    std::int32_t Width = 0;
    std::int32_t Height = 0;

    bool Empty() const { return Width <= 0 || Height <= 0; }
    friend bool operator==(const SigBounds&, const SigBounds&) = default;
};

// How a signature becomes an SVG document. The picture is in pad
// coordinates (y downwards, as on the pad and in the raster): one path per
// stroke with round caps and joins, in one colour.
struct SvgOptions {
    // Full line width in logical units. 0 (the default) takes the width of
    // the line an image file shows: the image pen width drawn at ImageXSize
    // (or at the logical size), times twice the anti-alias line scale.
    double StrokeWidth = 0;
    // Width follows the pen's pressure: each stroke is cut into short
    // segments of their own width, from a quarter of StrokeWidth at low
    // pressure to twice it at high, StrokeWidth at the signature's mean
    // pressure. A signature without pressure keeps the constant width.
    bool PressureWidth = false;
    // The view box: the pad's whole logical range (false), or the box around
    // the ink and its line width, widened by TrimMargin logical units on each
    // side (true). A signature without points is never trimmed.
    bool Trim = false;
    std::int32_t TrimMargin = 0;
    // The ink as 0xRRGGBB (written as "#rrggbb"); above 0xFFFFFF is refused.
    std::uint32_t InkColour = 0x000000;

    friend bool operator==(const SvgOptions&, const SvgOptions&) = default;
};

// How an image file of the PNG format (ImageFileFormat 3) is made. Its
// alpha channel is the coverage of the drawing, over a fully transparent
// background, in one ink colour.
struct PngImageOptions {
    // The drawing is made Scale times as large on each axis as the image
    // size asks (and its pen with it, to whole pixels), and the resolution
    // written is Scale times the one of the image's scale: the file prints
    // at the same size with Scale times the detail. Above 0 and at most 64.
    double Scale = 1.0;
    // Cut to the ink: the smallest rectangle around every pixel with ink,
    // widened by TrimMargin pixels of the unscaled image on each side
    // (beyond the drawing's edge the margin is transparent). A drawing
    // without ink is kept whole.
    bool Trim = false;
    std::int32_t TrimMargin = 0;
    // 0xRRGGBB; above 0xFFFFFF is refused. A grey ink (red, green and blue equal) gives a grey and
    // alpha file, any other colour a red, green, blue and alpha one.
    std::uint32_t InkColour = 0x000000;

    friend bool operator==(const PngImageOptions&, const PngImageOptions&) = default;
};

} // namespace Orvane
