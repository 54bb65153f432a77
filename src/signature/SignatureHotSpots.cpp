#include "pad/TabletInterface.h"
#include "signature/Signature.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace Orvane {

namespace {

// The LCD's extent on one pad axis: how many LCD pixels it has and the
// logical coordinates of its two edges.
struct LcdAxis {
    std::int16_t Size;
    std::int16_t Start;
    std::int16_t Stop;
};

// One LCD coordinate in pad coordinates. With 16-bit inputs the product
// cannot leave 32 bits, so the 64-bit arithmetic gives the same values as the
// 32-bit form would, without any chance of overflow. Size is never 0 here.
std::int16_t MapLcd(std::int16_t v, const LcdAxis& axis) {
    const std::int64_t span = static_cast<std::int64_t>(axis.Stop) - axis.Start;
    return static_cast<std::int16_t>(axis.Start + span * v / axis.Size);
}

// One axis of an LCD rectangle: where it starts in pad coordinates and how
// far it reaches, in 32 bits.
struct PadSpan {
    std::int32_t Pos;
    std::int32_t Extent;
};

PadSpan MapSpan(std::int16_t pos, std::int16_t size, const LcdAxis& axis) {
    const std::int32_t from = MapLcd(pos, axis);
    const std::int32_t to = MapLcd(static_cast<std::int16_t>(pos + size), axis);
    // A mirrored axis maps the rectangle's far edge to the smaller pad
    // coordinate; anchoring there keeps the extent's sign that of the LCD size.
    const bool mirrored = (axis.Stop < axis.Start) != (axis.Size < 0);
    if (mirrored)
        return {to, from - to};
    return {from, to - from};
}

// The rectangle (x, y, w, h) in LCD pixels as a pad rectangle; none when
// the LCD has no size on either axis.
std::optional<SigWindowType> MapLcdRect(const TabletParameters& p, std::int16_t x, std::int16_t y,
                                        std::int16_t w, std::int16_t h) {
    if (p.LCDXSize == 0 || p.LCDYSize == 0)
        return std::nullopt;
    const PadSpan sx = MapSpan(x, w, {p.LCDXSize, p.LCDXStart, p.LCDXStop});
    const PadSpan sy = MapSpan(y, h, {p.LCDYSize, p.LCDYStart, p.LCDYStop});
    return SigWindowType(sx.Pos, sy.Pos, sx.Extent, sy.Extent);
}

std::int32_t As16(std::int32_t v) {
    return static_cast<std::int16_t>(v);
}

} // namespace

void Signature::KeyPadAddHotSpot(std::int16_t keyCode, std::int16_t coordToUse, std::int16_t xPos,
                                 std::int16_t yPos, std::int16_t xSize, std::int16_t ySize) {
    SignatureLock lock(*this);
    if (Tablet == nullptr)
        return;
    SigWindowType area(xPos, yPos, xSize, ySize);
    if (coordToUse != 0) {
        TabletParameters p;
        Tablet->GetTabletParameters(p);
        const auto mapped = MapLcdRect(p, xPos, yPos, xSize, ySize);
        if (!mapped)
            return;
        // A hot spot keeps 16-bit values, differences included.
        area = SigWindowType(As16(mapped->X), As16(mapped->Y), As16(mapped->Width),
                             As16(mapped->Height));
    }
    HotSpots.push_back({area, keyCode});
}

std::int16_t Signature::KeyPadQueryHotSpot(std::int16_t keyCode) {
    SignatureLock lock(*this);
    const auto spot = std::find_if(HotSpots.begin(), HotSpots.end(),
                                   [&](const HotSpot& h) { return h.KeyCode == keyCode; });
    if (spot == HotSpots.end())
        return 0;
    const SigWindowType& area = spot->Area;
    std::int64_t count = 0;
    auto countIn = [&](const Stroke& s) {
        for (const StrokePoint& pt : s.Points)
            if (area.Contains(pt.X, pt.Y))
                ++count;
    };
    for (const Stroke& s : Strokes)
        countIn(s);
    countIn(OutsidePoints);
    // Saturated: a long signature must not wrap into a negative count.
    return static_cast<std::int16_t>(
        std::min<std::int64_t>(count, std::numeric_limits<std::int16_t>::max()));
}

void Signature::KeyPadClearHotSpotList() {
    SignatureLock lock(*this);
    HotSpots.clear();
}

void Signature::SetSigWindow(std::int16_t coords, std::int16_t newXPos, std::int16_t newYPos,
                             std::int16_t newXSize, std::int16_t newYSize) {
    SignatureLock lock(*this);
    if (Tablet == nullptr)
        return;
    if (coords == 0) {
        SigWindow = SigWindowType(newXPos, newYPos, newXSize, newYSize);
        return;
    }
    TabletParameters p;
    Tablet->GetTabletParameters(p);
    // The window keeps the two differences as they come, in 32 bits.
    if (const auto mapped = MapLcdRect(p, newXPos, newYPos, newXSize, newYSize))
        SigWindow = *mapped;
}

void Signature::ClearSigWindow(std::int16_t inside) {
    SignatureLock lock(*this);
    if (inside != 0) {
        OutsidePoints = Stroke{};
        return;
    }
    Strokes.clear();
    PenState = PenAway;
}

} // namespace Orvane
