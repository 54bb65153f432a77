#pragma once

#include <cstdint>

namespace Orvane {

// A rectangle in pad coordinates. Containment is half-open: the left and top
// edges are inside, the right and bottom edges outside, so adjacent windows
// never share a point; a width or height of 0 or less contains nothing.
struct SigWindowType {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    std::int32_t Width = 0;
    std::int32_t Height = 0;

    SigWindowType() = default;
    SigWindowType(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height)
        : X(x), Y(y), Width(width), Height(height) {}

    bool Contains(std::int32_t x, std::int32_t y) const {
        // Widened so that a rectangle near the ends of the 32-bit range cannot overflow.
        return static_cast<std::int64_t>(X) <= x && x < static_cast<std::int64_t>(X) + Width &&
               static_cast<std::int64_t>(Y) <= y && y < static_cast<std::int64_t>(Y) + Height;
    }
    std::int32_t GetWidth() const { return Width; }
    std::int32_t GetHeight() const { return Height; }

    friend bool operator==(const SigWindowType&, const SigWindowType&) = default;
};

// A key-pad hot spot: a rectangle in pad coordinates and the host's key code.
struct HotSpot {
    SigWindowType Area;
    std::int32_t KeyCode = 0;
};

} // namespace Orvane
