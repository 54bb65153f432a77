#include "pad/UsbTablet.h"

#include "pad/OpenErrors.h"
#include "pad/PointBuffer.h"
#include "pad/TabletParameters.h"
#include "pad/TabletPoint.h"
#include "platform/Clock.h"
#include "platform/Log.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <glob.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Orvane {

namespace {

// Reports taken per read when several wait; the stream is cut into 4-byte
// reports whatever a read returns, a report split across reads included.
constexpr std::size_t ReportsPerRead = 64;
// A FIFO holds 64 KiB: what can be left in it is read in this many reads.
constexpr int MaxStaleReads = 256;

} // namespace

UsbTablet::~UsbTablet() {
    // Without the close's log lines: a transport that goes with its pad
    // still open (the tablet interface always closes it first).
    StopReader();
}

void UsbTablet::StopReader() {
    // The reader blocks in poll(), not in read(): the eventfd releases it
    // whether or not the pad sends anything more.
    Reader.Stop();
    if (Device >= 0)
        ::close(Device);
    Device = -1;
    Sinks = TransportSinks{};
}

std::vector<std::string> UsbTablet::DevicePaths(const char* pattern) {
    std::vector<std::string> paths;
    if (pattern == nullptr || pattern[0] == '\0')
        return paths;
    glob_t matches{};
    if (::glob(pattern, 0, nullptr, &matches) == 0) {
        for (std::size_t i = 0; i < matches.gl_pathc; ++i) {
            struct stat st {};
            if (::stat(matches.gl_pathv[i], &st) == 0 &&
                (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)))
                paths.emplace_back(matches.gl_pathv[i]);
        }
    }
    ::globfree(&matches);
    return paths;
}

bool UsbTablet::Open(const TabletParameters& p, const TransportSinks& sinks, PadError& why) {
    if (Device >= 0 || sinks.Points == nullptr) {
        why = {PadErrorKind::Failed, "the USB pipe transport is already open"};
        return false;
    }
    Pattern = p.UsbPipeDevices;
    Path.clear();
    const std::int32_t ordinal = p.UseMultiUsb == 1 ? p.TabletComPort - 1 : 0;
    const std::vector<std::string> paths = DevicePaths(p.UsbPipeDevices);
    if (ordinal < 0 || static_cast<std::size_t>(ordinal) >= paths.size()) {
        LogFormat("UsbTablet: no device %d among the %zu matching %.300s", ordinal + 1,
                  paths.size(), p.UsbPipeDevices);
        if (p.UsbPipeDevices[0] == '\0')
            why = BadSetting("UsbPipeDevices is empty", "UsbPipeDevices");
        else if (ordinal < 0)
            why = BadSetting("TabletComPort " + std::to_string(p.TabletComPort) +
                                 " names no USB pipe device (UseMultiUsb=1 counts from 1)",
                             "TabletComPort");
        else if (paths.empty())
            why = {PadErrorKind::NotFound,
                   std::string("not found: no USB pipe device matches ") + p.UsbPipeDevices};
        else
            why = {PadErrorKind::NotFound,
                   "not found: USB pipe device " + std::to_string(ordinal + 1) +
                       " (TabletComPort with UseMultiUsb=1) was asked for, and " +
                       std::to_string(paths.size()) + " match " + p.UsbPipeDevices};
        return false;
    }
    Path = paths[static_cast<std::size_t>(ordinal)];
    return OpenPath(sinks, why);
}

bool UsbTablet::Reopen(const TabletParameters& p, const TransportSinks& sinks, PadError& why) {
    if (Device >= 0 || sinks.Points == nullptr || Path.empty())
        return false;
    // Only the path opened before, and only while the glob still matches it:
    // another device that matches now is a different pad.
    const std::vector<std::string> paths = DevicePaths(p.UsbPipeDevices);
    if (std::find(paths.begin(), paths.end(), Path) == paths.end()) {
        why = {PadErrorKind::NotFound, "not found: the USB pipe device " + Path +
                                           " no longer matches " + p.UsbPipeDevices};
        return false;
    }
    return OpenPath(sinks, why);
}

