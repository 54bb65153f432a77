// The serial transport through a real pseudo-terminal: the test keeps the
// master side and plays the pad; the transport opens the slave by its path.
#include "pad/SerialTablet.h"

#include "PadTestSupport.h"
#include "pad/ByteQueue.h"
#include "pad/TabletInterface.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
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
        std::snprintf(Params.TabletPortPath, sizeof Params.TabletPortPath, "%s", Pad.Slave.c_str());
        Sinks.Decoder = &Raw;
        Sinks.Lost = [this](const std::string& reason) {
            std::lock_guard<std::mutex> lock(Mutex);
            Losses.push_back(reason);
        };
    }
    bool Open(SerialTablet& link) { return link.Open(Params, Sinks, Why); }
    bool Open() { return Open(Link); }
    std::vector<std::string> Lost() {
        std::lock_guard<std::mutex> lock(Mutex);
        return Losses;
    }

    PtyMaster Pad;
    PadError Why;
    TabletParameters Params;
    PadTest::RawBytes Raw;
    TransportSinks Sinks;
    SerialTablet Link;
    std::mutex Mutex;
    std::vector<std::string> Losses;
};

} // namespace

TEST_F(SerialTabletTest, EveryByteFromThePadReachesInputBytesUnchanged) {
    EXPECT_EQ(Link.Describe(), "serial");
    ASSERT_TRUE(Open());
    EXPECT_TRUE(Raw.Running);
    EXPECT_EQ(Link.Describe(), "serial " + Pad.Slave);
    // All 256 values, flow-control and line-editing characters included,
    // then a burst far larger than one 512-byte read.
    std::vector<std::uint8_t> bytes(256);
    std::iota(bytes.begin(), bytes.end(), 0);
    for (int i = 0; i < 20000; ++i)
        bytes.push_back(std::uint8_t(i * 7));
    std::thread pad([&] { Pad.Send(bytes); });
    std::vector<std::uint8_t> got;
    while (got.size() < bytes.size()) {
        auto part = Drain(Raw.Queue, std::min<std::size_t>(4096, bytes.size() - got.size()));
        if (part.empty())
            break;
        got.insert(got.end(), part.begin(), part.end());
    }
    pad.join();
    ASSERT_EQ(got.size(), bytes.size());
    auto diff = std::mismatch(got.begin(), got.end(), bytes.begin());
    EXPECT_TRUE(diff.first == got.end())
        << "first difference at byte " << (diff.first - got.begin()) << ": " << int(*diff.first)
        << " instead of " << int(*diff.second);
    Link.Close();
    EXPECT_FALSE(Raw.Running) << "the decoder stops after the reader";
}

TEST_F(SerialTabletTest, WriteReachesThePadWhileBytesFlowTheOtherWay) {
    ASSERT_TRUE(Open());
    const std::vector<std::uint8_t> record = {0x0B, 0x00, 0x00, 0x00, 0x00,
                                              0x00, 0x00, 0xF0, 0x00, 0x40};
    Link.Write(record.data(), std::int32_t(record.size()));
    EXPECT_EQ(Pad.Take(record.size()), record);

    Link.Write(record.data(), 0);
    EXPECT_EQ(Pad.Pending(), 0u);

    // A write far larger than the line's buffer completes while the pad
    // drains it and keeps sending at the same time.
    std::vector<std::uint8_t> big(60000);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = std::uint8_t(i * 13);
    std::vector<std::uint8_t> echoed;
    std::thread pad([&] {
        Pad.Send(std::vector<std::uint8_t>(3000, 0x81));
        echoed = Pad.Take(big.size());
    });
    Link.Write(big.data(), std::int32_t(big.size()));
    pad.join();
    EXPECT_EQ(echoed, big);
    EXPECT_EQ(Drain(Raw.Queue, 3000).size(), 3000u);
    EXPECT_EQ(Raw.Resyncs.load(), 0) << "only a single byte is followed by a resync";
}

TEST_F(SerialTabletTest, ASingleByteIsFollowedByAPauseAndAResync) {
    ASSERT_TRUE(Open());
    const std::uint8_t mode = 0x14;
    const auto start = std::chrono::steady_clock::now();
    Link.Write(&mode, 1);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
    EXPECT_EQ(Raw.Resyncs.load(), 1);
    EXPECT_EQ(Pad.Take(1), std::vector<std::uint8_t>{0x14});
}

