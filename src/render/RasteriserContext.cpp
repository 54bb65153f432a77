#include "render/RasteriserContext.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

namespace Orvane {

namespace {

// Quotients rounded down and up, for a positive divisor.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

std::int64_t CeilDiv(std::int64_t a, std::int64_t b) {
    return a >= 0 ? (a + b - 1) / b : -(-a / b);
}

// (int)(v + 0.5) on a non-negative v.
std::int32_t Round(double v) {
    return static_cast<std::int32_t>(v + 0.5);
}

// Share of a disk of radius s, centred at distance u from a straight edge,
// that lies on the centre's side of the edge; a negative u means the edge has
// moved past the centre.
double DiskFraction(double u, double s) {
    if (s <= 0.0)
        return u > 0.0 ? 1.0 : (u < 0.0 ? 0.0 : 0.5);
    if (u >= s)
        return 1.0;
    if (u <= -s)
        return 0.0;
    constexpr double InvPi = 1.0 / std::numbers::pi;
    return 0.5 + std::asin(u / s) * InvPi + u * std::sqrt(s * s - u * u) * InvPi / (s * s);
}

} // namespace

RasteriserContext::RasteriserContext() = default;

const std::array<std::int32_t, RasteriserContext::SlopeTableSize>& RasteriserContext::SlopeTable() {
    // The table depends on nothing but its size, so it is built once and
    // shared read-only by every context.
    static const std::array<std::int32_t, SlopeTableSize> table = [] {
        std::array<std::int32_t, SlopeTableSize> t{};
        const int sizeExponent = static_cast<int>(std::log2(1024.0) + 0.999);
        const int last = 1 << sizeExponent;
        const double step = 1.0 / last;
        int k = 0;
        for (double slope = 0.0; slope < 1.0 && k < last; slope += step)
            t[k++] = Round(65536.0 / std::sqrt(1.0 + slope * slope));
        t[last] = Round(65536.0 * std::sqrt(0.5));
        return t;
    }();
    return table;
}

bool RasteriserContext::SetRasterTarget(std::int32_t width, std::int32_t height) {
    HasTarget =
        width > 0 && height > 0 &&
        static_cast<std::int64_t>(width) * height <= std::numeric_limits<std::int32_t>::max();
    A = HasTarget ? width : 0;
    B = HasTarget ? height : 0;
    return HasTarget;
}

bool RasteriserContext::SetBrush(float w, float s) {
    HasBrush = false;
    if (!std::isfinite(w) || !std::isfinite(s))
        return false;
    if (w < 0.0f)
        w = 0.0f;
    if (s < 0.0f)
        s = 0.0f;
    if (s > MaxReach)
        s = MaxReach;
    if (w + s > MaxReach)
        w = MaxReach - s;
    const double R = static_cast<double>(w) + static_cast<double>(s);
    if (!(R > 1.0 / 2048.0))
        return false;

    W = w;
    S = s;
    Shift = static_cast<int>(std::log2(R)) - static_cast<int>(std::log2(128.0) + 0.99) + 17;
    const std::int32_t rFix = Round(R * 65536.0);
    Samples = rFix >> Shift;
    Rq = Samples << Shift;

    // Entry i is the coverage of a pixel whose centre lies i steps of R/M
    // from the centre line; the steps are accumulated, not multiplied, and
    // the documented pixel values depend on that.
    const std::size_t length = static_cast<std::size_t>(Samples) + 2;
    Coverage.assign(length, 0);
    const double wd = w;
    const double sd = s;
    const double step = R / Samples;
    double t = 0.0;
    std::size_t i = 0;
    const std::size_t filled = length - 1; // the final entry stays 0
    if (sd <= wd) {
        for (; t <= wd - sd && i < filled; t += step)
            Coverage[i++] = 255;
    } else {
        for (; t < sd - wd && i < filled; t += step)
            Coverage[i++] =
                Round(255.0 * (DiskFraction(wd - t, sd) + DiskFraction(wd + t, sd) - 1.0));
    }
    for (; t < R && i < filled; t += step)
        Coverage[i++] = Round(255.0 * DiskFraction(wd - t, sd));
    if (i < length)
        Coverage[i] = 0;
    Coverage[length - 1] = 0;

    // The reach in whole pixels comes from the float sum of the two settings.
    const float reach = w + s;
    Rint = static_cast<std::int32_t>(reach);
    N = static_cast<std::int32_t>(reach + 1.0);
    const std::int32_t side = 2 * N + 1;
    Distance.assign(static_cast<std::size_t>(side) * side, 0);
    StampPixels.clear();
    for (std::int32_t di = -N; di <= N; ++di) {
        for (std::int32_t dj = -N; dj <= N; ++dj) {
            const std::int32_t d =
                Round(65536.0 * std::sqrt(static_cast<double>(di * di + dj * dj)));
            Distance[static_cast<std::size_t>(di + N) * side + (dj + N)] = d;
            // The table is symmetric, so the spot is the same pixels whatever
            // the octant that stamps it.
            if (d < Rq) {
                const std::uint8_t v = CoverageAt(d);
                if (v != 0)
                    StampPixels.push_back({di, dj, v});
            }
        }
    }
    HasBrush = true;
    return true;
}

void RasteriserContext::Stamp(std::uint8_t* raster, std::int64_t x, std::int64_t y) const {
    if (x >= N && y >= N && x < A - N && y < B - N) {
        std::uint8_t* centre = raster + y * A + x;
        for (const StampPixel& sp : StampPixels) {
            std::uint8_t& px = centre[static_cast<std::ptrdiff_t>(sp.Dy) * A + sp.Dx];
            if (sp.Value > px)
                px = sp.Value;
        }
        return;
    }
    if (x < -N || y < -N || x >= A + N || y >= B + N)
        return;
    for (const StampPixel& sp : StampPixels) {
        const std::int64_t px = x + sp.Dx;
        const std::int64_t py = y + sp.Dy;
        if (px < 0 || py < 0 || px >= A || py >= B)
            continue;
        std::uint8_t& dst = raster[py * A + px];
        if (sp.Value > dst)
            dst = sp.Value;
    }
}

void RasteriserContext::DrawAntiAliasedLine(std::span<std::uint8_t> raster, std::int32_t x0,
                                            std::int32_t y0, std::int32_t x1,
                                            std::int32_t y1) const {
    if (!HasTarget || !HasBrush || raster.size() < static_cast<std::size_t>(A) * B)
        return;
    std::uint8_t* const out = raster.data();

    // 64-bit throughout: the ends may be any int32 values.
    std::int64_t sx = x0, sy = y0, ex = x1, ey = y1;
    if (sx > ex) {
        std::swap(sx, ex);
        std::swap(sy, ey);
    }
    const std::int64_t dx = ex - sx;
    std::int64_t dy = ey - sy;
    int octant = 0;
    if (dy < 0) {
        octant = 2;
        dy = -dy;
    }
    if (dy >= dx)
        octant += 1;
    const bool steep = (octant & 1) != 0;
    const std::int64_t major = steep ? dy : dx;
    const std::int64_t minor = steep ? dx : dy;

    // Pixel steps of the octant: along the major axis, and the minor step.
    static constexpr int MajorX[4] = {1, 0, 1, 0};
    static constexpr int MajorY[4] = {0, 1, 0, -1};
    static constexpr int MinorX[4] = {0, 1, 0, 1};
    static constexpr int MinorY[4] = {1, 0, -1, 0};
    const int majX = MajorX[octant], majY = MajorY[octant];
    const int minX = MinorX[octant], minY = MinorY[octant];

    std::int64_t cosine = 0, sine = 0;
    if (major > 0) {
        const std::int64_t m = (minor * 65536) / major;
        cosine = SlopeTable()[static_cast<std::size_t>(m >> 6)];
        sine = (cosine >> 8) * (m >> 8);
    }

    // Two kinds of ink, each kept to the positions that can reach the raster.
    // The round ends stamp the spot at the first and last positions of the
    // walk; the band inks, in each column k of the major axis, the pixels
    // across it. The walk itself is Bresenham's: after k steps it has taken
    // j(k) minor steps, j the rounded k * minor / major, so a position is
    // computed directly rather than walked to. Every pixel keeps the largest
    // value given to it, so the order of the writes does not matter.
    const std::int64_t majorStart = steep ? sy : sx;
    const std::int64_t minorStart = steep ? sx : sy;
    const std::int64_t majorSign = steep ? majY : majX;
    const std::int64_t minorSign = steep ? minX : minY;
    const std::int64_t majorSize = steep ? B : A;
    const std::int64_t minorSize = steep ? A : B;
    const std::int64_t rq = Rq;

    // The steps k whose major coordinate lies in lo..hi.
    auto stepsWithin = [&](std::int64_t lo, std::int64_t hi, std::int64_t& kLo, std::int64_t& kHi) {
        if (majorSign > 0) {
            kLo = lo - majorStart;
            kHi = hi - majorStart;
        } else {
            kLo = majorStart - hi;
            kHi = majorStart - lo;
        }
        kLo = std::max<std::int64_t>(kLo, 0);
        kHi = std::min(kHi, major);
    };
    auto minorSteps = [&](std::int64_t k) -> std::int64_t {
        if (major == 0)
            return 0;
        return static_cast<std::int64_t>(
            (static_cast<unsigned __int128>(2 * k) * static_cast<std::uint64_t>(minor) +
             static_cast<std::uint64_t>(major)) /
            (2 * static_cast<std::uint64_t>(major)));
    };

    // The round ends: the spot around each of the first and last Rint + 2
    // positions, where it can reach the raster.
    const std::int64_t ends = static_cast<std::int64_t>(Rint) + 2;
    std::int64_t sLo, sHi;
    stepsWithin(-N, majorSize - 1 + N, sLo, sHi);
    const auto stamp = [&](std::int64_t from, std::int64_t to) {
        for (std::int64_t k = std::max(from, sLo); k <= std::min(to, sHi); ++k) {
            const std::int64_t j = minorSteps(k);
            Stamp(out, sx + k * majX + j * minX, sy + k * majY + j * minY);
        }
    };
    stamp(0, std::min(ends - 1, major));
    stamp(std::max(ends, major - ends + 1), major);

    if (major == 0)
        return;

    // The band. The pixel v minor steps from the start in column k lies
    // v * cosine - k * sine from the centre line (in the walk's own
    // approximate measure), so it gets ink exactly where that is below the
    // reach; the band pixels of a column share its major coordinate.
    const std::int64_t bandFrom = static_cast<std::int64_t>(Rint) - 1;
    std::int64_t kLo, kHi;
    stepsWithin(0, majorSize - 1, kLo, kHi);
    kLo = std::max(kLo, bandFrom);
    kHi = std::min(kHi, major - bandFrom);
    // The minor steps v whose pixels lie inside the raster across the band.
    std::int64_t vLo, vHi;
    if (minorSign > 0) {
        vLo = -minorStart;
        vHi = minorSize - 1 - minorStart;
    } else {
        vLo = minorStart - (minorSize - 1);
        vHi = minorStart;
    }
    // Only the columns where some pixel inside gets within the reach:
    // vLo * cosine - rq < k * sine < vHi * cosine + rq.
    const std::int64_t nearLo = vLo * cosine - rq;
    const std::int64_t nearHi = vHi * cosine + rq;
    if (sine == 0) {
        if (!(nearLo < 0 && 0 < nearHi))
            return;
    } else {
        kLo = std::max(kLo, FloorDiv(nearLo, sine) + 1);
        kHi = std::min(kHi, CeilDiv(nearHi, sine) - 1);
    }
    if (kLo > kHi)
        return;
    // The pixels within the reach of column k are first..last; both only
    // grow with k, by at most one a column (sine is never above cosine).
    std::int64_t along = kLo * sine;
    std::int64_t first = FloorDiv(along - rq, cosine) + 1;
    std::int64_t last = CeilDiv(along + rq, cosine) - 1;
    for (std::int64_t k = kLo;; ++k) {
        const std::int64_t from = std::max(vLo, first);
        const std::int64_t to = std::min(vHi, last);
        std::int64_t px = sx + k * majX + from * minX;
        std::int64_t py = sy + k * majY + from * minY;
        std::int64_t dist = from * cosine - along;
        for (std::int64_t v = from; v <= to; ++v, px += minX, py += minY, dist += cosine) {
            const std::uint8_t value = CoverageAt(dist);
            std::uint8_t& dst = out[py * A + px];
            if (value > dst)
                dst = value;
        }
        if (k == kHi)
            break;
        along += sine;
        while (first * cosine <= along - rq)
            ++first;
        while ((last + 1) * cosine < along + rq)
            ++last;
    }
}

} // namespace Orvane
