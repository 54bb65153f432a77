#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Orvane {

class ScrivelControl;

namespace Sim {
class PtyPad;
} // namespace Sim

// A simulated signature pad for a host application's own tests, without
// hardware: a serial pad on a pseudo-terminal that writes a signature at a
// signer's pace in the pad's own byte format, answers the LCD commands as a
// pad does and keeps every byte the host sent. The library opens it through
// its real serial code, exactly as it opens a pad on a cable.
//
//     Orvane::ScrivelSimulator pad;
//     pad.Start();
//     pad.Attach(control);              // or TabletPortPath in "Scrivel.ini"
//     control.SetTabletState(1);
//     pad.PlayBuiltInSignature();
//     pad.WaitUntilPlayed(std::chrono::seconds(30));
//     ... wait for the capture to take the last stroke, then
//     control.SetTabletState(0);
//
// Play a signature only after the control has opened the pad: opening the
// line empties what waited on it, and bytes sent while no host holds it open
// are lost, as on a real cable. `scrivel simulate` runs the same pad as a
// process of its own.
//
// Threads: set the pad up (Start, Attach, SetSpeed) from one thread; the
// waits and queries may be called from any. The pad writes from a thread of
// its own, which Stop and the destructor end.
class ScrivelSimulator {
public:
    // Takes the raw coordinate window signatures are scaled into from
    // "Scrivel.ini" (TabletXStart ... TabletYStop), as the library does.
    ScrivelSimulator();
    ~ScrivelSimulator();
    ScrivelSimulator(const ScrivelSimulator&) = delete;
    ScrivelSimulator& operator=(const ScrivelSimulator&) = delete;

    // Opens the pseudo-terminal and starts the pad; false when the system
    // gives no pseudo-terminal.
    bool Start();
    // Ends the pad; to an open host it looks like a pulled cable.
    void Stop();

    // The device the library opens: "TabletType=0" and this path as
    // "TabletPortPath" in "Scrivel.ini" reach the pad. Empty before Start.
    std::string DevicePath() const;
    // Points a control's pad at this simulator (serial, this device) and
    // takes the control's raw coordinate window. Call it after Start and
    // while the control's tablet state is 0.
    void Attach(ScrivelControl& control);

    // Replay pace for the signatures queued afterwards: 1 as written, 4 four
    // times as fast, 0 as fast as the line takes the bytes.
    void SetSpeed(double factor);
    // Queues the simulator's own signature; returns its number of strokes.
    std::size_t PlayBuiltInSignature();
    // Queues a recorded signature file (a count line, then one
    // "X Y T B AZ AL P" line per sample); returns its number of strokes, or
    // 0 and the reason in *error when the file does not read. Only a regular
    // file of at most 16 MiB is read: a FIFO or a device is refused unread.
    std::size_t PlayRecording(const std::string& path, std::string* error = nullptr);
    // Waits until everything queued went out (or was lost).
    bool WaitUntilPlayed(std::chrono::milliseconds timeout);

    // Whether a host holds the device open, and a wait for one.
    bool HostConnected() const;
    bool WaitForHost(std::chrono::milliseconds timeout);
    // Every byte the host sent so far (LCD commands and checks), in order.
    std::vector<std::uint8_t> Received() const;

private:
    std::unique_ptr<Sim::PtyPad> Pad;
    std::int32_t WindowX0, WindowY0, WindowX1, WindowY1;
};

} // namespace Orvane
