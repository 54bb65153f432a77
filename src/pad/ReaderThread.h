#pragma once

#include "platform/WakeEvent.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

namespace Orvane {

// The reader thread of a transport, ended by flag, wake and join: Stop sets
// the stop flag, signals the wake descriptor the thread polls beside its
// device, and joins the thread, so closing never waits for the pad to send
// one more byte and nothing of the reader runs after Stop returns.
//
// Start and Stop are called on the host's thread; the thread itself reads
// StopRequested and waits on Wake.
class ReaderThread {
public:
    ReaderThread() = default;
    ~ReaderThread() { Stop(); }
    ReaderThread(const ReaderThread&) = delete;
    ReaderThread& operator=(const ReaderThread&) = delete;

    // Makes the wake descriptor and runs `body` on a new thread, asking for
    // time-critical priority when told (see AskForTimeCriticalPriority).
    // False, with nothing running, when either cannot be had. Only while no
    // thread runs.
    bool Start(std::function<void()> body, bool timeCritical = false);
    // Sets the stop flag, wakes the thread, returns once it has ended, and
    // closes the wake descriptor. Nothing happens when no thread runs.
    void Stop();

    // From a Start that succeeded until the Stop after it.
    bool Running() const { return Thread.joinable(); }
    bool StopRequested() const { return StopFlag.load() != 0; }
    const WakeEvent& Wake() const { return WakeUp; }

    // The wait loop of a reader whose device, once gone, stays gone (see
    // the free ReadUntilWoken), on this thread's flag and wake descriptor.
    template <class Take, class Gone> void ReadUntilWoken(int device, Take&& take, Gone&& gone) {
        Orvane::ReadUntilWoken(device, WakeUp, StopFlag, take, gone);
    }

private:
    std::atomic<std::uint8_t> StopFlag{0};
    WakeEvent WakeUp;
    std::thread Thread;
};

} // namespace Orvane
