#pragma once

#include "render/SignatureDrawing.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Orvane {

class Signature;

// Image files are BMP files of one of three pixel formats (ImageFileFormat).
// Every file has the 14-byte file header, the 40-byte information header and
// a 256-entry palette (also at 1 bit), so the pixel data always starts at
// byte 1078. Rows are stored bottom row first, and every field is
// little-endian. Ink is dark and the background white in all three.
enum ImageFileFormats : std::int32_t {
    // 8 bits per pixel, grey palette, run-length encoded: each row as pairs of
    // count (1..255) and value, never crossing the row's end, then 0, 0; the
    // last row ends with 0, 1 instead. No literal runs, no padding.
    ImageFileRunLength8 = 0,
    // 8 bits per pixel, grey palette (entry i is grey i), value 255 - coverage.
    ImageFileGrey8 = 1,
    // 1 bit per pixel, leftmost pixel in the top bit: 1 (white, palette entry
    // 1) for coverage up to 128, 0 (black, entry 0) from 129 on.
    ImageFileMono1 = 2,
    // Not a BMP file: a PNG file (see render/PngImage.h), its alpha the
    // coverage, made as the signature's PngOptions say. 3 is the first of
    // the values 3..10 that ImageFileFormat stores and no BMP format uses.
    ImageFilePng = 3,
};
// The BMP formats are 0 up to this value (excluded). ImageFileFormat values
// above ImageFilePng (up to 10) are stored, but nothing is written for them.
inline constexpr std::int32_t WrittenImageFileFormats = 3;

inline constexpr std::int32_t BitmapFileHeaderSize = 14;
inline constexpr std::int32_t BitmapInfoHeaderSize = 40;
inline constexpr std::int32_t BitmapPaletteSize = 1024;
inline constexpr std::int32_t BitmapPixelDataOffset =
    BitmapFileHeaderSize + BitmapInfoHeaderSize + BitmapPaletteSize;

// Physical resolution written into a file, in pixels per metre.
struct ImageResolution {
    std::int32_t X = 0;
    std::int32_t Y = 0;

    friend bool operator==(const ImageResolution&, const ImageResolution&) = default;
};

// Pixels per metre of a resolution in dots per inch: dpi x 100 x 0.3937...
// in double, truncated toward zero. Values beyond int32 are limited to it; a
// value that is not a number gives 0.
std::int32_t PixelsPerMetre(double dotsPerInch);

// Pad scale: an image of xSize x ySize pixels showing the pad's logical
// range at the pad's resolution, so that the file prints at the size the
// signature was written. An axis with a logical size of 0 gives 0.
ImageResolution PadImageResolution(const RenderGeometry& pad, std::int32_t xSize,
                                   std::int32_t ySize);

// Screen scale: the resolution of the surface the host draws on.
ImageResolution ScreenImageResolution(double dpiX, double dpiY);

// Bytes per stored row of an uncompressed image: the row's bits rounded up
// to whole bytes, then to a multiple of 4. 0 for a width of 0 or less.
std::int64_t BitmapStride(std::int32_t width, std::int32_t bitsPerPixel);

// The whole BMP file for a coverage raster of width x height bytes (top row
// first, 0 background .. 255 ink) in one of the written formats. False, with
// `out` empty, for a format other than 0..2, a width or height of 0 or less,
// a raster of more than MaxRasterPixels pixels, a raster whose size is not
// width x height, or when the bytes cannot be allocated.
bool WriteBitmapFile(std::span<const std::uint8_t> raster, std::int32_t width, std::int32_t height,
                     std::int32_t format, ImageResolution resolution,
                     std::vector<std::uint8_t>& out);

// The signature's current Raster (ImageXSize x ImageYSize) in its
// ImageFileFormat, with ImageXResolution and ImageYResolution, written to
// `path` (replaced whole or not at all: ReplaceFile). False, touching no
// file, when there is no raster, when the raster does not match ImageXSize x
// ImageYSize, or when the format is not 0..3; false, leaving a file that
// was there as it was, when the bytes do not all reach the file. Takes the signature lock while it reads the raster.
// Format 3 (PNG) writes the raster as it stands, trimmed and in the ink that
// PngOptions give (its Scale belongs to a fresh drawing and is not used).
bool WriteImageFile(Signature& sig, const std::string& path);

// Where the resolution written into an image file comes from.
enum class ImageScale {
    Pad,    // the pad's resolution over its logical range
    Screen, // the host's drawing surface
};

// "ImageScreenResolution" of section "Tablet" in "Scrivel.ini", read afresh
// at every call: 0 chooses the pad scale, anything else (and the default, 1)
// the screen scale.
ImageScale ConfiguredImageScale();

// Writes the signature as an image file the way the control does, drawn on
// the pad of geometry `pad`: sets ImageXResolution and ImageYResolution for
// the scale (the pad scale from `pad` and ImageXSize x ImageYSize as they
// stand before the drawing; the screen scale from dpiX and dpiY), draws with
// the stored justification and sizes and `penWidth`, and writes the file.
// False when the drawing cannot be made, or when WriteImageFile above
// fails. The drawing and the reading of its raster are made under one hold
// of the signature lock.
// Format 3 (PNG) sets the resolution alike, then draws into a raster of its
// own at PngOptions' Scale (DrawPngFile): the signature's Raster, ImageXSize
// and ImageYSize stay as they were.
bool WriteImageFile(Signature& sig, const RenderGeometry& pad, const std::string& path,
                    std::int32_t penWidth, ImageScale scale, double dpiX, double dpiY);

// The same with the scale that "Scrivel.ini" chooses at this call.
bool WriteImageFile(Signature& sig, const RenderGeometry& pad, const std::string& path,
                    std::int32_t penWidth, double dpiX, double dpiY);

// Host bitmaps: converts a coverage raster of width x height bytes into
// 32-bit pixels of four bytes each, blue, green, red and a fourth byte of
// 0xFF (the layout ignores it; 0xFF keeps the pixels opaque for toolkits
// that read it as alpha). Blue, green and red are all 255 - coverage: ink
// dark, background white. Row y of the raster goes to `pixels` from byte
// y x bytesPerLine. False, writing nothing, when a size is 0 or less, the
// raster is not width x height bytes, bytesPerLine is below 4 x width, or
// `pixels` is too short for the last row.
bool RasterToBgrx(std::span<const std::uint8_t> raster, std::int32_t width, std::int32_t height,
                  std::span<std::uint8_t> pixels, std::ptrdiff_t bytesPerLine);

} // namespace Orvane
