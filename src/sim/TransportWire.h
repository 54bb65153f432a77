#pragma once

#include "sim/PadScript.h"
#include "sim/RecordedSignature.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Orvane::Sim {

// The wire formats of the pad's transports other than the serial line.

// --- USB HID -------------------------------------------------------------

// Identity of the simulated HID pad. The vendor is 0xFFFF, which the USB
// numbering reserves and gives to no maker; set it as the library's
// "HidVendorId" to use the simulated pad.
inline constexpr std::uint16_t SimulatedHidVendorId = 0xFFFF;
inline constexpr std::uint16_t SimulatedHidProductId = 0x0100;

// A report descriptor of a vendor-defined device with one input and one
// output report of `reportLength` bytes each, the identifier byte counted
// (so reportLength - 1 bytes of data), numbered with `reportId` unless it is 0.
std::vector<std::uint8_t> HidPadReportDescriptor(std::int32_t reportLength,
                                                 std::uint8_t reportId = 0);

// The serial byte stream cut into input reports as hidraw delivers them: each
// report starts with the identifier when reportId is not 0, then the count of
// valid bytes, then up to reportLength - 2 bytes (at most 15 in an 8-byte
// report, 31 otherwise: what the count field holds), zero-filled.
std::vector<std::uint8_t> HidInputReports(const std::vector<std::uint8_t>& stream,
                                          std::int32_t reportLength, std::uint8_t reportId = 0);
// Length of one such report on the wire: reportLength, less the identifier
// byte for a device that does not number its reports.
std::size_t HidWireReportLength(std::int32_t reportLength, std::uint8_t reportId = 0);

// --- USB pipe --------------------------------------------------------------

using PipeReport = std::array<std::uint8_t, 4>;

// A pen report: r0 bit 3 touching, bit 2 in range; r1 X bits 11..4; r2 X bits
// 3..0 and Y bits 11..8; r3 Y bits 7..0. Coordinates are clamped to 12 bits.
PipeReport PipePointReport(const PenSample& sample);
// A report that is not a point (code 1..7 in r0 bits 7..5, with non-zero
// bits 6..5 for the host to take it as such) with its three data bytes.
PipeReport PipeDataReport(std::uint8_t code, std::uint8_t d0, std::uint8_t d1, std::uint8_t d2);

// --- TCP -------------------------------------------------------------------

// How the library maps raw pad positions to logical ones, for the TCP pad,
// which sends ready-mapped points; the defaults are the library's.
struct LogicalMapping {
    PadWindow Window;
    std::int32_t XSize = 2150;
    std::int32_t YSize = 1400;
};

// Maps a raw position as the library's decoder does at rotation 0: through
// the window into 0..size, truncating, clamped.
void MapToLogical(const LogicalMapping& mapping, std::int32_t& x, std::int32_t& y);

using TcpRecord = std::array<std::uint8_t, 8>;

// A record of the TCP stream: a 4-byte tag, then the 4-byte point word
// (flags: 0x04 in range, 0x08 touching; then X and Y as the pipe report
// carries them), both little-endian.
TcpRecord TcpPointRecord(const PenSample& sample, const LogicalMapping& mapping = {});
TcpRecord TcpRecordOf(std::uint32_t tag, std::uint32_t word);

} // namespace Orvane::Sim
