#pragma once

// The signature the record and envelope benchmarks write and read: pen-like
// strokes, the same on every run.

#include "signature/Signature.h"

#include <cstdint>

namespace Orvane::Bench {

inline constexpr int Strokes = 40;
inline constexpr int PointsPerStroke = 250;
inline constexpr int Points = Strokes * PointsPerStroke;

// Pen-like strokes over a pad of 4000 x 3000 with a 10 ms sample period.
inline void FillSignature(Signature& sig) {
    std::uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<std::int32_t>((seed >> 16) & 0x7FFF);
    };
    std::uint32_t time = 17638839;
    for (int s = 0; s < Strokes; ++s) {
        sig.NewStroke();
        std::int32_t x = 200 + next() % 3600, y = 200 + next() % 2600;
        for (int i = 0; i < PointsPerStroke; ++i) {
            x += next() % 61 - 30;
            y += next() % 61 - 30;
            sig.AddPoint(x, y, time, next() % 1024);
            time += 10;
        }
        time += 300;
    }
}

} // namespace Orvane::Bench
