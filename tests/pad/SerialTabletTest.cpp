// The serial transport through a real pseudo-terminal: the test keeps the
// master side and plays the pad; the transport opens the slave by its path.
#include "pad/SerialTablet.h"

#include "PadTestSupport.h"
#include "pad/TabletInterface.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <numeric>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace Orvane;
using PadTest::WaitUntil;

namespace {

// The pad's end of a pseudo-terminal.
class PtyMaster {
public:
    PtyMaster() {
        // Non-blocking mode lets Pending() end on an empty line and lets Send() wait in poll()
        // when the line is full. O_NOCTTY keeps the terminal from becoming the controlling one of
        // the test process, where a hang-up would raise SIGHUP.
        Fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        // The slave cannot be opened before grantpt() and unlockpt() have succeeded. If a step
        // fails, Slave stays empty, which Ok() reports and SetUp() turns into a stopped test.
        if (Fd >= 0 && grantpt(Fd) == 0 && unlockpt(Fd) == 0) {
            char name[128];
            if (ptsname_r(Fd, name, sizeof name) == 0)
                Slave = name;
        }
    }
    ~PtyMaster() { HangUp(); }

    void HangUp() {
        if (Fd >= 0)
            ::close(Fd);
        // After a test has hung up itself, the destructor must not close the same number again; by
        // then it could belong to another descriptor.
        Fd = -1;
    }
    bool Ok() const { return Fd >= 0 && !Slave.empty(); }

    void Send(const std::vector<std::uint8_t>& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(Fd, bytes.data() + done, bytes.size() - done);
            if (n > 0)
                done += std::size_t(n);
            else if (errno == EAGAIN) {
                // A full line is no error: wait up to 100 ms for room and offer the remaining
                // bytes again. The loop has no deadline of its own, so it needs a host that keeps
                // reading.
                pollfd p{Fd, POLLOUT, 0};
                ::poll(&p, 1, 100);
            } else {
                ADD_FAILURE() << "master write failed after " << done << " bytes: " << n
                              << " errno " << errno;
                return;
            }
        }
    }

    // Reads until `count` bytes arrived or two seconds passed.
    std::vector<std::uint8_t> Take(std::size_t count) {
        std::vector<std::uint8_t> out;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        // Waiting in slices of 50 ms lets the deadline be looked at again while nothing arrives.
        // On a timeout the result is shorter than `count`, which the callers see in their
        // comparison.
        while (out.size() < count && std::chrono::steady_clock::now() < end) {
            pollfd p{Fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            std::uint8_t buffer[4096];
            ssize_t n = ::read(Fd, buffer, std::min(sizeof buffer, count - out.size()));
            if (n > 0)
                out.insert(out.end(), buffer, buffer + n);
        }
        return out;
    }

    // Bytes waiting on the master side right now.
    std::size_t Pending() {
        std::vector<std::uint8_t> out;
        std::uint8_t buffer[4096];
        ssize_t n;
        std::size_t total = 0;
        // Counting takes the bytes off the line. The loop ends when the non-blocking read()
        // returns -1 on an empty line.
        while ((n = ::read(Fd, buffer, sizeof buffer)) > 0)
            total += std::size_t(n);
        return total;
    }

    int Fd = -1;
    std::string Slave;
};

// Waits until `count` bytes are queued, then removes that many and leaves the rest. A timeout
// gives an empty vector and takes nothing out of the queue.
std::vector<std::uint8_t> Drain(ByteQueue& queue, std::size_t count) {
    std::vector<std::uint8_t> out(count);
    if (!WaitUntil([&] { return std::size_t(queue.Count()) >= count; }))
        return {};
    out.resize(std::size_t(queue.GetBlock(out.data(), std::int32_t(count))));
    return out;
}

// Threads of this process. The first thread a process creates can start a
// sanitizer's own background thread too, so one is created and joined first.
std::size_t ThreadCount() {
    static const bool warmed = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)warmed;
    std::size_t n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// Counts the time of all threads together, so a busy transport thread shows while the test's own
// thread sleeps.
double ProcessCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

class SerialTabletTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Pad.Ok()) << "no pseudo-terminal";
        Link.SetPortPrefix(Pad.Slave);
    }

    PtyMaster Pad;
    TabletInterface Tablet;
    SerialTablet Link{&Tablet};
};

} // namespace

