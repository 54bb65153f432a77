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
// Where a device is plugged in and what it says of itself beyond its
// identifiers, as sysfs tells them (HidBackend::Identify).
struct FakeHidPlace {
    // "": the next free "sim-hidrawN".
    std::string Path;
    // "": a port of the device's own, "sim-usb-<N + 1>/input0" for
    // sim-hidrawN.
    std::string Phys;
    // The serial number; "" for none, as many devices have.
    std::string Uniq;
};

// All operations may be called from any thread.
class FakeHidDevice : public std::enable_shared_from_this<FakeHidDevice> {
public:
    FakeHidDevice(std::string path, HidAttributes attributes, std::vector<std::uint8_t> descriptor,
                  std::string phys = {}, std::string uniq = {});
    ~FakeHidDevice();
    FakeHidDevice(const FakeHidDevice&) = delete;
    FakeHidDevice& operator=(const FakeHidDevice&) = delete;

    const std::string& Path() const { return DevicePath; }
    HidAttributes Attributes() const { return Ids; }
    HidIdentity Identity() const;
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
    // Every open so far, handles closed again included.
    std::uint64_t Opens() const { return OpenCount.load(); }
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
    const HidAttributes Ids;
    const std::vector<std::uint8_t> Descriptor;
    const std::string Phys;
    const std::string Uniq;
    std::atomic<std::uint64_t> OpenCount{0};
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
// "sim-hidraw0", "sim-hidraw1", ... unless a device is given one (a removed
// device's path may be given again, as the kernel hands a freed hidraw
// number to the next device). Give it to HidTablet.
class FakeHidBackend : public HidBackend {
public:
    std::shared_ptr<FakeHidDevice> AddDevice(HidAttributes attributes,
                                             std::vector<std::uint8_t> descriptor,
                                             FakeHidPlace place = {});
    std::vector<std::string> DevicePaths() override;
    std::unique_ptr<HidDeviceHandle> Open(const std::string& path) override;
    // The device's identity as it was added; false for a path of no present
    // device, or for every path while identities are hidden.
    bool Identify(const std::string& path, HidIdentity& out) override;

    // As on a system without sysfs: no device's identity can be read.
    void HideIdentities(bool hide) { Hidden.store(hide); }

private:
    std::mutex Mutex;
    std::vector<std::shared_ptr<FakeHidDevice>> Devices;
    std::uint32_t NextIndex = 0;
    std::atomic<bool> Hidden{false};
};

} // namespace Orvane::Sim
