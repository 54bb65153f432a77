#pragma once

#include <cstdint>

namespace Orvane {

// One stored point of a stroke, in pad coordinates. Time is the millisecond
// clock value taken when the pad point was queued (0 for points rebuilt from a
// record without time data); Pressure is 0 when the pad reported none.
struct StrokePoint {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    std::uint32_t Time = 0;
    std::int32_t Pressure = 0;

    StrokePoint() = default;
    StrokePoint(std::int32_t x, std::int32_t y, std::uint32_t time, std::int32_t pressure)
        : X(x), Y(y), Time(time), Pressure(pressure) {}

    friend bool operator==(const StrokePoint&, const StrokePoint&) = default;
};

} // namespace Orvane