TEST_F(SerialTabletTest, CloseLetsAJustWrittenCommandLeaveTheLine) {
    ASSERT_TRUE(Open());
    const std::vector<std::uint8_t> record = {0x12, 0x00, 0x00, 0x00, 0x00,
                                              0x00, 0x00, 0xF0, 0x00, 0x40};
    // The pad reads a moment after the host has closed: the purge at close
    // must not have thrown the command away.
    std::vector<std::uint8_t> got;
    std::thread pad([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        got = Pad.Take(record.size());
    });
    Link.Write(record.data(), std::int32_t(record.size()));
    Link.Close();
    pad.join();
    EXPECT_EQ(got, record);
}

TEST_F(SerialTabletTest, ASecondOpenOfTheSameDeviceFailsUntilTheFirstCloses) {
    TestSupport::ScratchDir dir;
    auto link = dir / "pad";
    std::filesystem::create_symlink(Pad.Slave, link);

    ASSERT_TRUE(Open());
    PadTest::RawBytes otherRaw;
    TransportSinks otherSinks;
    otherSinks.Decoder = &otherRaw;
    SerialTablet other;
    EXPECT_FALSE(other.Open(Params, otherSinks, Why));
    EXPECT_EQ(Why.Kind, PadErrorKind::InUse);
    EXPECT_NE(Why.Text.find(Pad.Slave), std::string::npos) << Why.Text;
    EXPECT_FALSE(otherRaw.Running) << "a failed open stops the decoder it started";
    // Another name for the same device is the same device.
    TabletParameters viaLink = Params;
    std::snprintf(viaLink.TabletPortPath, sizeof viaLink.TabletPortPath, "%s", link.c_str());
    SerialTablet byLink;
    EXPECT_FALSE(byLink.Open(viaLink, otherSinks, Why));
    EXPECT_EQ(Why.Kind, PadErrorKind::InUse);

    Link.Close();
    EXPECT_TRUE(byLink.Open(viaLink, otherSinks, Why));
    byLink.Close();
}

// A pad named by a link that goes while the pad is open (pulled, as
// /dev/serial/by-id loses it): the pad is still the one at the link, so the
// transport describes it and takes it back by the link, not by the prefix
// and port number the missing link now gives.
TEST_F(SerialTabletTest, APadOpenedByItsLinkStaysTheLinksPadWhenTheLinkGoes) {
    TestSupport::ScratchDir dir;
    const std::filesystem::path link = dir / "pad";
    std::filesystem::create_symlink(Pad.Slave, link);
    std::snprintf(Params.TabletPortPath, sizeof Params.TabletPortPath, "%s", link.c_str());
    ASSERT_TRUE(Open()) << Why.Text;
    std::filesystem::remove(link);
    EXPECT_EQ(Link.Describe(), "serial " + link.string());
    Link.Close();
    EXPECT_FALSE(Link.Reopen(Params, Sinks, Why));
    EXPECT_EQ(Why.Text, "not found: " + link.string() + " is not there");
    std::filesystem::create_symlink(Pad.Slave, link);
    EXPECT_TRUE(Link.Reopen(Params, Sinks, Why)) << Why.Text;
    Link.Close();
}

TEST_F(SerialTabletTest, LineSettingsAreAppliedAsThePseudoTerminalKeepsThem) {
    for (std::int32_t speed : {19200, 57600}) {
        Params.TabletBaudRate = speed;
        ASSERT_TRUE(Open());
        termios t{};
        ASSERT_EQ(tcgetattr(Pad.Fd, &t), 0); // the master shows the slave's settings
        EXPECT_EQ(cfgetospeed(&t), speed == 19200 ? B19200 : B57600);
        EXPECT_EQ(cfgetispeed(&t), speed == 19200 ? B19200 : B57600);
        EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
        EXPECT_FALSE(t.c_cflag & PARENB) << "a pseudo-terminal always clears parity";
        EXPECT_TRUE(t.c_cflag & PARODD);
        EXPECT_FALSE(t.c_cflag & CSTOPB);
        EXPECT_FALSE(t.c_cflag & CRTSCTS);
        EXPECT_TRUE(t.c_cflag & CREAD);
        EXPECT_TRUE(t.c_cflag & CLOCAL);
        EXPECT_FALSE(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP));
        EXPECT_TRUE(t.c_iflag & INPCK);
        EXPECT_FALSE(t.c_oflag & OPOST);
        EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
        Link.Close();
    }
}

