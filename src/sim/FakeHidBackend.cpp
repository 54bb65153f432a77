/*
 * Runs HID devices inside the process on top of Unix socket pairs. The backend finds a device by
 * path, and each open makes a channel of two connected sockets that the handle keeps alive while
 * the device holds only a weak reference. Input reports travel through the sockets to the reader;
 * output reports skip them and go straight into the device's record and handler on the writer's
 * thread. A device's mutex guards its removed flag, channels, records and handler, and its
 * condition variable wakes those waiting for handles or reports. The backend takes a device's
 * mutex while holding its own, so the opposite order would risk a deadlock.
 */
#include "sim/FakeHidBackend.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Orvane::Sim {

namespace {

using Clock = std::chrono::steady_clock;

// Rounds up, so 0.3 ms left gives 1 and 0 comes back only once the deadline has passed. The cap
// keeps the value within an int; a longer wait goes on because the caller asks again after each
// poll.
int MillisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60000));
}

} // namespace

// The two ends of one open: the host reads and polls HostEnd, the device
// sends into DeviceEnd. Closed when the last of the handle and a sender
// still using it lets go.
struct FakeHidDevice::Channel {
    int HostEnd = -1;
    int DeviceEnd = -1;
    ~Channel() {
        if (HostEnd >= 0)
            ::close(HostEnd);
        if (DeviceEnd >= 0)
            ::close(DeviceEnd);
    }
};

class FakeHidDevice::Handle : public HidDeviceHandle {
public:
    Handle(std::shared_ptr<FakeHidDevice> device, std::shared_ptr<Channel> channel)
        : Device(std::move(device)), Ends(std::move(channel)) {}

    ~Handle() override {
        // A sender waiting for room in this handle's queue sees it hang up.
        ::shutdown(Ends->HostEnd, SHUT_RDWR);
        // Ends is still held here, so the address Forget compares against belongs to a live
        // channel and cannot have been reused.
        Device->Forget(Ends.get());
    }

    bool GetAttributes(HidAttributes& out) override {
        if (Device->IsRemoved() || Device->AttributesFail.load())
            return false;
        out = Device->Ids;
        return true;
    }

    bool GetReportDescriptor(std::vector<std::uint8_t>& out) override {
        if (Device->IsRemoved() || Device->DescriptorFail.load())
            return false;
        out = Device->Descriptor;
        return true;
    }

    int PollDescriptor() const override { return Ends->HostEnd; }

    // Never blocks: an empty queue gives -1 with EAGAIN. After an unplug the reports already
    // queued can still be read, then the result is 0. A report longer than size is cut short and
    // its rest is lost.
    std::int64_t Read(std::uint8_t* buffer, std::size_t size) override {
        for (;;) {
            const ssize_t n = ::recv(Ends->HostEnd, buffer, size, MSG_DONTWAIT);
            if (n < 0 && errno == EINTR)
                continue;
            return n;
        }
    }

    std::int64_t Write(const std::uint8_t* report, std::size_t size) override {
        return Device->TakeOutputReport(report, size);
    }

private:
    // Keeps the device alive for as long as a handle to it is open.
    std::shared_ptr<FakeHidDevice> Device;
    std::shared_ptr<Channel> Ends;
};

FakeHidDevice::FakeHidDevice(std::string path, HidAttributes attributes,
                             std::vector<std::uint8_t> descriptor, std::string phys,
                             std::string uniq)
    : DevicePath(std::move(path)), Ids(attributes), Descriptor(std::move(descriptor)),
      Phys(std::move(phys)), Uniq(std::move(uniq)) {}

HidIdentity FakeHidDevice::Identity() const {
    return {Ids.VendorId, Ids.ProductId, Phys, Uniq};
}

FakeHidDevice::~FakeHidDevice() = default;

