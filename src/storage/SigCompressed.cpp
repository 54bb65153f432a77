// The compressed body of the signature record: absolute first points and
// signed 8-bit steps between the kept points of each stroke.
#include "signature/SigFile.h"
#include "signature/Signature.h"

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

// Kept points of a stroke of n points under decimation m (m >= 1).
std::int64_t KeptCount(std::int64_t n, std::int64_t m) {
    return n <= 1 ? n : (n - 2) / m + 2;
}

} // namespace

bool Signature::WriteSigCompressed(SigFile& out) {
    SignatureLock lock(*this);
    // A negative factor selects the same points as its magnitude; the count
    // formula then agrees with the steps taken.
    std::int64_t m = SigCompressionMode < 0 ? -static_cast<std::int64_t>(SigCompressionMode)
                                            : SigCompressionMode;
    if (m == 0)
        m = 1;

    std::size_t strokes = 0;
    std::size_t size = 2;
    std::size_t kept = 0;
    for (const auto& stroke : Strokes) {
        if (stroke.Points.empty())
            continue;
        std::int64_t c = KeptCount(static_cast<std::int64_t>(stroke.Points.size()), m);
        if (c > KeptLimit)
            return false;
        ++strokes;
        size += 4 + 2 * static_cast<std::size_t>(c);
        kept += static_cast<std::size_t>(c);
    }
    if (strokes >= StrokeLimit)
        return false;
    std::unique_ptr<std::uint8_t[]> body(new (std::nothrow) std::uint8_t[size]);
    if (!body)
        return false;

    std::vector<std::int32_t> pressure;
    std::vector<std::uint32_t> time;
    if (SavePressureData)
        pressure.reserve(kept);
    if (SaveTimeData)
        time.reserve(kept);
    auto keep = [&](const StrokePoint& p) {
        if (SavePressureData)
            pressure.push_back(p.Pressure);
        if (SaveTimeData)
            time.push_back(p.Time);
    };

    std::uint8_t* p = PutInt16(body.get(), static_cast<std::int32_t>(strokes));
    for (const auto& stroke : Strokes) {
        const auto& pts = stroke.Points;
        if (pts.empty())
            continue;
        std::int64_t n = static_cast<std::int64_t>(pts.size());
        p = PutInt16(p, static_cast<std::int32_t>(KeptCount(n, m)));
        p = PutInt16(p, pts[0].X);
        p = PutInt16(p, pts[0].Y);
        keep(pts[0]);
        const StrokePoint* prev = &pts[0];
        auto step = [&](const StrokePoint& q) {
            *p++ = static_cast<std::uint8_t>(static_cast<std::uint32_t>(q.X) -
                                             static_cast<std::uint32_t>(prev->X));
            *p++ = static_cast<std::uint8_t>(static_cast<std::uint32_t>(q.Y) -
                                             static_cast<std::uint32_t>(prev->Y));
            keep(q);
            prev = &q;
        };
        for (std::int64_t k = m; k <= n - 2; k += m)
            step(pts[static_cast<std::size_t>(k)]);
        if (n > 1)
            step(pts.back());
    }
    std::int32_t written = static_cast<std::int32_t>(p - body.get());
    std::size_t whole = size + TrailingBlocksSize(kept);
    if (whole <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        out.Reserve(static_cast<std::int32_t>(whole));
    if (out.Write(body.get(), written) != written)
        return false;
    body.reset();

    bool ok = WriteSigInfo(out);
    ok = WritePressureData(out, pressure.data(), static_cast<std::int32_t>(pressure.size())) && ok;
    ok = WriteTimeData(out, time.data(), static_cast<std::int32_t>(time.size())) && ok;
    return ok;
}

bool Signature::ReadSigCompressed(SigFile& in) {
    SignatureLock lock(*this);
    ClearSignature();

    std::uint8_t b[6];
    std::int32_t got = in.Read(b, 2);
    if (got == 0)
        return FailSigRead(ErrorTotalStrokes);
    std::int16_t strokeCount = got == 2 ? GetInt16(b) : static_cast<std::int16_t>(b[0]);
    if (strokeCount >= static_cast<std::int32_t>(StrokeLimit))
        return FailSigRead(ErrorCompressed);

    if (strokeCount > 0) {
        std::size_t left = static_cast<std::size_t>(in.GetLength() - in.GetPosition());
        Strokes.reserve(std::min<std::size_t>(static_cast<std::size_t>(strokeCount), left / 6));
    }
    for (std::int16_t s = 0; s < strokeCount; ++s) {
        Strokes.emplace_back();
        // A header cut short is as broken as a missing one, even where no
        // further read would notice.
        if (in.Read(b, 6) != 6)
            return FailSigRead(ErrorPoints);
        std::int16_t c = GetInt16(b);
        std::int16_t x = GetInt16(b + 2);
        std::int16_t y = GetInt16(b + 4);
        auto& points = Strokes.back().Points;
        std::size_t left = static_cast<std::size_t>(in.GetLength() - in.GetPosition());
        points.reserve(
            std::min<std::size_t>(c > 1 ? static_cast<std::size_t>(c) : 1, 1 + left / 2));
        points.emplace_back(x, y, 0u, 0);
        for (std::int32_t i = 1; i < c; ++i) {
            if (in.Read(b, 2) != 2)
                return FailSigRead(ErrorPoints);
            x = static_cast<std::int16_t>(static_cast<std::uint16_t>(
                static_cast<std::uint16_t>(x) + static_cast<std::int8_t>(b[0])));
            y = static_cast<std::int16_t>(static_cast<std::uint16_t>(
                static_cast<std::uint16_t>(y) + static_cast<std::int8_t>(b[1])));
            points.emplace_back(x, y, 0u, 0);
        }
    }

    ReadSigInfo(in);
    ReadPressureData(in);
    ReadTimeData(in);
    return true;
}

} // namespace Orvane
