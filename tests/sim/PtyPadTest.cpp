// The simulated pad on a real pseudo-terminal, the test playing the host on
// the slave side.
#include "sim/PtyPad.h"

#include "SimTestSupport.h"
#include "sim/PadScript.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

using namespace Orvane;
using namespace Orvane::Sim;
using namespace std::chrono_literals;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Pressure runs 300, 301, 302 and round again, so neighbours differ and each sample takes 10
// bytes. Line(3) can also be played twice with the same bytes, as its last 302 is followed by 300.
std::vector<PenSample> Line(int n, std::uint32_t period = 10) {
    std::vector<PenSample> out;
    for (int i = 0; i < n; ++i) {
        PenSample s;
        s.X = 700 + i * 5;
        s.Y = 500 + i * 2;
        s.Pressure = 300 + (i % 3);
        s.Touching = true;
        s.Time = std::uint32_t(i) * period;
        out.push_back(s);
    }
    return out;
}

// A separate pad without faults gives the reference bytes. An unchanged pressure is not sent
// again, so they fit only a pad whose last pressure differs from the script's first.
Bytes Encoded(const std::vector<PenSample>& script) {
    PadSimulator pad;
    Bytes out;
    for (const auto& c : pad.EncodeScript(script))
        out.insert(out.end(), c.Bytes.begin(), c.Bytes.end());
    return out;
}

// The host's end: the slave, opened raw by the pad at start.
class Host {
public:
    // O_NOCTTY keeps the slave from becoming the test's controlling terminal; O_NONBLOCK leaves
    // the waiting to poll, which has a time limit.
    explicit Host(const std::string& path)
        : Fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {}
    ~Host() { Close(); }
    void Close() {
        if (Fd >= 0)
            ::close(Fd);
        // With -1 here, the destructor can follow an explicit Close without closing a descriptor
        // twice.
        Fd = -1;
    }

    void Send(const Bytes& bytes) {
        ASSERT_EQ(::write(Fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }

    // Reads until `count` bytes came or the line stayed quiet for `quiet`.
    Bytes Take(std::size_t count, std::chrono::milliseconds quiet = 2000ms) {
        // A short result means the line went quiet or hung up. The quiet limit starts anew with
        // each poll, so it bounds a gap, not the whole call.
        Bytes out;
        while (out.size() < count) {
            pollfd p{Fd, POLLIN, 0};
            if (::poll(&p, 1, int(quiet.count())) <= 0 || (p.revents & POLLHUP))
                break;
            std::uint8_t buffer[4096];
            // Reads no further than `count`, so later bytes stay in the line for the next Take.
            ssize_t n = ::read(Fd, buffer, std::min(sizeof buffer, count - out.size()));
            if (n <= 0)
                break;
            out.insert(out.end(), buffer, buffer + n);
            // One stamp per read, not per byte.
            Arrived.push_back(Clock::now());
        }
        return out;
    }

    bool SeesHangUp() {
        // poll reports POLLHUP without being asked for it. Unread input would end the poll at
        // once, so tests take what was sent before calling this.
        pollfd p{Fd, POLLIN, 0};
        return ::poll(&p, 1, 2000) == 1 && (p.revents & POLLHUP);
    }

    int Fd;
    std::vector<Clock::time_point> Arrived;
};

// Counts the CPU time of all threads, the pad's included; sleeping adds nothing.
double ProcessCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// Every test gets its own started pad. A Host in the test body is closed before the pad is
// destroyed.
class PtyPadTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Pad.Start()) << "no pseudo-terminal"; }
    PtyPad Pad;
};

} // namespace

TEST_F(PtyPadTest, PlaysAScriptToTheHostByteForByte) {
    Host host(Pad.SlavePath());
    ASSERT_GE(host.Fd, 0);
    // A script played with no host is lost, so this wait must come before Play.
    ASSERT_TRUE(Pad.WaitForHost(2000ms));
    // Speed 0 ignores the sample times; at speed 1 these 400 samples would take nearly 4 s.
    Pad.SetSpeed(0);
    auto script = Line(400);
    Pad.Play(script);
    Bytes expected = Encoded(script);
    EXPECT_EQ(host.Take(expected.size()), expected);
    EXPECT_TRUE(Pad.WaitUntilPlayed(2000ms));
    EXPECT_EQ(Pad.BytesSent(), expected.size());
    EXPECT_EQ(Pad.BytesLost(), 0u);
    auto decoded = SimTest::DecodeSamples(expected);
    ASSERT_EQ(decoded.size(), script.size());
}

TEST_F(PtyPadTest, AnswersTheHostAndRecordsWhatItSent) {
    Host host(Pad.SlavePath());
    ASSERT_TRUE(Pad.WaitForHost(2000ms));
    const Bytes record = {0x0B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x00, 0x40};
    host.Send({0x11});
    host.Send(record);
    // 0x11 draws no answer, so the first byte to arrive is the record's sum.
    EXPECT_EQ(host.Take(1), Bytes{0x3B});
    ASSERT_TRUE(Pad.Pad().WaitForReceived(11, 2000ms));
    Bytes all = {0x11};
    all.insert(all.end(), record.begin(), record.end());
    EXPECT_EQ(Pad.Pad().Received(), all);

    PadFaults late;
    late.ReplyDelayMs = 150;
    late.ReplyOffset = 1;
    Pad.Pad().SetFaults(late);
    // Taken before the write, so the measured time covers the whole delay; 140 leaves 10 ms of
    // slack under the 150 asked for.
    auto sent = Clock::now();
    host.Send({0x14});
    EXPECT_EQ(host.Take(1), Bytes{0x15});
    ASSERT_EQ(host.Arrived.size(), 2u);
    EXPECT_GE(host.Arrived.back() - sent, 140ms);
}

