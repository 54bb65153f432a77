#include "platform/Utf8Cut.h"

#include <algorithm>
#include <cstdint>

namespace Orvane {

namespace {

bool IsContinuation(std::uint8_t b) {
    return (b & 0xC0) == 0x80;
}

// The length of the well-formed sequences this byte starts; 1 for ASCII and
// for every byte that starts none (it then stands alone).
std::size_t SequenceLength(std::uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 1;
}

// Whether `second` may follow `lead` in a well-formed sequence: the ranges
// that keep out overlong forms, surrogates and values past U+10FFFF.
bool SecondFits(std::uint8_t lead, std::uint8_t second) {
    switch (lead) {
    case 0xE0:
        return second >= 0xA0 && second <= 0xBF;
    case 0xED:
        return second >= 0x80 && second <= 0x9F;
    case 0xF0:
        return second >= 0x90 && second <= 0xBF;
    case 0xF4:
        return second >= 0x80 && second <= 0x8F;
    default:
        return IsContinuation(second);
    }
}

// Where the truncated sequence that ends the first n bytes starts, or n when
// they end in none. A truncated sequence has at most three bytes (a four-byte
// lead and two continuation bytes), so only those are looked at.
std::size_t TruncatedTailStart(std::string_view text, std::size_t n) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    std::size_t lead = n;
    while (lead > 0 && n - lead < 3) {
        --lead;
        if (!IsContinuation(byte(lead))) {
            const std::size_t tail = n - lead;
            if (tail >= SequenceLength(byte(lead)))
                return n; // whole, or a lead that stands alone
            if (tail >= 2 && !SecondFits(byte(lead), byte(lead + 1)))
                return n; // the lead stands alone, and so do the bytes after it
            return lead;
        }
    }
    return n; // only continuation bytes: each stands alone
}

} // namespace

std::size_t Utf8Cut(std::string_view text, std::size_t limit) {
    std::size_t n = std::min(text.size(), limit);
    for (std::size_t start = TruncatedTailStart(text, n); start < n;
         start = TruncatedTailStart(text, n))
        n = start;
    return n;
}

} // namespace Orvane
