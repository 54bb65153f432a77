#pragma once

#include <cstdint>

namespace Orvane {

// One pad sample as the capture works with it, unpacked from a queued point
// word: a 12-bit position, the flags byte of the word, the millisecond time
// the point was queued and the pressure that travelled with it.
struct TabletSample {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    std::int32_t Flags = 0;
    std::uint32_t Time = 0;
    std::int32_t Pressure = 0;
};

} // namespace Orvane
