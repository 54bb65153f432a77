#pragma once

// A signature's strokes as plain values, for comparing what a capture stored
// against what the test wrote.

#include "signature/Signature.h"

#include <cstdint>
#include <ostream>
#include <vector>

namespace Orvane::TestSupport {

struct Pt {
    std::int32_t X, Y;
    std::uint32_t Time;
    std::int32_t Pressure;
    friend bool operator==(const Pt&, const Pt&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const Pt& p) {
    return os << "(" << p.X << ", " << p.Y << ", t " << p.Time << ", p " << p.Pressure << ")";
}

// Taken under the signature's lock, as a capture may be adding to it.
inline std::vector<std::vector<Pt>> StrokesOf(Signature& sig) {
    SignatureLock lock(sig);
    std::vector<std::vector<Pt>> out;
    for (const Stroke& s : sig.Strokes) {
        out.emplace_back();
        for (const StrokePoint& p : s.Points)
            out.back().push_back({p.X, p.Y, p.Time, p.Pressure});
    }
    return out;
}

} // namespace Orvane::TestSupport
