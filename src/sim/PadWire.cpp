/*
 * Builds five-byte reports and sums command bytes. Each packet function pairs a status byte from
 * Status with two values for Split, which silently drops bits above the twelfth, so the values are
 * clamped or assembled to fit beforehand.
 */
#include "sim/PadWire.h"

#include <algorithm>

namespace Orvane::Sim {

namespace {

// 1000 splits into 0x68 (low 7 bits) and 0x07 (high 5 bits): 7 * 128 + 104.
Packet Split(std::uint8_t status, std::int32_t x, std::int32_t y) {
    return {status, static_cast<std::uint8_t>(x & 0x7F), static_cast<std::uint8_t>((x >> 7) & 0x1F),
            static_cast<std::uint8_t>(y & 0x7F), static_cast<std::uint8_t>((y >> 7) & 0x1F)};
}

std::uint8_t Status(std::uint8_t code, bool inRange, bool touching) {
    return static_cast<std::uint8_t>(StatusMarkBit | (inRange ? StatusInRangeBit : 0) |
                                     ((code & 7) << 2) | (touching ? StatusTouchingBit : 0));
}

} // namespace

Packet PointPacket(const PenSample& sample) {
    return Split(Status(ReportPoint, sample.InRange, sample.Touching),
                 std::clamp(sample.X, 0, MaxWireCoordinate),
                 std::clamp(sample.Y, 0, MaxWireCoordinate));
}

Packet PressurePacket(std::int32_t pressure, bool inRange, bool touching) {
    return Split(Status(ReportPressure, inRange, touching), 0,
                 std::clamp(pressure, 0, MaxWirePressure));
}

Packet ReportPacket(std::uint8_t code, std::uint8_t d0, std::uint8_t d1, std::uint8_t d2) {
    // D0 D1 D2 = 0x12 0x34 0x56 become x = 0x123 and y = 0x456, D1 being shared between them.
    std::int32_t x = (d0 << 4) | (d1 >> 4);
    std::int32_t y = ((d1 & 0x0F) << 8) | d2;
    return Split(Status(code, false, false), x, y);
}

std::uint8_t CommandChecksum(const std::uint8_t* bytes, std::size_t n) {
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum = static_cast<std::uint8_t>(sum + bytes[i]);
    return sum;
}

} // namespace Orvane::Sim
