#pragma once

#include "pad/HidBackend.h"

namespace Orvane {

// HID access through Linux hidraw character devices (/dev/hidrawN). The
// nodes are searched in the order of their index; vendor and product come
// from HIDIOCGRAWINFO and the report descriptor from HIDIOCGRDESCSIZE and
// HIDIOCGRDESC. Reading them needs permission on the nodes (a udev rule).
// A node's identity comes from the uevent of its HID device in sysfs
// (<sysfs>/class/hidraw/hidrawN/device/uevent), which anyone may read.
class HidrawBackend : public HidBackend {
public:
    explicit HidrawBackend(std::string directory = "/dev", std::string sysfs = "/sys")
        : Directory(std::move(directory)), Sysfs(std::move(sysfs)) {}

    std::vector<std::string> DevicePaths() override;
    std::unique_ptr<HidDeviceHandle> Open(const std::string& path) override;
    // HID_ID (bus:vendor:product, in hexadecimal), HID_PHYS and HID_UNIQ;
    // false when the node's name is not hidrawN or its uevent has no HID_ID.
    bool Identify(const std::string& path, HidIdentity& out) override;

private:
    std::string Directory;
    std::string Sysfs;
};

} // namespace Orvane
