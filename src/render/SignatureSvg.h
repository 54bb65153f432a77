#pragma once

#include "render/SignatureDrawing.h"
#include "scrivel/SignatureOutput.h"

#include <cstdint>
#include <string>

namespace Orvane {

class Signature;

// Signatures as SVG documents: a picture that scales to any size and prints
// sharp, beside the raster and its image files.
//
// The document is in pad coordinates: the view box is the pad's logical
// range (or, trimmed, the box around the ink), x grows to the right and y
// downwards, as in the raster. Each stroke of two or more points is one path
// of straight segments from point to point with round caps and joins, so a
// stroke of equal points is a round dot and a stroke of one point draws
// nothing, as in the raster. Pressure-driven widths split a stroke into runs
// of segments of one width each (see SvgOptions); their round ends overlap,
// so the runs join without a seam in any renderer that draws plain stroked
// paths. The justification modes and the raster's pixel grid take no part:
// the renderer scales the view box to whatever size it draws.
//
// With the pad's resolution known, the document's width and height are the
// view box's size in inches at that resolution, so it prints at the size it
// was written; otherwise they are left out (the view box then gives them).

// The full line width, in logical units, of the line an image file shows:
// the pen of `penWidth` logical units drawn at imageXSize pixels across (the
// logical size when imageXSize or imageYSize is 0), at least one pixel wide,
// times twice lineScale (the band's half-width), taken back to logical
// units. 0 when the logical width or the image is empty.
double ImageStrokeWidth(const RenderGeometry& geometry, std::int32_t penWidth,
                        std::int32_t imageXSize, std::int32_t imageYSize, float lineScale);

// The signature as an SVG document in `out`. StrokeWidth 0 takes
// ImageStrokeWidth with `penWidth` and the signature's ImageXSize,
// ImageYSize and AntiAliasLineScale. False, with `out` empty, when the view
// box would be the pad's and its logical size is 0 or less, or for options
// out of range (a negative or non-finite StrokeWidth, a negative TrimMargin,
// an ink above 0xFFFFFF). Holds the signature lock while it reads.
bool WriteSignatureSvg(Signature& sig, const RenderGeometry& geometry, std::int32_t penWidth,
                       const SvgOptions& options, std::string& out);

// The document written to `path`, replaced whole or not at all
// (ReplaceFile). False when it cannot be made (no file is touched) or when
// the file does not take every byte (a file that was there stays as it was).
bool WriteSvgFile(Signature& sig, const RenderGeometry& geometry, std::int32_t penWidth,
                  const SvgOptions& options, const std::string& path);

} // namespace Orvane
