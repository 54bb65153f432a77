// Why a pad did not open, each reason made to happen for real: a missing
// device, a pseudo-terminal another open holds, a loopback address whose
// listener has gone, a USB pipe glob that matches nothing and one whose
// device is held, a kind without a transport. Each gives its kind, a text
// that names what was tried, an OpenFailed event, and is kept on the tablet
// interface until an open succeeds.
#include "PadTestSupport.h"
#include "support/BarePty.h"
#include "pad/HidrawBackend.h"
#include "pad/TabletInterface.h"
#include "support/TestData.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Orvane {
namespace {

using Pty = TestSupport::BarePty;

// An address of this suite's own (127.0.3.2 and up) whose port the pad uses
// was listened on and closed again: it refuses at once.
std::string RefusingAddress(int host) {
    const std::string address = "127.0.3." + std::to_string(host);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(47289);
    ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return bound ? address : std::string();
}

class OpenReasonTest : public ::testing::Test {
protected:
    void SetUp() override {
        Tablet.SetEventSink([this](CaptureEvent&& e) {
            std::lock_guard<std::mutex> lock(Mutex);
            Events.push_back(std::move(e));
        });
    }
    void Change(const std::function<void(TabletParameters&)>& change) {
        TabletParameters p;
        Tablet.GetTabletParameters(p);
        change(p);
        Tablet.SetTabletParameters(p);
    }
    std::vector<CaptureEvent> Taken() {
        std::lock_guard<std::mutex> lock(Mutex);
        return std::exchange(Events, {});
    }

    PadTest::ScratchCwd Cwd;
    TabletInterface Tablet;
    std::mutex Mutex;
    std::vector<CaptureEvent> Events;
};

TEST_F(OpenReasonTest, EachFailureSaysItsKindAndWhatWasTried) {
    TestSupport::ScratchDir dir;
    Pty held;
    ASSERT_FALSE(held.Slave.empty()) << "no pseudo-terminal";
    TabletInterface other; // the other capture that holds the line
    {
        TabletParameters p;
        other.GetTabletParameters(p);
        std::snprintf(p.TabletPortPath, sizeof p.TabletPortPath, "%s", held.Slave.c_str());
        other.SetTabletParameters(p);
        ASSERT_TRUE(other.OpenTablet());
    }
    const std::string refusing = RefusingAddress(2);
    ASSERT_FALSE(refusing.empty());
    const std::string fifo = (dir / "pipe0").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int pipeHolder = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(pipeHolder, 0);
    const int locked = ::flock(pipeHolder, LOCK_EX | LOCK_NB); // as another capture holds it
    ASSERT_EQ(locked, 0);

    const struct {
        const char* Name;
        std::function<void(TabletParameters&)> Set;
        PadErrorKind Kind;
        std::string Named; // in the text
    } cases[] = {
        {"missing_serial_device",
         [](TabletParameters& p) {
             std::snprintf(p.TabletPortPath, sizeof p.TabletPortPath, "/nonexistent/ttyUSB");
             p.TabletComPort = 1;
         },
         PadErrorKind::NotFound, "no serial port /nonexistent/ttyUSB1"},
        {"serial_line_held_by_another_capture",
         [&](TabletParameters& p) {
             std::snprintf(p.TabletPortPath, sizeof p.TabletPortPath, "%s", held.Slave.c_str());
         },
         PadErrorKind::InUse, held.Slave},
        {"refused_address",
         [&](TabletParameters& p) {
             p.TabletType = 5;
             p.TabletIpAddress = ParseIpAddress(refusing.c_str());
         },
         PadErrorKind::Refused, refusing + " port 47289"},
        {"glob_matching_nothing",
         [&](TabletParameters& p) {
             p.TabletType = 2;
             std::snprintf(p.UsbPipeDevices, sizeof p.UsbPipeDevices, "%s/none*",
                           dir.path().c_str());
         },
         PadErrorKind::NotFound, dir.path().string() + "/none*"},
        {"pipe_held_by_another_capture",
         [&](TabletParameters& p) {
             p.TabletType = 2;
             std::snprintf(p.UsbPipeDevices, sizeof p.UsbPipeDevices, "%s/pipe*",
                           dir.path().c_str());
         },
         PadErrorKind::InUse, fifo},
        {"kind_without_transport", [](TabletParameters& p) { p.TabletType = 4; },
         PadErrorKind::BadConfiguration, "TabletType"},
    };
    const TabletParameters defaults = [&] {
        TabletParameters p;
        Tablet.GetTabletParameters(p);
        return p;
    }();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TabletParameters p = defaults;
        c.Set(p);
        Tablet.SetTabletParameters(p);
        EXPECT_FALSE(Tablet.OpenTablet());
        const PadError why = Tablet.LastOpenError();
        EXPECT_EQ(why.Kind, c.Kind) << why.Text;
        EXPECT_NE(why.Text.find(c.Named), std::string::npos) << why.Text;
        const auto events = Taken();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].Kind, CaptureEventKind::OpenFailed);
        EXPECT_EQ(events[0].Error.Kind, c.Kind);
        EXPECT_EQ(events[0].Error.Text, why.Text);
    }
    Tablet.SetTabletParameters(defaults);
    ::close(pipeHolder);
    other.CloseTablet();
}

