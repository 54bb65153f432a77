/*
 * Transfers a 32-bit-per-pixel image into a bitmap, darkening each pixel whose value has no bit of
 * inkMask set. Other pixels are skipped, not cleared, so repeated calls on one bitmap add up.
 */
#include "lcd/LCDInkPixels.h"

#include "lcd/LCDGraphicBitmap.h"

#include <algorithm>

namespace Orvane {

void MarkInkPixels(LCDGraphicBitmap& bitmap, const std::uint8_t* bgrx, std::int32_t width,
                   std::int32_t height, std::ptrdiff_t bytesPerLine, std::uint32_t inkMask) {
    if (!bitmap.IsValid() || bgrx == nullptr || width <= 0 || height <= 0 ||
        bytesPerLine < std::ptrdiff_t{4} * width)
        return;
    // Bitmap sizes are 16-bit, so the clipped loop bounds are too.
    const std::int32_t columns = std::min<std::int32_t>(width, bitmap.XSize);
    const std::int32_t rows = std::min<std::int32_t>(height, bitmap.YSize);
    for (std::int32_t y = 0; y < rows; ++y) {
        const std::uint8_t* p = bgrx + y * bytesPerLine;
        for (std::int32_t x = 0; x < columns; ++x, p += 4) {
            // Built byte by byte, so the mask means the same on any host: 0x00FF0000 tests p[2].
            const std::uint32_t value = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                                        std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
            if ((value & inkMask) == 0)
                bitmap.SetPixel(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
        }
    }
}

} // namespace Orvane
