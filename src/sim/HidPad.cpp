/*
 * Puts an in-process HID device behind the paced byte stream. Start plugs a device into the
 * backend, hooks its output reports and starts the thread, which sends what Encode wrapped through
 * Deliver. The other way, OnOutputReport sets the LED state or feeds the simulator, whose answer
 * is queued and leaves through Deliver too.
 */
#include "sim/HidPad.h"

#include <algorithm>

namespace Orvane::Sim {

namespace {

constexpr std::size_t LedReportLength = 9;
constexpr std::uint8_t LedOnByte = 0x20;
constexpr std::uint8_t LedOffByte = 0x10;

} // namespace

HidPad::HidPad(std::shared_ptr<FakeHidBackend> backend, HidPadOptions options)
    : Devices(backend ? std::move(backend) : std::make_shared<FakeHidBackend>()),
      Settings(options) {
    // The identifier, a count and one data byte need three bytes; this also keeps length - 2 in
    // OnOutputReport from wrapping.
    Settings.ReportLength = std::max(Settings.ReportLength, 3);
}

HidPad::~HidPad() {
    // The thread calls Deliver and the handler holds this, so both must be let go before the
    // members are destroyed; the shared device may outlive the pad.
    Stop();
    if (Plugged)
        Plugged->SetOutputHandler({});
}

bool HidPad::Start() {
    if (ThreadRunning())
        return true;
    // Started again after Stop: plugged in anew, as a new device node.
    if (!Plugged || Plugged->IsRemoved()) {
        // Others may still hold the old device; its reports must not reach the pad any more.
        if (Plugged)
            Plugged->SetOutputHandler({});
        Plugged =
            Devices->AddDevice({Settings.VendorId, Settings.ProductId},
                               HidPadReportDescriptor(Settings.ReportLength, Settings.ReportId),
                               {{}, Settings.Phys, Settings.Uniq});
        if (Settings.Phys.empty())
            Settings.Phys = Plugged->Identity().Phys;
        Plugged->SetOutputHandler(
            [this](const std::vector<std::uint8_t>& report) { OnOutputReport(report); });
    }
    return StartThread();
}

void HidPad::Stop() {
    Unplug();
    StopThread();
}

void HidPad::Unplug() {
    if (Plugged)
        Plugged->Remove();
}

bool HidPad::HostConnected() const {
    return Plugged && !Plugged->IsRemoved() && Plugged->OpenHandles() > 0;
}

bool HidPad::WaitForHost(std::chrono::milliseconds timeout) {
    return Plugged && Plugged->WaitForHandles(1, timeout) && !Plugged->IsRemoved();
}

std::vector<WireChunk> HidPad::Encode(const std::vector<PenSample>& script) {
    std::vector<WireChunk> chunks = Pad().EncodeScript(script);
    for (auto& chunk : chunks)
        chunk.Bytes = HidInputReports(chunk.Bytes, Settings.ReportLength, Settings.ReportId);
    return chunks;
}

std::int64_t HidPad::Deliver(const std::uint8_t* bytes, std::size_t n, bool) {
    const std::size_t report = HidWireReportLength(Settings.ReportLength, Settings.ReportId);
    std::size_t done = 0;
    // Whatever SendBytes queued goes out in reports of the device's length.
    for (; done < n; done += report) {
        const std::size_t take = std::min(report, n - done);
        // A refusal midway returns the bytes already sent, so the base class offers the rest
        // again: refusing the third 8-byte report of 20 bytes gives 16. Refusing the first gives
        // -1, and the bytes count as lost.
        if (!Plugged || !Plugged->SendInputReport(bytes + done, take))
            return done > 0 ? static_cast<std::int64_t>(done) : -1;
    }
    // Not done, which oversteps on a short last report: 24 for 20 bytes.
    return static_cast<std::int64_t>(n);
}

void HidPad::OnOutputReport(const std::vector<std::uint8_t>& report) {
    const std::size_t length = static_cast<std::size_t>(Settings.ReportLength);
    // The LED report is 9 bytes whatever the report length; a data report
    // of that length cannot carry a count as large as its switch byte.
    if (report.size() == LedReportLength && report.size() >= 2 &&
        (report[1] == LedOnByte || report[1] == LedOffByte) &&
        (length != LedReportLength || report[1] > length - 2)) {
        Led.store(report[1] == LedOnByte ? 1 : 0);
        return;
    }
    if (report.size() < 2)
        return;
    // A count beyond what arrived is cut: 200 in a 9-byte report becomes 7.
    const std::size_t count = std::min<std::size_t>(report[1], report.size() - 2);
    DataBytes.fetch_add(count);
    std::vector<std::uint8_t> answer = Pad().Receive(report.data() + 2, count, Now());
    if (!answer.empty())
        QueueAnswer(HidInputReports(answer, Settings.ReportLength, Settings.ReportId));
}

} // namespace Orvane::Sim
