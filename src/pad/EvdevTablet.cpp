/*
 * Runs a pen that the system offers as an input event device. Open finds and checks the device,
 * grabs it if asked and starts a reader thread, which passes events through Pen and queues the
 * points until the device goes or Close stops it. A successful open remembers the pen's identity,
 * by which Reopen finds it again. A set Device marks the transport as open, so after a loss Close
 * must run before the next Open or Reopen.
 */
#include "pad/EvdevTablet.h"

#include "pad/OpenErrors.h"

#include "pad/PointBuffer.h"
#include "platform/Clock.h"
#include "platform/Log.h"

#include <cerrno>
#include <cstring>
#include <fnmatch.h>

namespace Orvane {

EvdevTablet::EvdevTablet(std::shared_ptr<EvdevBackend> devices)
    : Devices(devices ? std::move(devices) : SystemEvdevBackend()) {}

EvdevTablet::~EvdevTablet() {
    Close();
}

namespace {

// A pen as the reasons name it: "Example Pen" serial "123".
std::string PenText(const std::string& name, const std::string& uniq) {
    return "\"" + name + "\"" + (uniq.empty() ? "" : " serial \"" + uniq + "\"");
}

// Two pens of the same name that both report no serial compare as the same; FindAgain then needs
// the port to choose.
bool SamePen(const EvdevDescription& d, const std::string& name, const std::string& uniq) {
    return d.IsPen() && d.Name == name && d.Uniq == uniq;
}

} // namespace

// Tries the configured path if there is one, else FindAgain during a reopen, else the first pen in
// the backend's order whose name matches. On success, alone is false if the name search saw
// another pen with the same name and serial; a configured path does not look for one.
std::unique_ptr<EvdevDeviceHandle> EvdevTablet::FindDevice(std::string& path, bool& alone,
                                                           PadError& why) {
    alone = true;
    if (Settings.EvdevDevice[0] != '\0') {
        path = Settings.EvdevDevice;
        errno = 0;
        std::unique_ptr<EvdevDeviceHandle> device = Devices->Open(path);
        if (!device) {
            const int error = errno;
            LogFormat("EvdevTablet: cannot open %.400s: %s", path.c_str(), std::strerror(error));
            why = DeviceOpenError(error, path, "input event device (EvdevDevice)");
            return nullptr;
        }
        const EvdevDescription& d = device->Description();
        if (!d.IsPen()) {
            LogFormat("EvdevTablet: %.400s is not a pen (absolute X and Y and a pen tool)",
                      path.c_str());
            why = {PadErrorKind::NoMatchingDevice,
                   "no matching device: " + path + " (EvdevDevice, \"" + d.Name +
                       "\") is not a pen: it has no absolute X and Y or no pen tool"};
            return nullptr;
        }
        // Wanted is set during a reopen. The path may by now lead to another pen, since event
        // numbers can be reused as devices come and go.
        if (Wanted && !SamePen(d, Wanted->Name, Wanted->Uniq)) {
            why = {PadErrorKind::NoMatchingDevice,
                   "no matching device: " + path + " is now " + PenText(d.Name, d.Uniq) +
                       ", not the pen " + PenText(Wanted->Name, Wanted->Uniq) + " that went"};
            return nullptr;
        }
        return device;
    }
    if (Wanted)
        return FindAgain(path, alone, why);
    const char* pattern = Settings.EvdevName[0] != '\0' ? Settings.EvdevName : "*";
    std::string seen, denied;
    std::size_t devices = 0;
    std::unique_ptr<EvdevDeviceHandle> found;
    for (const std::string& candidate : Devices->DevicePaths()) {
        ++devices;
        // One that went since it was listed, or that this user may not
        // read, is not the pen this open is for.
        errno = 0;
        std::unique_ptr<EvdevDeviceHandle> device = Devices->Open(candidate);
        if (!device) {
            if ((errno == EACCES || errno == EPERM) && denied.empty())
                denied = candidate;
            continue;
        }
        const EvdevDescription& d = device->Description();
        if (found) {
            // The rest are looked at only to know whether another pen is
            // like this one, which a reopen could not tell from it.
            if (SamePen(d, found->Description().Name, found->Description().Uniq))
                alone = false;
            continue;
        }
        // The shell pattern must cover the whole name, in either case: "example*" takes "Example
        // Pen", but "pen" does not.
        if (d.IsPen() && ::fnmatch(pattern, d.Name.c_str(), FNM_CASEFOLD) == 0) {
            path = candidate;
            found = std::move(device);
            continue;
        }
        seen += (seen.empty() ? "" : ", ") + candidate + " " + PenText(d.Name, d.Uniq) +
                (d.IsPen() ? "" : " (no pen)");
    }
    if (found)
        return found;
    LogFormat("EvdevTablet: no pen device whose name matches \"%.200s\"", pattern);
    // Permission is blamed when no device could be read and one was refused. If a mouse was read
    // and another device refused, the last branch applies and names both.
    if (devices == 0)
        why = {PadErrorKind::NotFound, "not found: there is no input event device "
                                       "(/dev/input/event*) to search for a pen"};
    else if (seen.empty() && !denied.empty())
        why = DeviceOpenError(EACCES, denied, "input event device");
    else
        why = {PadErrorKind::NoMatchingDevice,
               std::string("no matching device: no pen whose name matches \"") + pattern +
                   "\" (EvdevName) among the input event devices" +
                   (seen.empty() ? std::string() : "; seen: " + seen) +
                   (denied.empty() ? std::string() : "; " + denied + " and others could not be read")};
    return nullptr;
}

// Looks for the pen remembered in Wanted. A match at the old port replaces an earlier one
// elsewhere: with event5 at another port and event7 at the old one, event5 is held first, then
// event7 takes its place and keeps it.
std::unique_ptr<EvdevDeviceHandle> EvdevTablet::FindAgain(std::string& path, bool& alone,
                                                          PadError& why) {
    std::unique_ptr<EvdevDeviceHandle> found;
    bool atPort = false;
    std::size_t alike = 0;
    for (const std::string& candidate : Devices->DevicePaths()) {
        errno = 0;
        std::unique_ptr<EvdevDeviceHandle> device = Devices->Open(candidate);
        if (!device || !SamePen(device->Description(), Wanted->Name, Wanted->Uniq))
            continue;
        ++alike;
        // An empty Phys says nothing of where the device is.
        const bool here = !Wanted->Phys.empty() && device->Description().Phys == Wanted->Phys;
        if (!found || (here && !atPort)) {
            path = candidate;
            found = std::move(device);
            atPort = here;
        }
    }
    // Once two pens alike were seen, none is taken elsewhere than at the
    // pen's port until a new open.
    alone = alike == 1 && Wanted->Alone;
    // A match away from the old port is accepted when it is the sole one now and Wanted->Alone is
    // true. Otherwise it is refused, since it may be the other pen of that name.
    if (found && (atPort || alone))
        return found;
    const std::string pen = PenText(Wanted->Name, Wanted->Uniq);
    if (alike == 0)
        why = {PadErrorKind::NotFound, "not found: the pen " + pen + " that went is not back"};
    else
        why = {PadErrorKind::NoMatchingDevice,
               "no matching device: the pen " + pen + " that went is not back at " +
                   (Wanted->Phys.empty() ? std::string("its port") : Wanted->Phys) + ", and " +
                   std::to_string(alike) + " pen" + (alike == 1 ? "" : "s") +
                   " like it elsewhere cannot be told from another of its name"};
    return nullptr;
}

bool EvdevTablet::Open(const TabletParameters& parameters, const TransportSinks& sinks,
                       PadError& why) {
    // Comes before the resets below, because a running reader still uses DevicePath and Gone.
    // Points is required, as Queue writes to it without a check.
    if (Device || sinks.Points == nullptr) {
        why = {PadErrorKind::Failed, "the pen transport is already open"};
        return false;
    }
    Settings = parameters;
    Gone.store(false);
    DevicePath.clear();
    DeviceName.clear();
    LogMessage("Opening Evdev Tablet");
    std::string path;
    bool alone = true;
    std::unique_ptr<EvdevDeviceHandle> device = FindDevice(path, alone, why);
    if (!device)
        return false;
    DevicePath = path;
    DeviceName = device->Description().Name;
    const char* unusable = nullptr;
    if (!EvdevPen::Usable(device->Description(), unusable)) {
        LogFormat("EvdevTablet: %.400s cannot be used: %s", path.c_str(), unusable);
        why = {PadErrorKind::NoMatchingDevice,
               "no matching device: the pen " + path + " cannot be used: " + unusable};
        return false;
    }
    if (Settings.EvdevGrab == 1 && !device->Grab(true)) {
        const int error = errno;
        LogFormat("EvdevTablet: cannot grab %.400s: %s", path.c_str(), std::strerror(error));
        why = error == EBUSY
                  ? PadError{PadErrorKind::InUse, "in use: another program has grabbed the pen " +
                                                      path + " (EvdevGrab=1 needs it alone)"}
                  : PadError{PadErrorKind::Failed,
                             "cannot grab the pen " + path + ": " + std::strerror(error)};
        return false;
    }
    // Pen, Device and Sinks must be ready before the reader starts, as its thread uses them
    // without a lock.
    Pen.Reset(device->Description(), {Settings.TabletXStart, Settings.TabletYStart,
                                       Settings.TabletXStop, Settings.TabletYStop});
    Device = std::move(device);
    Sinks = sinks;
    // Pen data should not wait behind the host's user interface.
    if (!Reader.Start([this] { ReadLoop(); }, true)) {
        // Undoes the open: dropping the handle also ends a grab, and a Device left set would make
        // the next Open fail as already open.
        Device.reset();
        Sinks = TransportSinks{};
        why = {PadErrorKind::Failed, "cannot start the pen's reader thread"};
        return false;
    }
    const EvdevDescription& d = Device->Description();
    LogFormat("EvdevTablet: opened %.400s (\"%.200s\", serial \"%.100s\", at \"%.200s\")",
              path.c_str(), d.Name.c_str(), d.Uniq.c_str(), d.Phys.c_str());
    // Written on success alone, so a failed Reopen keeps the earlier identity and the next one
    // looks for the same pen.
    Opened = PenIdentity{d.Name, d.Uniq, d.Phys, alone};
    return true;
}

// Before a first successful open this is a plain Open. Wanted is set for this call alone, so a
// later Open is free to choose another pen.
bool EvdevTablet::Reopen(const TabletParameters& parameters, const TransportSinks& sinks,
                         PadError& why) {
    if (!Opened)
        return Open(parameters, sinks, why);
    Wanted = Opened;
    const bool opened = Open(parameters, sinks, why);
    Wanted.reset();
    return opened;
}

// The reader is stopped before the handle it reads from is destroyed. Opened and DevicePath are
// kept, for Reopen and Describe. With nothing open this does nothing, so the destructor may call
// it after an earlier Close.
void EvdevTablet::Close() {
    if (!Device)
        return;
    LogMessage("Closing Evdev Tablet");
    Reader.Stop();
    Device.reset(); // ends the grab
    Sinks = TransportSinks{};
}

void EvdevTablet::Write(const std::uint8_t*, std::int32_t) {
    // A pen has no LCD; the bytes go nowhere.
}

std::string EvdevTablet::Describe() const {
    if (DevicePath.empty())
        return "evdev";
    return DeviceName.empty() ? "evdev " + DevicePath
                              : "evdev " + DevicePath + " (" + DeviceName + ")";
}

// Runs on the reader thread. Status bit 0 is touching and bit 6 in range: a hovering pen gives
// 0x40, a touching one 0x41, one that left 0x00. The time is taken at queueing, not from the
// event.
void EvdevTablet::Queue(const EvdevPen::Point& point) {
    std::int32_t x = point.X;
    std::int32_t y = point.Y;
    if (Sinks.Map)
        Sinks.Map(x, y);
    const auto status =
        static_cast<std::uint8_t>((point.Touching ? 0x01 : 0) | (point.InRange ? 0x40 : 0));
    Sinks.Points->Put(PackTabletPoint(status, x, y), TickCount(), point.Pressure);
}

// The reader thread's body. The lambda take drains waiting events and returns true to go on
// waiting, or false with a positive errno in error when a read failed.
void EvdevTablet::ReadLoop() {
    int error = 0;
    EvdevPen::Point point;
    const auto take = [&] {
        for (int n = 0; n < MaxEventsPerWake && !Reader.StopRequested(); ++n) {
            EvdevEvent event;
            int rc = Device->NextEvent(EvdevReadMode::Normal, event);
            if (rc == -EAGAIN)
                return true;
            if (rc == -EINTR)
                continue;
            if (rc < 0) {
                error = -rc;
                return false;
            }
            if (rc == EvdevStatusSync) {
                // SYN_DROPPED: what the frame begun carried is incomplete;
                // the sync reads give the state as it is now.
                LogFormat("EvdevTablet: %.400s dropped events; resynchronising",
                          DevicePath.c_str());
                if (Sinks.InputResyncs != nullptr)
                    Sinks.InputResyncs->fetch_add(1, std::memory_order_relaxed);
                Pen.DropFrame();
                for (;;) {
                    rc = Device->NextEvent(EvdevReadMode::Sync, event);
                    if (rc == -EAGAIN)
                        break;
                    if (rc == -EINTR)
                        continue;
                    if (rc < 0) {
                        error = -rc;
                        return false;
                    }
                    // Sync events go through Take like normal ones, so the SYN_REPORT that ends
                    // them queues a point if one of them concerned the pen.
                    if (Pen.Take(event, point))
                        Queue(point);
                }
                continue;
            }
            if (Pen.Take(event, point))
                Queue(point);
        }
        return true;
    };

    Reader.ReadUntilWoken(Device->PollDescriptor(), take, [&] {
        // Set before Lost is called, so whoever it tells already finds Gone true.
        Gone.store(true);
        LogFormat("EvdevTablet: %.400s was removed", DevicePath.c_str());
        // With error still 0 no read has failed; that and ENODEV count as removal. Another code,
        // such as EIO, is told as a failure with its system text.
        const std::string what = error == 0 || error == ENODEV
                                     ? std::string("the input device was removed")
                                     : std::string("the input device failed: ") +
                                           std::strerror(error);
        if (Sinks.Lost)
            Sinks.Lost(what + " (" + DevicePath + ")");
    });
}

} // namespace Orvane
