#pragma once

#include "pad/SerialPort.h"
#include "pad/Transport.h"

#include <memory>

namespace Orvane {

// The serial transport (tablet types 0 and 3): the pad's 5-byte packet
// stream over a SerialPort, whose event thread feeds the decoder's
// InputBytes. The port, line speed and device-name prefix come from
// TabletComPort, TabletBaudRate and TabletPortPath at each open (an empty
// prefix leaves "COM" in place).
//
// Open starts the decoder, then the port; with TabletComTest 1 a line whose
// DSR is off is closed again and the open fails. A single byte written is
// followed by a 30 ms pause and a decoder resync, so that the pad's one-byte
// answer to it is taken as a reply byte. IsPresent is the DSR line; a line
// without modem lines (a pseudo-terminal, whose TIOCMGET fails) cannot say,
// so it gives true with PresenceAssumed, and TabletComTest does not refuse
// it. A line that hangs
// up reports the pad lost ("the serial line hung up (/dev/ttyUSB0)").
class SerialTablet : public Transport {
public:
    // Over the system's termios port, or over `port` (tests give a
    // pseudo-terminal the DSR line it lacks).
    explicit SerialTablet(std::unique_ptr<SerialPort> port = nullptr);
    ~SerialTablet() override;

    bool Open(const TabletParameters& parameters, const TransportSinks& sinks,
              PadError& why) override;
    // The device DeviceName() named at the last successful Open: a pad
    // named by a /dev/serial/by-id link comes back at its link.
    bool Reopen(const TabletParameters& parameters, const TransportSinks& sinks,
                PadError& why) override;
    void Close() override;
    // Waits for the line as SerialPort::Write says (50 ms a byte at most).
    void Write(const std::uint8_t* bytes, std::int32_t n) override;
    bool IsPresent() override;
    bool PresenceAssumed() const override { return Assumed; }
    std::string Describe() const override;
    std::string DeviceSubsystem() const override { return "tty"; }

    const SerialPort& Port() const { return *Line; }

private:
    std::unique_ptr<SerialPort> Line;
    ByteStreamDecoder* Decoder = nullptr;
    bool Configured = false;
    bool Assumed = false;
    std::string OpenedName; // the device of the last successful Open
};

} // namespace Orvane
