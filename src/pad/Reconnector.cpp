#include "pad/Reconnector.h"

#include "platform/Log.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <system_error>

namespace Orvane {

bool Reconnector::Start(Attempt attempt, MonitorMaker monitor, std::string subsystem) {
    if (Thread.joinable() || !attempt)
        return false;
    if (!Wake.Open())
        return false;
    Try = std::move(attempt);
    MakeMonitor = subsystem.empty() ? nullptr : std::move(monitor);
    Subsystem = std::move(subsystem);
    StopFlag.store(false);
    Pending.store(false);
    Busy.store(false);
    Tries.store(0);
    Hurried.store(0);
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
    Hurried.store(0);
    Try = nullptr;
    MakeMonitor = nullptr;
}

void Reconnector::Begin() {
    // Busy first: whoever sees the loss marked sees the reconnection under way.
    Busy.store(true, std::memory_order_release);
    Pending.store(true, std::memory_order_release);
    Wake.Signal();
}

bool Reconnector::Pause(int ms, std::unique_ptr<DeviceMonitor>& watch) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (StopFlag.load())
            return false;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0)
            return true;
        // poll() passes over a negative descriptor: without a monitor this
        // is the wake alone.
        pollfd fds[2] = {{Wake.Descriptor(), POLLIN, 0},
                         {watch ? watch->PollDescriptor() : -1, POLLIN, 0}};
        const int n = ::poll(fds, 2, static_cast<int>(left));
        if (n < 0) {
            // Only EINTR is expected; anything else must not spin.
            if (errno != EINTR)
                Wake.Wait(1);
            continue;
        }
        // A Begin during the pause (a loss noticed late) changes nothing: the
        // back-off is already running.
        if (fds[0].revents & POLLIN)
            Wake.Clear();
        if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            LogFormat("Reconnector: the device monitor failed; %.40s devices are no longer "
                      "followed",
                      Subsystem.c_str());
            watch.reset();
        } else if (fds[1].revents & POLLIN) {
            // Every change waiting is taken, so none is left to end the
            // next wait; removals and devices without a node (an input
            // device's parent) open nothing.
            bool arrived = false;
            DeviceChange change;
            while (watch->Next(change))
                arrived = arrived || (change.What == DeviceChange::Added && !change.Node.empty());
            if (arrived) {
                LogFormat("Reconnector: a %.40s device arrived; trying now", Subsystem.c_str());
                Hurried.fetch_add(1, std::memory_order_acq_rel);
                return !StopFlag.load();
            }
        }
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
        // This round's monitor: what arrived before the loss is not news.
        std::unique_ptr<DeviceMonitor> watch = MakeMonitor ? MakeMonitor() : nullptr;
        if (watch && !watch->Start({Subsystem})) {
            LogFormat("Reconnector: cannot follow %.40s devices; the back-off alone applies",
                      Subsystem.c_str());
            watch.reset();
        }
        int delay = FirstDelayMs;
        for (;;) {
            if (!Pause(delay, watch))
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
