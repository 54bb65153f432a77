#include "pad/HidTablet.h"

#include "pad/ByteQueue.h"
#include "pad/OpenErrors.h"
#include "platform/Clock.h"
#include "platform/Log.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Orvane {

namespace {

// The count byte of an output report is one byte wide.
constexpr std::int32_t MaxOutputChunk = 255;
// What the LED-off report is given to reach the pad before the device closes.
constexpr std::uint32_t LedOffPauseMs = 10;

} // namespace

HidTablet::HidTablet(std::shared_ptr<HidBackend> devices)
    : Devices(devices ? std::move(devices) : SystemHidBackend()) {}

HidTablet::~HidTablet() {
    // Without the close's log lines and LED report: a transport that goes
    // with its pad still open (the tablet interface always closes it first).
    CloseDevice();
    if (Sinks.Decoder != nullptr)
        Sinks.Decoder->CloseProcessInputData();
}

bool HidTablet::FindHidPad(Found& found, PadError* why) {
    PadError ignored;
    PadError& reason = why ? *why : ignored;
    char vendorText[16];
    std::snprintf(vendorText, sizeof vendorText, "0x%04x",
                  static_cast<unsigned>(Settings.HidVendorId) & 0xFFFFu);
    // A vendor of 0 is the setting's neutral default: no pad matches it.
    if (Settings.HidVendorId <= 0 || Settings.HidVendorId > 0xFFFF) {
        reason = BadSetting("HidVendorId " + std::to_string(Settings.HidVendorId) +
                                " matches no pad; set it to the pad's USB vendor identifier "
                                "(as lsusb shows it)",
                            "HidVendorId");
        return false;
    }
    const auto vendor = static_cast<std::uint16_t>(Settings.HidVendorId);
    const bool multi = Settings.UseMultiUsb == 1;
    const std::int32_t wanted = Settings.TabletComPort - 1;
    std::int32_t seen = 0;
    std::string seenText;
    std::string denied; // the first device this user may not open
    std::size_t devices = 0;
    const bool reopening = !ReopenPath.empty();
    for (const std::string& path : reopening ? PlacesOfTheOpenedPad() : Devices->DevicePaths()) {
        ++devices;
        // Read before the open: a device unplugged right after it has no
        // identity left to read, and the pad would be known by its path alone.
        HidIdentity identity;
        const bool identified = Devices->Identify(path, identity);
        errno = 0;
        std::unique_ptr<HidDeviceHandle> device = Devices->Open(path);
        const int error = errno;
        HidAttributes attributes;
        if (!device || !device->GetAttributes(attributes)) {
            if (!device && (error == EACCES || error == EPERM) && denied.empty())
                denied = path;
            seenText += (seenText.empty() ? "" : ", ") + path + " (" +
                        (device ? std::string("no identifiers")
                                : std::string(error ? std::strerror(error) : "cannot open")) +
                        ")";
            continue;
        }
        char ids[16];
        std::snprintf(ids, sizeof ids, "%04x:%04x", unsigned{attributes.VendorId},
                      unsigned{attributes.ProductId});
        seenText += (seenText.empty() ? "" : ", ") + path + " " + ids;
        if (attributes.VendorId != vendor || attributes.ProductId < FirstPadProductId)
            continue;
        if (reopening) {
            // Another product at the pad's path is a different device.
            if (attributes.ProductId != OpenedProduct)
                continue;
        } else if (multi && seen++ != wanted) {
            continue;
        }
        std::vector<std::uint8_t> descriptor;
        HidReportLayout layout;
        if (!device->GetReportDescriptor(descriptor) ||
            !ParseHidReportDescriptor(descriptor.data(), descriptor.size(), layout)) {
            LogFormat("HidTablet: %.400s has no usable report descriptor", path.c_str());
            reason = {PadErrorKind::Failed,
                      "the HID device " + path + " (" + ids + ") has no usable report descriptor"};
            return false;
        }
        if (layout.InputReportLength > MaxReportLength) {
            LogFormat("HidTablet: %.400s has %d-byte reports, more than the %d taken", path.c_str(),
                      layout.InputReportLength, MaxReportLength);
            reason = {PadErrorKind::Failed, "the HID device " + path + " has " +
                                                std::to_string(layout.InputReportLength) +
                                                "-byte reports, more than the " +
                                                std::to_string(MaxReportLength) + " taken"};
            return false;
        }
        found.Device = std::move(device);
        found.Path = path;
        found.VendorId = attributes.VendorId;
        found.ProductId = attributes.ProductId;
        found.Layout = layout;
        found.Identified = identified;
        found.Identity = std::move(identity);
        return true;
    }
    char searchedText[64];
    std::snprintf(searchedText, sizeof searchedText, "vendor %s with a product of 0x%04x or above",
                  vendorText, unsigned{FirstPadProductId});
    const std::string searched = searchedText;
    if (!denied.empty())
        reason = {PadErrorKind::PermissionDenied, "no HID device of " + searched +
                                                      " could be read (seen: " + seenText + "); " +
                                                      PermissionText(denied, "the HID device")};
    else if (reopening && devices == 0)
        reason = {PadErrorKind::NotFound,
                  "the HID pad that was open at " + ReopenPath + " is not back"};
    else if (devices == 0)
        reason = {PadErrorKind::NotFound,
                  "not found: there is no HID device at all (searched for " + searched + ")"};
    else if (multi && seen > 0)
        reason = {PadErrorKind::NoMatchingDevice,
                  "no matching HID device: pad " + std::to_string(wanted + 1) + " of " + searched +
                      " was asked for (TabletComPort with UseMultiUsb=1), " + std::to_string(seen) +
                      " found (seen: " + seenText + ")"};
    else
        reason = {PadErrorKind::NoMatchingDevice,
                  "no matching HID device: none of " + searched + " (seen: " + seenText + ")"};
    return false;
}