bool UsbTablet::OpenPath(const TransportSinks& sinks, PadError& why) {
    struct stat st {};
    IsFifo = ::stat(Path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
    Device = ::open(Path.c_str(), (IsFifo ? O_RDONLY : O_RDWR) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (Device < 0) {
        const int error = errno;
        LogFormat("UsbTablet: cannot open %.400s: %s", Path.c_str(), std::strerror(error));
        why = DeviceOpenError(error, Path, "USB pipe device");
        return false;
    }
    // Not shared: the lock every open of this library takes keeps a second
    // program off the pad, before it could read a report of the first's.
    if (::flock(Device, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK) {
            LogFormat("UsbTablet: %.400s is in use", Path.c_str());
            why = {PadErrorKind::InUse, "in use: the USB pipe device " + Path +
                                            " is held by another program (another capture "
                                            "holds its lock); close it first"};
        } else {
            LogFormat("UsbTablet: cannot lock %.400s: %s", Path.c_str(), std::strerror(error));
            why = {PadErrorKind::Failed,
                   "cannot lock the USB pipe device " + Path + ": " + std::strerror(error)};
        }
        ::close(Device);
        Device = -1;
        return false;
    }
    // Reports still waiting in the device from before this open belong to no
    // capture of ours. Bounded, in case the pad is already streaming.
    std::uint8_t stale[ReportSize * ReportsPerRead];
    pollfd waiting{Device, POLLIN, 0};
    for (int reads = 0;
         reads<MaxStaleReads&& ::poll(&waiting, 1, 0)> 0 && (waiting.revents & POLLIN); ++reads) {
        if (::read(Device, stale, sizeof stale) <= 0)
            break;
    }
    Sinks = sinks;
    // Pen data should not wait behind the host's user interface.
    if (!Reader.Start([this] { UsbReadLoop(); }, true)) {
        why = {PadErrorKind::Failed, "no thread could be started to read " + Path};
        StopReader();
        return false;
    }
    return true;
}

void UsbTablet::Close() {
    if (Device < 0)
        return;
    LogMessage("UsbTabletClose - Entry");
    StopReader();
    LogMessage("UsbTabletClose - Exit");
}

std::string UsbTablet::Describe() const {
    if (!Path.empty())
        return "USB pipe " + Path;
    return Pattern.empty() ? std::string("USB pipe") : "USB pipe " + Pattern;
}

void UsbTablet::HandleReport(const std::uint8_t* r) {
    if (r[0] & 0x60) {
        if (Sinks.NonPoint)
            Sinks.NonPoint((r[0] >> 5) & 7, r[1], r[2], r[3]);
        return;
    }
    std::int32_t x = (r[1] << 4) | (r[2] >> 4);
    std::int32_t y = ((r[2] & 15) << 8) | r[3];
    std::uint8_t status = 0;
    if (r[0] & 0x08)
        status |= 0x01;
    if (r[0] & 0x04)
        status |= 0x40;
    if (Sinks.Map)
        Sinks.Map(x, y);
    Sinks.Points->Put(PackTabletPoint(status, x, y), TickCount(), 0);
}

void UsbTablet::UsbReadLoop() {
    std::array<std::uint8_t, ReportSize * ReportsPerRead> buffer{};
    std::size_t held = 0; // bytes of a report begun in an earlier read

    // One read per wake-up, so a driver that ignores O_NONBLOCK cannot hold
    // the reader inside read(); false once the device is gone, with the
    // errno of the failed read in `error` (0 for an end of file).
    int error = 0;
    const auto take = [&] {
        for (;;) {
            const ssize_t n = ::read(Device, buffer.data() + held, buffer.size() - held);
            if (n > 0) {
                held += static_cast<std::size_t>(n);
                std::size_t i = 0;
                for (; held - i >= ReportSize; i += ReportSize)
                    HandleReport(buffer.data() + i);
                std::memmove(buffer.data(), buffer.data() + i, held - i);
                held -= i;
                return true;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN)
                return true;
            error = n < 0 ? errno : 0;
            return false;
        }
    };

    Reader.ReadUntilWoken(Device, take, [&] {
        LogFormat("UsbTablet: %.400s hung up", Path.c_str());
        // EIO and ENODEV are how a device node reads once its device is gone.
        std::string what;
        if (error != 0 && error != EIO && error != ENODEV)
            what = std::string("the USB pipe device failed: ") + std::strerror(error);
        else if (IsFifo)
            what = "the USB pipe's writer went away";
        else
            what = "the USB pipe device hung up";
        if (Sinks.Lost)
            Sinks.Lost(what + " (" + Path + ")");
    });
}

} // namespace Orvane
