#pragma once

#include "pad/DeviceMonitor.h"

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Orvane::Sim {

// Devices that arrive and leave on request, for tests and the simulator:
// Post queues a change for the monitor to take, as udev would announce it.
// Changes of subsystems the monitor was not started for are not delivered,
// nor any before Start.
//
// Post may be called from any thread; the monitor's own calls from the
// thread that uses it.
class FakeDeviceMonitor : public DeviceMonitor {
public:
    FakeDeviceMonitor();
    ~FakeDeviceMonitor() override;
    FakeDeviceMonitor(const FakeDeviceMonitor&) = delete;
    FakeDeviceMonitor& operator=(const FakeDeviceMonitor&) = delete;

    void Post(DeviceChange change);
    // The subsystems Start was given; empty before it. Any thread (a test
    // waits for the monitor to listen before it posts).
    std::vector<std::string> Listening() const;
    // Changes posted and not yet taken. Any thread.
    std::size_t Waiting() const;

    bool Start(const std::vector<std::string>& subsystems) override;
    int PollDescriptor() const override;
    bool Next(DeviceChange& change) override;

private:
    void SignalLocked();

    mutable std::mutex Mutex;
    int Fd = -1;
    bool Signalled = false;
    bool Started = false;
    std::vector<std::string> Subsystems;
    std::deque<DeviceChange> Queue;
};

} // namespace Orvane::Sim
