#pragma once

#include <memory>
#include <string>
#include <vector>

namespace Orvane {

// One device that arrived or left, as the system's device manager tells it.
struct DeviceChange {
    enum Kind { Added, Removed };
    Kind What = Added;
    // "hidraw", "tty", "input".
    std::string Subsystem;
    // The device node ("/dev/hidraw3", "/dev/ttyUSB0", "/dev/input/event5");
    // empty for a device without one (an input device's parent).
    std::string Node;
    // The node's other names ("/dev/serial/by-id/...", "/dev/input/by-id/..."),
    // so a configured stable name can be matched.
    std::vector<std::string> Links;

    friend bool operator==(const DeviceChange&, const DeviceChange&) = default;
};

// Devices arriving and leaving. The real one listens to udev; tests use an
// in-process one behind the same calls.
//
// Threads: one thread starts the monitor, waits on PollDescriptor and
// takes the changes; nothing else may call it.
class DeviceMonitor {
public:
    virtual ~DeviceMonitor() = default;

    // Listens for changes of devices of these subsystems from now on;
    // false when the system gives no way to listen (no udev).
    virtual bool Start(const std::vector<std::string>& subsystems) = 0;
    // Readable while a change waits; -1 before a successful Start.
    virtual int PollDescriptor() const = 0;
    // Takes the next change without waiting; false when none waits. Changes
    // of other actions (a device whose attributes changed) are passed over.
    virtual bool Next(DeviceChange& change) = 0;
};

// udev's monitor of the system's devices (libudev): the events udev sends
// once it has made a device's node and links, or where udev's daemon does
// not run, the kernel's own (nodes without links).
std::unique_ptr<DeviceMonitor> SystemDeviceMonitor();

} // namespace Orvane
