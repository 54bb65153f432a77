#include "pad/SerialTablet.h"

#include "pad/TabletParameters.h"
#include "platform/Clock.h"

namespace Orvane {

namespace {

// After a single byte the pad answers with one byte of its own; the resync
// after this pause makes the decoder take that answer as a reply.
constexpr std::uint32_t SingleBytePauseMs = 30;

} // namespace

SerialTablet::SerialTablet(std::unique_ptr<SerialPort> port)
    : Line(port ? std::move(port) : std::make_unique<SerialPort>()) {}

SerialTablet::~SerialTablet() {
    Close();
}

bool SerialTablet::Open(const TabletParameters& p, const TransportSinks& sinks, PadError& why) {
    if (Decoder != nullptr || sinks.Decoder == nullptr) {
        why = {PadErrorKind::Failed, "the serial transport is already open"};
        return false;
    }
    Line->SetPortNumber(p.TabletComPort);
    Line->SetBaudRate(p.TabletBaudRate);
    Line->SetPortPrefix(p.TabletPortPath);
    Line->SetHangUpHandler(sinks.Lost);
    Configured = true;
    ByteStreamDecoder& decoder = *sinks.Decoder;
    if (!decoder.OpenProcessInputData()) {
        why = {PadErrorKind::Failed, "no thread could be started for the decoder"};
        return false;
    }
    if (!Line->Open(decoder.InputBytes(), &why)) {
        decoder.CloseProcessInputData();
        return false;
    }
    // A line without modem lines cannot say whether a pad is there, so it
    // is not refused for it.
    if (p.TabletComTest == 1 && Line->HasModemLines() && !Line->IsDsrOn()) {
        why = {PadErrorKind::NotFound, "not found: no pad answers on the serial port " +
                                           Line->DeviceName() +
                                           " (its DSR line is off, and TabletComTest is 1)"};
        Line->Close();
        decoder.CloseProcessInputData();
        return false;
    }
    Decoder = &decoder;
    OpenedName = Line->OpenedDevice();
    return true;
}

bool SerialTablet::Reopen(const TabletParameters& p, const TransportSinks& sinks,
                          PadError& why) {
    if (Decoder != nullptr || OpenedName.empty())
        return false;
    Line->SetPortNumber(p.TabletComPort);
    Line->SetPortPrefix(p.TabletPortPath);
    // A link that is missing names another device (the prefix with the port
    // number behind it): nothing is opened then.
    const std::string wanted = OpenedName;
    const PadError gone{PadErrorKind::NotFound, "not found: " + wanted + " is not there"};
    if (Line->DeviceName() != wanted) {
        why = gone;
        return false;
    }
    if (!Open(p, sinks, why))
        return false;
    // The link went between the look and the open, which then took the
    // other name: not the pad.
    if (OpenedName != wanted) {
        Close();
        OpenedName = wanted;
        why = gone;
        return false;
    }
    return true;
}

void SerialTablet::Close() {
    if (Decoder == nullptr)
        return;
    // The reader first, then the decoder that reads what it delivered.
    Line->Close();
    Decoder->CloseProcessInputData();
    Decoder = nullptr;
}

void SerialTablet::Write(const std::uint8_t* bytes, std::int32_t n) {
    if (Decoder == nullptr || bytes == nullptr || n <= 0)
        return;
    Line->Write(bytes, n);
    if (n == 1) {
        SigSleep(SingleBytePauseMs);
        Decoder->ResyncProcessInputData();
    }
}

bool SerialTablet::IsPresent() {
    Assumed = !Line->HasModemLines();
    return Assumed || Line->IsDsrOn();
}

std::string SerialTablet::Describe() const {
    if (!Configured)
        return "serial";
    // While open, the device that was opened, whatever its link says now.
    const std::string name = Line->IsOpen() ? Line->OpenedDevice() : Line->DeviceName();
    return name.empty() ? "serial port " + std::to_string(Line->GetPortNumber()) : "serial " + name;
}

} // namespace Orvane