TEST_F(SerialTabletTest, EveryByteFromThePadReachesInputBytesUnchanged) {
    ASSERT_TRUE(Link.Open());
    // All 256 values, flow-control and line-editing characters included,
    // then a burst far larger than one 512-byte read.
    std::vector<std::uint8_t> bytes(256);
    std::iota(bytes.begin(), bytes.end(), 0);
    // 7 is odd, so the pattern runs through all 256 values before it repeats, and a lost or
    // doubled byte shifts what follows. In total 256 + 20000 = 20256 bytes are sent.
    for (int i = 0; i < 20000; ++i)
        bytes.push_back(std::uint8_t(i * 7));
    std::thread pad([&] { Pad.Send(bytes); });
    std::vector<std::uint8_t> got;
    while (got.size() < bytes.size()) {
        // Four full pieces of 4096 make 16384 bytes, and the last asks for the remaining 3872.
        // Asking for 4096 there would time out and lose the tail.
        auto part =
            Drain(*Tablet.InputBytes, std::min<std::size_t>(4096, bytes.size() - got.size()));
        if (part.empty())
            break;
        got.insert(got.end(), part.begin(), part.end());
    }
    // The thread is joined ahead of the fatal assertion below; returning with it still joinable
    // would end the whole process.
    pad.join();
    ASSERT_EQ(got.size(), bytes.size());
    auto diff = std::mismatch(got.begin(), got.end(), bytes.begin());
    EXPECT_TRUE(diff.first == got.end())
        << "first difference at byte " << (diff.first - got.begin()) << ": " << int(*diff.first)
        << " instead of " << int(*diff.second);
    EXPECT_TRUE(Link.Close());
}

TEST_F(SerialTabletTest, WriteReachesThePadWhileBytesFlowTheOtherWay) {
    ASSERT_TRUE(Link.Open());
    const std::vector<std::uint8_t> record = {0x0B, 0x00, 0x00, 0x00, 0x00,
                                              0x00, 0x00, 0xF0, 0x00, 0x40};
    EXPECT_TRUE(Link.Write(record.data(), std::int32_t(record.size())));
    EXPECT_EQ(Pad.Take(record.size()), record);

    EXPECT_TRUE(Link.Write(record.data(), 0));
    EXPECT_EQ(Pad.Pending(), 0u);

    // A write far larger than the line's buffer completes while the pad
    // drains it and keeps sending at the same time.
    std::vector<std::uint8_t> big(60000);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = std::uint8_t(i * 13);
    std::vector<std::uint8_t> echoed;
    // The pad sends before it reads, so Write() can be waiting on a full line while the 3000 bytes
    // come in. Receiving must not depend on the write being finished.
    std::thread pad([&] {
        Pad.Send(std::vector<std::uint8_t>(3000, 0x81));
        echoed = Pad.Take(big.size());
    });
    EXPECT_TRUE(Link.Write(big.data(), std::int32_t(big.size())));
    pad.join();
    EXPECT_EQ(echoed, big);
    EXPECT_EQ(Drain(*Tablet.InputBytes, 3000).size(), 3000u);
}

TEST_F(SerialTabletTest, CloseLetsAJustWrittenCommandLeaveTheLine) {
    ASSERT_TRUE(Link.Open());
    const std::vector<std::uint8_t> record = {0x12, 0x00, 0x00, 0x00, 0x00,
                                              0x00, 0x00, 0xF0, 0x00, 0x40};
    // The pad reads a moment after the host has closed: the purge at close
    // must not have thrown the command away.
    std::vector<std::uint8_t> got;
    std::thread pad([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        got = Pad.Take(record.size());
    });
    EXPECT_TRUE(Link.Write(record.data(), std::int32_t(record.size())));
    EXPECT_TRUE(Link.Close());
    pad.join();
    EXPECT_EQ(got, record);
}

