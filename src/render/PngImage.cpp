/*
 * Draws a signature as a coverage raster and encodes it as a PNG in memory, with coverage as the
 * alpha of a single ink colour. DrawPngFile runs the two stages: DrawPngRaster reads the signature
 * under its lock and fills a separate raster, then EncodePngDrawing works on that raster alone,
 * trimming it if asked before WritePngFile encodes it. The output vector travels through libpng as
 * its io pointer, and PngWrite appends to it. A libpng error jumps back into Encode, which returns
 * false so that WritePngFile can still free the encoder.
 */
#include "render/PngImage.h"

#include "signature/Signature.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <limits>
#include <new>
#include <png.h>

namespace Orvane {

namespace {

// Bounds the scale only; a scale within it is still refused when the scaled drawing exceeds
// MaxRasterPixels.
constexpr double MaxScale = 64.0;

// Signs are tested first because two negative sizes would give a positive product. The product is
// taken in 64 bits, where two int32 values cannot overflow.
bool SizesFit(std::span<const std::uint8_t> raster, std::int32_t width, std::int32_t height) {
    if (width <= 0 || height <= 0)
        return false;
    const std::int64_t pixels = std::int64_t{width} * height;
    return pixels <= MaxRasterPixels && raster.size() == static_cast<std::size_t>(pixels);
}

std::int32_t ClampToInt32(double v) {
    // Written as a negated comparison so that a NaN also lands here and gives the minimum. Both
    // limits are tested before lround, whose result is unspecified when the value does not fit a
    // long, and long has 32 bits on some platforms.
    if (!(v > std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (v >= std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::lround(v));
}

// libpng reports failures by jumping back to the setjmp of the encoder; its
// default handlers would also print to standard error, which a library must
// not do.
void PngError(png_structp png, png_const_charp) {
    // libpng requires that its error handler does not return. The 1 becomes the value of setjmp in
    // Encode and selects its failure path.
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

void PngWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    bool stored = true;
    try {
        out->insert(out->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        stored = false;
    }
    // Outside the handler: the jump must not leave an exception in flight.
    if (!stored)
        png_error(png, "out of memory");
}

// PngWrite stores straight into the vector, so nothing waits to be flushed. With a null pointer
// here libpng would use its own flush, which takes the io pointer for a FILE.
void PngFlush(png_structp) {}

// The encoder proper. No object with a destructor is made after setjmp, so
// the jump of a failure skips nothing; `row` and `out` are made by the caller.
bool Encode(png_structp png, png_infop info, std::span<const std::uint8_t> raster,
            std::int32_t width, std::int32_t height, std::uint32_t ink, ImageResolution resolution,
            std::uint8_t* row, std::vector<std::uint8_t>* out) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    // The ink is laid out as 0xRRGGBB: 0x1A2B3C gives red 0x1A, green 0x2B and blue 0x3C. Equal
    // parts allow two bytes per pixel instead of four.
    const auto red = static_cast<std::uint8_t>(ink >> 16);
    const auto green = static_cast<std::uint8_t>(ink >> 8);
    const auto blue = static_cast<std::uint8_t>(ink);
    const bool grey = red == green && green == blue;
    png_set_write_fn(png, out, PngWrite, PngFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 grey ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Must come before png_write_info, which writes the chunks that precede the pixels. The test
    // also keeps negative values from turning into huge unsigned ones.
    if (resolution.X > 0 && resolution.Y > 0)
        png_set_pHYs(png, info, static_cast<png_uint_32>(resolution.X),
                     static_cast<png_uint_32>(resolution.Y), PNG_RESOLUTION_METER);
    png_write_info(png, info);
    const auto w = static_cast<std::size_t>(width);
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* src = raster.data() + static_cast<std::size_t>(y) * w;
        if (grey) {
            for (std::size_t x = 0; x < w; ++x) {
                row[2 * x] = red;
                row[2 * x + 1] = src[x];
            }
        } else {
            for (std::size_t x = 0; x < w; ++x) {
                row[4 * x] = red;
                row[4 * x + 1] = green;
                row[4 * x + 2] = blue;
                row[4 * x + 3] = src[x];
            }
        }
        png_write_row(png, row);
    }
    png_write_end(png, info);
    return true;
}

// The pen that draws `scale` times as wide a line at dW pixels as `penWidth`
// does at baseW, in whole pixels: the smallest pen whose pixel width at dW
// reaches the scaled width.
std::int32_t ScaledPen(std::int32_t penWidth, std::int32_t baseW, std::int32_t dW, std::int32_t sW,
                       double scale) {
    // At scale 1 the pen skips the trip through whole pixels, which could return a different
    // number.
    if (scale == 1.0 || sW <= 0 || dW <= 0)
        return penWidth;
    const double base = PenWidthPixels(penWidth, baseW, sW);
    // The lower limit keeps a line visible: a 1 pixel line at scale 0.2 rounds to 0 and becomes 1.
    const std::int64_t target = std::clamp<std::int64_t>(std::llround(base * scale), 1,
                                                         std::numeric_limits<std::int16_t>::max());
    // Division rounded up. With target 5, sW 1500 and dW 1000 this is 8499 / 1000 = 8, since 7
    // units would cover only 4.67 pixels.
    const std::int64_t pen = (target * sW + dW - 1) / dW;
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(pen, std::numeric_limits<std::int32_t>::max()));
}

} // namespace

bool WritePngFile(std::span<const std::uint8_t> raster, std::int32_t width, std::int32_t height,
                  std::uint32_t inkColour, ImageResolution resolution,
                  std::vector<std::uint8_t>& out) {
    out.clear();
    if (!SizesFit(raster, width, height) || inkColour > 0xFFFFFF)
        return false;
    std::vector<std::uint8_t> row;
    try {
        // Four bytes per pixel suit the colour layout; grey uses the first half. Allocated here
        // because a jump out of libpng would skip a destructor inside Encode.
        row.resize(static_cast<std::size_t>(width) * 4);
        // Coverage rasters are mostly background and compress well.
        out.reserve(static_cast<std::size_t>(width) * height / 8 + 1024);
    } catch (const std::bad_alloc&) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    const bool encoded = info != nullptr && Encode(png, info, raster, width, height, inkColour,
                                                   resolution, row.data(), &out);
    // Reached after success and failure alike, also when the info struct could not be made.
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    if (!encoded) {
        // A failure midway leaves the start of a file in the vector, so it is dropped and its
        // memory released.
        out.clear();
        out.shrink_to_fit();
    }
    return encoded;
}

bool TrimToInk(std::span<const std::uint8_t> raster, std::int32_t width, std::int32_t height,
               std::int32_t margin, CoverageRaster& out) {
    out = {};
    if (width < 0 || height < 0 ||
        raster.size() != static_cast<std::size_t>(std::int64_t{width} * height))
        return false;
    // Starting values outside the raster: right stays -1 exactly when no byte is above 0. 64 bits
    // leave room for adding any int32 margin.
    std::int64_t left = width, top = height, right = -1, bottom = -1;
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = raster.data() + static_cast<std::size_t>(y) * width;
        for (std::int32_t x = 0; x < width; ++x)
            if (row[x] != 0) {
                left = std::min<std::int64_t>(left, x);
                right = std::max<std::int64_t>(right, x);
                top = std::min<std::int64_t>(top, y);
                bottom = std::max<std::int64_t>(bottom, y);
            }
    }
    if (right < 0 || margin < 0) {
        left = top = 0;
        right = width - 1;
        bottom = height - 1;
    } else {
        left -= margin;
        top -= margin;
        right += margin;
        bottom += margin;
    }
    const std::int64_t w = right - left + 1, h = bottom - top + 1;
    // Each side is bounded before multiplying, because a huge margin can make both sides so long
    // that their product overflows 64 bits.
    if (w > MaxRasterPixels || h > MaxRasterPixels || w * h > MaxRasterPixels)
        return false;
    try {
        out.Pixels.assign(static_cast<std::size_t>(w * h), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    out.Width = static_cast<std::int32_t>(w);
    out.Height = static_cast<std::int32_t>(h);
    // Copies only the overlap with the raster; the rest keeps its 0. With ink in rows 0..4 and
    // margin 3, top is -3, so source row 0 goes to output row 3.
    for (std::int64_t y = std::max<std::int64_t>(top, 0);
         y <= std::min<std::int64_t>(bottom, height - 1); ++y) {
        const std::int64_t x0 = std::max<std::int64_t>(left, 0);
        const std::int64_t x1 = std::min<std::int64_t>(right, width - 1);
        // Happens only for a raster of width 0, which has nothing to copy.
        if (x1 < x0)
            break;
        std::copy_n(raster.data() + y * width + x0, x1 - x0 + 1,
                    out.Pixels.data() + (y - top) * w + (x0 - left));
    }
    return true;
}

bool PngOptionsFit(const PngImageOptions& o) {
    return std::isfinite(o.Scale) && o.Scale > 0 && o.Scale <= MaxScale && o.TrimMargin >= 0 &&
           o.InkColour <= 0xFFFFFF;
}

bool DrawPngRaster(Signature& sig, const RenderGeometry& geometry, std::int32_t penWidth,
                   const PngImageOptions& options, CoverageRaster& drawing) {
    drawing = {};
    if (!PngOptionsFit(options))
        return false;
    const double k = options.Scale;
    // Taken before the sizes and justification are read and held through the drawing, so all of
    // them belong to one state of the signature.
    SignatureLock lock(sig);
    std::int32_t baseW = sig.ImageXSize, baseH = sig.ImageYSize;
    // One missing size replaces both, so width and height always come from the same source.
    if (baseW == 0 || baseH == 0) {
        baseW = geometry.LogicalXSize;
        baseH = geometry.LogicalYSize;
    }
    if (baseW <= 0 || baseH <= 0)
        return false;
    // Kept in double until the limit is checked, since a size times 64 may not fit int32. A side
    // that rounds to 0 becomes 1 pixel.
    const double w = std::max(std::round(baseW * k), 1.0);
    const double h = std::max(std::round(baseH * k), 1.0);
    if (w * h > static_cast<double>(MaxRasterPixels))
        return false;
    const auto dW = static_cast<std::int32_t>(w), dH = static_cast<std::int32_t>(h);
    const std::int32_t pen = ScaledPen(penWidth, baseW, dW, geometry.LogicalXSize, k);
    return DrawSignature(sig, geometry, sig.JustifyX, sig.JustifyY, dW, dH, sig.JustifyMode, pen,
                         drawing);
}

bool EncodePngDrawing(const CoverageRaster& drawing, const PngImageOptions& options,
                      ImageResolution resolution, std::vector<std::uint8_t>& out) {
    out.clear();
    if (!PngOptionsFit(options))
        return false;
    const double k = options.Scale;
    // More pixels for the same printed size need a higher density: 4000 per metre at scale 2
    // becomes 8000.
    const ImageResolution scaled =
        resolution.X > 0 && resolution.Y > 0
            ? ImageResolution{ClampToInt32(resolution.X * k), ClampToInt32(resolution.Y * k)}
            : resolution;
    if (!options.Trim)
        return WritePngFile(drawing.Pixels, drawing.Width, drawing.Height, options.InkColour,
                            scaled, out);
    CoverageRaster trimmed;
    // The margin grows with the drawing, so 4 at scale 2.5 trims to 10 pixels. TrimToInk must
    // succeed before the sizes of trimmed are read.
    return TrimToInk(drawing.Pixels, drawing.Width, drawing.Height,
                     ClampToInt32(options.TrimMargin * k), trimmed) &&
           WritePngFile(trimmed.Pixels, trimmed.Width, trimmed.Height, options.InkColour, scaled,
                        out);
}

bool DrawPngFile(Signature& sig, const RenderGeometry& geometry, std::int32_t penWidth,
                 const PngImageOptions& options, ImageResolution resolution,
                 std::vector<std::uint8_t>& out) {
    // Cleared here as well, because a failed drawing returns before EncodePngDrawing could empty
    // it.
    out.clear();
    CoverageRaster drawing;
    return DrawPngRaster(sig, geometry, penWidth, options, drawing) &&
           EncodePngDrawing(drawing, options, resolution, out);
}

} // namespace Orvane
