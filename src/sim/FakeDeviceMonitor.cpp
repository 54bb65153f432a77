/*
 * Queues device changes posted by a test and hands them out one at a time through Next, with an
 * eventfd that lets the taker wait in poll(). Post drops a change unless Start has run and named
 * its subsystem. One mutex guards the queue, the subsystem list and the record of the eventfd's
 * state.
 */
#include "sim/FakeDeviceMonitor.h"

#include <algorithm>
#include <sys/eventfd.h>
#include <unistd.h>

namespace Orvane::Sim {

FakeDeviceMonitor::FakeDeviceMonitor() : Fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

FakeDeviceMonitor::~FakeDeviceMonitor() {
    if (Fd >= 0)
        ::close(Fd);
}

void FakeDeviceMonitor::SignalLocked() {
    // The eventfd is written when the queue stops being empty and read back to zero when it
    // empties, so three waiting changes still mean one write. A failed write leaves Signalled
    // false, and the next call tries again.
    std::uint64_t value = 1;
    const bool readable = !Queue.empty();
    if (readable && !Signalled)
        Signalled = ::write(Fd, &value, sizeof value) == sizeof value;
    else if (!readable && Signalled)
        Signalled = ::read(Fd, &value, sizeof value) != sizeof value;
}

void FakeDeviceMonitor::Post(DeviceChange change) {
    std::lock_guard<std::mutex> lock(Mutex);
    if (!Started || std::find(Subsystems.begin(), Subsystems.end(), change.Subsystem) ==
                        Subsystems.end())
        return;
    Queue.push_back(std::move(change));
    SignalLocked();
}

bool FakeDeviceMonitor::Start(const std::vector<std::string>& subsystems) {
    std::lock_guard<std::mutex> lock(Mutex);
    // A second Start is refused and leaves the first list of subsystems in force.
    if (Started || Fd < 0)
        return false;
    Started = true;
    Subsystems = subsystems;
    return true;
}

std::vector<std::string> FakeDeviceMonitor::Listening() const {
    std::lock_guard<std::mutex> lock(Mutex);
    return Started ? Subsystems : std::vector<std::string>{};
}

std::size_t FakeDeviceMonitor::Waiting() const {
    std::lock_guard<std::mutex> lock(Mutex);
    return Queue.size();
}

int FakeDeviceMonitor::PollDescriptor() const {
    std::lock_guard<std::mutex> lock(Mutex);
    return Started ? Fd : -1;
}

bool FakeDeviceMonitor::Next(DeviceChange& change) {
    std::lock_guard<std::mutex> lock(Mutex);
    if (Queue.empty())
        return false;
    change = std::move(Queue.front());
    Queue.pop_front();
    SignalLocked();
    return true;
}

} // namespace Orvane::Sim
