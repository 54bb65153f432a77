// Devices arriving and leaving: udev's monitor as far as this machine
// allows (it may listen; where udev's daemon does not run and the test may
// write a virtual console's uevent file, the kernel announces a device for
// real), and the in-process one the tests of reconnection use, whose
// descriptor must poll as udev's does.
#include "PadTestSupport.h"
#include "pad/DeviceMonitor.h"
#include "pad/TabletInterface.h"
#include "sim/FakeDeviceMonitor.h"
#include "support/TestData.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

using namespace Orvane;

namespace {

bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

// Where the machine lets a test make the kernel announce a device (see
// below): the virtual console whose uevent file it writes, else "".
std::filesystem::path AnnounceableConsole() {
    const std::filesystem::path console = "/sys/class/tty/tty5";
    if (::access("/run/udev/control", F_OK) == 0) // udev's daemon would act on it
        return {};
    if (::access((console / "uevent").c_str(), W_OK) != 0 || ::access("/dev/tty5", F_OK) != 0)
        return {};
    return console;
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

// A device announced for real, where this machine lets a test make the
// announcement: without udev's daemon the monitor hears the kernel, and a
// root that may write a virtual console's uevent file makes the kernel
// announce it again as added, as it does for a device plugged in. The
// console itself is left as it was (nothing listens but this process).
TEST(DeviceMonitor, UdevHearsTheKernelAnnounceADevice) {
    const std::filesystem::path console = AnnounceableConsole();
    if (console.empty())
        GTEST_SKIP() << "no device whose announcement this test may make (udev's daemon runs, "
                        "or the uevent file is not writable)";
    auto monitor = SystemDeviceMonitor();
    if (!monitor->Start({"tty"}))
        GTEST_SKIP() << "no udev monitor on this machine";
    std::ofstream(console / "uevent") << "add";
    DeviceChange change;
    bool heard = false;
    for (int i = 0; i < 50 && !heard; ++i) {
        pollfd p{monitor->PollDescriptor(), POLLIN, 0};
        if (::poll(&p, 1, 100) > 0)
            while (!heard && monitor->Next(change))
                heard = change.Node == "/dev/tty5";
    }
    ASSERT_TRUE(heard) << "no announcement of /dev/tty5";
    EXPECT_EQ(change.What, DeviceChange::Added);
    EXPECT_EQ(change.Subsystem, "tty");

    // Another subsystem's device is not heard by a monitor of hidraw devices.
    auto other = SystemDeviceMonitor();
    ASSERT_TRUE(other->Start({"hidraw"}));
    std::ofstream(console / "uevent") << "add";
    pollfd p{other->PollDescriptor(), POLLIN, 0};
    while (::poll(&p, 1, 300) > 0 && other->Next(change))
        EXPECT_NE(change.Subsystem, "tty");
}

// The whole way with udev's own monitor: a serial pad awaited at a link that
// is not there yet; the pad appears (the link to a pseudo-terminal) and the
// kernel announces a tty device, which brings the try forward; the pad opens.
TEST(DeviceMonitor, AnAnnouncedArrivalOpensTheAwaitedPad) {
    const std::filesystem::path console = AnnounceableConsole();
    if (console.empty())
        GTEST_SKIP() << "no device whose announcement this test may make";
    TestSupport::ScratchDir dir;
    const std::filesystem::path link = dir / "pad";
    TabletInterface tablet; // udev's monitor, as a host has it
    TabletParameters p;
    tablet.GetTabletParameters(p);
    p.TabletType = 0;
    std::snprintf(p.TabletPortPath, sizeof p.TabletPortPath, "%s/", link.c_str());
    tablet.SetTabletParameters(p);
    ASSERT_FALSE(tablet.OpenTablet(TabletInterface::WhenAbsent::Wait));
    ASSERT_TRUE(tablet.IsAwaitingPad());
    // The waits grow to their longest while nothing comes.
    ASSERT_TRUE(PadTest::WaitUntil([&] { return tablet.ReconnectAttempts() >= 5; },
                                   std::chrono::seconds(30)));

    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    std::filesystem::create_directory(link);
    std::filesystem::create_symlink(::ptsname(master), link / "1");
    // Announced until the try it brings has opened the pad (an announcement
    // made while the monitor of the round was being made is not heard).
    for (int i = 0; i < 100 && !tablet.IsOpen(); ++i) {
        std::ofstream(console / "uevent") << "add";
        PadTest::WaitUntil([&] { return tablet.IsOpen(); }, std::chrono::milliseconds(300));
    }
    EXPECT_TRUE(tablet.IsOpen());
    EXPECT_GE(tablet.ReconnectsHastened(), 1u);
    EXPECT_FALSE(tablet.IsAwaitingPad());
    EXPECT_TRUE(tablet.CloseTablet());
    ::close(master);
}
