/*
 * Turns a pen's raw input events into points in the pad's window. Usable comes first, as the
 * mapping divides by the axis ranges it checks; Reset then loads the device's present state. Take
 * gathers a frame's changes in Pending and moves them to Committed at SYN_REPORT, and PointOf
 * scales that state.
 */
#include "pad/EvdevPen.h"

#include <algorithm>
#include <linux/input-event-codes.h>

namespace Orvane {

namespace {

bool HasRange(const EvdevAxis& a) {
    return a.Present && a.Maximum > a.Minimum;
}

// v in [from, to] onto [0, span] (span of either sign), rounded to the
// nearest; in 64 bits, as ranges and spans may both be large.
std::int64_t Scale(std::int32_t v, const EvdevAxis& a, std::int64_t span) {
    const std::int64_t range = static_cast<std::int64_t>(a.Maximum) - a.Minimum;
    const std::int64_t at = static_cast<std::int64_t>(std::clamp(v, a.Minimum, a.Maximum)) -
                            a.Minimum;
    const std::int64_t n = at * span;
    // Adding half the range before dividing rounds to the nearest. Division truncates toward zero,
    // so a negative n is negated first to round alike: value 3 on an axis 0..4 gives 8 for span 10
    // and -8 for span -10.
    return n >= 0 ? (2 * n + range) / (2 * range) : -((-2 * n + range) / (2 * range));
}

} // namespace

bool EvdevPen::Usable(const EvdevDescription& d, const char*& why) {
    if (!HasRange(d.X) || !HasRange(d.Y)) {
        why = "it has no absolute X and Y with a range";
        return false;
    }
    if (!d.HasTouch && !HasRange(d.Pressure)) {
        why = "it reports neither BTN_TOUCH nor a pressure, so touching cannot be told";
        return false;
    }
    return true;
}

void EvdevPen::Reset(const EvdevDescription& device, const Window& window) {
    Device = device;
    Into = window;
    // Events report changes only, so an axis silent in the first frame needs its starting value
    // from here.
    Committed = State{device.X.Value, device.Y.Value, device.Pressure.Value, device.ToolPen,
                      device.Touch};
    Pending = Committed;
    Touched = false;
}

EvdevPen::Point EvdevPen::PointOf(const State& s) const {
    Point p;
    p.X = Into.X0 + static_cast<std::int32_t>(
                        Scale(s.X, Device.X, static_cast<std::int64_t>(Into.X1) - Into.X0));
    p.Y = Into.Y0 + static_cast<std::int32_t>(
                        Scale(s.Y, Device.Y, static_cast<std::int64_t>(Into.Y1) - Into.Y0));
    p.Pressure = HasRange(Device.Pressure)
                     ? static_cast<std::int32_t>(Scale(s.Pressure, Device.Pressure, MaxPressure))
                     : 0;
    p.InRange = s.Tool;
    // Without BTN_TOUCH the scaled pressure decides: on a range of 0..2047, a raw 19 scales to 9
    // and is no touch, while 20 gives 10 and is one.
    p.Touching = p.InRange && (Device.HasTouch ? s.Touch : p.Pressure >= TouchPressure);
    return p;
}

void EvdevPen::DropFrame() {
    Pending = Committed;
    Touched = false;
}

bool EvdevPen::Take(const EvdevEvent& e, Point& point) {
    switch (e.Type) {
    case EV_ABS:
        if (e.Code == ABS_X && Device.X.Present)
            Pending.X = e.Value;
        else if (e.Code == ABS_Y && Device.Y.Present)
            Pending.Y = e.Value;
        else if (e.Code == ABS_PRESSURE && Device.Pressure.Present)
            Pending.Pressure = e.Value;
        else
            return false;
        Touched = true;
        return false;
    case EV_KEY:
        if (e.Code == BTN_TOOL_PEN)
            Pending.Tool = e.Value != 0;
        else if (e.Code == BTN_TOUCH && Device.HasTouch)
            Pending.Touch = e.Value != 0;
        else
            return false;
        Touched = true;
        return false;
    case EV_SYN:
        if (e.Code != SYN_REPORT)
            return false;
        break;
    default:
        return false;
    }
    // Pending is not cleared: the next frame builds on it, so values it does not mention carry
    // over.
    Committed = Pending;
    const bool touched = Touched;
    Touched = false;
    if (!touched)
        return false;
    point = PointOf(Committed);
    return true;
}

} // namespace Orvane
