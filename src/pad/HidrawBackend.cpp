#include "pad/HidrawBackend.h"

#include "platform/BoundedRead.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utility>

namespace Orvane {

namespace {

class HidrawHandle : public HidDeviceHandle {
public:
    explicit HidrawHandle(int fd) : Fd(fd) {}
    ~HidrawHandle() override { ::close(Fd); }

    bool GetAttributes(HidAttributes& out) override {
        hidraw_devinfo info{};
        if (::ioctl(Fd, HIDIOCGRAWINFO, &info) != 0)
            return false;
        // The kernel declares both fields as signed 16-bit values; the cast restores large
        // identifiers, so -32767 becomes 0x8001 again.
        out.VendorId = static_cast<std::uint16_t>(info.vendor);
        out.ProductId = static_cast<std::uint16_t>(info.product);
        return true;
    }

    bool GetReportDescriptor(std::vector<std::uint8_t>& out) override {
        int size = 0;
        // The size later bounds the copy out of a fixed array of HID_MAX_DESCRIPTOR_SIZE bytes, so
        // it is checked first.
        if (::ioctl(Fd, HIDIOCGRDESCSIZE, &size) != 0 || size < 0 || size > HID_MAX_DESCRIPTOR_SIZE)
            return false;
        hidraw_report_descriptor descriptor{};
        // HIDIOCGRDESC reads this field to learn how many bytes to copy, so it must be set before
        // the call.
        descriptor.size = static_cast<__u32>(size);
        if (::ioctl(Fd, HIDIOCGRDESC, &descriptor) != 0)
            return false;
        out.assign(descriptor.value, descriptor.value + size);
        return true;
    }

    int PollDescriptor() const override { return Fd; }

    std::int64_t Read(std::uint8_t* buffer, std::size_t size) override {
        for (;;) {
            const ssize_t n = ::read(Fd, buffer, size);
            // Only a call interrupted by a signal is repeated. Other errors, among them EAGAIN
            // when no report is waiting, return -1 with errno still set.
            if (n < 0 && errno == EINTR)
                continue;
            return n;
        }
    }

    std::int64_t Write(const std::uint8_t* report, std::size_t size) override {
        for (;;) {
            const ssize_t n = ::write(Fd, report, size);
            if (n < 0 && errno == EINTR)
                continue;
            return n;
        }
    }

private:
    int Fd;
};

// The index N of a "hidrawN" name, or -1.
long HidrawIndex(const std::string& name) {
    constexpr std::string_view prefix = "hidraw";
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
        return -1;
    long index = -1;
    const char* first = name.data() + prefix.size();
    const char* last = name.data() + name.size();
    auto [end, error] = std::from_chars(first, last, index);
    // The digits must run to the end of the name and fit a long: "hidraw12" gives 12, "hidraw3x"
    // gives -1.
    return error == std::errc() && end == last ? index : -1;
}

// A uevent file is a few hundred bytes.
constexpr std::size_t MaxUevent = 64 * 1024;

} // namespace

std::vector<std::string> HidrawBackend::DevicePaths() {
    std::vector<std::pair<long, std::string>> found;
    std::error_code error;
    for (std::filesystem::directory_iterator it(Directory, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        const long index = HidrawIndex(name);
        if (index >= 0)
            found.emplace_back(index, it->path().string());
    }
    // Sorting by the number puts hidraw2 ahead of hidraw10, which comparing the paths as text
    // would reverse.
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    paths.reserve(found.size());
    for (auto& entry : found)
        paths.push_back(std::move(entry.second));
    return paths;
}

std::unique_ptr<HidDeviceHandle> HidrawBackend::Open(const std::string& path) {
    // Not blocking: the reader waits in poll() so that closing can wake it.
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    return std::make_unique<HidrawHandle>(fd);
}

bool HidrawBackend::Identify(const std::string& path, HidIdentity& out) {
    const std::string name = std::filesystem::path(path).filename().string();
    if (HidrawIndex(name) < 0)
        return false;
    std::string text;
    if (!ReadRegularFile(
            (std::filesystem::path(Sysfs) / "class/hidraw" / name / "device/uevent").string(),
            MaxUevent, text))
        return false;
    HidIdentity found;
    bool identified = false;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view line(text.data() + at, end - at);
        at = end + 1;
        unsigned bus = 0, vendor = 0, product = 0;
        char tail = 0;
        if (line.starts_with("HID_ID=")) {
            const std::string value(line.substr(7));
            identified =
                std::sscanf(value.c_str(), "%x:%x:%x%c", &bus, &vendor, &product, &tail) == 3 &&
                vendor <= 0xFFFF && product <= 0xFFFF;
            found.VendorId = static_cast<std::uint16_t>(vendor);
            found.ProductId = static_cast<std::uint16_t>(product);
        } else if (line.starts_with("HID_PHYS=")) {
            found.Phys = line.substr(9);
        } else if (line.starts_with("HID_UNIQ=")) {
            found.Uniq = line.substr(9);
        }
    }
    if (!identified)
        return false;
    out = std::move(found);
    return true;
}

std::shared_ptr<HidBackend> SystemHidBackend() {
    return std::make_shared<HidrawBackend>();
}

} // namespace Orvane