std::unique_ptr<HidDeviceHandle> FakeHidDevice::Open() {
    // Counted before anything can fail, so a refused open counts too.
    OpenCount.fetch_add(1);
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        return nullptr;
    auto channel = std::make_shared<Channel>();
    channel->HostEnd = ends[0];
    channel->DeviceEnd = ends[1];
    {
        std::lock_guard<std::mutex> lock(Mutex);
        // Tested under the same lock that adds the channel, so a concurrent Remove either finds
        // the channel and shuts it down or makes this open fail.
        if (Gone) {
            errno = ENODEV; // the channel closes both ends as it goes
            return nullptr;
        }
        Channels.push_back(channel);
    }
    Changed.notify_all();
    return std::make_unique<Handle>(shared_from_this(), std::move(channel));
}

void FakeHidDevice::Forget(const Channel* channel) {
    {
        std::lock_guard<std::mutex> lock(Mutex);
        // Entries whose channel has already gone are swept out along with the one asked for.
        std::erase_if(Channels, [&](const std::weak_ptr<Channel>& w) {
            auto c = w.lock();
            return !c || c.get() == channel;
        });
    }
    Changed.notify_all();
}

bool FakeHidDevice::SendInputReport(const std::uint8_t* report, std::size_t size,
                                    std::chrono::milliseconds room) {
    // Strong references are gathered under the lock and used after it is released. A slow reader
    // then does not hold up opens, closes or removal, and no descriptor can be closed and its
    // number reused while the loop below works on it.
    std::vector<std::shared_ptr<Channel>> live;
    {
        std::lock_guard<std::mutex> lock(Mutex);
        if (Gone)
            return false;
        for (const auto& w : Channels)
            if (auto c = w.lock())
                live.push_back(std::move(c));
    }
    if (live.empty())
        return false;
    for (const auto& c : live) {
        // Each handle gets its own deadline: with three full queues and a room of 1000 ms the call
        // can take about three seconds.
        const Clock::time_point deadline = Clock::now() + room;
        for (;;) {
            // Without MSG_NOSIGNAL, sending to a handle that has just closed would raise SIGPIPE
            // and by default end the process.
            const ssize_t n = ::send(c->DeviceEnd, report, size, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n >= 0)
                break;
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                break; // this handle was closed meanwhile
            const int left = MillisecondsLeft(deadline);
            if (left == 0) {
                // Counted once per handle, so one report that two full handles miss adds 2.
                Dropped.fetch_add(1);
                break;
            }
            pollfd p{c->DeviceEnd, POLLOUT, 0};
            if (::poll(&p, 1, left) > 0 && (p.revents & (POLLHUP | POLLERR)))
                break;
        }
    }
    // Says that a handle was open when the call began, not that one took the report.
    return true;
}

std::int64_t FakeHidDevice::TakeOutputReport(const std::uint8_t* report, std::size_t size) {
    std::shared_ptr<std::function<void(const std::vector<std::uint8_t>&)>> handler;
    std::vector<std::uint8_t> copy(report, report + size);
    {
        std::lock_guard<std::mutex> lock(Mutex);
        if (Gone) {
            errno = ENODEV;
            return -1;
        }
        Outputs.push_back(copy);
        // Sharing the handler keeps it alive through the call below even if SetOutputHandler
        // replaces it meanwhile; the old one may thus still be running after that returns.
        handler = OutputHandler;
    }
    Changed.notify_all();
    // Called without the lock, so the handler may send input reports or read the records of this
    // device. Waiters were woken before it, so they may go on before it has finished.
    if (handler && *handler)
        (*handler)(copy);
    return static_cast<std::int64_t>(size);
}

void FakeHidDevice::SetOutputHandler(std::function<void(const std::vector<std::uint8_t>&)> h) {
    std::lock_guard<std::mutex> lock(Mutex);
    OutputHandler =
        std::make_shared<std::function<void(const std::vector<std::uint8_t>&)>>(std::move(h));
}

std::vector<std::vector<std::uint8_t>> FakeHidDevice::OutputReports() const {
    std::lock_guard<std::mutex> lock(Mutex);
    return Outputs;
}

