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

bool SerialTablet::Open(const TabletParameters& p, const TransportSinks& sinks) {
    if (Decoder != nullptr || sinks.Decoder == nullptr)
        return false;
    Line->SetPortNumber(p.TabletComPort);
    Line->SetBaudRate(p.TabletBaudRate);
    Line->SetPortPrefix(p.TabletPortPath);
    Line->SetHangUpHandler(sinks.Lost);
    Configured = true;
    ByteStreamDecoder& decoder = *sinks.Decoder;
    if (!decoder.OpenProcessInputData())
        return false;
    if (!Line->Open(decoder.InputBytes())) {
        decoder.CloseProcessInputData();
        return false;
    }
    if (p.TabletComTest == 1 && !Line->IsDsrOn()) {
        Line->Close();
        decoder.CloseProcessInputData();
        return false;
    }
    Decoder = &decoder;
    OpenedName = Line->DeviceName();
    return true;
}

bool SerialTablet::Reopen(const TabletParameters& p, const TransportSinks& sinks) {
    if (Decoder != nullptr || OpenedName.empty())
        return false;
    Line->SetPortNumber(p.TabletComPort);
    Line->SetPortPrefix(p.TabletPortPath);
    // A link that is missing names another device (the prefix with the port
    // number behind it): nothing is opened then.
    if (Line->DeviceName() != OpenedName)
        return false;
    return Open(p, sinks);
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
    return Line->IsDsrOn();
}

std::string SerialTablet::Describe() const {
    if (!Configured)
        return "serial";
    const std::string name = Line->DeviceName();
    return name.empty() ? "serial port " + std::to_string(Line->GetPortNumber()) : "serial " + name;
}

} // namespace Orvane
