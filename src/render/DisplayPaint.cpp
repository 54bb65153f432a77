/*
 * Turns a signature into 32-bit pixels in memory that the caller supplies. Both entry points check
 * the buffer first, then go through one shared template that locks the signature, draws into its
 * Raster and passes that raster to a lambda. Only the lambda writes to the caller's buffer, so a
 * drawing that fails or comes out at another size leaves the pixels as they were.
 */
#include "render/DisplayPaint.h"

#include "platform/Log.h"
#include "render/ImageFile.h"
#include "render/SignatureDrawing.h"
#include "signature/Signature.h"

#include <array>
#include <cstring>

namespace Orvane {

namespace {

// Shifting fixes the byte order whatever the host's endianness: 0xFF112233 becomes 33 22 11 FF.
std::array<std::uint8_t, 4> BgrxBytes(std::uint32_t argb) {
    return {static_cast<std::uint8_t>(argb), static_cast<std::uint8_t>(argb >> 8),
            static_cast<std::uint8_t>(argb >> 16), static_cast<std::uint8_t>(argb >> 24)};
}

// Every touched pixel in the full foreground colour, without shading.
void RasterToColours(const std::vector<std::uint8_t>& raster, std::int32_t width,
                     std::int32_t height, DisplayColours colours, std::span<std::uint8_t> pixels,
                     std::ptrdiff_t bytesPerLine) {
    const auto background = BgrxBytes(colours.Background);
    const auto foreground = BgrxBytes(colours.Foreground);
    const auto w = static_cast<std::size_t>(width);
    const auto line = static_cast<std::size_t>(bytesPerLine);
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
        // Raster rows are packed at one byte per pixel, while host rows may end in padding, which
        // is left untouched. With width 3 and 16 bytes per line, row 2 is read from byte 6 and
        // written from byte 32.
        const std::uint8_t* row = raster.data() + y * w;
        std::uint8_t* dest = pixels.data() + y * line;
        for (std::size_t x = 0; x < w; ++x)
            std::memcpy(dest + 4 * x, row[x] == 0 ? background.data() : foreground.data(), 4);
    }
}

// Draws at width x height with the stored justification, then hands the
// raster to `convert` while the lock is still held.
template <typename Convert>
bool DrawAndConvert(Signature& sig, const std::optional<RenderGeometry>& pad, std::int32_t width,
                    std::int32_t height, std::int32_t penWidth, bool log, Convert&& convert) {
    if (log)
        LogMessage("Before Draw Sig");
    SignatureLock lock(sig);
    // Testing pad first keeps an empty optional from being dereferenced.
    const bool drawn = pad && DrawSignature(sig, *pad, sig.JustifyX, sig.JustifyY, width, height,
                                            sig.JustifyMode, penWidth);
    if (log)
        LogMessage("After Draw");
    // The sizes were checked, so the drawing has exactly the size asked for.
    if (!drawn || sig.ImageXSize != width || sig.ImageYSize != height)
        return false;
    convert(sig.Raster);
    return true;
}

} // namespace

bool HostPixelsFit(std::int32_t width, std::int32_t height, std::size_t size,
                   std::ptrdiff_t bytesPerLine) {
    // The sign checks come first because the casts below would turn negative values into huge
    // sizes. Widening before multiplying keeps 65536 x 65536 from overflowing 32 bits.
    if (width <= 0 || height <= 0 || std::int64_t{width} * height > MaxRasterPixels ||
        bytesPerLine < std::ptrdiff_t{4} * width)
        return false;
    // The last row needs only its pixels, not a full line: 3 x 2 pixels at 16 bytes per line need
    // 16 + 12 = 28 bytes. With 27, (27 - 12) / 1 = 15 falls short of 16. A height of 1 is handled
    // apart, as it would divide by zero.
    const auto line = static_cast<std::size_t>(bytesPerLine);
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    // Divided, so that no product wraps.
    return size >= 4 * w && (h == 1 || (size - 4 * w) / (h - 1) >= line);
}

bool PaintDisplay(Signature& sig, std::optional<RenderGeometry> pad, std::int32_t width,
                  std::int32_t height, std::int32_t penWidth, std::int32_t enableColor,
                  DisplayColours colours, std::span<std::uint8_t> pixels,
                  std::ptrdiff_t bytesPerLine) {
    // The conversion loops do no bounds checks of their own and rely on this one.
    if (!HostPixelsFit(width, height, pixels.size(), bytesPerLine))
        return false;
    // Capturing by reference is sound because the lambda runs before DrawAndConvert returns.
    return DrawAndConvert(
        sig, pad, width, height, penWidth, true, [&](const std::vector<std::uint8_t>& raster) {
            if (enableColor == 0)
                RasterToBgrx(raster, width, height, pixels, bytesPerLine);
            else
                RasterToColours(raster, width, height, colours, pixels, bytesPerLine);
        });
}

bool DrawSigImage(Signature& sig, std::optional<RenderGeometry> pad, std::int32_t width,
                  std::int32_t height, std::int32_t penWidth, std::span<std::uint8_t> pixels,
                  std::ptrdiff_t bytesPerLine) {
    if (!HostPixelsFit(width, height, pixels.size(), bytesPerLine))
        return false;
    return DrawAndConvert(sig, pad, width, height, penWidth, false,
                          [&](const std::vector<std::uint8_t>& raster) {
                              RasterToBgrx(raster, width, height, pixels, bytesPerLine);
                          });
}

} // namespace Orvane
