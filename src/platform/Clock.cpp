/*
 * Reads the time through one process-wide atomic function pointer, so the clock can be swapped
 * while other threads are reading it, without a lock.
 */
#include "platform/Clock.h"

#include <atomic>
#include <ctime>
#include <thread>

namespace Orvane {

namespace {

std::uint32_t MonotonicTicks() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    std::uint64_t ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                       static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
}

std::atomic<TickSource> CurrentSource{&MonotonicTicks};

} // namespace

std::uint32_t TickCount() {
    return CurrentSource.load(std::memory_order_relaxed)();
}

void SetTickSource(TickSource source) {
    // Null is replaced before the store, so TickCount can call the pointer without checking it.
    CurrentSource.store(source ? source : &MonotonicTicks, std::memory_order_relaxed);
}

void SigSleep(std::uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace Orvane
