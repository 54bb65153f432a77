#include "pad/HidTablet.h"

#include "pad/ByteQueue.h"
#include "pad/TabletInterface.h"
#include "platform/Log.h"
#include "platform/WakeEvent.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace Orvane {

namespace {

// The count byte of an output report is one byte wide.
constexpr std::int32_t MaxOutputChunk = 255;

} // namespace

HidTablet::HidTablet(TabletInterface* owner) : Owner(owner), Devices(SystemHidBackend()) {}

HidTablet::~HidTablet() {
    Close();
}

void HidTablet::SetBackend(std::shared_ptr<HidBackend> backend) {
    if (Device)
        return;
    Devices = backend ? std::move(backend) : SystemHidBackend();
}

std::shared_ptr<HidBackend> HidTablet::Backend() const {
    return Devices;
}

bool HidTablet::FindHidPad(std::int32_t wanted, Found& found) {
    TabletParameters p;
    Owner->GetTabletParameters(p);
    // A vendor of 0 is the setting's neutral default: no pad matches it.
    if (p.HidVendorId <= 0 || p.HidVendorId > 0xFFFF)
        return false;
    const auto vendor = static_cast<std::uint16_t>(p.HidVendorId);
    const bool multi = p.UseMultiUsb == 1;
    std::int32_t seen = 0;
    for (const std::string& path : Devices->DevicePaths()) {
        std::unique_ptr<HidDeviceHandle> device = Devices->Open(path);
        HidAttributes attributes;
        if (!device || !device->GetAttributes(attributes))
            continue;
        if (attributes.VendorId != vendor || attributes.ProductId < FirstPadProductId)
            continue;
        if (multi && seen++ != wanted)
            continue;
        std::vector<std::uint8_t> descriptor;
        HidReportLayout layout;
        if (!device->GetReportDescriptor(descriptor) ||
            !ParseHidReportDescriptor(descriptor.data(), descriptor.size(), layout)) {
            LogFormat("HidTablet: %.400s has no usable report descriptor", path.c_str());
            return false;
        }
        if (layout.InputReportLength > MaxReportLength) {
            LogFormat("HidTablet: %.400s has %d-byte reports, more than the %d taken", path.c_str(),
                      layout.InputReportLength, MaxReportLength);
            return false;
        }
        found.Device = std::move(device);
        found.Path = path;
        found.Layout = layout;
        return true;
    }
    return false;
}

bool HidTablet::Open() {
    if (Device)
        return true;
    Stop.store(0);
    DeviceGone.store(false);
    TabletParameters p;
    Owner->GetTabletParameters(p);
    Found found;
    if (!FindHidPad(p.TabletComPort - 1, found)) {
        Running.store(0);
        return false;
    }
    if (!Wake.Open()) {
        Running.store(0);
        return false;
    }
    Device = std::move(found.Device);
    DevicePath = std::move(found.Path);
    Length = found.Layout.InputReportLength;
    Numbered = found.Layout.NumberedReports;
    InputReport.assign(static_cast<std::size_t>(Length), 0);
    OutputReport.assign(static_cast<std::size_t>(Length), 0);
    Running.store(1);
    try {
        Reader = std::thread(&HidTablet::HidReadLoop, this);
    } catch (const std::system_error&) {
        Running.store(0);
        Device.reset();
        Wake.Close();
        return false;
    }
    return true;
}

bool HidTablet::Close() {
    if (!Reader.joinable())
        return true;
    // 1. Ask the reader to end, 2. wake it where it waits, 3. wait for it,
    // 4. only then let the device go.
    Stop.store(1);
    Wake.Signal();
    Reader.join();
    Running.store(0);
    Device.reset();
    DevicePath.clear();
    Wake.Close();
    return true;
}

void HidTablet::Send(const std::uint8_t* report, std::size_t size) {
    // A failed write is not reported: the pad misses those bytes, as with a
    // serial pad whose line drops them.
    [[maybe_unused]] auto r = Device->Write(report, size);
}

bool HidTablet::Write(const std::uint8_t* bytes, std::int32_t n) {
    if (!Device || bytes == nullptr || n <= 0)
        return true;
    const std::int32_t chunk = std::min(Length - 2, MaxOutputChunk);
    if (chunk <= 0)
        return true;
    for (std::int32_t done = 0; done < n;) {
        const std::int32_t take = std::min(chunk, n - done);
        std::fill(OutputReport.begin(), OutputReport.end(), 0);
        OutputReport[1] = static_cast<std::uint8_t>(take);
        std::memcpy(OutputReport.data() + 2, bytes + done, static_cast<std::size_t>(take));
        Send(OutputReport.data(), OutputReport.size());
        done += take;
    }
    return true;
}

void HidTablet::SetLed(bool on) {
    if (!Device)
        return;
    std::uint8_t report[LedReportLength] = {0, on ? LedOn : LedOff};
    Send(report, sizeof report);
}

bool HidTablet::IsPresent() {
    TabletParameters p;
    Owner->GetTabletParameters(p);
    Found found; // a device found is closed again when this goes
    return FindHidPad(p.TabletComPort - 1, found);
}

void HidTablet::HidReadLoop() {
    const std::uint8_t mask = Length == 8 ? 0x0F : 0x1F;
    // A device without numbered reports reads without the identifier byte;
    // it goes in behind a 0 so every report has the same layout.
    const std::size_t offset = Numbered ? 0 : 1;
    ByteQueue& sink = *Owner->InputBytes;

    // Moves every waiting report into the queue; false once the device is gone.
    const auto drain = [&] {
        while (Stop.load() == 0) {
            const std::int64_t n =
                Device->Read(InputReport.data() + offset, InputReport.size() - offset);
            if (n > 0) {
                const std::int64_t held = n + static_cast<std::int64_t>(offset);
                InputReport[0] = Numbered ? InputReport[0] : 0;
                const std::int64_t count =
                    held >= 2 ? std::min<std::int64_t>(InputReport[1] & mask, held - 2) : 0;
                if (count > 0)
                    sink.PutBlock(InputReport.data() + 2, static_cast<std::int32_t>(count));
                continue;
            }
            if (n < 0 && errno == EAGAIN)
                return true;
            return false;
        }
        return true;
    };

    ReadUntilWoken(Device->PollDescriptor(), Wake, Stop, drain, [&] {
        DeviceGone.store(true);
        LogFormat("HidTablet: %.400s was removed", DevicePath.c_str());
        Owner->NotePadLost("the HID device was removed (" + DevicePath + ")");
    });
    Running.store(0);
}

} // namespace Orvane
