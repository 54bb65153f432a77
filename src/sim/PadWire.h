#pragma once

#include "sim/RecordedSignature.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Orvane::Sim {

// The byte stream of a serial (and HID) pad, built the way the pad's firmware
// sends it. Every report is five bytes: a status byte with bit 7 set, then four
// data bytes with bit 7 clear carrying two 12-bit values, 7 low bits first:
//
//   status  1 R c c c 0 0 T    R pen in range, ccc report code, T pen touching
//   data 1  0 x x x x x x x    X bits 6..0
//   data 2  0 0 0 x x x x x    X bits 11..7
//   data 3  0 y y y y y y y    Y bits 6..0   (pressure bits 6..0)
//   data 4  0 0 0 y y y y y    Y bits 11..7  (pressure bits 9..7 in bits 2..0)
using Packet = std::array<std::uint8_t, 5>;

enum ReportCode : std::uint8_t {
    ReportPoint = 0,
    ReportSerialNumber = 2,
    ReportStatusCommand = 3,
    ReportPressure = 7,
};

constexpr std::uint8_t StatusMarkBit = 0x80;
constexpr std::uint8_t StatusInRangeBit = 0x40;
constexpr std::uint8_t StatusTouchingBit = 0x01;

// Largest value a 12-bit coordinate can carry, and a 10-bit pressure.
constexpr std::int32_t MaxWireCoordinate = 4095;
constexpr std::int32_t MaxWirePressure = 1023;

// A pen position report. Coordinates outside 0..4095 and pressures outside
// 0..1023 are clamped: a real pad cannot send them.
Packet PointPacket(const PenSample& sample);

// A pressure report; it carries the pen state bits like a point does, which
// the host ignores.
Packet PressurePacket(std::int32_t pressure, bool inRange, bool touching);

// A report that is not a pen position (serial number, status command answer):
// the three data bytes D0 D1 D2 travel as the 24 bits of X and Y.
Packet ReportPacket(std::uint8_t code, std::uint8_t d0, std::uint8_t d1, std::uint8_t d2);

// The LCD command record's reply: the 8-bit sum of every byte of the record
// and of its payload.
std::uint8_t CommandChecksum(const std::uint8_t* bytes, std::size_t n);

// The capture-mode bytes an LCD pad understands (it echoes each one).
constexpr std::uint8_t CaptureModeBytes[] = {0x04, 0x14, 0x09};
// Sent alone before LCD traffic; the pad answers nothing, so that the host
// can see whether pen data is still arriving.
constexpr std::uint8_t QuietCheckByte = 0x11;

} // namespace Orvane::Sim
