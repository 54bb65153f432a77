#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Orvane {

// A manual-reset event: once set it stays set, releasing every waiter, until
// Reset. Waiters that arrive while it is set return at once.
class ManualResetEvent {
public:
    void Set() {
        {
            std::lock_guard<std::mutex> lock(Mutex);
            Signalled = true;
        }
        Changed.notify_all();
    }

    void Reset() {
        std::lock_guard<std::mutex> lock(Mutex);
        Signalled = false;
    }

    bool IsSet() const {
        std::lock_guard<std::mutex> lock(Mutex);
        return Signalled;
    }

    void Wait() {
        std::unique_lock<std::mutex> lock(Mutex);
        Changed.wait(lock, [this] { return Signalled; });
    }

    // Returns false when the time ran out before the event was set.
    bool WaitFor(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(Mutex);
        return Changed.wait_for(lock, timeout, [this] { return Signalled; });
    }

private:
    mutable std::mutex Mutex;
    std::condition_variable Changed;
    bool Signalled = false;
};

} // namespace Orvane
