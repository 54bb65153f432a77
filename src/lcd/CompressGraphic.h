#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Orvane {

// Run-length form of LCD graphic payloads: a sequence of groups, each opened
// by a control byte c. With bit 7 set the group is a run, the one byte after
// c repeated c & 0x7F times; otherwise it is a literal, the c bytes after it.
//
// The encoder is greedy and deterministic, because the pad's firmware and the
// tests compare exact bytes: every maximal stretch of two or more equal bytes
// becomes runs of the factor F each, the remainder last (it may be a run of
// 1); the single bytes between such stretches become literals of 127 bytes,
// the remainder last. Literals hold 1 to 127 bytes, runs 1 to F bytes, and no
// group is ever empty.
//
// F comes from the pad settings. The 7-bit count admits 1 to 127; a factor
// outside that range (0, negative, or above 127) is taken as 127.
std::int32_t EffectiveCompressionFactor(std::int32_t factor);

// Worst case of the compressed length for `length` input bytes: every group
// covers at least one byte and costs at most one byte more than it covers.
constexpr std::size_t CompressGraphicBound(std::size_t length) {
    return 2 * length;
}

// With `out` null, only counts: returns the compressed length. Otherwise fills
// `out` and returns the number of bytes written; when the compressed form
// would not fit in `capacity` the result is 0, nothing past `capacity` is
// touched and what lies within it is of no use. Both modes give the same
// length for the same input, so a buffer of exactly the counted length, or of
// CompressGraphicBound, always takes the whole form in one pass.
std::size_t CompressGraphic(std::int32_t factor, const std::uint8_t* bytes, std::size_t length,
                            std::uint8_t* out, std::size_t capacity);

// The compressed form as a vector sized exactly to it.
std::vector<std::uint8_t> CompressGraphic(std::int32_t factor, const std::uint8_t* bytes,
                                          std::size_t length);

} // namespace Orvane
