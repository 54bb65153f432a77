#include "render/ClientMapping.h"

#include "signature/Signature.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Orvane {

namespace {

constexpr std::int32_t FixedScaleMode = 10;

// Ceiling of a / b for a >= 0, b > 0.
std::int64_t CeilDiv(std::int64_t a, std::int64_t b) {
    return (a + b - 1) / b;
}

// One axis drawn as pixel = v * num / den (truncated; num, den > 0): the
// logical value for client coordinate c on an axis `extent` pixels long,
// limited to 0..limit.
std::int32_t AxisToPad(double c, std::int32_t extent, std::int64_t num, std::int64_t den,
                       std::int32_t limit) {
    if (limit <= 0 || extent <= 0)
        return 0;
    if (!(c >= 0)) // also NaN
        c = 0;
    c = std::min(c, static_cast<double>(extent));
    const std::int64_t pixel = std::min<std::int64_t>(static_cast<std::int64_t>(c), extent - 1);
    // c <= 2^31 and den / num <= 2^31, so the value is far inside the range
    // where a double holds every integer.
    std::int64_t v = std::llround(c * static_cast<double>(den) / static_cast<double>(num));
    // Every logical value in lo..hi is drawn on this pixel; when the pixel
    // has any, the nearest of them keeps the ink under the pen.
    const std::int64_t lo = CeilDiv(pixel * den, num);
    const std::int64_t hi = CeilDiv((pixel + 1) * den, num) - 1;
    if (lo <= hi)
        v = std::clamp(v, lo, hi);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, limit));
}

// The scale of mode 10 in thousandths of a pixel per logical unit, as the
// drawing forms it; 0 when the mode has no physical scale.
std::int64_t FixedScale(const Signature& sig, std::int32_t clientWidth, std::int32_t resolution) {
    if (sig.JustifyMode != FixedScaleMode || sig.JustifyX <= 0 || resolution <= 0)
        return 0;
    const std::int64_t s = (std::int64_t{clientWidth} * 1000 / sig.JustifyX) * 1000 / resolution;
    return std::min<std::int64_t>(s, std::numeric_limits<std::int32_t>::max());
}

} // namespace

PadPosition ClientToPad(const Signature& sig, const RenderGeometry& geometry,
                        std::int32_t clientWidth, std::int32_t clientHeight, double x, double y) {
    if (clientWidth <= 0 || clientHeight <= 0)
        return {};
    const std::int32_t sW = geometry.LogicalXSize;
    const std::int32_t sH = geometry.LogicalYSize;
    const std::int64_t scale = FixedScale(sig, clientWidth, geometry.Resolution);
    if (scale > 0)
        return {AxisToPad(x, clientWidth, scale, 1000, sW),
                AxisToPad(y, clientHeight, scale, 1000, sH)};
    return {AxisToPad(x, clientWidth, clientWidth, sW, sW),
            AxisToPad(y, clientHeight, clientHeight, sH, sH)};
}

} // namespace Orvane