std::vector<std::string> HidTablet::PlacesOfTheOpenedPad() {
    // The pad's own port ranks first: some makers give every unit the same
    // serial number, and the unit in the pad's port is then the likelier.
    std::vector<std::pair<int, std::string>> ranked;
    for (const std::string& path : Devices->DevicePaths()) {
        HidIdentity now;
        if (!OpenedKnown || !Devices->Identify(path, now)) {
            // Nothing to tell it by: its path alone, and its identifiers
            // once it is open.
            if (path == ReopenPath)
                ranked.emplace_back(0, path);
            continue;
        }
        if (now.VendorId != Opened.VendorId || now.ProductId != Opened.ProductId ||
            now.Uniq != Opened.Uniq)
            continue;
        const bool samePort = !Opened.Phys.empty() && now.Phys == Opened.Phys;
        if (samePort || !Opened.Uniq.empty())
            ranked.emplace_back(samePort ? 0 : 1, path);
    }
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> paths;
    for (auto& entry : ranked)
        paths.push_back(std::move(entry.second));
    return paths;
}

bool HidTablet::OpenDevice(PadError& why) {
    Found found;
    if (!FindHidPad(found, &why))
        return false;
    Device = std::move(found.Device);
    DevicePath = std::move(found.Path);
    OpenedProduct = found.ProductId;
    // An identity that is not the opened device's (another device took the
    // path between the two reads) tells nothing. A reopen that could not
    // read one keeps the pad's: it was taken as the pad.
    const HidIdentity& now = found.Identity;
    if (found.Identified && now.VendorId == found.VendorId && now.ProductId == found.ProductId &&
        (!now.Uniq.empty() || !now.Phys.empty())) {
        Opened = now;
        OpenedKnown = true;
    } else if (ReopenPath.empty()) {
        OpenedKnown = false;
    }
    Length = found.Layout.InputReportLength;
    Numbered = found.Layout.NumberedReports;
    InputReport.assign(static_cast<std::size_t>(Length), 0);
    OutputReport.assign(static_cast<std::size_t>(Length), 0);
    if (!Reader.Start([this] { HidReadLoop(); })) {
        why = {PadErrorKind::Failed, "no thread could be started to read " + DevicePath};
        Device.reset();
        return false;
    }
    return true;
}

void HidTablet::CloseDevice() {
    // The reader goes before the device it reads.
    Reader.Stop();
    Device.reset();
}

