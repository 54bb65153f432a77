#pragma once

#include <array>
#include <cstdint>

namespace Orvane {

// Command codes of the 10-byte LCD command record.
inline constexpr std::uint8_t LCDCommandSetWindow = 0x0B;
inline constexpr std::uint8_t LCDCommandRefresh = 0x12;

// The command record an LCD pad takes: a command code, a mode byte and a
// rectangle in LCD pixels. On the wire it is exactly 10 bytes, the 16-bit
// fields high byte first, whatever the host's byte order; graphic commands
// append their bitmap after it. The struct is a plain host-order record and
// is never copied to the wire as it lies in memory.
struct LCDWindowedCmdType {
    static constexpr std::size_t WireSize = 10;

    std::uint8_t Command = 0;
    std::uint8_t Mode = 0;
    std::int16_t X = 0;
    std::int16_t Y = 0;
    std::int16_t XSize = 0;
    std::int16_t YSize = 0;

    std::array<std::uint8_t, WireSize> Serialise() const {
        const auto hi = [](std::int16_t v) {
            return static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8);
        };
        const auto lo = [](std::int16_t v) {
            return static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) & 0xFFu);
        };
        return {Command, Mode,      hi(X),     lo(X),     hi(Y),
                lo(Y),   hi(XSize), lo(XSize), hi(YSize), lo(YSize)};
    }
};

} // namespace Orvane
