#pragma once

// What a stroke written into a compressed record must give back, checked
// without gtest so that the fuzz targets can use it as well.
//
// The entry of a stroke holds its first point, each m-th point and its last
// (the kept points), each exactly as it was. Where the step from one held
// point to the next kept one does not fit a signed byte, it also holds some of
// the stroke's own points in between, and where two neighbouring points are
// too far apart for one step, points on the straight segment between them,
// rounded to whole units, with Time and Pressure between those of the two
// ends. Every step between two points read back fits a signed byte.

#include "signature/StrokePoint.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace Orvane::TestSupport {

inline bool StepFitsAByte(const StrokePoint& a, const StrokePoint& b) {
    auto fits = [](std::int64_t d) { return d >= -128 && d <= 127; };
    return fits(std::int64_t{b.X} - a.X) && fits(std::int64_t{b.Y} - a.Y);
}

// Whether q lies on the segment a-b within rounding to whole units: some
// point a + t (b - a), 0 <= t <= 1, is at most half a unit away on each axis.
// Its Time and Pressure lie between those of a and b (Time along the 32-bit
// counter's difference).
inline bool OnSegmentWithinRounding(const StrokePoint& q, const StrokePoint& a,
                                    const StrokePoint& b) {
    double lo = 0, hi = 1;
    auto axis = [&](std::int64_t from, std::int64_t to, std::int64_t at) {
        const double d = static_cast<double>(to - from);
        const double off = static_cast<double>(at - from);
        if (d == 0)
            return at == from;
        double t0 = (off - 0.5) / d, t1 = (off + 0.5) / d;
        if (t0 > t1)
            std::swap(t0, t1);
        lo = std::max(lo, t0);
        hi = std::min(hi, t1);
        return lo <= hi + 1e-9;
    };
    if (!axis(a.X, b.X, q.X) || !axis(a.Y, b.Y, q.Y))
        return false;
    const std::int64_t dt = static_cast<std::int32_t>(b.Time - a.Time);
    const std::int64_t ot = static_cast<std::int32_t>(q.Time - a.Time);
    const bool timeBetween = dt >= 0 ? ot >= 0 && ot <= dt : ot <= 0 && ot >= dt;
    return timeBetween && q.Pressure >= std::min(a.Pressure, b.Pressure) &&
           q.Pressure <= std::max(a.Pressure, b.Pressure);
}

// Why `back`, read from a compressed record, is not what the entry of
// `stroke` under decimation m (m >= 1) may hold; empty when it is. The stroke
// is taken to lie within -32768..32767, where coordinates come back as they
// were.
inline std::string CompressedStrokeMismatch(const std::vector<StrokePoint>& stroke,
                                            const std::vector<StrokePoint>& back, std::int64_t m) {
    const std::size_t n = stroke.size();
    if (n == 0)
        return back.empty() ? "" : "points read back for an empty stroke";
    if (back.empty())
        return "no points read back";
    if (back.size() > 32767)
        return "more points than an entry's count can say";
    if (!(back.front() == stroke.front()))
        return "the first point differs";
    if (!(back.back() == stroke.back()))
        return "the last point differs";
    for (std::size_t i = 1; i < back.size(); ++i)
        if (!StepFitsAByte(back[i - 1], back[i]))
            return "the step to point " + std::to_string(i) + " does not fit a byte";

    // nextKept[j]: the first kept index after j (none after the last point).
    std::vector<std::size_t> nextKept(n, n - 1);
    {
        std::vector<char> kept(n, 0);
        kept[0] = kept[n - 1] = 1;
        for (std::int64_t k = m; k <= static_cast<std::int64_t>(n) - 2; k += m)
            kept[static_cast<std::size_t>(k)] = 1;
        for (std::size_t j = n - 1; j-- > 0;)
            nextKept[j] = kept[j + 1] ? j + 1 : nextKept[j + 1];
    }
    // The states after each point read back: at[j], it is stroke point j;
    // on[j], it lies on the segment from point j to point j + 1. A held
    // point j may be followed by any own point up to the next kept one, or by
    // points on its own segment when that is too long for one step.
    std::vector<char> at(n, 0), on(n, 0), nextAt(n, 0), nextOn(n, 0);
    at[0] = 1;
    std::size_t lo = 0, hi = 0;
    for (std::size_t i = 1; i < back.size(); ++i) {
        const StrokePoint& q = back[i];
        std::size_t newLo = n, newHi = 0;
        auto mark = [&](std::vector<char>& set, std::size_t j) {
            set[j] = 1;
            newLo = std::min(newLo, j);
            newHi = std::max(newHi, j);
        };
        bool open = false;
        std::size_t reach = 0;
        for (std::size_t j = lo; j <= hi || (open && j <= reach); ++j) {
            if (open && j <= reach && q == stroke[j])
                mark(nextAt, j);
            if (j > hi || !(at[j] || on[j]))
                continue;
            if (j + 1 < n && !StepFitsAByte(stroke[j], stroke[j + 1]) &&
                OnSegmentWithinRounding(q, stroke[j], stroke[j + 1]))
                mark(nextOn, j);
            if (on[j] && q == stroke[j + 1])
                mark(nextAt, j + 1);
            if (at[j]) {
                open = true;
                reach = std::max(reach, nextKept[j]);
            }
        }
        if (newLo == n)
            return "point " + std::to_string(i) + " (" + std::to_string(q.X) + ", " +
                   std::to_string(q.Y) + ") does not follow the stroke";
        std::fill(at.begin() + static_cast<std::ptrdiff_t>(lo),
                  at.begin() + static_cast<std::ptrdiff_t>(hi) + 1, 0);
        std::fill(on.begin() + static_cast<std::ptrdiff_t>(lo),
                  on.begin() + static_cast<std::ptrdiff_t>(hi) + 1, 0);
        std::swap(at, nextAt);
        std::swap(on, nextOn);
        lo = newLo;
        hi = newHi;
    }
    return at[n - 1] ? "" : "the points stop short of the last kept point";
}

} // namespace Orvane::TestSupport