TEST_F(SerialTabletTest, ASecondOpenOfTheSameDeviceFailsUntilTheFirstCloses) {
    TestSupport::ScratchDir dir;
    auto link = dir / "pad";
    std::filesystem::create_symlink(Pad.Slave, link);

    ASSERT_TRUE(Link.Open());
    SerialTablet other(&Tablet);
    other.SetPortPrefix(Pad.Slave);
    EXPECT_FALSE(other.Open());
    // Another name for the same device is the same device.
    SerialTablet viaLink(&Tablet);
    viaLink.SetPortPrefix(link.string());
    EXPECT_FALSE(viaLink.Open());

    Link.Close();
    // This also shows that the path through the symbolic link is good, so the refusal above came
    // from the device being in use.
    EXPECT_TRUE(viaLink.Open());
    viaLink.Close();
}

TEST_F(SerialTabletTest, LineSettingsAreAppliedAsThePseudoTerminalKeepsThem) {
    for (std::int32_t speed : {19200, 57600}) {
        Link.SetBaudRate(speed);
        ASSERT_TRUE(Link.Open());
        termios t{};
        ASSERT_EQ(tcgetattr(Pad.Fd, &t), 0); // the master shows the slave's settings
        EXPECT_EQ(cfgetospeed(&t), speed == 19200 ? B19200 : B57600);
        EXPECT_EQ(cfgetispeed(&t), speed == 19200 ? B19200 : B57600);
        EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
        EXPECT_FALSE(t.c_cflag & PARENB) << "a pseudo-terminal always clears parity";
        // The odd parity flag survives on a pseudo-terminal, so it is the trace left of the parity
        // that was asked for.
        EXPECT_TRUE(t.c_cflag & PARODD);
        EXPECT_FALSE(t.c_cflag & CSTOPB);
        EXPECT_FALSE(t.c_cflag & CRTSCTS);
        EXPECT_TRUE(t.c_cflag & CREAD);
        EXPECT_TRUE(t.c_cflag & CLOCAL);
        // Such flags would damage a binary stream: IXON swallows 0x11 and 0x13, ICRNL turns 0x0D
        // into 0x0A, and ISTRIP clears the top bit.
        EXPECT_FALSE(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP));
        EXPECT_TRUE(t.c_iflag & INPCK);
        EXPECT_FALSE(t.c_oflag & OPOST);
        // ICANON would hold bytes back until a line end, ECHO would send the pad's own bytes back
        // to it, and ISIG would turn some values into signals.
        EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
        Link.Close();
    }
}

TEST_F(SerialTabletTest, FailedOpensLeaveNothingOpen) {
    const std::size_t threads = ThreadCount();

    Link.SetBaudRate(12345); // no such line speed
    EXPECT_FALSE(Link.Open());
    Link.SetBaudRate(19200);

    SerialTablet missing(&Tablet);
    missing.SetPortPrefix("/nonexistent/ttyPAD");
    EXPECT_FALSE(missing.Open());

    SerialTablet notATerminal(&Tablet);
    notATerminal.SetPortPrefix("/dev/null");
    EXPECT_FALSE(notATerminal.Open());

    EXPECT_EQ(ThreadCount(), threads);
    EXPECT_TRUE(Link.Open()) << "the failed open must not have kept the device";
    Link.Close();
}

TEST_F(SerialTabletTest, CloseEndsTheEventThreadAndCanBeRepeated) {
    const std::size_t threads = ThreadCount();
    EXPECT_TRUE(Link.Close()); // not open: nothing happens
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(Link.Open());
        // One open port means exactly one more thread. The count is back right after Close(), so
        // Close() has to wait for the thread's end.
        EXPECT_EQ(ThreadCount(), threads + 1);
        Pad.Send({0x81, 0x01, 0x02, 0x03, 0x04});
        EXPECT_EQ(Drain(*Tablet.InputBytes, 5).size(), 5u);
        EXPECT_TRUE(Link.Close());
        EXPECT_EQ(ThreadCount(), threads);
        EXPECT_FALSE(Link.GetPort().IsOpen());
    }
    // Writes to a closed port go nowhere.
    const std::uint8_t b = 0x11;
    EXPECT_FALSE(Link.Write(&b, 1));
}