bool HidTablet::Open(const TabletParameters& parameters, const TransportSinks& sinks,
                     PadError& why) {
    if (Device || sinks.Decoder == nullptr) {
        why = {PadErrorKind::Failed, "the HID transport is already open"};
        return false;
    }
    Settings = parameters;
    DevicePath.clear();
    LogMessage("Opening Hid Tablet");
    if (!sinks.Decoder->OpenProcessInputData()) {
        why = {PadErrorKind::Failed, "no thread could be started for the decoder"};
        return false;
    }
    Sinks = sinks;
    if (!OpenDevice(why)) {
        sinks.Decoder->CloseProcessInputData();
        Sinks = TransportSinks{};
        return false;
    }
    SetLed(true);
    return true;
}

bool HidTablet::Reopen(const TabletParameters& parameters, const TransportSinks& sinks,
                       PadError& why) {
    if (Device || DevicePath.empty())
        return false;
    // Searched with the vendor of the last open, among its places only.
    const std::int32_t vendor = Settings.HidVendorId;
    ReopenPath = DevicePath;
    TabletParameters same = parameters;
    same.HidVendorId = vendor;
    const bool opened = Open(same, sinks, why);
    if (!opened)
        DevicePath = ReopenPath; // still the pad to wait for
    ReopenPath.clear();
    return opened;
}

void HidTablet::Close() {
    if (!Device)
        return;
    LogMessage("Turning off LED Tablet");
    SetLed(false);
    SigSleep(LedOffPauseMs);
    LogMessage("Closing Hid Tablet");
    CloseDevice();
    LogMessage("Closing Process Input Data");
    Sinks.Decoder->CloseProcessInputData();
    Sinks = TransportSinks{};
    LogMessage("Done Closing Hid Tablet");
}

void HidTablet::Send(const std::uint8_t* report, std::size_t size) {
    // A failed write is not reported: the pad misses those bytes, as with a
    // serial pad whose line drops them.
    [[maybe_unused]] auto r = Device->Write(report, size);
}

void HidTablet::Write(const std::uint8_t* bytes, std::int32_t n) {
    if (!Device || bytes == nullptr || n <= 0)
        return;
    const std::int32_t chunk = std::min(Length - 2, MaxOutputChunk);
    if (chunk <= 0)
        return;
    for (std::int32_t done = 0; done < n;) {
        const std::int32_t take = std::min(chunk, n - done);
        std::fill(OutputReport.begin(), OutputReport.end(), 0);
        OutputReport[1] = static_cast<std::uint8_t>(take);
        std::memcpy(OutputReport.data() + 2, bytes + done, static_cast<std::size_t>(take));
        Send(OutputReport.data(), OutputReport.size());
        done += take;
    }
}

void HidTablet::SetLed(bool on) {
    if (!Device)
        return;
    std::uint8_t report[LedReportLength] = {0, on ? LedOn : LedOff};
    Send(report, sizeof report);
}

bool HidTablet::IsPresent() {
    Found found; // a device found is closed again when this goes
    return FindHidPad(found);
}

std::string HidTablet::Describe() const {
    if (!DevicePath.empty())
        return "HID " + DevicePath;
    char vendor[16];
    std::snprintf(vendor, sizeof vendor, "0x%04x", static_cast<unsigned>(Settings.HidVendorId));
    return Settings.HidVendorId > 0 ? std::string("HID vendor ") + vendor : std::string("HID");
}

void HidTablet::HidReadLoop() {
    const std::uint8_t mask = Length == 8 ? 0x0F : 0x1F;
    // A device without numbered reports reads without the identifier byte;
    // it goes in behind a 0 so every report has the same layout.
    const std::size_t offset = Numbered ? 0 : 1;
    ByteQueue& sink = Sinks.Decoder->InputBytes();

    // Moves every waiting report into the queue; false once the device is gone.
    const auto drain = [&] {
        while (!Reader.StopRequested()) {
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

    Reader.ReadUntilWoken(Device->PollDescriptor(), drain, [&] {
        LogFormat("HidTablet: %.400s was removed", DevicePath.c_str());
        if (Sinks.Lost)
            Sinks.Lost("the HID device was removed (" + DevicePath + ")");
    });
}

} // namespace Orvane
