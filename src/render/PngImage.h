#pragma once

#include "render/ImageFile.h"
#include "render/SignatureDrawing.h"
#include "scrivel/SignatureOutput.h"

#include <cstdint>
#include <span>
#include <vector>

namespace Orvane {

class Signature;
struct RenderGeometry;

// PNG image files: the coverage raster as the alpha channel of one ink
// colour over a transparent background, so the signature can be laid over
// a document or a form. Encoded with libpng.

// The whole PNG file for a coverage raster of width x height bytes (top row
// first, 0 background .. 255 ink): 8-bit grey and alpha when the ink is grey,
// else 8-bit red, green, blue and alpha; every pixel has the ink's colour
// and the raster byte as its alpha. The resolution goes into the file's
// physical-size chunk (pixels per metre) when both values are above 0. False,
// with `out` empty, for a width or height of 0 or less, a raster of more
// than MaxRasterPixels pixels or not width x height bytes, an ink above
// 0xFFFFFF, or when the encoder fails (memory).
bool WritePngFile(std::span<const std::uint8_t> raster, std::int32_t width, std::int32_t height,
                  std::uint32_t inkColour, ImageResolution resolution,
                  std::vector<std::uint8_t>& out);

// The part of a coverage raster around its ink: the smallest rectangle
// holding every byte above 0, widened by `margin` pixels on each side, with
// 0 where the widened rectangle reaches past the raster. A raster without
// ink, or a negative margin, gives the raster whole. False (with `out`
// empty) when the raster is not width x height bytes or the result would be
// larger than MaxRasterPixels.
bool TrimToInk(std::span<const std::uint8_t> raster, std::int32_t width, std::int32_t height,
               std::int32_t margin, CoverageRaster& out);

// Whether the options can be used: a finite Scale above 0 and at most 64, a
// TrimMargin of 0 or more and an ink of at most 0xFFFFFF.
bool PngOptionsFit(const PngImageOptions& options);

// The drawing of a PNG file below, into `drawing`: at ImageXSize x
// ImageYSize (or the logical size) times options.Scale, with the stored
// justification and the pen scaled alike (at Scale 1 the pen as given, so
// the drawing is the one an image file of another format gets). False for
// options that do not fit, a size of 0 or less or a drawing beyond
// MaxRasterPixels. Holds the signature lock (the caller may hold it too).
bool DrawPngRaster(Signature& sig, const RenderGeometry& geometry, std::int32_t penWidth,
                   const PngImageOptions& options, CoverageRaster& drawing);

// That drawing as a PNG file: trimmed when asked (the margin Scale times
// TrimMargin), at `resolution` times Scale when both values are above 0.
bool EncodePngDrawing(const CoverageRaster& drawing, const PngImageOptions& options,
                      ImageResolution resolution, std::vector<std::uint8_t>& out);

// The PNG of a fresh drawing, as the control's image file makes it: the
// signature drawn with its stored justification at its ImageXSize x
// ImageYSize (or the logical size) times options.Scale with the pen scaled
// alike, trimmed when asked, at `resolution` times Scale. The signature's
// Raster, ImageXSize and ImageYSize are left as they were. False, with
// `out` empty, for options that do not fit, a size of 0 or less, a drawing
// beyond MaxRasterPixels, or when the file cannot be encoded. Holds the
// signature lock while it draws; the encoding runs without it.
bool DrawPngFile(Signature& sig, const RenderGeometry& geometry, std::int32_t penWidth,
                 const PngImageOptions& options, ImageResolution resolution,
                 std::vector<std::uint8_t>& out);

} // namespace Orvane