TEST_F(PtyPadTest, PacesAScriptByItsSampleTimes) {
    Host host(Pad.SlavePath());
    ASSERT_TRUE(Pad.WaitForHost(2000ms));
    for (double speed : {1.0, 2.0}) {
        host.Arrived.clear();
        Pad.SetSpeed(speed);
        auto script = Line(3, 60);
        Pad.Play(script);
        Bytes expected = Encoded(script);
        Bytes got;
        while (got.size() < expected.size()) {
            Bytes part = host.Take(expected.size() - got.size());
            if (part.empty())
                break;
            got.insert(got.end(), part.begin(), part.end());
        }
        // The spans must reach 110 ms at speed 1 and 50 ms at speed 2. There is no upper limit, so
        // a busy machine does not fail the test.
        ASSERT_EQ(got.size(), expected.size());
        // 120 ms of script between the first and the last sample.
        EXPECT_GE(host.Arrived.back() - host.Arrived.front(),
                  std::chrono::milliseconds(int(120 / speed) - 10));
        Pad.WaitUntilPlayed(2000ms);
    }
}

TEST_F(PtyPadTest, HangingUpLooksLikeAPulledCable) {
    Host host(Pad.SlavePath());
    ASSERT_TRUE(Pad.WaitForHost(2000ms));
    Pad.HangUp();
    EXPECT_TRUE(Pad.IsHungUp());
    EXPECT_TRUE(host.SeesHangUp());
    std::uint8_t b = 0x11;
    EXPECT_EQ(::write(host.Fd, &b, 1), -1);
    EXPECT_EQ(errno, EIO);
    Pad.Stop(); // harmless twice
}

TEST_F(PtyPadTest, HangsUpInsideAReportWhenAsked) {
    Host host(Pad.SlavePath());
    ASSERT_TRUE(Pad.WaitForHost(2000ms));
    PadFaults f;
    // 17 bytes are three whole reports and two bytes of the fourth.
    f.HangUpAfterBytes = 17;
    Pad.Pad().SetFaults(f);
    Pad.SetSpeed(0);
    auto script = Line(10);
    Pad.Play(script);
    Bytes expected = Encoded(script);
    expected.resize(17);
    // The whole script is 100 bytes; asking for all of them shows that nothing follows the 17.
    EXPECT_EQ(host.Take(100), expected);
    EXPECT_TRUE(host.SeesHangUp());
    ASSERT_TRUE(Pad.WaitForHost(10ms) == false);
    EXPECT_TRUE(Pad.IsHungUp());
    // The rest of the script went with the line: counted lost, not waited for.
    EXPECT_TRUE(Pad.WaitUntilPlayed(2000ms));
    EXPECT_EQ(Pad.BytesSent(), 17u);
    EXPECT_EQ(Pad.BytesLost(), Encoded(script).size() - 17);
    // Queued after the line went, a script cannot play; nothing waits for it.
    Pad.Play(script);
    const auto asked = Clock::now();
    EXPECT_FALSE(Pad.WaitUntilPlayed(2000ms));
    // Well under the 2000 ms limit, so the false came from the dead line and not from the wait
    // running out.
    EXPECT_LT(Clock::now() - asked, 1000ms);
}

TEST_F(PtyPadTest, WithoutAHostThePenStreamIsLostAndThePadIdles) {
    Pad.SetSpeed(0);
    auto script = Line(20);
    Pad.Play(script);
    ASSERT_TRUE(Pad.WaitUntilPlayed(2000ms));
    EXPECT_EQ(Pad.BytesLost(), Encoded(script).size());
    EXPECT_EQ(Pad.BytesSent(), 0u);
    EXPECT_FALSE(Pad.HostConnected());

    {
        Host host(Pad.SlavePath());
        ASSERT_TRUE(Pad.WaitForHost(2000ms));
        Pad.Play(script);
        EXPECT_EQ(host.Take(5).size(), 5u);
        Pad.WaitUntilPlayed(2000ms);
    }
    // The host went away again: the master reports the hang-up on every
    // poll, and the pad must not spin on it.
    ASSERT_TRUE(SimTest::WaitUntil([&] { return !Pad.HostConnected(); }));
    // A pad thread spinning through the sleep would use about 300 ms of CPU.
    const double cpu = ProcessCpuMs();
    std::this_thread::sleep_for(300ms);
    EXPECT_LT(ProcessCpuMs() - cpu, 100.0);
}

TEST_F(PtyPadTest, StreamsAHoveringPenWhenAsked) {
    Host host(Pad.SlavePath());
    ASSERT_TRUE(Pad.WaitForHost(2000ms));
    PadFaults f;
    f.StreamContinuously = true;
    Pad.Pad().SetFaults(f);
    Pad.SendBytes({}); // wakes the pad so it sees the new fault at once
    // The first sample takes 10 bytes with its pressure and the next three take 5 each: four
    // samples.
    Bytes got = host.Take(10 + 5 * 3);
    auto decoded = SimTest::DecodeSamples(got);
    ASSERT_EQ(decoded.size(), 4u);
    for (const auto& s : decoded) {
        EXPECT_TRUE(s.InRange);
        EXPECT_FALSE(s.Touching);
    }
}
