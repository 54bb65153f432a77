#pragma once

#include "sim/FakeHidBackend.h"
#include "sim/PacedPad.h"
#include "sim/TransportWire.h"

#include <atomic>
#include <memory>
#include <string>

namespace Orvane::Sim {

struct HidPadOptions {
    std::uint16_t VendorId = SimulatedHidVendorId;
    std::uint16_t ProductId = SimulatedHidProductId;
    // Input and output report length, the identifier byte counted.
    std::int32_t ReportLength = 9;
    // 0: the device does not number its reports.
    std::uint8_t ReportId = 0;
    // Where it is plugged in (HID_PHYS); "": a port of its own, given when
    // it is first plugged in and kept when it is plugged in again.
    std::string Phys;
    // Its serial number (HID_UNIQ); "": none.
    std::string Uniq;
};

// A simulated USB HID pad: an in-process HID device (FakeHidBackend) whose
// input reports carry the serial pad's byte stream, pressure reports and
// the stream faults of the PadSimulator included. It answers the LCD bytes
// of the host's output reports as the serial pad does, in input reports of
// their own, and keeps the state the LED reports set.
//
// Give Backend() to the library's HidTablet (TransportsOver({Backend()})
// makes a tablet interface's factory search it) and set "HidVendorId" to
// the pad's vendor; several pads may share one backend, searched in the
// order they were started.
class HidPad : public PacedPad {
public:
    explicit HidPad(std::shared_ptr<FakeHidBackend> backend = nullptr, HidPadOptions options = {});
    ~HidPad() override;

    // Plugs the device in and starts the pad's thread; after Stop the device
    // comes back under a new path, as a replugged one does, into the same
    // port and with the same serial number.
    bool Start();
    // Unplugs the device and ends the pad's thread; returns once it has.
    void Stop();
    // Unplugs the device while the pad keeps running, as a pulled cable does.
    void Unplug();

    const std::shared_ptr<FakeHidBackend>& Backend() const { return Devices; }
    // The device, once started.
    const std::shared_ptr<FakeHidDevice>& Device() const { return Plugged; }
    // Phys is the port's once the pad was first plugged in.
    const HidPadOptions& Options() const { return Settings; }

    // True while the host holds the device open.
    bool HostConnected() const;
    bool WaitForHost(std::chrono::milliseconds timeout);
    // -1 before any LED report, then 1 (on) or 0 (off).
    int LedState() const { return Led.load(); }
    // LCD bytes taken from output reports so far.
    std::uint64_t DataBytesReceived() const { return DataBytes.load(); }

protected:
    std::vector<WireChunk> Encode(const std::vector<PenSample>& script) override;
    std::int64_t Deliver(const std::uint8_t* bytes, std::size_t n, bool answer) override;

private:
    void OnOutputReport(const std::vector<std::uint8_t>& report);

    std::shared_ptr<FakeHidBackend> Devices;
    HidPadOptions Settings;
    std::shared_ptr<FakeHidDevice> Plugged;
    std::atomic<int> Led{-1};
    std::atomic<std::uint64_t> DataBytes{0};
};

} // namespace Orvane::Sim
