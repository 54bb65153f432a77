#pragma once

#include "scrivel/Export.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Orvane {

class ScrivelControl;

namespace Sim {
class SimulatedPad;
} // namespace Sim

// A simulated signature pad for a host application's own tests, without
// hardware. It writes a signature at a signer's pace in the pad's own format
// over a real transport, answers the LCD commands as a pad does and keeps
// every byte the host sent; the library opens it through its real transport
// code, exactly as it opens a pad on a cable.
//
//     Orvane::ScrivelSimulator pad;     // serial; or ScrivelSimulator(Transport::Tcp)
//     pad.Start();
//     pad.Attach(control);              // or TabletPortPath in "Scrivel.ini"
//     control.SetTabletState(1);
//     pad.PlayBuiltInSignature();
//     pad.WaitUntilPlayed(std::chrono::seconds(30));
//     ... wait for the capture to take the last stroke
//     (control.WaitForCaptureEvent), then
//     control.SetTabletState(0);
//
// Play a signature only after the control has opened the pad: opening the
// line empties what waited on it, and bytes sent while no host holds it open
// are lost, as on a real cable. `scrivel simulate` runs the same pad as a
// process of its own.
//
// Threads: set the pad up (Start, Attach, SetSpeed, SetLcdSize,
// EchoUnknownBytes) from one thread; the plays, waits and queries may be
// called from any, one at a time. The pad writes from a thread of its own,
// which Stop and the destructor end. The waits block their caller up to
// their timeout; nothing else blocks for long.
class SCRIVEL_EXPORT ScrivelSimulator {
public:
    // The transports a simulated pad is reached over: a pseudo-terminal for
    // the serial pad, an in-process HID device (the library's HID code over a
    // simulated device inside this process, not a system hidraw node), a
    // loopback TCP listener, a FIFO standing in for the USB pipe device, an
    // in-process input event device for a pen tablet (the library's evdev
    // code over a simulated device inside this process; it has no LCD).
    enum class Transport { Serial, Hid, Tcp, UsbPipe, Evdev };
    // "serial", "hid", "tcp", "usb", "evdev", and back (nullopt for another
    // name).
    static const char* TransportName(Transport transport);
    static std::optional<Transport> ParseTransport(std::string_view name);

    struct Options {
        // The TCP pad's loopback address; empty: the first of 127.0.2.1,
        // 127.0.2.2, ... that is free.
        std::string TcpAddress;
        // The USB pipe pad's FIFO: at PipePath when it is given, else as
        // "scrivel-pipe0" in PipeFolder, else in a fresh folder in the
        // system's temporary folder. A FIFO the pad made goes at Stop, the
        // fresh folder with it; one that was there already stays.
        std::string PipeFolder;
        std::string PipePath;
    };

    // One report of the pad: raw pad coordinates (Y downwards), milliseconds
    // from the start of the script, pressure 0..1023, whether the pen is in
    // range and touching, and whether the sample is the first ink of a
    // stroke.
    struct PenSample {
        std::int32_t X = 0;
        std::int32_t Y = 0;
        std::uint32_t Time = 0;
        std::int32_t Pressure = 0;
        bool InRange = true;
        bool Touching = false;
        bool StartsStroke = false;
        friend bool operator==(const PenSample&, const PenSample&) = default;
    };
    using Script = std::vector<PenSample>;
    // The raw coordinate window a pad reports positions in (the library's
    // default TabletXStart ... TabletYStop).
    struct Window {
        std::int32_t X0 = 500;
        std::int32_t Y0 = 350;
        std::int32_t X1 = 2650;
        std::int32_t Y1 = 2100;
    };

    // --- Scripts: plain functions of their arguments, any thread ---

    // The simulator's own signature (four strokes, the same every time)
    // scaled into the window (the default one without it) and made
    // playable.
    static Script BuiltInScript();
    static Script BuiltInScript(const Window& window);
    // A recorded signature file (a count line, then one "X Y T B AZ AL P"
    // line per sample) scaled into the window (aspect kept) and made
    // playable into `script`. False, with the reason in *error, when the
    // file does not read: only a regular file of at most 16 MiB is read, a
    // FIFO or a device is refused unread.
    static bool LoadRecording(const std::string& path, const Window& window, Script& script,
                              std::string* error = nullptr);
    // Adds what a pen does around the samples: it enters range before the
    // first and hovers towards it, lifts between strokes the samples join
    // without a gap, hovers off after the last and leaves range.
    static Script ScriptFromSamples(const Script& samples);
    // The strokes a script draws (runs of touching samples), and how often
    // the capture's pen state machine sees the pen leave range while it
    // plays: a host has taken the whole signature once
    // ScrivelControl::PenLeftRangeCount grew by that much.
    static std::size_t ScriptStrokeCount(const Script& script);
    static std::uint64_t ScriptRangeExits(const Script& script);

    // What the simulated pad's monochrome LCD shows: Width x Height pixels,
    // each dark or light, rows top first.
    struct LcdScreen {
        std::int32_t Width = 0;
        std::int32_t Height = 0;
        std::vector<std::uint8_t> Pixels; // 1 dark, 0 light
        // False outside the screen.
        bool Dark(std::int32_t x, std::int32_t y) const;
        // As a binary PBM file ("P4", 1 dark), replaced whole or not at all;
        // false when it cannot be written.
        bool WritePbm(const std::string& path) const;
    };

