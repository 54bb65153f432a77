// Devices arriving and leaving: udev's monitor as far as this machine
// allows (it may listen, but no device comes or goes), and the in-process
// one the tests of reconnection use, whose descriptor must poll as udev's
// does.
#include "pad/DeviceMonitor.h"
#include "sim/FakeDeviceMonitor.h"

#include <gtest/gtest.h>
#include <poll.h>

using namespace Orvane;

namespace {

bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

} // namespace

TEST(DeviceMonitor, UdevListensWhereTheSystemLetsIt) {
    auto monitor = SystemDeviceMonitor();
    EXPECT_EQ(monitor->PollDescriptor(), -1);
    DeviceChange change;
    EXPECT_FALSE(monitor->Next(change));
    if (!monitor->Start({"hidraw", "tty", "input"}))
        GTEST_SKIP() << "no udev monitor on this machine";
    EXPECT_GE(monitor->PollDescriptor(), 0);
    EXPECT_FALSE(monitor->Start({"tty"})) << "started once";
    // Nothing is plugged in while the test runs; what udev may still say of
    // a device is taken without blocking.
    while (monitor->Next(change))
        EXPECT_TRUE(change.What == DeviceChange::Added || change.What == DeviceChange::Removed);
}

TEST(DeviceMonitor, TheInProcessMonitorPollsAndFiltersAsUdevDoes) {
    Sim::FakeDeviceMonitor monitor;
    const DeviceChange tty{DeviceChange::Added, "tty", "/dev/ttyUSB0",
                           {"/dev/serial/by-id/usb-Example-if00-port0"}};
    const DeviceChange pen{DeviceChange::Removed, "input", "/dev/input/event5", {}};
    monitor.Post(tty); // before Start: nobody listens
    EXPECT_EQ(monitor.PollDescriptor(), -1);
    ASSERT_TRUE(monitor.Start({"tty", "input"}));
    const int fd = monitor.PollDescriptor();
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(Readable(fd));
    monitor.Post({DeviceChange::Added, "hidraw", "/dev/hidraw0", {}}); // not listened for
    EXPECT_FALSE(Readable(fd));
    monitor.Post(tty);
    monitor.Post(pen);
    EXPECT_TRUE(Readable(fd));
    DeviceChange got;
    ASSERT_TRUE(monitor.Next(got));
    EXPECT_EQ(got, tty);
    EXPECT_TRUE(Readable(fd));
    ASSERT_TRUE(monitor.Next(got));
    EXPECT_EQ(got, pen);
    EXPECT_FALSE(Readable(fd));
    EXPECT_FALSE(monitor.Next(got));
}
