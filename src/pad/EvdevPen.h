#pragma once

#include "pad/EvdevBackend.h"

#include <cstdint>

namespace Orvane {

// A pen's events, frame by frame, as pad positions: the state the events
// of one frame set is taken at its SYN_REPORT and gives one point.
//
// - X and Y are clamped to the device's own ranges and mapped (rounded to
//   the nearest) onto the pad window, the full range to the window's edges,
//   so a device's surface is the pad's.
// - Pressure is clamped to the device's range and scaled (rounded) into
//   0..1023; 0 on a device without ABS_PRESSURE.
// - In range while BTN_TOOL_PEN is down. The eraser end (BTN_TOOL_RUBBER)
//   does not write and counts as out of range.
// - Touching, only while in range, when BTN_TOUCH is down; a device without
//   BTN_TOUCH touches while the scaled pressure is at least TouchPressure
//   (about 1 % of the range). A pressure left over after the pen went is
//   no touch.
// - Tilt is not kept: the signature's points hold position, time and
//   pressure only.
//
// A frame gives a point when it carried one of those events (a device sends
// none while the pen is away, but the frame that takes it out of range).
// Other events (MSC_SERIAL, MSC_TIMESTAMP, the stylus buttons, tilt) are
// passed over: a frame of them alone gives no point.
//
// One thread only; no allocation.
class EvdevPen {
public:
    static constexpr std::int32_t MaxPressure = 1023;
    static constexpr std::int32_t TouchPressure = 10;

    struct Window {
        std::int32_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
    };
    struct Point {
        std::int32_t X = 0;
        std::int32_t Y = 0;
        std::int32_t Pressure = 0;
        bool InRange = false;
        bool Touching = false;
    };

    // Whether a device can be used: X and Y with a range (maximum above
    // minimum), and either BTN_TOUCH or a pressure with a range. Otherwise
    // false with the reason in `why` (static text).
    static bool Usable(const EvdevDescription& device, const char*& why);

    // Starts over for a device (Usable) and a window, from the states the
    // description holds.
    void Reset(const EvdevDescription& device, const Window& window);
    // Takes one event; true when it ended a frame that gives a point.
    bool Take(const EvdevEvent& event, Point& point);
    // Drops the frame begun (after SYN_DROPPED: its events are incomplete).
    void DropFrame();

private:
    struct State {
        std::int32_t X = 0, Y = 0, Pressure = 0;
        bool Tool = false, Touch = false;
    };
    Point PointOf(const State& s) const;

    EvdevDescription Device;
    Window Into;
    State Committed;
    State Pending;
    bool Touched = false; // the frame begun carried a pen event
};

} // namespace Orvane