    // --- The pad ---

    // A serial pad; takes the raw coordinate window signatures are scaled
    // into from "Scrivel.ini" (TabletXStart ... TabletYStop), as the library
    // does.
    ScrivelSimulator();
    explicit ScrivelSimulator(Transport transport, const Options& options = {});
    ~ScrivelSimulator();
    ScrivelSimulator(const ScrivelSimulator&) = delete;
    ScrivelSimulator& operator=(const ScrivelSimulator&) = delete;

    Transport GetTransport() const;
    // Whether the pen's pressure reaches the library over this transport
    // (the TCP and USB pipe pads send none).
    bool CarriesPressure() const;
    // The window the scripts of PlayBuiltInSignature and PlayRecording are
    // scaled into: the configuration's, or the control's after Attach.
    Window ScriptWindow() const;

    // Sets the pad up and starts it; false when it cannot be (no
    // pseudo-terminal, every address taken, a FIFO that cannot be made).
    bool Start();
    // Ends the pad; to an open host it looks like a pulled cable.
    void Stop();
    // The pad goes away while the host has it open, for good: the serial
    // line hangs up, the HID device is unplugged, the TCP pad closes the
    // connection and stops listening, the FIFO loses its writer.
    void Vanish();
    // The pad goes away as a pulled cable does, to come back with
    // BringBack: the serial line hangs up and the pad's link goes, the TCP
    // pad closes the connection and stops listening, the FIFO loses its
    // writer and goes, the HID device is unplugged. False before Start.
    bool TakeAway();
    // The pad is back where it was: a new pseudo-terminal behind the same
    // link, the TCP pad listening on the same address, the FIFO at the same
    // path with a writer for the next host; a library that reconnects
    // (TabletReconnect=1) takes it up again. The HID pad comes back at a new
    // path, which the library takes for a different device. False when it
    // cannot be set up again.
    bool BringBack();
    // True once the pad can serve no host any more (a serial line hung up).
    bool Gone() const;

    // The value "Scrivel.ini" takes to reach the pad, after Start: the
    // serial pad's link (for "TabletPortPath" with "TabletType=0"; a
    // symbolic link to the pseudo-terminal that stays where it is while
    // the pad is taken away and brought back), the TCP
    // address ("TabletIpAddress", "TabletType=5", port 47289), the FIFO
    // ("UsbPipeDevices", "TabletType=2"); empty for the HID pad and the pen, which live
    // in this process, and before Start.
    std::string DevicePath() const;
    // The keys and value together: "TabletType=0, TabletPortPath=/tmp/...".
    std::string Settings() const;
    // Where the pad is, for people: "a pseudo-terminal at /tmp/.../pad".
    std::string Description() const;
    // Points a control's pad at this simulator (its transport, this
    // device) and takes the control's raw coordinate window. Call it after
    // Start and while the control's tablet state is 0.
    void Attach(ScrivelControl& control);

    // Replay pace for what is played afterwards: 1 as written, 4 four
    // times as fast, 0 as fast as the line takes the bytes.
    void SetSpeed(double factor);
    // Plays the simulator's own signature in ScriptWindow(); returns its
    // number of strokes.
    std::size_t PlayBuiltInSignature();
    // Plays a recorded signature file (see LoadRecording) in
    // ScriptWindow(); returns its number of strokes, or 0 and the reason in
    // *error when it does not read or holds no stroke.
    std::size_t PlayRecording(const std::string& path, std::string* error = nullptr);
    // Plays a script as it stands.
    void Play(const Script& script);
    // Plays to the host of one opening only (see Openings); false, nothing
    // played, once that host let go. What is queued for it is dropped when
    // it lets go, so the next host gets a signature from its first sample.
    bool PlayFor(std::uint64_t opening, const Script& script);
    // Waits until everything played went out (or was lost).
    bool WaitUntilPlayed(std::chrono::milliseconds timeout);

    // Whether a host holds the pad open, a wait for one, and how often a
    // host opened it (the host holding it made the last opening; the HID
    // pad, opened inside this process, counts none).
    bool HostConnected() const;
    bool WaitForHost(std::chrono::milliseconds timeout);
    std::uint64_t Openings() const;

    // Every byte the host sent so far (LCD commands and checks), in order; a
    // wait until at least `count` came; forgetting them.
    std::vector<std::uint8_t> Received() const;
    bool WaitForReceived(std::size_t count, std::chrono::milliseconds timeout) const;
    void ClearReceived();
    // Whether a byte that is no LCD command is sent back as it came (off by
    // default: it is only kept), so a host's command strings get an answer.
    void EchoUnknownBytes(bool on);
    // The size of the simulated LCD (240 x 64 unless set; sides are kept to
    // 0..4096), every pixel light, and what it shows now.
    void SetLcdSize(std::int32_t width, std::int32_t height);
    LcdScreen Screen() const;

private:
    std::unique_ptr<Sim::SimulatedPad> Pad;
    Window Scaled;
};

} // namespace Orvane
