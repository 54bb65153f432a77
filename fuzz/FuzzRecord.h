#pragma once

// The record checks the record targets share: whatever the bytes, a read
// either fails cleanly or gives strokes that survive being written and read
// again.

#include "FuzzSupport.h"

#include <vector>

namespace Orvane::Fuzz {

// The strokes a rewrite under compression `mode` must give back: all points
// for the text form. The compressed form keeps each |mode|-th point of a
// stroke and its last, and no empty strokes; it stores the first point's
// coordinates as their low 16 bits and each further kept point as the low
// byte of its step from the previous kept one, so a step beyond -128..127
// comes back off by a multiple of 256, as the record format has it.
inline std::vector<Stroke> ExpectedAfterRewrite(const std::vector<Stroke>& strokes,
                                                std::int32_t mode) {
    if (mode == 0)
        return strokes;
    const std::int64_t m = mode < 0 ? -static_cast<std::int64_t>(mode) : mode;
    auto low16 = [](std::uint32_t v) {
        return static_cast<std::int32_t>(static_cast<std::int16_t>(static_cast<std::uint16_t>(v)));
    };
    auto low8 = [](std::uint32_t v) {
        return static_cast<std::int32_t>(static_cast<std::int8_t>(static_cast<std::uint8_t>(v)));
    };
    std::vector<Stroke> out;
    for (const Stroke& s : strokes) {
        const std::int64_t n = static_cast<std::int64_t>(s.Points.size());
        if (n == 0)
            continue;
        Stroke kept;
        const StrokePoint* prev = &s.Points[0];
        StrokePoint at = *prev;
        at.X = low16(static_cast<std::uint32_t>(prev->X));
        at.Y = low16(static_cast<std::uint32_t>(prev->Y));
        kept.Points.push_back(at);
        auto keep = [&](const StrokePoint& q) {
            at = q;
            at.X = low16(static_cast<std::uint32_t>(kept.Points.back().X) +
                         static_cast<std::uint32_t>(low8(static_cast<std::uint32_t>(q.X) -
                                                         static_cast<std::uint32_t>(prev->X))));
            at.Y = low16(static_cast<std::uint32_t>(kept.Points.back().Y) +
                         static_cast<std::uint32_t>(low8(static_cast<std::uint32_t>(q.Y) -
                                                         static_cast<std::uint32_t>(prev->Y))));
            kept.Points.push_back(at);
            prev = &q;
        };
        for (std::int64_t k = m; k <= n - 2; k += m)
            keep(s.Points[static_cast<std::size_t>(k)]);
        if (n > 1)
            keep(s.Points.back());
        out.push_back(std::move(kept));
    }
    return out;
}

// Reads `in` under the setting and checks what the record code promises.
// Returns whether the read succeeded.
// Uses signature slots 0 and 1.
inline bool CheckRecordRead(const RecordSetting& setting, SigFile& in) {
    Signature& sig = FreshSignature(0);
    ApplyRecordSetting(sig, setting);
    if (!sig.ReadSigFile(in)) {
        FUZZ_CHECK(sig.Strokes.empty());
        FUZZ_CHECK(!sig.SigReadErrorText.empty());
        return false;
    }
    for (const Stroke& s : sig.Strokes)
        for (const StrokePoint& p : s.Points)
            if (setting.Compression != 0) {
                FUZZ_CHECK(p.X >= -32768 && p.X <= 32767);
                FUZZ_CHECK(p.Y >= -32768 && p.Y <= 32767);
            }

    // Everything the record can carry goes back out.
    sig.SaveSigInfo = sig.SavePressureData = sig.SaveTimeData = 1;
    SigFile first;
    FUZZ_CHECK(sig.WriteSigFile(first));
    first.Rewind();

    Signature& again = FreshSignature(1);
    ApplyRecordSetting(again, setting);
    FUZZ_CHECK(again.ReadSigFile(first));
    FUZZ_CHECK(again.Strokes == ExpectedAfterRewrite(sig.Strokes, setting.Compression));

    // A record written from a read record is written the same way again
    // (under decimation the points thin out each time, so not there). The
    // texts need not come back as read: a CR LF pair in a text of the text
    // form is stored as its LF.
    if (setting.Compression >= -1 && setting.Compression <= 1) {
        again.SaveSigInfo = again.SavePressureData = again.SaveTimeData = 1;
        SigFile second;
        FUZZ_CHECK(again.WriteSigFile(second));
        FUZZ_CHECK(BytesOf(second) == BytesOf(first));
    }
    return true;
}

} // namespace Orvane::Fuzz
