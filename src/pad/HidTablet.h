#pragma once

#include "pad/HidBackend.h"
#include "pad/HidReportDescriptor.h"
#include "platform/WakeEvent.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace Orvane {

class TabletInterface;

// The USB HID transport of a TabletInterface (tablet type 6). Its input
// reports carry the serial pad's byte stream: the reader thread puts the
// valid bytes of each report into the owner's InputBytes, and the decoder
// thread frames them. Output reports carry LCD command bytes, and a 9-byte
// report switches the pad's LED.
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
// Threads: Open, Close, Write, SetLed and IsPresent run on the host's thread.
// The reader blocks in poll() on the device and an eventfd; Close signals the
// eventfd and returns once the reader has ended. A device unplugged while
// open stops delivering: the reader logs it once, marks the owner's pad lost
// (TabletInterface::NotePadLost, with the path) and waits for Close without
// spinning; writes to it fail silently.
class HidTablet {
public:
    // Devices longer than this are refused: the report buffers are sized to
    // the report when the pad is opened.
    static constexpr std::int32_t MaxReportLength = 4096;
    static constexpr std::int32_t LedReportLength = 9;
    static constexpr std::uint8_t LedOn = 0x20;
    static constexpr std::uint8_t LedOff = 0x10;
    static constexpr std::int32_t FirstPadProductId = 67;

    explicit HidTablet(TabletInterface* owner);
    virtual ~HidTablet();
    HidTablet(const HidTablet&) = delete;
    HidTablet& operator=(const HidTablet&) = delete;

    // Finds the pad and starts the reader. False, with nothing running, when
    // no matching pad is present (or not as many as the ordinal needs), it
    // cannot be opened, or its report descriptor gives no usable length.
    virtual bool Open();
    // Stops the reader and closes the pad. Always true; harmless when closed.
    virtual bool Close();
    // Sends the bytes in output reports of report length - 2 bytes each, one
    // after the other, waiting for each. Write errors are dropped; n of 0 or
    // less, or a closed pad, sends nothing. Always true.
    virtual bool Write(const std::uint8_t* bytes, std::int32_t n);
    // Sends the LED report (0x20 on, 0x10 off) to the open pad.
    virtual void SetLed(bool on);
    // Searches the devices again and tells whether the wanted pad is there;
    // an open pad stays open and untouched.
    virtual bool IsPresent();

    // Replaces the device access (the in-process devices of the simulator,
    // or tests). Only while closed; nullptr restores the system's hidraw.
    void SetBackend(std::shared_ptr<HidBackend> backend);
    std::shared_ptr<HidBackend> Backend() const;

    // The report length of the last pad found, 0 before any.
    std::int32_t ReportLength() const { return Length; }
    bool IsOpen() const { return Running.load() == 1; }
    // True once the reader saw the open pad disappear.
    bool Removed() const { return DeviceGone.load(); }

private:
    struct Found {
        std::unique_ptr<HidDeviceHandle> Device;
        std::string Path;
        HidReportLayout Layout;
    };
    bool FindHidPad(std::int32_t wanted, Found& found);
    void HidReadLoop();
    void Send(const std::uint8_t* report, std::size_t size);

    TabletInterface* Owner;
    std::shared_ptr<HidBackend> Devices;
    std::int32_t Length = 0;
    bool Numbered = false;
    std::atomic<std::uint8_t> Running{0};
    std::atomic<std::uint8_t> Stop{0};
    std::atomic<bool> DeviceGone{false};
    std::unique_ptr<HidDeviceHandle> Device;
    std::string DevicePath;
    WakeEvent Wake;
    std::thread Reader;
    // Sized to the report length when the pad opens; the input buffer is the
    // reader's, the output one the host's.
    std::vector<std::uint8_t> InputReport;
    std::vector<std::uint8_t> OutputReport;
};

} // namespace Orvane