TEST_F(SerialTabletTest, FailedOpensLeaveNothingOpen) {
    const std::size_t threads = PadTest::ThreadCount();

    Params.TabletBaudRate = 12345; // no such line speed
    EXPECT_FALSE(Open());
    EXPECT_EQ(Why.Kind, PadErrorKind::BadConfiguration);
    EXPECT_NE(Why.Text.find("TabletBaudRate"), std::string::npos) << Why.Text;
    EXPECT_FALSE(Raw.Running);
    Params.TabletBaudRate = 19200;

    const struct {
        const char* Path;
        PadErrorKind Kind;
        const char* Key; // named in the reason
    } cases[] = {
        {"/nonexistent/ttyPAD", PadErrorKind::NotFound, "/nonexistent/ttyPAD"},
        {"/dev/null", PadErrorKind::BadConfiguration, "TabletPortPath"}, // not a terminal
    };
    for (const auto& c : cases) {
        TabletParameters p = Params;
        std::snprintf(p.TabletPortPath, sizeof p.TabletPortPath, "%s", c.Path);
        SerialTablet other;
        PadError why;
        EXPECT_FALSE(other.Open(p, Sinks, why)) << c.Path;
        EXPECT_EQ(why.Kind, c.Kind) << c.Path << ": " << why.Text;
        EXPECT_NE(why.Text.find(c.Key), std::string::npos) << why.Text;
        EXPECT_FALSE(Raw.Running) << c.Path;
    }

    EXPECT_EQ(PadTest::ThreadCount(), threads);
    EXPECT_TRUE(Open()) << "the failed open must not have kept the device";
    Link.Close();
}

TEST_F(SerialTabletTest, CloseEndsTheEventThreadAndCanBeRepeated) {
    const std::size_t threads = PadTest::ThreadCount();
    Link.Close(); // not open: nothing happens
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(Open());
        EXPECT_EQ(PadTest::ThreadCount(), threads + 1);
        Pad.Send({0x81, 0x01, 0x02, 0x03, 0x04});
        EXPECT_EQ(Drain(Raw.Queue, 5).size(), 5u);
        Link.Close();
        EXPECT_EQ(PadTest::ThreadCount(), threads);
        EXPECT_FALSE(Link.Port().IsOpen());
    }
    // Writes to a closed port go nowhere, without the single byte's pause.
    const std::uint8_t b = 0x11;
    Link.Write(&b, 1);
    EXPECT_EQ(Raw.Resyncs.load(), 0);
    EXPECT_EQ(Pad.Pending(), 0u);
}

TEST_F(SerialTabletTest, HangUpMidStreamIsReportedOnceDoesNotSpinAndCloseStillReturns) {
    const std::size_t threads = PadTest::ThreadCount();
    ASSERT_TRUE(Open());
    Pad.Send({0x81, 0x01, 0x02}); // the cable is pulled inside a packet
    ASSERT_EQ(Drain(Raw.Queue, 3).size(), 3u);
    Pad.HangUp();
    ASSERT_TRUE(WaitUntil([&] { return Link.Port().HungUp(); }));

    // A thread spinning on the endless hang-up would burn the whole window.
    const double cpu = ProcessCpuMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LT(ProcessCpuMs() - cpu, 100.0);
    EXPECT_EQ(Lost(), std::vector<std::string>{"the serial line hung up (" + Pad.Slave + ")"});

    const std::uint8_t b = 0x11;
    Link.Write(&b, 1); // EIO: dropped, not hanging
    Link.Close();
    EXPECT_EQ(PadTest::ThreadCount(), threads);
}

// Without modem lines the line cannot say whether a pad is there: it is
// taken as there, and says it only assumed it.
TEST_F(SerialTabletTest, APseudoTerminalHasNoModemLines) {
    ASSERT_TRUE(Open()); // raising DTR failed with ENOTTY and did not matter
    EXPECT_FALSE(Link.PresenceAssumed()) << "nothing asked yet";
    EXPECT_TRUE(Link.IsPresent());
    EXPECT_TRUE(Link.PresenceAssumed());
    Link.Close();
}

// --- Through the tablet interface ---

class SerialPadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Pad.Ok()) << "no pseudo-terminal";
        Change([&](TabletParameters& p) {
            std::snprintf(p.TabletPortPath, sizeof p.TabletPortPath, "%s", Pad.Slave.c_str());
        });
    }
    void Change(const std::function<void(TabletParameters&)>& change) {
        TabletParameters p;
        Tablet.GetTabletParameters(p);
        change(p);
        Tablet.SetTabletParameters(p);
    }
    // Whether another open can take the line: only once the tablet let go.
    bool LineIsFree() {
        SerialPort port;
        port.SetPortPrefix(Pad.Slave);
        ByteQueue queue;
        const bool free = port.Open(queue);
        port.Close();
        return free;
    }

    PadTest::ScratchCwd Cwd;
    PtyMaster Pad;
    TabletInterface Tablet;
};

