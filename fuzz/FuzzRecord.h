#pragma once

// The record checks the record targets share: whatever the bytes, a read
// either fails cleanly or gives strokes that survive being written and read
// again.

#include "FuzzSupport.h"
#include "support/CompressedStroke.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace Orvane::Fuzz {

// Whether a stroke might need more points in a compressed entry than its
// count can say (32767): an upper bound that holds each point in a stretch
// between kept points whose step does not fit a byte, and on each segment of
// it one point per 127 units of its longer axis.
// Whether `back`, read from a record written of `original` under |mode| m,
// holds what the record keeps: every point of the text form (m = 0); for the
// compressed form each m-th point of a stroke and its last exactly, the points
// added to keep every step within a byte lying on the stroke, and no strokes
// without points.
inline bool MatchesAfterRewrite(const std::vector<Stroke>& original,
                                const std::vector<Stroke>& back, std::int64_t m) {
    if (m == 0)
        return back == original;
    std::size_t next = 0;
    for (const Stroke& s : original) {
        if (s.Points.empty())
            continue;
        if (next >= back.size() ||
            !TestSupport::CompressedStrokeMismatch(s.Points, back[next++].Points, m).empty())
            return false;
    }
    return next == back.size();
}

inline bool MayOverflowAnEntry(const std::vector<StrokePoint>& pts, std::int64_t m) {
    const std::int64_t n = static_cast<std::int64_t>(pts.size());
    std::int64_t bound = 1;
    std::int64_t from = 0;
    auto stretch = [&](std::int64_t to) {
        const StrokePoint& a = pts[static_cast<std::size_t>(from)];
        const StrokePoint& b = pts[static_cast<std::size_t>(to)];
        if (TestSupport::StepFitsAByte(a, b)) {
            ++bound;
        } else {
            for (std::int64_t j = from; j < to; ++j) {
                const StrokePoint& p = pts[static_cast<std::size_t>(j)];
                const StrokePoint& q = pts[static_cast<std::size_t>(j + 1)];
                const std::int64_t d =
                    std::max(std::abs(std::int64_t{q.X} - p.X), std::abs(std::int64_t{q.Y} - p.Y));
                bound += std::max<std::int64_t>(1, (d + 126) / 127);
            }
        }
        from = to;
    };
    for (std::int64_t k = m; k <= n - 2; k += m)
        stretch(k);
    if (n > 1)
        stretch(n - 1);
    return bound > 32767;
}

// Reads `in` under the setting and checks what the record code promises.
// Returns whether the read succeeded.
// Uses signature slots 0 and 1.
inline bool CheckRecordRead(const RecordSetting& setting, SigFile& in) {
    Signature& sig = FreshSignature(0);
    SigKeys keys;
    ApplyRecordSetting(sig, keys, setting);
    if (!ReadSigFile(sig, keys, in)) {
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

    // Everything the record can carry goes back out. The compressed form may
    // refuse only a stroke whose short steps would outnumber an entry's count.
    const std::int64_t m =
        setting.Compression < 0 ? -std::int64_t{setting.Compression} : setting.Compression;
    sig.SaveSigInfo = sig.SavePressureData = sig.SaveTimeData = 1;
    SigFile first;
    if (!WriteSigFile(sig, keys, first)) {
        FUZZ_CHECK(m != 0);
        FUZZ_CHECK(std::any_of(sig.Strokes.begin(), sig.Strokes.end(),
                               [&](const Stroke& s) { return MayOverflowAnEntry(s.Points, m); }));
        return true;
    }
    first.Rewind();

    // The text form gives every point back. The compressed form gives each
    // |mode|-th point of a stroke and its last exactly (a read stroke lies
    // within 16 bits) and no empty strokes; the points it adds to keep each
    // step within a byte lie on the stroke.
    Signature& again = FreshSignature(1);
    ApplyRecordSetting(again, keys, setting);
    FUZZ_CHECK(ReadSigFile(again, keys, first));
    FUZZ_CHECK(MatchesAfterRewrite(sig.Strokes, again.Strokes, m));

    // A record written from a read record is written the same way again
    // (under decimation the points thin out each time, so not there). The
    // texts need not come back as read: a CR LF pair in a text of the text
    // form is stored as its LF.
    if (setting.Compression >= -1 && setting.Compression <= 1) {
        again.SaveSigInfo = again.SavePressureData = again.SaveTimeData = 1;
        SigFile second;
        FUZZ_CHECK(WriteSigFile(again, keys, second));
        FUZZ_CHECK(BytesOf(second) == BytesOf(first));
    }
    return true;
}

} // namespace Orvane::Fuzz
