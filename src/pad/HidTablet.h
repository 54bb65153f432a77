#pragma once

#include "pad/HidBackend.h"
#include "pad/HidReportDescriptor.h"
#include "pad/ReaderThread.h"
#include "pad/TabletParameters.h"
#include "pad/Transport.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace Orvane {

// The USB HID transport (tablet type 6). Its input reports carry the serial
// pad's byte stream: the reader thread puts the valid bytes of each report
// into the decoder's InputBytes, and the decoder thread frames them. Output
// reports carry LCD command bytes, and a 9-byte report switches the pad's LED.
//
// The pad is the first present device (in the backend's order) whose vendor
// is the "HidVendorId" setting (0 matches none) and whose product identifier
// is 67 or above; with UseMultiUsb 1 it is the TabletComPort-th such device.
//
// Reports as the transport sees them start with the report identifier (0
// for a device that does not number its reports). Input report: byte 1 the
// number of valid bytes (low 4 bits when the report is 8 bytes long, low 5
// otherwise), bytes 2.. the bytes; a count beyond what the report holds is
// cut to what it holds. Output report: byte 0 is 0, byte 1 the count (at
// most report length - 2), then the bytes, zero-filled to the report length.
// The report length is that of the device's longest input report,
// identifier byte included.
//
// Open logs "Opening Hid Tablet", starts the decoder, finds and opens the
// pad, starts the reader and switches the LED on. Close logs "Turning off
// LED Tablet", switches the LED off, waits 10 ms for the report to reach the
// pad, logs "Closing Hid Tablet", stops the reader, closes the device, logs
// "Closing Process Input Data", stops the decoder and logs "Done Closing Hid
// Tablet".
//
// Threads: the members run on the host's thread. The reader blocks in poll()
// on the device and an eventfd; Close signals the eventfd and returns once
// the reader has ended. A device unplugged while open stops delivering: the
// reader logs it once, reports the pad lost ("the HID device was removed
// (/dev/hidraw3)") and waits for Close without spinning; writes to it fail
// silently.
class HidTablet : public Transport {
public:
    // Devices longer than this are refused: the report buffers are sized to
    // the report when the pad is opened.
    static constexpr std::int32_t MaxReportLength = 4096;
    static constexpr std::int32_t LedReportLength = 9;
    static constexpr std::uint8_t LedOn = 0x20;
    static constexpr std::uint8_t LedOff = 0x10;
    static constexpr std::int32_t FirstPadProductId = 67;

    // Searches `devices` (the in-process devices of the simulator, or
    // tests'); nullptr: the system's hidraw devices.
    explicit HidTablet(std::shared_ptr<HidBackend> devices = nullptr);
    ~HidTablet() override;
    HidTablet(const HidTablet&) = delete;
    HidTablet& operator=(const HidTablet&) = delete;

    // False, with nothing running, when no matching pad is present (or not
    // as many as the ordinal needs), it cannot be opened, or its report
    // descriptor gives no usable length. `why` names the vendor searched for
    // and what was seen: NoMatchingDevice with each device's identifiers,
    // NotFound when there is no HID device at all, PermissionDenied when
    // none matched and some could not be opened, BadConfiguration for a
    // vendor of 0.
    bool Open(const TabletParameters& parameters, const TransportSinks& sinks,
              PadError& why) override;
    // Only the pad of the last successful Open: a device with that open's
    // vendor and product identifiers and, by the identity the backend reads
    // without opening a device, the same serial number at whatever path or,
    // for a pad without one, the same port (HID_PHYS) at whatever path.
    // Where the pad's identity could not be read (no sysfs), only the device
    // at its path. A device that is not the pad is not opened at all.
    bool Reopen(const TabletParameters& parameters, const TransportSinks& sinks,
                PadError& why) override;
    void Close() override;
    // Sends the bytes in output reports of report length - 2 bytes each, one
    // after the other, waiting for each.
    void Write(const std::uint8_t* bytes, std::int32_t n) override;
    // Searches the devices again and tells whether the wanted pad is there;
    // the open pad stays open and untouched.
    bool IsPresent() override;
    std::string Describe() const override;
    std::string DeviceSubsystem() const override { return "hidraw"; }

    // The report length of the last pad found, 0 before any.
    std::int32_t ReportLength() const { return Length; }

private:
    struct Found {
        std::unique_ptr<HidDeviceHandle> Device;
        std::string Path;
        HidReportLayout Layout;
        std::uint16_t VendorId = 0;
        std::uint16_t ProductId = 0;
        bool Identified = false;
        HidIdentity Identity;
    };
    bool FindHidPad(Found& found, PadError* why = nullptr);
    std::vector<std::string> PlacesOfTheOpenedPad();
    bool OpenDevice(PadError& why);
    void CloseDevice();
    void HidReadLoop();
    void SetLed(bool on);
    void Send(const std::uint8_t* report, std::size_t size);

    std::shared_ptr<HidBackend> Devices;
    TabletParameters Settings;
    TransportSinks Sinks;
    std::int32_t Length = 0;
    bool Numbered = false;
    std::unique_ptr<HidDeviceHandle> Device;
    std::string DevicePath;
    // The pad of the last successful open: its product and, when the
    // backend could tell it with a serial number or a port, its identity.
    std::uint16_t OpenedProduct = 0;
    bool OpenedKnown = false;
    HidIdentity Opened;
    // While reopening, the path the pad was at.
    std::string ReopenPath;
    ReaderThread Reader;
    // Sized to the report length when the pad opens; the input buffer is the
    // reader's, the output one the host's.
    std::vector<std::uint8_t> InputReport;
    std::vector<std::uint8_t> OutputReport;
};

} // namespace Orvane
