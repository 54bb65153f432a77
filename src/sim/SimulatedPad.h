#pragma once

#include "sim/PadSimulator.h"
#include "sim/RecordedSignature.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Orvane {
class TabletInterface;
}

namespace Orvane::Sim {

// The transports a simulated pad can be reached over.
enum class PadTransport { Serial, Hid, Tcp, UsbPipe, Evdev };

// "serial", "hid", "tcp", "usb", "evdev".
const char* PadTransportName(PadTransport transport);
std::optional<PadTransport> ParsePadTransport(std::string_view name);
inline constexpr PadTransport AllPadTransports[] = {PadTransport::Serial, PadTransport::Hid,
                                                    PadTransport::Tcp, PadTransport::UsbPipe,
                                                    PadTransport::Evdev};

struct SimulatedPadOptions {
    // The TCP pad's loopback address; empty: the first of 127.0.2.1,
    // 127.0.2.2, ... that is free (tests keep to 127.0.0.x).
    std::string TcpAddress;
    // Where the USB pipe pad makes its FIFO; empty: a fresh folder in the
    // system's temporary folder, removed with the pad.
    std::filesystem::path PipeFolder;
    // The USB pipe pad's FIFO itself, when not empty (PipeFolder is then not
    // used). A FIFO the pad made goes at Stop.
    std::filesystem::path PipePath;
};

// One simulated pad on any transport, for the demo, the command-line tool,
// tests and benchmarks that run the same thing over each: a pseudo-terminal
// for serial (PtyPad, reached through a symbolic link of its own that
// stays where it is while the pseudo-terminal behind it is made again, as
// /dev/serial/by-id names a real pad), an in-process HID device (HidPad), a
// loopback TCP listener (TcpPad), a FIFO for the USB pipe (FifoPad), an
// in-process input event device for the pen (EvdevPad).
class SimulatedPad {
public:
    static std::unique_ptr<SimulatedPad> Create(PadTransport transport,
                                                SimulatedPadOptions options = {});
    virtual ~SimulatedPad() = default;

    PadTransport Transport() const { return Kind; }
    // False when the endpoint cannot be set up (no pseudo-terminal, address
    // taken, folder not writable).
    virtual bool Start() = 0;
    virtual void Stop() = 0;
    // Points a closed tablet interface at this pad: TabletType and what the
    // transport needs (port path, address, device glob, or the in-process
    // HID devices, through the transport factory, and their vendor).
    virtual void Attach(TabletInterface& tablet) = 0;
    // Waits until the library has opened the pad.
    virtual bool WaitForHost(std::chrono::milliseconds timeout) = 0;
    // Whether a host holds the pad open now.
    virtual bool HostConnected() const = 0;
    // How often a host opened the pad: the host that holds it now made the
    // last opening. The HID pad counts none.
    virtual std::uint64_t Openings() const = 0;
    virtual void SetSpeed(double factor) = 0;
    virtual void Play(const std::vector<PenSample>& script) = 0;
    // Plays to the host of one opening only; false (nothing queued) once
    // that host let go. What is queued for it is dropped when it does.
    virtual bool PlayFor(std::uint64_t opening, const std::vector<PenSample>& script) = 0;
    virtual bool WaitUntilPlayed(std::chrono::milliseconds timeout) = 0;
    virtual PadSimulator& Pad() = 0;
    // The pad goes away while the library has it open, for good: the serial
    // line hangs up, the HID device is unplugged, the TCP pad closes the
    // connection and stops listening, the USB pipe loses its writer.
    virtual void Vanish() = 0;
    // The pad goes away as a pulled cable does, so that BringBack can bring
    // it back where it was: the serial line hangs up and its link goes (as
    // /dev/serial/by-id loses a pulled pad's), the TCP pad closes the
    // connection and stops listening, the USB pipe's writer goes with its
    // FIFO, the HID device is unplugged. False when the pad was not started.
    virtual bool TakeAway() = 0;
    // The pad is back: a new pseudo-terminal behind the same link, the TCP
    // pad listening on the same address again, the FIFO at the same path
    // with a writer for the next host. The HID pad comes back as a device
    // at a new path in the same port, as a replugged device may, and is
    // taken back by its port. False when it cannot be set up again.
    virtual bool BringBack() = 0;
    // Where the pad is, for people: "a pseudo-terminal at /dev/pts/3".
    virtual std::string Where() const = 0;
    // The value "Scrivel.ini" takes to reach the pad, after Start: the
    // serial device path, the TCP address, the FIFO's path; "" for the HID
    // pad, which lives in this process. And the keys it goes into:
    // "TabletType=0, TabletPortPath=/dev/pts/3".
    virtual std::string Location() const = 0;
    virtual std::string Settings() const = 0;
    // True once the pad can serve no host any more (the serial line was
    // hung up).
    virtual bool Gone() const { return false; }
    // Whether the pen pressure reaches the library over this transport.
    bool CarriesPressure() const {
        return Kind == PadTransport::Serial || Kind == PadTransport::Hid ||
               Kind == PadTransport::Evdev;
    }
    // Whether the pad answers the host's LCD commands (a pen has no LCD,
    // a TCP pad's answers never come back).
    bool Answers() const { return Kind == PadTransport::Serial || Kind == PadTransport::Hid; }

protected:
    explicit SimulatedPad(PadTransport kind) : Kind(kind) {}

private:
    PadTransport Kind;
};

} // namespace Orvane::Sim
