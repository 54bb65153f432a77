#pragma once

#include "pad/HidBackend.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Orvane::Sim {

// One HID device that lives in this process, for machines without HID
// hardware (or without a way to make a virtual one). Each open of it gets
// its own SOCK_SEQPACKET socket pair, which keeps hidraw's behaviour: one
// report per read, a descriptor to poll(), and a hang-up once the device is
// unplugged. Input reports go to every open handle, as hidraw copies each
// report to every reader.
//
// Reports travel as hidraw carries them: input reports start with the
// report identifier only when the device numbers its reports; output
// reports always start with it (0 for a device that does not).
//
// All operations may be called from any thread.
class FakeHidDevice : public std::enable_shared_from_this<FakeHidDevice> {
public:
    FakeHidDevice(std::string path, HidAttributes attributes, std::vector<std::uint8_t> descriptor);
    ~FakeHidDevice();
    FakeHidDevice(const FakeHidDevice&) = delete;
    FakeHidDevice& operator=(const FakeHidDevice&) = delete;

    const std::string& Path() const { return DevicePath; }
    HidAttributes Attributes() const { return Identity; }
    const std::vector<std::uint8_t>& ReportDescriptor() const { return Descriptor; }

    // Sends one input report to every open handle. A handle whose queue is
    // full (its reader is slower than the pad) gets up to `room` to make
    // space; after that the report is dropped for it, as hidraw drops
    // reports a reader does not take. False when no handle is open, or the
    // device was removed: nobody got the report.
    bool SendInputReport(const std::uint8_t* report, std::size_t size,
                         std::chrono::milliseconds room = std::chrono::milliseconds(1000));

    // Called on the writer's thread for every output report, after it was
    // recorded; the handler must not write to this device itself.
    void SetOutputHandler(std::function<void(const std::vector<std::uint8_t>&)> handler);
    std::vector<std::vector<std::uint8_t>> OutputReports() const;
    void ClearOutputReports();
    bool WaitForOutputReports(std::size_t count, std::chrono::milliseconds timeout) const;

    // Unplugs the device: open handles see it hang up, it disappears from
    // the search, and opens, attribute reads and writes fail from now on.
    void Remove();
    bool IsRemoved() const;
    std::size_t OpenHandles() const;
    bool WaitForHandles(std::size_t count, std::chrono::milliseconds timeout) const;
    std::uint64_t ReportsDropped() const { return Dropped.load(); }

    // Misbehaviour on request: the device opens but cannot tell its
    // attributes, or its report descriptor.
    void FailAttributes(bool fail) { AttributesFail.store(fail); }
    void FailDescriptor(bool fail) { DescriptorFail.store(fail); }

    // Used by the backend.
    std::unique_ptr<HidDeviceHandle> Open();

private:
    struct Channel;
    class Handle;
    friend class Handle;

    std::int64_t TakeOutputReport(const std::uint8_t* report, std::size_t size);
    void Forget(const Channel* channel);

    const std::string DevicePath;
    const HidAttributes Identity;
    const std::vector<std::uint8_t> Descriptor;
    std::atomic<bool> AttributesFail{false};
    std::atomic<bool> DescriptorFail{false};
    std::atomic<std::uint64_t> Dropped{0};

    mutable std::mutex Mutex;
    mutable std::condition_variable Changed;
    bool Gone = false;
    std::vector<std::weak_ptr<Channel>> Channels;
    std::vector<std::vector<std::uint8_t>> Outputs;
    std::shared_ptr<std::function<void(const std::vector<std::uint8_t>&)>> OutputHandler;
};

// The in-process devices, in the order they were added; paths are
// "sim-hidraw0", "sim-hidraw1", ... Give it to HidTablet::SetBackend.
class FakeHidBackend : public HidBackend {
public:
    std::shared_ptr<FakeHidDevice> AddDevice(HidAttributes attributes,
                                             std::vector<std::uint8_t> descriptor);
    std::vector<std::string> DevicePaths() override;
    std::unique_ptr<HidDeviceHandle> Open(const std::string& path) override;

private:
    std::mutex Mutex;
    std::vector<std::shared_ptr<FakeHidDevice>> Devices;
    std::uint32_t NextIndex = 0;
};

} // namespace Orvane::Sim
