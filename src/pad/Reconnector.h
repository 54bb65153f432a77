#pragma once

#include "pad/DeviceMonitor.h"
#include "platform/WakeEvent.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace Orvane {

// The thread that brings a lost pad back, or opens one that was not there
// yet: told of a loss (Begin), it waits FirstDelayMs, tries, and doubles the
// wait after each failed try up to LongestDelayMs, trying for as long as it
// runs. The try itself is the owner's (the tablet interface reopens the same
// pad, or opens the awaited one); it gets the wake
// descriptor, which a try that waits (a TCP connect) polls so that Stop
// ends it at once.
//
// With a device monitor (Start's `monitor` and `subsystem`), each round of
// tries, from a loss until the pad is back, listens for devices of the
// pad's subsystem arriving: an arrival (an "add" with a device node) ends
// the wait at once, and the try it brings counts in Hastened. The back-off
// goes on doubling as before, so arrivals of other devices cost one early
// try each and no more. A monitor that cannot be made or started leaves the
// round to the back-off alone, as without one. The monitor is this thread's
// alone: made at the round's start and dropped at its end.
//
// Ended by flag, wake and join: Stop releases the back-off and a try in
// progress and returns once the thread has ended; the thread never sleeps to
// wait for another. Idle (no loss), the thread waits on its descriptor alone
// and never wakes on its own.
//
// Threads: Start, Begin and Running from any thread, one at a time and
// never at the same time as Stop (the tablet interface calls them under its
// lock, from the reader that notices a loss); Stop on the host's thread; the
// try runs on this thread.
class Reconnector {
public:
    static constexpr int FirstDelayMs = 100;
    static constexpr int LongestDelayMs = 2000;

    // One try: true when the pad is back. `abandon` is signalled when the
    // try should give up (Stop).
    using Attempt = std::function<bool(const WakeEvent& abandon)>;
    // Makes a device monitor; nullptr for none.
    using MonitorMaker = std::function<std::unique_ptr<DeviceMonitor>()>;

    Reconnector() = default;
    ~Reconnector() { Stop(); }
    Reconnector(const Reconnector&) = delete;
    Reconnector& operator=(const Reconnector&) = delete;

    // Starts the thread, which waits for Begin. False, with nothing running,
    // when the descriptor or the thread cannot be had. Only while stopped.
    // `monitor` and `subsystem` ("tty", "hidraw", "input"): follow arrivals
    // of that subsystem while the pad is away (see above); none when either
    // is empty.
    bool Start(Attempt attempt, MonitorMaker monitor = nullptr, std::string subsystem = {});
    // Ends the thread (see above). Harmless when it does not run.
    void Stop();
    // A loss: the back-off starts from FirstDelayMs once the thread is idle
    // (a loss noticed during a try is taken after it). Any thread.
    void Begin();

    bool Running() const { return Thread.joinable(); }
    // From Begin until a try succeeded, or Stop. Any thread.
    bool Active() const { return Busy.load(std::memory_order_acquire); }
    // Tries made (counted as each ends) since Start; 0 again after Stop.
    // Any thread.
    std::uint64_t Attempts() const { return Tries.load(std::memory_order_acquire); }
    // Waits the device monitor cut short (a device of the subsystem
    // arrived) since Start; 0 again after Stop. Any thread.
    std::uint64_t Hastened() const { return Hurried.load(std::memory_order_acquire); }

private:
    void Run();
    // Waits ms milliseconds on the descriptor, or until `watch` tells of an
    // arrival; false when Stop came. A monitor that fails is dropped.
    bool Pause(int ms, std::unique_ptr<DeviceMonitor>& watch);

    Attempt Try;
    MonitorMaker MakeMonitor;
    std::string Subsystem;
    WakeEvent Wake;
    std::atomic<bool> StopFlag{false};
    std::atomic<bool> Pending{false};
    std::atomic<bool> Busy{false};
    std::atomic<std::uint64_t> Tries{0};
    std::atomic<std::uint64_t> Hurried{0};
    std::thread Thread;
};

} // namespace Orvane
