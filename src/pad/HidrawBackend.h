#pragma once

#include "pad/HidBackend.h"

namespace Orvane {

// HID access through Linux hidraw character devices (/dev/hidrawN). The
// nodes are searched in the order of their index; vendor and product come
// from HIDIOCGRAWINFO and the report descriptor from HIDIOCGRDESCSIZE and
// HIDIOCGRDESC. Reading them needs permission on the nodes (a udev rule).
class HidrawBackend : public HidBackend {
public:
    explicit HidrawBackend(std::string directory = "/dev") : Directory(std::move(directory)) {}

    std::vector<std::string> DevicePaths() override;
    std::unique_ptr<HidDeviceHandle> Open(const std::string& path) override;

private:
    std::string Directory;
};

} // namespace Orvane
