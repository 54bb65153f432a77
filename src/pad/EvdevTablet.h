#pragma once

#include "pad/EvdevBackend.h"
#include "pad/EvdevPen.h"
#include "pad/ReaderThread.h"
#include "pad/TabletParameters.h"
#include "pad/Transport.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace Orvane {

// The evdev transport (tablet type 7): a pen tablet or pen display that
// Linux drives as an input event device (/dev/input/event*), read through
// libevdev. Its events become points in the point queue, mapped as
// EvdevPen describes and then through the pad mapping, so the capture, the
// record and the images see a pad.
//
// The device: "EvdevDevice" when it is set (a path such as
// /dev/input/event5 or a /dev/input/by-id link), else the first pen device
// (absolute X and Y and BTN_TOOL_PEN; by device number) whose name matches
// the glob "EvdevName" (without regard to case; "*" takes the first pen).
// A device that cannot be opened while searching (gone since it was
// listed, or not readable) is passed over. The device must be Usable; with
// "EvdevGrab=1" it is grabbed (EVIOCGRAB) so the desktop's pointer does not
// follow the pen while it is open, and the open fails when another program
// holds the grab (this one would see no events).
//
// When the kernel's buffer overflows (SYN_DROPPED) the frame begun is
// dropped, the state is brought up to date as libevdev documents (reads in
// sync mode until they say -EAGAIN), the position it ends at is queued, and
// the overflow is counted in the sinks' InputResyncs.
//
// The device has no LCD: Write drops the bytes. Nothing answers either.
//
// Threads: the members run on the host's thread. The reader blocks in
// poll() on the device and an eventfd; Close signals the eventfd and
// returns once the reader has ended. A device unplugged while open (ENODEV)
// reports the pad lost ("the input device was removed (/dev/input/event5)")
// once and waits for Close without spinning.
class EvdevTablet : public Transport {
public:
    // Searches `devices` (the simulator's or tests' in-process devices);
    // nullptr: the system's event devices.
    explicit EvdevTablet(std::shared_ptr<EvdevBackend> devices = nullptr);
    ~EvdevTablet() override;
    EvdevTablet(const EvdevTablet&) = delete;
    EvdevTablet& operator=(const EvdevTablet&) = delete;

    // False, with nothing running, the reason logged and `why` saying it,
    // when the device is missing, cannot be opened, is no usable pen, cannot
    // be grabbed when asked, or the reader cannot start.
    bool Open(const TabletParameters& parameters, const TransportSinks& sinks,
              PadError& why) override;
    // The pen the last successful Open opened, and no other. By EvdevDevice
    // as it stands (a by-id link follows the pen to its new node) when it is
    // set; else by searching, since a replugged pen gets a new eventN. The
    // pen is known by its name and its serial (Uniq; two empty ones count
    // as the same): a device that differs in either is another pen, looked
    // at only to read its description. Among the devices of that name and
    // serial (one, for a pen whose serial is its own) the search takes the
    // one plugged in where the pen was (Phys); else, only when the pen was
    // the one of its name and serial when it was opened, the one such
    // device there is (the pen replugged into another port). Two pens
    // without serials look the same: when the pen went, the other one,
    // plugged in elsewhere, may be the only one left, and taking it would
    // read another counter's pen; so with two of them neither is taken
    // anywhere but at the pen's own port, and the tries go on.
    bool Reopen(const TabletParameters& parameters, const TransportSinks& sinks,
                PadError& why) override;
    void Close() override;
    void Write(const std::uint8_t* bytes, std::int32_t n) override;
    // Whether the open device is still there.
    bool IsPresent() override { return !Gone.load(); }
    // "evdev /dev/input/event5 (Example Pen)"; before an open "evdev".
    std::string Describe() const override;
    std::string DeviceSubsystem() const override { return "input"; }

    // Reads at most this many events per wake-up, so a stop is seen between
    // them however fast the pen writes.
    static constexpr int MaxEventsPerWake = 256;

private:
    // What tells the pen the last successful Open took from other devices.
    struct PenIdentity {
        std::string Name;
        std::string Uniq;
        std::string Phys;
        // Whether it was the only pen of its name and serial when it was
        // opened (after a search; unknown, and true, with EvdevDevice).
        bool Alone = true;
    };

    // The device to open; `alone` whether it is the only pen of its name
    // and serial among the devices searched.
    std::unique_ptr<EvdevDeviceHandle> FindDevice(std::string& path, bool& alone, PadError& why);
    std::unique_ptr<EvdevDeviceHandle> FindAgain(std::string& path, bool& alone, PadError& why);
    void ReadLoop();
    void Queue(const EvdevPen::Point& point);

    std::shared_ptr<EvdevBackend> Devices;
    TabletParameters Settings;
    TransportSinks Sinks;
    std::unique_ptr<EvdevDeviceHandle> Device;
    std::string DevicePath;
    std::string DeviceName;
    std::optional<PenIdentity> Opened; // the pen of the last successful Open
    std::optional<PenIdentity> Wanted; // during Reopen: the pen that went
    std::atomic<bool> Gone{false};
    EvdevPen Pen; // the reader's
    ReaderThread Reader;
};

} // namespace Orvane
