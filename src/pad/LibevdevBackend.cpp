#include "pad/EvdevBackend.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <unistd.h>

namespace Orvane {

namespace {

EvdevAxis AxisOf(const libevdev* device, unsigned code) {
    EvdevAxis axis;
    const input_absinfo* info = libevdev_get_abs_info(device, code);
    if (info == nullptr)
        return axis;
    axis.Present = true;
    axis.Minimum = info->minimum;
    axis.Maximum = info->maximum;
    axis.Resolution = info->resolution;
    axis.Value = info->value;
    return axis;
}

class LibevdevHandle : public EvdevDeviceHandle {
public:
    LibevdevHandle(int fd, libevdev* device) : Fd(fd), Device(device) {
        const char* name = libevdev_get_name(device);
        Info.Name = name != nullptr ? name : "";
        const char* uniq = libevdev_get_uniq(device);
        Info.Uniq = uniq != nullptr ? uniq : "";
        const char* phys = libevdev_get_phys(device);
        Info.Phys = phys != nullptr ? phys : "";
        Info.X = AxisOf(device, ABS_X);
        Info.Y = AxisOf(device, ABS_Y);
        Info.Pressure = AxisOf(device, ABS_PRESSURE);
        Info.TiltX = AxisOf(device, ABS_TILT_X);
        Info.TiltY = AxisOf(device, ABS_TILT_Y);
        Info.HasToolPen = libevdev_has_event_code(device, EV_KEY, BTN_TOOL_PEN) == 1;
        Info.HasTouch = libevdev_has_event_code(device, EV_KEY, BTN_TOUCH) == 1;
        Info.ToolPen = Info.HasToolPen && libevdev_get_event_value(device, EV_KEY, BTN_TOOL_PEN);
        Info.Touch = Info.HasTouch && libevdev_get_event_value(device, EV_KEY, BTN_TOUCH);
    }
    ~LibevdevHandle() override {
        if (Grabbed)
            libevdev_grab(Device, LIBEVDEV_UNGRAB);
        libevdev_free(Device);
        ::close(Fd);
    }
    LibevdevHandle(const LibevdevHandle&) = delete;
    LibevdevHandle& operator=(const LibevdevHandle&) = delete;

    const EvdevDescription& Description() const override { return Info; }
    int PollDescriptor() const override { return Fd; }

    int NextEvent(EvdevReadMode mode, EvdevEvent& event) override {
        input_event e{};
        const unsigned flags =
            mode == EvdevReadMode::Sync ? LIBEVDEV_READ_FLAG_SYNC : LIBEVDEV_READ_FLAG_NORMAL;
        const int rc = libevdev_next_event(Device, flags, &e);
        if (rc == LIBEVDEV_READ_STATUS_SUCCESS || rc == LIBEVDEV_READ_STATUS_SYNC) {
            event.Type = e.type;
            event.Code = e.code;
            event.Value = e.value;
            return rc == LIBEVDEV_READ_STATUS_SUCCESS ? EvdevStatusSuccess : EvdevStatusSync;
        }
        return rc < 0 ? rc : -EIO;
    }

    bool Grab(bool on) override {
        const int rc = libevdev_grab(Device, on ? LIBEVDEV_GRAB : LIBEVDEV_UNGRAB);
        if (rc < 0) {
            errno = -rc;
            return false;
        }
        Grabbed = on;
        return true;
    }

private:
    int Fd;
    libevdev* Device;
    EvdevDescription Info;
    bool Grabbed = false;
};

class LibevdevBackend : public EvdevBackend {
public:
    std::vector<std::string> DevicePaths() override {
        std::vector<std::pair<long, std::string>> found;
        DIR* dir = ::opendir("/dev/input");
        if (dir == nullptr)
            return {};
        while (const dirent* entry = ::readdir(dir)) {
            const char* name = entry->d_name;
            if (std::strncmp(name, "event", 5) != 0 || name[5] < '0' || name[5] > '9')
                continue;
            char* end = nullptr;
            const long number = std::strtol(name + 5, &end, 10);
            if (*end != '\0')
                continue;
            found.emplace_back(number, std::string("/dev/input/") + name);
        }
        ::closedir(dir);
        std::sort(found.begin(), found.end());
        std::vector<std::string> paths;
        for (auto& f : found)
            paths.push_back(std::move(f.second));
        return paths;
    }

    std::unique_ptr<EvdevDeviceHandle> Open(const std::string& path) override {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return nullptr;
        libevdev* device = nullptr;
        const int rc = libevdev_new_from_fd(fd, &device);
        if (rc < 0) {
            ::close(fd);
            errno = -rc;
            return nullptr;
        }
        return std::make_unique<LibevdevHandle>(fd, device);
    }
};

} // namespace

std::shared_ptr<EvdevBackend> SystemEvdevBackend() {
    return std::make_shared<LibevdevBackend>();
}

} // namespace Orvane
