#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Orvane {

// One absolute axis of an input event device: whether the device has it,
// its range, its resolution (units per millimetre; 0 when the device does
// not say) and its value when the description was taken.
struct EvdevAxis {
    bool Present = false;
    std::int32_t Minimum = 0;
    std::int32_t Maximum = 0;
    std::int32_t Resolution = 0;
    std::int32_t Value = 0;
};

// What the evdev transport needs to know of a device, read once at open.
struct EvdevDescription {
    std::string Name;
    // What tells two devices of the same name apart: the serial number the
    // device reports (libevdev_get_uniq; many pens do, others leave it
    // empty) and where it is plugged in (libevdev_get_phys, as
    // "usb-0000:00:14.0-2/input0"; empty when the driver does not say).
    std::string Uniq;
    std::string Phys;
    EvdevAxis X, Y, Pressure, TiltX, TiltY;
    // BTN_TOOL_PEN (the pen is in range) and BTN_TOUCH (its tip is down),
    // and their states when the description was taken.
    bool HasToolPen = false;
    bool HasTouch = false;
    bool ToolPen = false;
    bool Touch = false;

    // A pen: absolute X and Y and a pen tool.
    bool IsPen() const { return X.Present && Y.Present && HasToolPen; }
};

// One input event, without its time (the transport stamps points itself).
struct EvdevEvent {
    std::uint16_t Type = 0;
    std::uint16_t Code = 0;
    std::int32_t Value = 0;
};

// How NextEvent reads, and what it says, as libevdev_next_event does:
// normal reading gives the device's events one by one (status Success);
// when the kernel's buffer overflowed it gives a SYN_DROPPED event with
// status Sync, and the caller then reads in sync mode until it says
// -EAGAIN, each event (status Sync) bringing the caller's view of the
// device's state up to date, the last a SYN_REPORT. A normal read after a
// SYN_DROPPED without those sync reads brings the state up to date silently.
enum class EvdevReadMode { Normal, Sync };
inline constexpr int EvdevStatusSuccess = 0;
inline constexpr int EvdevStatusSync = 1;

// One open input event device.
//
// Threads: the evdev transport's reader thread waits on PollDescriptor and
// calls NextEvent; the other members run on the host's thread. Destroying
// the handle closes the device (and ends a grab).
class EvdevDeviceHandle {
public:
    virtual ~EvdevDeviceHandle() = default;

    virtual const EvdevDescription& Description() const = 0;
    // Readable while an event waits; POLLHUP or POLLERR once the device is
    // gone, for good.
    virtual int PollDescriptor() const = 0;
    // Without waiting: EvdevStatusSuccess or EvdevStatusSync with the event,
    // -EAGAIN when none waits, -ENODEV once the device is gone, another
    // negative errno when reading fails.
    virtual int NextEvent(EvdevReadMode mode, EvdevEvent& event) = 0;
    // Takes the device for this handle alone (EVIOCGRAB), or gives it back;
    // false with errno when the device refuses (another program holds it).
    virtual bool Grab(bool on) = 0;
};

// Access to the input event devices of the system. The real one opens
// /dev/input/event* through libevdev; tests and the simulator use an
// in-process one behind the same calls.
class EvdevBackend {
public:
    virtual ~EvdevBackend() = default;

    // Paths of the event devices present now, in the order the transport
    // searches them (by device number, event0 first).
    virtual std::vector<std::string> DevicePaths() = 0;
    // Opens a device for reading (a /dev/input/by-id link is followed);
    // nullptr with errno set when it cannot be opened or described.
    virtual std::unique_ptr<EvdevDeviceHandle> Open(const std::string& path) = 0;
};

// The system's event devices, through libevdev.
std::shared_ptr<EvdevBackend> SystemEvdevBackend();

} // namespace Orvane
