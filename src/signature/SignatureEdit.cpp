#include "signature/Signature.h"

#include <algorithm>
#include <limits>

namespace Orvane {

bool Signature::UndoLastStroke() {
    SignatureLock lock(*this);
    if (!ChangeDataAllowed())
        return false;
    const auto last = std::find_if(Strokes.rbegin(), Strokes.rend(),
                                   [](const Stroke& s) { return !s.Points.empty(); });
    if (last == Strokes.rend())
        return false;
    Strokes.erase(std::next(last).base(), Strokes.end());
    // The capture appends to the last stroke while the pen is down: left
    // down, the pen would carry on drawing into the stroke before.
    if (PenState == PenDown)
        PenState = PenAway;
    return true;
}

SigBounds Signature::GetSigBounds() {
    SignatureLock lock(*this);
    std::int64_t minX = std::numeric_limits<std::int64_t>::max(), minY = minX;
    std::int64_t maxX = std::numeric_limits<std::int64_t>::min(), maxY = maxX;
    for (const Stroke& stroke : Strokes)
        for (const StrokePoint& p : stroke.Points) {
            minX = std::min<std::int64_t>(minX, p.X);
            minY = std::min<std::int64_t>(minY, p.Y);
            maxX = std::max<std::int64_t>(maxX, p.X);
            maxY = std::max<std::int64_t>(maxY, p.Y);
        }
    if (maxX < minX)
        return {};
    // Points spread over the whole 32-bit range give a box one unit short.
    const auto extent = [](std::int64_t lo, std::int64_t hi) {
        return static_cast<std::int32_t>(
            std::min<std::int64_t>(hi - lo + 1, std::numeric_limits<std::int32_t>::max()));
    };
    return {static_cast<std::int32_t>(minX), static_cast<std::int32_t>(minY), extent(minX, maxX),
            extent(minY, maxY)};
}

} // namespace Orvane
