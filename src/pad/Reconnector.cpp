#include "pad/Reconnector.h"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace Orvane {

bool Reconnector::Start(Attempt attempt) {
    if (Thread.joinable() || !attempt)
        return false;
    if (!Wake.Open())
        return false;
    Try = std::move(attempt);
    StopFlag.store(false);
    Pending.store(false);
    Busy.store(false);
    Tries.store(0);
    try {
        Thread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        Wake.Close();
        return false;
    }
    return true;
}

void Reconnector::Stop() {
    if (!Thread.joinable())
        return;
    StopFlag.store(true);
    Wake.Signal();
    Thread.join();
    Wake.Close();
    Busy.store(false, std::memory_order_release);
    Tries.store(0);
    Try = nullptr;
}

void Reconnector::Begin() {
    // Busy first: whoever sees the loss marked sees the reconnection under way.
    Busy.store(true, std::memory_order_release);
    Pending.store(true, std::memory_order_release);
    Wake.Signal();
}

bool Reconnector::Pause(int ms) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (StopFlag.load())
            return false;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0)
            return true;
        // A Begin during the pause (a loss noticed late) changes nothing: the
        // back-off is already running.
        if (Wake.Wait(static_cast<int>(left)))
            Wake.Clear();
    }
}

void Reconnector::Run() {
    while (!StopFlag.load()) {
        Wake.Wait(-1);
        Wake.Clear();
        if (StopFlag.load())
            break;
        if (!Pending.exchange(false))
            continue;
        int delay = FirstDelayMs;
        for (;;) {
            if (!Pause(delay))
                return;
            const bool back = Try(Wake);
            Tries.fetch_add(1, std::memory_order_acq_rel);
            if (back)
                break;
            // A loss the failed try noticed was of the link it opened and
            // closes again: this back-off goes on for it.
            Pending.store(false, std::memory_order_release);
            delay = std::min(delay * 2, LongestDelayMs);
        }
        // A loss noticed during the successful try (the pad went again at
        // once) leaves Pending set and starts the next round.
        if (!Pending.load())
            Busy.store(false, std::memory_order_release);
    }
}

} // namespace Orvane