// An open that succeeds clears the reason and says what it opened; the close
// says so too.
TEST_F(OpenReasonTest, OpenedAndClosedEventsNameTheDevice) {
    Pty pad;
    ASSERT_FALSE(pad.Slave.empty()) << "no pseudo-terminal";
    Change([](TabletParameters& p) {
        std::snprintf(p.TabletPortPath, sizeof p.TabletPortPath, "/nonexistent/tty");
    });
    EXPECT_FALSE(Tablet.OpenTablet());
    EXPECT_EQ(Tablet.LastOpenError().Kind, PadErrorKind::NotFound);
    Change([&](TabletParameters& p) {
        std::snprintf(p.TabletPortPath, sizeof p.TabletPortPath, "%s", pad.Slave.c_str());
    });
    Taken();
    ASSERT_TRUE(Tablet.OpenTablet());
    EXPECT_FALSE(Tablet.LastOpenError());
    ASSERT_TRUE(Tablet.CloseTablet());
    const auto events = Taken();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].Kind, CaptureEventKind::Opened);
    EXPECT_EQ(events[0].Transport, "serial");
    EXPECT_EQ(events[0].Device, pad.Slave);
    EXPECT_EQ(events[1].Kind, CaptureEventKind::Closed);
}

// A HID device node the user may not open, searched as the unprivileged
// user 65534 in a child that gives up root's groups and ids first: no pad is
// found, and the reason is the permission, with the node and the fix, not
// "no matching device".
TEST(OpenReasonPermissionTest, AHidNodeTheUserMayNotOpenIsThePermissionsFault) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to make a node another user may not open and to drop to it";
    Pty node; // a character device this test owns; hidraw's ioctls are never reached
    ASSERT_FALSE(node.Slave.empty()) << "no pseudo-terminal";
    ASSERT_EQ(::chown(node.Slave.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(node.Slave.c_str(), 0600), 0);
    TestSupport::ScratchDir dir;
    ::chmod(dir.path().c_str(), 0755);
    std::filesystem::create_symlink(node.Slave, dir / "hidraw0");

    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(report[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(125);
        TabletInterface tablet;
        tablet.SetTransportFactory(
            TransportsOver({std::make_shared<HidrawBackend>(dir.path().string())}));
        TabletParameters p;
        tablet.GetTabletParameters(p);
        p.TabletType = 6;
        p.HidVendorId = 0x1234;
        tablet.SetTabletParameters(p);
        const bool opened = tablet.OpenTablet();
        const PadError why = tablet.LastOpenError();
        const std::string text = std::to_string(static_cast<int>(why.Kind)) + "\n" + why.Text;
        [[maybe_unused]] auto n = ::write(report[1], text.data(), text.size());
        ::_exit(opened ? 1 : 0);
    }
    ::close(report[1]);
    std::string got;
    char buffer[4096];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;)
        got.append(buffer, static_cast<std::size_t>(n));
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << " " << got;
    const std::size_t cut = got.find('\n');
    ASSERT_NE(cut, std::string::npos) << got;
    EXPECT_EQ(std::stoi(got.substr(0, cut)), static_cast<int>(PadErrorKind::PermissionDenied));
    const std::string text = got.substr(cut + 1);
    for (const std::string& part :
         {std::string("vendor 0x1234"), (dir / "hidraw0").string() + " (Permission denied)",
          std::string("user nobody"), std::string("(crw------- root:root)"),
          std::string("No group may open it"), std::string("70-scrivel.rules")})
        EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
}

// The configuration's warnings are kept on the interface and written to the
// diagnostic log when a pad opens.
TEST(OpenReasonLogTest, TheWarningsAreLogLinesAtTheOpen) {
    Pty pad;
    ASSERT_FALSE(pad.Slave.empty()) << "no pseudo-terminal";
    PadTest::ScratchCwd cwd;
    TestSupport::ScratchDir dir;
    const auto ini = dir / "Scrivel.ini";
    std::ofstream(ini) << "[Tablet]\nEnableLogging=1\nTabletTyp=0\nTabletPortPath=" << pad.Slave
                       << "\n";
    const char* old = std::getenv("SCRIVEL_INI");
    const std::string previous = old ? old : "";
    setenv("SCRIVEL_INI", ini.c_str(), 1);
    {
        TabletInterface tablet;
        ASSERT_EQ(tablet.ConfigurationWarnings().size(), 1u);
        ASSERT_TRUE(tablet.OpenTablet());
        tablet.CloseTablet();
        const std::string log = PadTest::ReadFile(cwd.LogPath());
        EXPECT_NE(log.find(": Configuration warning: " + ini.string() +
                           ": [Tablet] unknown key TabletTyp (did you mean TabletType?)"),
                  std::string::npos)
            << log;
    }
    if (old)
        setenv("SCRIVEL_INI", previous.c_str(), 1);
    else
        unsetenv("SCRIVEL_INI");
}

} // namespace
} // namespace Orvane
