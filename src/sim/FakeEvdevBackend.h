#pragma once

#include "pad/EvdevBackend.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Orvane::Sim {

// What an in-process input event device has: its name, its absolute axes
// (code, range, resolution, value at plug-in), its keys, and its serial
// number and physical path (either may be empty, as on a device that
// reports none).
struct FakeEvdevLayout {
    struct Axis {
        std::uint16_t Code = 0;
        std::int32_t Minimum = 0;
        std::int32_t Maximum = 0;
        std::int32_t Resolution = 0;
        std::int32_t Value = 0;
    };
    std::string Name;
    std::vector<Axis> Axes;
    std::vector<std::uint16_t> Keys;
    std::string Uniq;
    std::string Phys;
};

// One input event device that lives in this process, for machines without
// input devices (or uinput to make one). It keeps the device's state as the
// kernel does (every event of a code the device has sets its value; others
// are dropped, and values outside an axis's range are kept as they came),
// gives each open handle its own queue of events with an eventfd to poll(),
// and reads as libevdev does, SYN_DROPPED and the sync reads included (see
// EvdevBackend.h): the sync reads give the keys, then the axes, whose value
// differs from what the handle has seen, then a SYN_REPORT, and the events
// still queued are taken as covered by them.
//
// All operations may be called from any thread.
class FakeEvdevDevice : public std::enable_shared_from_this<FakeEvdevDevice> {
public:
    // Events a handle holds before the next one overflows its queue.
    static constexpr std::size_t QueueCapacity = 4096;

    FakeEvdevDevice(std::string path, FakeEvdevLayout layout);
    ~FakeEvdevDevice();
    FakeEvdevDevice(const FakeEvdevDevice&) = delete;
    FakeEvdevDevice& operator=(const FakeEvdevDevice&) = delete;

    const std::string& Path() const { return DevicePath; }
    const FakeEvdevLayout& Layout() const { return DeviceLayout; }
    EvdevDescription Description() const;

    // Passes events to every open handle (only the grabbing one while the
    // device is grabbed). A handle whose queue is full gets up to `room` to
    // take events; after that its queue overflows: what it held is dropped
    // and it reads SYN_DROPPED next, as the kernel does. False when no
    // handle is open or the device was removed: nobody got them.
    bool Send(const std::vector<EvdevEvent>& events,
              std::chrono::milliseconds room = std::chrono::milliseconds(1000));
    // Events the handles never get, as when the kernel's buffer overflowed
    // while they happened: the device's state takes them, and every open
    // handle reads SYN_DROPPED after what it holds.
    void Lose(const std::vector<EvdevEvent>& events);
    // Waits until every open handle has read what it was sent, sync reads
    // included.
    bool WaitUntilTaken(std::chrono::milliseconds timeout) const;

    // Unplugs the device: handles read -ENODEV and poll as readable, the
    // search no longer lists it, opens fail with ENODEV.
    void Remove();
    bool IsRemoved() const;
    // The device stays listed but opens fail with ENODEV, as one unplugged
    // between the search's listing and its open.
    void FailOpens(bool fail);
    std::size_t OpenHandles() const;
    bool WaitForHandles(std::size_t count, std::chrono::milliseconds timeout) const;
    // Whether a handle holds the grab.
    bool Grabbed() const;
    // Overflows so far, over every handle.
    std::uint64_t Overflows() const;

    // Used by the backend; nullptr with errno set when it cannot be opened.
    std::unique_ptr<EvdevDeviceHandle> Open();

private:
    struct Client;
    class Handle;
    friend class Handle;

    void Apply(std::map<std::uint16_t, std::int32_t>& abs,
               std::map<std::uint16_t, std::int32_t>& keys, const EvdevEvent& e) const;
    bool Known(const EvdevEvent& e) const;
    void Signal(Client& c) const;
    int Next(Client& c, EvdevReadMode mode, EvdevEvent& event);
    bool Grab(Client* c, bool on);
    void Forget(Client* c);

    const std::string DevicePath;
    const FakeEvdevLayout DeviceLayout;

    mutable std::mutex Mutex;
    mutable std::condition_variable Changed;
    bool Gone = false;
    bool OpensFail = false;
    std::map<std::uint16_t, std::int32_t> Abs;
    std::map<std::uint16_t, std::int32_t> Keys;
    std::vector<std::shared_ptr<Client>> Clients;
    Client* Grabber = nullptr;
    std::uint64_t OverflowCount = 0;
};

// The in-process event devices, in the order they were added; paths are
// "sim-event0", "sim-event1", ... Give it to EvdevTablet (through
// TransportDevices::Evdev).
class FakeEvdevBackend : public EvdevBackend {
public:
    std::shared_ptr<FakeEvdevDevice> AddDevice(FakeEvdevLayout layout);
    std::vector<std::string> DevicePaths() override;
    std::unique_ptr<EvdevDeviceHandle> Open(const std::string& path) override;

private:
    std::mutex Mutex;
    std::vector<std::shared_ptr<FakeEvdevDevice>> Devices;
    std::uint32_t NextIndex = 0;
};

// --- Recorded event streams ----------------------------------------------

// A device and what it sent, as text, one item a line ('#' starts a
// comment):
//     name <the device's name, the rest of the line>
//     uniq <its serial number, the rest of the line>     (optional)
//     phys <its physical path, the rest of the line>     (optional)
//     axis <code> <minimum> <maximum> [<resolution> [<value>]]
//     key <code>
//     E <milliseconds> <type> <code> <value>    an event the handles get
//     L <milliseconds> <type> <code> <value>    an event lost in an overflow
//     gone <milliseconds>                       the device is unplugged
// Types and codes are written as their names (EV_ABS, ABS_X, BTN_TOUCH,
// SYN_REPORT, ...; see EvdevCodeName) or as numbers. Times count from the
// start and never go back.
struct EvdevRecording {
    struct Step {
        enum Kind { Event, Lost, Gone };
        Kind What = Event;
        std::uint32_t Time = 0;
        EvdevEvent Value;
    };
    FakeEvdevLayout Device;
    std::vector<Step> Steps;
};

// Limits a recording is held to: a line, the axes and keys, the steps.
inline constexpr std::size_t MaxEvdevRecordingLine = 1024;
inline constexpr std::size_t MaxEvdevRecordingSteps = std::size_t{1} << 22;

// nullopt, with the line and the reason in *error, when the text is not a
// recording (an unknown word or name, a number out of range, a range whose
// maximum is below its minimum, a time that goes back, too many steps).
std::optional<EvdevRecording> ParseEvdevRecording(const std::string& text,
                                                  std::string* error = nullptr);
std::optional<EvdevRecording> LoadEvdevRecording(const std::string& path,
                                                 std::string* error = nullptr);
std::string EvdevRecordingText(const EvdevRecording& recording);

// The names the recordings use, and back; nullptr or nullopt for others.
const char* EvdevTypeName(std::uint16_t type);
const char* EvdevCodeName(std::uint16_t type, std::uint16_t code);
std::optional<std::uint16_t> EvdevTypeOf(const std::string& name);
std::optional<std::uint16_t> EvdevCodeOf(std::uint16_t type, const std::string& name);

// Plays a recording into a device as fast as its handles take it: events
// in frames, a run of lost events at once, then waits until the handles
// have read it; a "gone" step removes the device. False when no handle
// took an event or the wait ran out.
bool PlayEvdevRecording(FakeEvdevDevice& device, const EvdevRecording& recording,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));

} // namespace Orvane::Sim
