#pragma once

#include "sim/FakeEvdevBackend.h"
#include "sim/PacedPad.h"
#include "sim/PadScript.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace Orvane::Sim {

// The simulated pen: a pen tablet as an in-process input event device
// (FakeEvdevDevice) that writes scripts as a pen's frames of events. Its
// surface (X 0..21500, Y 0..17500, 100 units a millimetre) is the pad
// window scripts are written in (SetWindow), and pressure 0..4092; with the
// library's default window that is EvdevPenScale device units to a window
// unit and EvdevPressureScale to a pressure unit, so the library's mapping
// of the device's ranges back onto the window gives the script's own
// positions and pressures (another window: within rounding).
//
// Each sample is one frame: BTN_TOOL_PEN, BTN_TOUCH, ABS_X, ABS_Y and
// ABS_PRESSURE (clamped to the device's ranges, as a device reports them),
// then SYN_REPORT. Unlike the kernel, the device passes values that did not
// change, so every sample reaches the library, and a script played after
// another needs to know nothing of where that one left the pen.
//
// Give Backend() to the library's EvdevTablet (TransportsOver with it as
// TransportDevices::Evdev makes a tablet interface's factory search it).
class EvdevPad : public PacedPad {
public:
    static constexpr std::int32_t EvdevPenScale = 10;
    static constexpr std::int32_t EvdevPressureScale = 4;
    static constexpr const char* DeviceName = "Scrivel Simulated Pen";

    explicit EvdevPad(std::shared_ptr<FakeEvdevBackend> backend = nullptr);
    ~EvdevPad() override;

    // The device as the simulated pen has it.
    static FakeEvdevLayout Layout();
    // A script as the pen's frames, for a window.
    static std::vector<std::vector<EvdevEvent>> FramesOf(const std::vector<PenSample>& script,
                                                         const PadWindow& window);

    // The window the scripts played afterwards are written in.
    void SetWindow(const PadWindow& window);

    // Plugs the device in and starts the pad's thread; after Stop the device
    // comes back under a new path, as a replugged one does.
    bool Start();
    void Stop();
    // Unplugs the device while the pad keeps running.
    void Unplug();

    const std::shared_ptr<FakeEvdevBackend>& Backend() const { return Devices; }
    std::shared_ptr<FakeEvdevDevice> Device() const;
    bool HostConnected() const;
    bool WaitForHost(std::chrono::milliseconds timeout);

protected:
    std::vector<WireChunk> Encode(const std::vector<PenSample>& script) override;
    std::int64_t Deliver(const std::uint8_t* bytes, std::size_t n, bool answer) override;

private:
    std::shared_ptr<FakeEvdevBackend> Devices;
    mutable std::mutex Mutex;
    PadWindow Window;
    std::shared_ptr<FakeEvdevDevice> Plugged;
};

} // namespace Orvane::Sim
