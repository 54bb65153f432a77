#pragma once

#include <cstdint>

namespace Orvane {

// One entry of a point queue. Word packs a pen position as four bytes, least
// significant first: byte 0 the flags, byte 1 X bits 11..4, byte 2 X bits 3..0
// (high nibble) and Y bits 11..8 (low nibble), byte 3 Y bits 7..0. Time is the
// millisecond clock when the point was queued and Pressure the pen pressure
// that travelled with it (0..1023); both are 0 where the producer has none.
struct TabletPoint {
    std::uint32_t Word = 0;
    std::uint32_t Time = 0;
    std::int32_t Pressure = 0;
};

// Flags byte of a point word.
inline constexpr std::uint8_t PointFlagReply = 0x01;    // set only in reply words
inline constexpr std::uint8_t PointFlagStatus1 = 0x02;  // bit 1 of the pad's status byte
inline constexpr std::uint8_t PointFlagInRange = 0x04;  // pen in range
inline constexpr std::uint8_t PointFlagTouching = 0x08; // pen touching
inline constexpr std::uint8_t PointFlagStatus2 = 0x10;  // bit 2 of the pad's status byte
inline constexpr std::uint8_t PointFlagNotPoint = 0x60; // non-zero: not a pen position

// What the tablet interface queues behind the last point of a pad that went
// away, before it reopens the pad: not a pen position, but the mark where
// the points before the loss end. The capture ends a stroke in progress
// there as the pen lifting would. No pad produces it: its pressure is one
// no producer gives.
inline constexpr std::uint32_t PadLostWord = 0x80;
inline constexpr std::int32_t PadLostPressure = -1;

constexpr bool IsPadLostPoint(const TabletPoint& p) {
    return p.Word == PadLostWord && p.Pressure == PadLostPressure;
}

// A word that carries one byte the pad sent as a reply (an LCD checksum or an
// echoed mode byte): bytes 3, 1, 0x11, then the reply byte on top.
constexpr std::uint32_t ReplyWord(std::uint8_t reply) {
    return (static_cast<std::uint32_t>(reply) << 24) | 0x110103u;
}

constexpr std::uint8_t ReplyByteOf(std::uint32_t word) {
    return static_cast<std::uint8_t>(word >> 24);
}

constexpr std::uint8_t PointFlagsOf(std::uint32_t word) {
    return static_cast<std::uint8_t>(word);
}

constexpr std::int32_t PointXOf(std::uint32_t word) {
    return static_cast<std::int32_t>(((word >> 8) & 0xFFu) << 4 | ((word >> 20) & 0x0Fu));
}

constexpr std::int32_t PointYOf(std::uint32_t word) {
    return static_cast<std::int32_t>(((word >> 16) & 0x0Fu) << 8 | (word >> 24));
}

// A pad status byte and a logical position as a point word: status bit 0
// touching, bit 1 status 1, bit 2 status 2, bit 6 in range; only the low 12
// bits of each coordinate are kept.
constexpr std::uint32_t PackTabletPoint(std::uint8_t s, std::int32_t x, std::int32_t y) {
    std::uint32_t flags = 0;
    if (s & 0x02)
        flags |= PointFlagStatus1;
    if (s & 0x40)
        flags |= PointFlagInRange;
    if (s & 0x01)
        flags |= PointFlagTouching;
    if (s & 0x04)
        flags |= PointFlagStatus2;
    const auto ux = static_cast<std::uint32_t>(x);
    const auto uy = static_cast<std::uint32_t>(y);
    const std::uint32_t b1 = (ux >> 4) & 0xFFu;
    const std::uint32_t b2 = ((ux & 0x0Fu) << 4) | ((uy >> 8) & 0x0Fu);
    const std::uint32_t b3 = uy & 0xFFu;
    return flags | b1 << 8 | b2 << 16 | b3 << 24;
}

} // namespace Orvane
