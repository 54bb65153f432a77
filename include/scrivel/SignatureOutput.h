#pragma once

#include "scrivel/Export.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Orvane {

// The values the control hands out and takes in: a signature's points and
// strokes, its texts with their placements, the boxes around it and the
// options of its vector and PNG outputs. Plain values, copied whole; none
// refers back to the control it came from.

// One captured point in pad coordinates (the logical coordinates the decoder
// maps the pad's positions to). Time is the millisecond clock value taken
// when the pad point was queued (0 for points read from a record without
// time data); Pressure is 0 when the pad reported none (or the record held
// no pressure data).
struct SCRIVEL_EXPORT SigPoint {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    std::uint32_t Time = 0;
    std::int32_t Pressure = 0;

    friend bool operator==(const SigPoint&, const SigPoint&) = default;
};

// The points of one stroke, pen-down to pen-up, in the order they came.
struct SCRIVEL_EXPORT SigStroke {
    std::vector<SigPoint> Points;

    friend bool operator==(const SigStroke&, const SigStroke&) = default;
};

// Where the on-screen display or an image file shows one of the two texts,
// as the record's information block keeps it: the position in pixels, the
// size (16 bits) and whether it is shown.
struct SCRIVEL_EXPORT SigTextPlacement {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    std::int16_t Size = 0;
    bool Shown = false;

    friend bool operator==(const SigTextPlacement&, const SigTextPlacement&) = default;
};

// What a signature record holds, as one value: the strokes, the time stamp
// and annotation (UTF-8 as a rule, at most 511 bytes each) and the four
// placements. Points captured outside a signature window are not part of it.
struct SCRIVEL_EXPORT SigContent {
    std::vector<SigStroke> Strokes;
    std::string TimeStamp;
    std::string Annotate;
    SigTextPlacement DisplayTimeStamp;
    SigTextPlacement ImageTimeStamp;
    SigTextPlacement DisplayAnnotate;
    SigTextPlacement ImageAnnotate;

    friend bool operator==(const SigContent&, const SigContent&) = default;
};

// The box around a signature's points in pad coordinates, with the
// half-open containment of a signature window: X and Y are the smallest
// coordinates, and X + Width and Y + Height lie one unit beyond the largest,
// so a single point gives a box of 1 x 1. A signature without points gives
// the empty box (all four 0). ScrivelControl::GetSigWindow gives a signature
// window in the same form.
struct SCRIVEL_EXPORT SigBounds {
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
struct SCRIVEL_EXPORT SvgOptions {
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
struct SCRIVEL_EXPORT PngImageOptions {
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
