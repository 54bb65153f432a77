#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Orvane {

// Vendor and product identifiers of a HID device.
struct HidAttributes {
    std::uint16_t VendorId = 0;
    std::uint16_t ProductId = 0;
};

// What the kernel tells of a HID device without it being opened: its
// identifiers, where it is plugged in (HID_PHYS: "usb-0000:00:14.0-2/input0",
// the same for whatever device is plugged into that port) and its serial
// number (HID_UNIQ; empty for the many devices that have none).
struct HidIdentity {
    std::uint16_t VendorId = 0;
    std::uint16_t ProductId = 0;
    std::string Phys;
    std::string Uniq;
};

// One open HID device, as Linux hidraw presents it: every read gives one
// input report and every write sends one output report. A device that does
// not number its reports reads without the identifier byte; writes always
// start with the identifier (0 for such a device).
//
// Threads: the HID transport's reader thread waits on PollDescriptor and
// calls Read while the host's thread calls Write; the other operations run on
// the host's thread. Destroying the handle closes the device.
class HidDeviceHandle {
public:
    virtual ~HidDeviceHandle() = default;

    // False when the device does not answer (it was unplugged meanwhile).
    virtual bool GetAttributes(HidAttributes& out) = 0;
    // The report descriptor; false when it cannot be read.
    virtual bool GetReportDescriptor(std::vector<std::uint8_t>& out) = 0;
    // A descriptor for poll(): readable while an input report waits; it
    // reports POLLHUP or POLLERR once the device is gone, for good.
    virtual int PollDescriptor() const = 0;
    // Takes the next input report without waiting: its length (a report
    // longer than `size` is cut), -1 with errno EAGAIN when none waits, 0 or
    // -1 with another errno once the device is gone.
    virtual std::int64_t Read(std::uint8_t* buffer, std::size_t size) = 0;
    // Sends one output report whole; -1 when the device refused it or is gone.
    virtual std::int64_t Write(const std::uint8_t* report, std::size_t size) = 0;
};

// Access to the HID devices of the system. The real one reads /dev/hidraw*;
// tests and the pad simulator use an in-process one behind the same calls,
// so the HID transport runs its own code either way.
class HidBackend {
public:
    virtual ~HidBackend() = default;

    // Paths of the devices present now, in the order the transport searches
    // them (for hidraw: by device index, hidraw0 first).
    virtual std::vector<std::string> DevicePaths() = 0;
    // Opens a device for reading and writing, shared with other opens of it;
    // nullptr, with errno saying why (ENOENT, EACCES, ...), when it cannot
    // be opened.
    virtual std::unique_ptr<HidDeviceHandle> Open(const std::string& path) = 0;
    // The identity of the device at `path`, without opening it (for hidraw:
    // from sysfs, which needs no permission on the node); false when it
    // cannot be read, as where there is no sysfs.
    virtual bool Identify(const std::string& path, HidIdentity& out) = 0;
};

// The system's hidraw devices.
std::shared_ptr<HidBackend> SystemHidBackend();

} // namespace Orvane
