// The compressed body of the signature record: absolute first points and
// signed 8-bit steps between the kept points of each stroke, with points
// added wherever a step would not fit.
#include "signature/SigFile.h"
#include "signature/Signature.h"
#include "storage/SigRecord.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <new>

namespace Orvane {

namespace {

// The reader refuses this many strokes or more, so the writer never makes them.
constexpr std::size_t StrokeLimit = 0x3000;
constexpr std::int64_t KeptLimit = 32767;

std::int16_t GetInt16(const std::uint8_t* p) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

std::uint8_t* PutInt16(std::uint8_t* p, std::int32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    return p + 2;
}

// One step of the form is a signed byte on each axis.
bool StepFits(std::int64_t d) {
    return d >= -128 && d <= 127;
}

bool StepFits(const StrokePoint& from, const StrokePoint& to) {
    return StepFits(std::int64_t{to.X} - from.X) && StepFits(std::int64_t{to.Y} - from.Y);
}

// The fewest equal parts that bring a move of d down to steps of -128..127.
std::int64_t PartsFor(std::int64_t d) {
    return d > 0 ? (d + 126) / 127 : (-d + 127) / 128;
}

std::int64_t PartsBetween(const StrokePoint& a, const StrokePoint& b) {
    return std::max(PartsFor(std::int64_t{b.X} - a.X), PartsFor(std::int64_t{b.Y} - a.Y));
}

// i/k of d, rounded half away from zero.
std::int64_t Share(std::int64_t d, std::int64_t i, std::int64_t k) {
    std::int64_t n = d * i;
    return n >= 0 ? (n + k / 2) / k : -((-n + k / 2) / k);
}

// The i-th of the k - 1 points that cut the straight segment a-b into k equal
// parts, rounded to whole units. Time and Pressure run linearly from a to b
// as well; Time follows the 32-bit counter's difference, so a counter that
// wraps between the two samples is followed forwards.
StrokePoint PointBetween(const StrokePoint& a, const StrokePoint& b, std::int64_t i,
                         std::int64_t k) {
    std::int64_t dt = static_cast<std::int32_t>(b.Time - a.Time);
    return {
        static_cast<std::int32_t>(a.X + Share(std::int64_t{b.X} - a.X, i, k)),
        static_cast<std::int32_t>(a.Y + Share(std::int64_t{b.Y} - a.Y, i, k)),
        a.Time + static_cast<std::uint32_t>(Share(dt, i, k)),
        static_cast<std::int32_t>(a.Pressure + Share(std::int64_t{b.Pressure} - a.Pressure, i, k))};
}

// Walks the points that a stroke's entry holds after its first one: the
// kept points under decimation m (each m-th index and the last), and
// wherever the step from one held point to the next kept one would not fit a
// byte, the points needed in between. `own(j)` gets stroke point j;
// `between(j, k)` stands for the k - 1 points that cut the segment from point
// j to point j + 1 into k parts. Either returns false to stop the walk.
template <class Own, class Between>
bool WalkStroke(const std::vector<StrokePoint>& pts, std::int64_t m, Own&& own, Between&& between) {
    const std::size_t n = pts.size();
    std::size_t cur = 0;
    auto reach = [&](std::size_t target) {
        while (cur != target) {
            if (StepFits(pts[cur], pts[target])) {
                cur = target;
                return own(target);
            }
            // Walking on from the current point, hold the last one before
            // the first that a single step no longer reaches.
            std::size_t j = cur + 1;
            if (!StepFits(pts[cur], pts[j])) {
                if (!between(cur, PartsBetween(pts[cur], pts[j])))
                    return false;
            } else {
                while (j + 1 < target && StepFits(pts[cur], pts[j + 1]))
                    ++j;
            }
            cur = j;
            if (!own(j))
                return false;
        }
        return true;
    };
    for (std::int64_t k = m; k <= static_cast<std::int64_t>(n) - 2; k += m)
        if (!reach(static_cast<std::size_t>(k)))
            return false;
    return n < 2 || reach(n - 1);
}

// Points in a stroke's entry, or KeptLimit + 1 once there are more than the
// entry's count can say.
std::int64_t EntryCount(const std::vector<StrokePoint>& pts, std::int64_t m) {
    std::int64_t c = 1;
    WalkStroke(
        pts, m, [&](std::size_t) { return ++c <= KeptLimit; },
        [&](std::size_t, std::int64_t k) {
            c = std::min(c + k - 1, KeptLimit + 1);
            return c <= KeptLimit;
        });
    return c;
}

} // namespace

// A step is one signed byte per axis. The plain selection of points (the
// first, each m-th, the last) can ask for a longer step on a fast stroke,
// above all under decimation at the full logical size, and its low byte alone
// would bring that point and every later one of the stroke back off by a
// multiple of 256. So wherever the step to the next kept point does not fit,
// the entry also holds the stroke's own points in between that keep each step
// in range, and where two neighbouring samples are already too far apart, the
// fewest evenly spaced points on the straight segment between them (see
// PointBetween). The count C of the entry says how many steps follow, so any
// reader of the form takes these points as it takes the others. A stroke
// whose steps all fit is written exactly as the plain selection.
bool WriteSigCompressed(const Signature& sig, SigFile& out) {
    SignatureLock lock(sig);
    const auto& strokes = sig.Strokes;
    // A negative factor selects the same points as its magnitude; the count
    // formula then agrees with the steps taken.
    std::int64_t m = sig.SigCompressionMode < 0 ? -static_cast<std::int64_t>(sig.SigCompressionMode)
                                                : sig.SigCompressionMode;
    if (m == 0)
        m = 1;

    std::size_t entries = 0;
    std::size_t size = 2;
    std::size_t kept = 0;
    std::vector<std::int32_t> counts;
    counts.reserve(strokes.size());
    for (const auto& stroke : strokes) {
        if (stroke.Points.empty())
            continue;
        if (++entries >= StrokeLimit)
            return false;
        std::int64_t c = EntryCount(stroke.Points, m);
        if (c > KeptLimit)
            return false;
        counts.push_back(static_cast<std::int32_t>(c));
        size += 4 + 2 * static_cast<std::size_t>(c);
        kept += static_cast<std::size_t>(c);
        // The points added between far neighbours count as well: the reader
        // takes no more than a signature holds.
        if (kept > static_cast<std::size_t>(Signature::MaxPoints))
            return false;
    }
    std::unique_ptr<std::uint8_t[]> body(new (std::nothrow) std::uint8_t[size]);
    if (!body)
        return false;

    std::vector<std::int32_t> pressure;
    std::vector<std::uint32_t> time;
    if (sig.SavePressureData)
        pressure.reserve(kept);
    if (sig.SaveTimeData)
        time.reserve(kept);
    auto keep = [&](const StrokePoint& p) {
        if (sig.SavePressureData)
            pressure.push_back(p.Pressure);
        if (sig.SaveTimeData)
            time.push_back(p.Time);
    };

    std::uint8_t* p = PutInt16(body.get(), static_cast<std::int32_t>(entries));
    std::size_t entry = 0;
    for (const auto& stroke : strokes) {
        const auto& pts = stroke.Points;
        if (pts.empty())
            continue;
        p = PutInt16(p, counts[entry++]);
        p = PutInt16(p, pts[0].X);
        p = PutInt16(p, pts[0].Y);
        keep(pts[0]);
        StrokePoint prev = pts[0];
        // Every step fits here, so its low byte is the step itself.
        auto step = [&](const StrokePoint& q) {
            *p++ = static_cast<std::uint8_t>(static_cast<std::uint32_t>(q.X) -
                                             static_cast<std::uint32_t>(prev.X));
            *p++ = static_cast<std::uint8_t>(static_cast<std::uint32_t>(q.Y) -
                                             static_cast<std::uint32_t>(prev.Y));
            keep(q);
            prev = q;
        };
        WalkStroke(
            pts, m,
            [&](std::size_t j) {
                step(pts[j]);
                return true;
            },
            [&](std::size_t j, std::int64_t k) {
                for (std::int64_t i = 1; i < k; ++i)
                    step(PointBetween(pts[j], pts[j + 1], i, k));
                return true;
            });
    }
    std::int32_t written = static_cast<std::int32_t>(p - body.get());
    std::size_t whole = size + TrailingBlocksSize(sig, kept);
    if (whole <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        out.Reserve(static_cast<std::int32_t>(whole));
    if (out.Write(body.get(), written) != written)
        return false;
    body.reset();

    bool ok = WriteSigInfo(sig, out);
    ok = WritePressureData(sig, out, pressure.data(), static_cast<std::int32_t>(pressure.size())) &&
         ok;
    ok = WriteTimeData(sig, out, time.data(), static_cast<std::int32_t>(time.size())) && ok;
    return ok;
}

bool ReadSigCompressed(Signature& sig, SigFile& in) {
    SignatureLock lock(sig);
    sig.ClearSignature();
    auto& strokes = sig.Strokes;

    std::uint8_t b[6];
    std::int32_t got = in.Read(b, 2);
    if (got == 0)
        return FailSigRead(sig, SigRecordError::TotalStrokes);
    std::int16_t strokeCount = got == 2 ? GetInt16(b) : static_cast<std::int16_t>(b[0]);
    if (strokeCount >= static_cast<std::int32_t>(StrokeLimit))
        return FailSigRead(sig, SigRecordError::Compressed);

    if (strokeCount > 0) {
        std::size_t left = static_cast<std::size_t>(in.GetLength() - in.GetPosition());
        strokes.reserve(std::min<std::size_t>(static_cast<std::size_t>(strokeCount), left / 6));
    }
    std::size_t total = 0;
    for (std::int16_t s = 0; s < strokeCount; ++s) {
        strokes.emplace_back();
        // A header cut short is as broken as a missing one, even where no
        // further read would notice.
        if (in.Read(b, 6) != 6)
            return FailSigRead(sig, SigRecordError::Points);
        std::int16_t c = GetInt16(b);
        std::int16_t x = GetInt16(b + 2);
        std::int16_t y = GetInt16(b + 4);
        total += c > 1 ? static_cast<std::size_t>(c) : 1;
        if (total > static_cast<std::size_t>(Signature::MaxPoints))
            return FailSigRead(sig, SigRecordError::TooManyPoints);
        auto& points = strokes.back().Points;
        std::size_t left = static_cast<std::size_t>(in.GetLength() - in.GetPosition());
        points.reserve(
            std::min<std::size_t>(c > 1 ? static_cast<std::size_t>(c) : 1, 1 + left / 2));
        points.emplace_back(x, y, 0u, 0);
        for (std::int32_t i = 1; i < c; ++i) {
            if (in.Read(b, 2) != 2)
                return FailSigRead(sig, SigRecordError::Points);
            x = static_cast<std::int16_t>(static_cast<std::uint16_t>(
                static_cast<std::uint16_t>(x) + static_cast<std::int8_t>(b[0])));
            y = static_cast<std::int16_t>(static_cast<std::uint16_t>(
                static_cast<std::uint16_t>(y) + static_cast<std::int8_t>(b[1])));
            points.emplace_back(x, y, 0u, 0);
        }
    }

    ReadSigInfo(sig, in);
    ReadPressureData(sig, in);
    ReadTimeData(sig, in);
    return true;
}

} // namespace Orvane