TEST_F(SerialTabletTest, HangUpMidStreamDoesNotSpinAndCloseStillReturns) {
    const std::size_t threads = ThreadCount();
    ASSERT_TRUE(Link.Open());
    Pad.Send({0x81, 0x01, 0x02}); // the cable is pulled inside a packet
    ASSERT_EQ(Drain(*Tablet.InputBytes, 3).size(), 3u);
    Pad.HangUp();
    ASSERT_TRUE(WaitUntil([&] { return Link.GetPort().HungUp(); }));

    // A thread spinning on the endless hang-up would burn the whole window.
    const double cpu = ProcessCpuMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // A spinning thread would use about 300 ms of CPU time in this window; the limit of 100 ms
    // leaves room for other work of the process.
    EXPECT_LT(ProcessCpuMs() - cpu, 100.0);

    const std::uint8_t b = 0x11;
    EXPECT_FALSE(Link.Write(&b, 1)); // EIO: dropped, not hanging
    EXPECT_TRUE(Link.Close());
    EXPECT_EQ(ThreadCount(), threads);
}

TEST_F(SerialTabletTest, APseudoTerminalHasNoModemLines) {
    EXPECT_FALSE(Link.IsDsrOn()); // closed
    ASSERT_TRUE(Link.Open());     // raising DTR failed with ENOTTY and did not matter
    EXPECT_FALSE(Link.IsDsrOn());
    Link.Close();
}

TEST_F(SerialTabletTest, TheTabletInterfaceOpensThePadByItsPortPathAndHonoursTheDsrTest) {
    PadTest::ScratchCwd cwd;
    TabletParameters p;
    Tablet.GetTabletParameters(p);
    std::snprintf(p.TabletPortPath, sizeof p.TabletPortPath, "%s", Pad.Slave.c_str());
    p.TabletComTest = 1;
    Tablet.SetTabletParameters(p);
    EXPECT_FALSE(Tablet.OpenTablet()) << "no DSR on a pseudo-terminal";
    // Tablet uses a serial transport of its own on the same device, as Link was never handed to
    // it. Link can therefore open only if the failed OpenTablet() has let go of the device, and
    // must close again before the next one.
    EXPECT_TRUE(Link.Open()) << "the failed open closed the port again";
    Link.Close();

    p.TabletComTest = 0;
    Tablet.SetTabletParameters(p);
    ASSERT_TRUE(Tablet.OpenTablet());
    const std::uint8_t mode = 0x14;
    Tablet.SendTabletData(&mode, 1);
    EXPECT_EQ(Pad.Take(1), std::vector<std::uint8_t>{0x14});
    EXPECT_TRUE(Tablet.CloseTablet());
}

// One row of the naming table. Name becomes the end of the test's name, so it has to be unique and
// made of letters, digits and underscores.
struct NamingCase {
    const char* Name;
    std::string Prefix;
    std::int32_t Port;
    std::string Expected;
};

class SerialDeviceNaming : public ::testing::TestWithParam<NamingCase> {};

// COM in either case counts from 1 and ttyS from 0, so COM 12 gives /dev/ttyS11 and COM 0 has no
// device. Other prefixes get the number added, unless the prefix is itself an existing path, as
// with /dev/null and 4.
TEST_P(SerialDeviceNaming, MapsPrefixAndPortToADevicePath) {
    const NamingCase& c = GetParam();
    SerialPort port;
    port.SetPortPrefix(c.Prefix);
    port.SetPortNumber(c.Port);
    EXPECT_EQ(port.DeviceName(), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SerialDeviceNaming,
    ::testing::Values(NamingCase{"com1_is_ttyS0", "COM", 1, "/dev/ttyS0"},
                      NamingCase{"com12_is_ttyS11", "COM", 12, "/dev/ttyS11"},
                      NamingCase{"com_in_lower_case", "com", 3, "/dev/ttyS2"},
                      NamingCase{"com0_names_nothing", "COM", 0, ""},
                      NamingCase{"empty_prefix_keeps_com", "", 2, "/dev/ttyS1"},
                      NamingCase{"path_prefix_gets_the_number", "/dev/ttyUSB", 0, "/dev/ttyUSB0"},
                      NamingCase{"existing_device_as_it_stands", "/dev/null", 4, "/dev/null"},
                      NamingCase{"long_prefix_does_not_overflow", "/tmp/" + std::string(300, 'p'),
                                 123456, "/tmp/" + std::string(300, 'p') + "123456"}),
    [](const auto& info) { return std::string(info.param.Name); });
