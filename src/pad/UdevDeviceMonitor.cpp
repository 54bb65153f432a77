#include "pad/DeviceMonitor.h"

#include <cstring>
#include <libudev.h>
#include <unistd.h>

namespace Orvane {

namespace {

class UdevDeviceMonitor : public DeviceMonitor {
public:
    ~UdevDeviceMonitor() override {
        if (Monitor != nullptr)
            udev_monitor_unref(Monitor);
        if (Udev != nullptr)
            udev_unref(Udev);
    }

    bool Start(const std::vector<std::string>& subsystems) override {
        if (Monitor != nullptr)
            return false;
        Udev = udev_new();
        if (Udev == nullptr)
            return false;
        // "udev": the events after udev has made the nodes and links, so
        // a device that arrives can be opened by the names it announces.
        // Without the daemon (a container, a minimal system) nobody sends
        // those; the kernel's own announcements are heard instead, their
        // nodes being the kernel's (devtmpfs), without links.
        Monitor = udev_monitor_new_from_netlink(Udev, UdevDaemonRuns() ? "udev" : "kernel");
        bool ok = Monitor != nullptr;
        for (const std::string& s : subsystems)
            ok = ok && udev_monitor_filter_add_match_subsystem_devtype(Monitor, s.c_str(),
                                                                       nullptr) >= 0;
        ok = ok && udev_monitor_enable_receiving(Monitor) >= 0;
        if (!ok) {
            if (Monitor != nullptr)
                udev_monitor_unref(Monitor);
            Monitor = nullptr;
            udev_unref(Udev);
            Udev = nullptr;
        }
        return ok;
    }

    int PollDescriptor() const override {
        return Monitor != nullptr ? udev_monitor_get_fd(Monitor) : -1;
    }

    bool Next(DeviceChange& change) override {
        if (Monitor == nullptr)
            return false;
        // The monitor's socket does not block: nullptr when nothing waits.
        while (udev_device* device = udev_monitor_receive_device(Monitor)) {
            const char* action = udev_device_get_action(device);
            const bool added = action != nullptr && std::strcmp(action, "add") == 0;
            const bool removed = action != nullptr && std::strcmp(action, "remove") == 0;
            if (added || removed) {
                change = DeviceChange{};
                change.What = added ? DeviceChange::Added : DeviceChange::Removed;
                const char* subsystem = udev_device_get_subsystem(device);
                const char* node = udev_device_get_devnode(device);
                change.Subsystem = subsystem != nullptr ? subsystem : "";
                change.Node = node != nullptr ? node : "";
                udev_list_entry* entry = nullptr;
                udev_list_entry_foreach(entry, udev_device_get_devlinks_list_entry(device)) {
                    if (const char* link = udev_list_entry_get_name(entry))
                        change.Links.emplace_back(link);
                }
            }
            udev_device_unref(device);
            if (added || removed)
                return true;
        }
        return false;
    }

private:
    // The daemon's control socket, as udev's own tools look for it.
    static bool UdevDaemonRuns() { return ::access("/run/udev/control", F_OK) == 0; }

    udev* Udev = nullptr;
    udev_monitor* Monitor = nullptr;
};

} // namespace

std::unique_ptr<DeviceMonitor> SystemDeviceMonitor() {
    return std::make_unique<UdevDeviceMonitor>();
}

} // namespace Orvane