TEST_F(SerialPadTest, TheTabletInterfaceOpensThePadByItsPortPathAndHonoursTheDsrTest) {
    // A pseudo-terminal has no DSR line to test: TabletComTest does not
    // refuse it, and the presence check answers yes, assumed.
    Change([](TabletParameters& p) { p.TabletComTest = 1; });
    ASSERT_TRUE(Tablet.OpenTablet());
    Tablet.CloseTablet();
    EXPECT_TRUE(Tablet.CheckTabletConnected());
    EXPECT_TRUE(Tablet.PresenceAssumed());

    Change([](TabletParameters& p) { p.TabletComTest = 0; });
    ASSERT_TRUE(Tablet.OpenTablet());
    EXPECT_EQ(Tablet.TransportDescription(), "serial " + Pad.Slave);
    EXPECT_FALSE(LineIsFree());
    const std::uint8_t mode = 0x14;
    Tablet.SendTabletData(&mode, 1);
    EXPECT_EQ(Pad.Take(1), std::vector<std::uint8_t>{0x14});
    EXPECT_TRUE(Tablet.CloseTablet());
    EXPECT_TRUE(LineIsFree());
}

// A line with a DSR line: the open tests it under TabletComTest, and the
// presence check asks it.
TEST_F(SerialPadTest, TheDsrLineGuardsTheOpenAndAnswersThePresenceCheck) {
    auto dsr = std::make_shared<std::atomic<bool>>(true);
    ASSERT_TRUE(Tablet.SetTransportFactory(PadTest::SerialWithDsr(dsr)));
    Change([](TabletParameters& p) { p.TabletComTest = 1; });
    ASSERT_TRUE(Tablet.OpenTablet());
    Tablet.CloseTablet();
    EXPECT_TRUE(Tablet.CheckTabletConnected());
    EXPECT_FALSE(Tablet.IsOpen());

    EXPECT_FALSE(Tablet.PresenceAssumed()) << "the DSR line was asked";

    dsr->store(false);
    const std::size_t threads = PadTest::ThreadCount();
    EXPECT_FALSE(Tablet.OpenTablet());
    EXPECT_EQ(Tablet.LastOpenError().Kind, PadErrorKind::NotFound);
    EXPECT_NE(Tablet.LastOpenError().Text.find("DSR"), std::string::npos);
    EXPECT_TRUE(LineIsFree()) << "DSR off closes the port again";
    EXPECT_EQ(PadTest::ThreadCount(), threads) << "and stops the decoder";
    EXPECT_FALSE(Tablet.CheckTabletConnected());

    // Without the test the open does not ask; the presence check still does.
    Change([](TabletParameters& p) { p.TabletComTest = 0; });
    ASSERT_TRUE(Tablet.OpenTablet());
    Tablet.CloseTablet();
    EXPECT_FALSE(Tablet.CheckTabletConnected());
    dsr->store(true);
    EXPECT_TRUE(Tablet.CheckTabletConnected());
}

// After a single byte the decoder takes the pad's next byte as a reply even
// with its top bit set; after a longer write it frames packets on.
TEST_F(SerialPadTest, OnlyASingleByteResyncsTheDecoder) {
    ASSERT_TRUE(Tablet.OpenTablet());
    Pad.Send({0x00}); // the first byte after the open is a reply
    ASSERT_TRUE(WaitUntil([&] { return Tablet.QueuedReplies() == 1; }));
    Tablet.ResetReplies();
    const std::uint8_t record[3] = {1, 2, 3};
    const std::vector<std::uint8_t> packet = {0x81, 0x01, 0x01, 0x01, 0x01};

    EXPECT_TRUE(Tablet.SendTabletData(record, 3));
    Pad.Send(packet);
    ASSERT_TRUE(WaitUntil([&] { return Tablet.QueuedPoints() == 1; }));
    EXPECT_EQ(Tablet.QueuedReplies(), 0);

    EXPECT_TRUE(Tablet.SendTabletData(record, 1));
    Pad.Send(packet);
    ASSERT_TRUE(WaitUntil([&] { return Tablet.QueuedReplies() == 5; }));
    EXPECT_EQ(Tablet.QueuedPoints(), 1);
    EXPECT_EQ(Pad.Take(4), (std::vector<std::uint8_t>{1, 2, 3, 1}));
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
                      NamingCase{"stable_name_as_it_stands_while_unplugged",
                                 "/dev/serial/by-id/usb-Test_Pad-if00", 1,
                                 "/dev/serial/by-id/usb-Test_Pad-if00"},
                      NamingCase{"long_prefix_does_not_overflow", "/tmp/" + std::string(300, 'p'),
                                 123456, "/tmp/" + std::string(300, 'p') + "123456"}),
    [](const auto& info) { return std::string(info.param.Name); });