void FakeHidDevice::ClearOutputReports() {
    std::lock_guard<std::mutex> lock(Mutex);
    Outputs.clear();
}

// The count is the total since the last clear, not the number of new reports: with 2 recorded,
// wait for 3 to catch the next one.
bool FakeHidDevice::WaitForOutputReports(std::size_t count,
                                         std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(Mutex);
    return Changed.wait_for(lock, timeout, [&] { return Outputs.size() >= count; });
}

void FakeHidDevice::Remove() {
    {
        std::lock_guard<std::mutex> lock(Mutex);
        Gone = true;
        // Shutting down the device's end hangs up the reader and also frees a sender waiting for
        // room. The channels stay listed, so handles count as open until they are closed.
        for (const auto& w : Channels)
            if (auto c = w.lock())
                ::shutdown(c->DeviceEnd, SHUT_RDWR);
    }
    Changed.notify_all();
}

bool FakeHidDevice::IsRemoved() const {
    std::lock_guard<std::mutex> lock(Mutex);
    return Gone;
}

std::size_t FakeHidDevice::OpenHandles() const {
    std::lock_guard<std::mutex> lock(Mutex);
    return static_cast<std::size_t>(std::count_if(Channels.begin(), Channels.end(),
                                                  [](const auto& w) { return !w.expired(); }));
}

// Satisfied by count or more, so it cannot wait for handles to close: with 2 open, waiting for 1
// succeeds at once.
bool FakeHidDevice::WaitForHandles(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(Mutex);
    return Changed.wait_for(lock, timeout, [&] {
        return static_cast<std::size_t>(std::count_if(
                   Channels.begin(), Channels.end(), [](const auto& w) { return !w.expired(); })) >=
               count;
    });
}

std::shared_ptr<FakeHidDevice> FakeHidBackend::AddDevice(HidAttributes attributes,
                                                         std::vector<std::uint8_t> descriptor,
                                                         FakeHidPlace place) {
    std::lock_guard<std::mutex> lock(Mutex);
    // A number is used up even when the caller gives a path: if the first device brings its own,
    // the second becomes sim-hidraw1 on sim-usb-2/input0.
    const std::uint32_t index = NextIndex++;
    if (place.Path.empty())
        place.Path = "sim-hidraw" + std::to_string(index);
    if (place.Phys.empty())
        place.Phys = "sim-usb-" + std::to_string(index + 1) + "/input0";
    // A removed device's path given to another: the new one is found there.
    std::erase_if(Devices, [&](const auto& d) { return d->Path() == place.Path; });
    auto device =
        std::make_shared<FakeHidDevice>(std::move(place.Path), attributes, std::move(descriptor),
                                        std::move(place.Phys), std::move(place.Uniq));
    Devices.push_back(device);
    return device;
}

bool FakeHidBackend::Identify(const std::string& path, HidIdentity& out) {
    if (Hidden.load())
        return false;
    std::lock_guard<std::mutex> lock(Mutex);
    for (const auto& d : Devices)
        if (d->Path() == path && !d->IsRemoved()) {
            out = d->Identity();
            return true;
        }
    return false;
}

std::vector<std::string> FakeHidBackend::DevicePaths() {
    std::lock_guard<std::mutex> lock(Mutex);
    std::vector<std::string> paths;
    for (const auto& d : Devices)
        if (!d->IsRemoved())
            paths.push_back(d->Path());
    return paths;
}

std::unique_ptr<HidDeviceHandle> FakeHidBackend::Open(const std::string& path) {
    std::shared_ptr<FakeHidDevice> device;
    {
        std::lock_guard<std::mutex> lock(Mutex);
        // A removed device is still found here until its path is given away, so opening it fails
        // with ENODEV, while an unknown path gives ENOENT.
        for (const auto& d : Devices)
            if (d->Path() == path)
                device = d;
    }
    if (!device) {
        errno = ENOENT;
        return nullptr;
    }
    return device->Open();
}

} // namespace Orvane::Sim
