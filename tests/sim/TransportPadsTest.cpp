// The simulator's HID, USB pipe and TCP pads on their own: what they put on
// the wire and how they take the host's bytes apart. TCP tests use
// 127.0.0.60 and up, or a free address of host number 200 (LoadTest).
#include "SimTestSupport.h"
#include "pad/LoadTestSupport.h"
#include "sim/FifoPad.h"
#include "sim/HidPad.h"
#include "sim/TcpPad.h"
#include "sim/TransportWire.h"
#include "support/TestData.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Orvane;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using SimTest::WaitUntil;

namespace {

Sim::PenSample Pen(std::int32_t x, std::int32_t y, bool inRange, bool touching) {
    Sim::PenSample s;
    s.X = x;
    s.Y = y;
    s.InRange = inRange;
    s.Touching = touching;
    return s;
}

// A bare TCP client, so the test decides how the bytes are cut into sends.
class Client {
public:
    explicit Client(const std::string& address) {
        Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(Sim::TcpPad::DefaultPort);
        ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
        Connected = ::connect(Fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        int one = 1;
        ::setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~Client() { Close(); }
    void Close() {
        if (Fd >= 0)
            ::close(Fd);
        Fd = -1;
    }
    // True when nothing arrives within `limit`.
    bool Quiet(std::chrono::milliseconds limit) {
        pollfd p{Fd, POLLIN, 0};
        return ::poll(&p, 1, static_cast<int>(limit.count())) == 0;
    }
    void Send(const Bytes& b) { ASSERT_EQ(::send(Fd, b.data(), b.size(), 0), ssize_t(b.size())); }
    Bytes Take(std::size_t n) {
        Bytes out(n);
        std::size_t got = 0;
        while (got < n) {
            const ssize_t r = ::recv(Fd, out.data() + got, n - got, 0);
            if (r <= 0)
                break;
            got += std::size_t(r);
        }
        out.resize(got);
        return out;
    }
    int Fd = -1;
    bool Connected = false;
};

} // namespace

TEST(TransportWireTest, ReportsCarryThePenAsTheLibraryReadsIt) {
    // X 258, Y 48, touching, not in range: the pipe report 08 10 20 30.
    EXPECT_EQ(Sim::PipePointReport(Pen(258, 48, false, true)),
              (Sim::PipeReport{0x08, 0x10, 0x20, 0x30}));
    EXPECT_EQ(Sim::PipePointReport(Pen(-5, 9999, true, false)),
              (Sim::PipeReport{0x04, 0x00, 0x0F, 0xFF}));
    EXPECT_EQ(Sim::PipeDataReport(3, 0, 0, 6), (Sim::PipeReport{0x60, 0, 0, 6}));

    // The TCP record maps first: raw (1575, 1225) is logical (1075, 700).
    const Sim::TcpRecord r = Sim::TcpPointRecord(Pen(1575, 1225, true, true));
    EXPECT_EQ(
        r, (Sim::TcpRecord{0, 0, 0, 0, 0x0C, 1075 >> 4, (1075 & 15) << 4 | 700 >> 8, 700 & 255}));

    // Input reports of 9 bytes hold 7 stream bytes after the count; 8-byte
    // ones 6; a numbered device puts its identifier first.
    const Bytes stream = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    EXPECT_EQ(Sim::HidInputReports(stream, 9),
              (Bytes{7, 1, 2, 3, 4, 5, 6, 7, 6, 8, 9, 10, 11, 12, 13, 0}));
    EXPECT_EQ(Sim::HidInputReports(stream, 8, 2),
              (Bytes{2, 6, 1, 2, 3, 4, 5, 6, 2, 6, 7, 8, 9, 10, 11, 12, 2, 1, 13, 0, 0, 0, 0, 0}));
}

TEST(TcpPadTest, MessagesRunTogetherAreTakenApartAtCommandBoundaries) {
    Sim::TcpPad pad("127.0.0.60");
    ASSERT_TRUE(pad.Start());
    Client host("127.0.0.60");
    ASSERT_TRUE(host.Connected);
    // A set-window record whose fields hold the bytes 1 0 0 0, then a quiet
    // check, all in one send; then a tag cut across two sends.
    const Bytes first = {1, 0, 0, 0, 0x0B, 0, 1, 0, 0, 0, 0, 0xF0, 0, 0x40, 1, 0, 0, 0, 0x11, 1, 0};
    host.Send(first);
    ASSERT_TRUE(WaitUntil([&] { return pad.RawReceivedCount() == first.size(); }));
    host.Send({0, 0, 0x11});
    ASSERT_TRUE(WaitUntil([&] { return pad.Pad().Received().size() == 12; }));
    EXPECT_EQ(pad.MessagesReceived(), 3u);
    EXPECT_EQ(pad.Pad().Received(), (Bytes{0x0B, 0, 1, 0, 0, 0, 0, 0xF0, 0, 0x40, 0x11, 0x11}));
    EXPECT_EQ(pad.Pad().RecordsAnswered(), 1u);
}

TEST(TcpPadTest, SamplesGoOutAsRecordsToTheHostThatIsConnected) {
    Sim::TcpPad pad("127.0.0.61");
    ASSERT_TRUE(pad.Start());
    pad.Play({Pen(600, 500, true, false)}); // nobody there: lost
    ASSERT_TRUE(pad.WaitUntilPlayed(2s));
    EXPECT_EQ(pad.BytesLost(), 8u);
    Client host("127.0.0.61");
    ASSERT_TRUE(pad.WaitForHost(2s));
    pad.SetSpeed(0);
    pad.Play({Pen(500, 350, true, false), Pen(2650, 2100, true, true)});
    const Bytes got = host.Take(16);
    const Sim::TcpRecord a = Sim::TcpRecordOf(0, 0x04);
    const Sim::TcpRecord b = Sim::TcpPointRecord(Pen(2650, 2100, true, true));
    Bytes want(a.begin(), a.end());
    want.insert(want.end(), b.begin(), b.end());
    EXPECT_EQ(got, want);
    pad.Disconnect();
    EXPECT_TRUE(WaitUntil([&] { return !pad.HostConnected(); }));
}

// One host at a time: the next connection waits unanswered until the host
// closes, one that gave up while waiting is passed over, and a signature
// played for the host that left does not go on to the next.
TEST(TcpPadTest, TheNextHostWaitsForTheFirstAndStartsAfresh) {
    std::unique_ptr<Sim::TcpPad> pad;
    const std::string address = LoadTest::StartOnFreeAddress(200, [&](const std::string& a) {
        pad = std::make_unique<Sim::TcpPad>(a);
        return pad->Start();
    });
    ASSERT_FALSE(address.empty());

    Client first(address);
    ASSERT_TRUE(pad->WaitForHost(2s));
    ASSERT_EQ(pad->Openings(), 1u);
    Client gaveUp(address);
    gaveUp.Close();
    Client next(address);
    ASSERT_TRUE(next.Connected);

    // Half a signature reaches the first host, none of it the next.
    std::vector<Sim::PenSample> signature;
    for (int i = 0; i < 200; ++i) {
        signature.push_back(Pen(1000 + i, 900, true, true));
        signature.back().Time = static_cast<std::uint32_t>(i) * 10;
    }
    ASSERT_TRUE(pad->PlayFor(1, signature));
    const Sim::TcpRecord opening = Sim::TcpPointRecord(signature[0]);
    EXPECT_EQ(first.Take(8), Bytes(opening.begin(), opening.end()));
    EXPECT_TRUE(next.Quiet(100ms));
    first.Close();

    // The next host is the second opening; the rest of the first's
    // signature is gone, and its own starts at the first sample.
    ASSERT_TRUE(WaitUntil([&] { return pad->HostConnected() && pad->Openings() == 2; }));
    EXPECT_FALSE(pad->PlayFor(1, signature));
    EXPECT_TRUE(next.Quiet(100ms));
    pad->SetSpeed(0);
    ASSERT_TRUE(pad->PlayFor(2, signature));
    EXPECT_EQ(next.Take(8), Bytes(opening.begin(), opening.end()));
    ASSERT_TRUE(pad->WaitUntilPlayed(2s));
    EXPECT_EQ(pad->Openings(), 2u);
}

TEST(HidPadTest, OutputReportsAreLedSwitchesOrLcdBytes) {
    Sim::HidPad pad;
    ASSERT_TRUE(pad.Start());
    auto host = pad.Backend()->Open(pad.Device()->Path());
    ASSERT_TRUE(host);
    EXPECT_EQ(pad.LedState(), -1);
    const Bytes on = {0, 0x20, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(host->Write(on.data(), on.size()), 9);
    EXPECT_EQ(pad.LedState(), 1);
    // A capture-mode byte in a data report: echoed in an input report.
    const Bytes mode = {0, 1, 0x14, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(host->Write(mode.data(), mode.size()), 9);
    EXPECT_EQ(pad.LedState(), 1);
    EXPECT_EQ(pad.Pad().Received(), (Bytes{0x14}));
    pollfd p{host->PollDescriptor(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 2000), 1);
    std::uint8_t report[16] = {};
    ASSERT_EQ(host->Read(report, sizeof report), 8); // no identifier byte on this device
    EXPECT_EQ(Bytes(report, report + 8), (Bytes{1, 0x14, 0, 0, 0, 0, 0, 0}));
    const Bytes off = {0, 0x10, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(host->Write(off.data(), off.size()), 9);
    EXPECT_EQ(pad.LedState(), 0);
    pad.Unplug();
    EXPECT_EQ(host->Write(off.data(), off.size()), -1);
    EXPECT_EQ(::poll(&p, 1, 2000), 1);
    EXPECT_NE(p.revents & POLLHUP, 0);
    EXPECT_TRUE(pad.Backend()->DevicePaths().empty());

    // Plugged in again: a new node, found by the search.
    const std::string before = pad.Device()->Path();
    pad.Stop();
    ASSERT_TRUE(pad.Start());
    EXPECT_NE(pad.Device()->Path(), before);
    EXPECT_EQ(pad.Backend()->DevicePaths(), (std::vector<std::string>{pad.Device()->Path()}));
}

TEST(FifoPadTest, ReportsReachAReaderAndAreLostWithoutOne) {
    TestSupport::ScratchDir dir;
    Sim::FifoPad pad(dir / "pipe");
    ASSERT_TRUE(pad.Start());
    pad.SendReport(3, 0, 0, 6); // no reader yet
    ASSERT_TRUE(pad.WaitUntilPlayed(2s));
    EXPECT_EQ(pad.BytesLost(), 4u);
    const int reader = ::open(pad.Path().c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(pad.WaitForHost(2s));
    pad.SetSpeed(0);
    pad.Play({Pen(258, 48, false, true)});
    pollfd p{reader, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 2000), 1);
    std::uint8_t r[8] = {};
    EXPECT_EQ(::read(reader, r, sizeof r), 4);
    EXPECT_EQ(Bytes(r, r + 4), (Bytes{0x08, 0x10, 0x20, 0x30}));
    ::close(reader);
    EXPECT_TRUE(WaitUntil([&] { return !pad.HostConnected(); }));
    pad.Stop();
    EXPECT_FALSE(std::filesystem::exists(dir / "pipe"));
}

// Each reader that opens the FIFO is an opening of its own: a signature
// played for one that closed is not played on to the next.
TEST(FifoPadTest, WhatWasPlayedForAReaderThatClosedNeverReachesTheNext) {
    TestSupport::ScratchDir dir;
    Sim::FifoPad pad(dir / "pipe");
    ASSERT_TRUE(pad.Start());
    std::vector<Sim::PenSample> signature;
    for (int i = 0; i < 200; ++i) {
        signature.push_back(Pen(1000 + i, 900, true, true));
        signature.back().Time = static_cast<std::uint32_t>(i) * 10;
    }
    const Sim::PipeReport opening = Sim::PipePointReport(signature[0]);
    const auto firstReport = [&](int reader) {
        pollfd p{reader, POLLIN, 0};
        std::uint8_t r[4] = {};
        EXPECT_EQ(::poll(&p, 1, 2000), 1);
        EXPECT_EQ(::read(reader, r, 4), 4);
        return Bytes(r, r + 4);
    };

    const int first = ::open(pad.Path().c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(first, 0);
    ASSERT_TRUE(pad.WaitForHost(2s));
    ASSERT_TRUE(pad.PlayFor(pad.Openings(), signature));
    EXPECT_EQ(firstReport(first), Bytes(opening.begin(), opening.end()));
    ::close(first);
    ASSERT_TRUE(WaitUntil([&] { return !pad.HostConnected(); }));
    EXPECT_FALSE(pad.PlayFor(1, signature));

    const int next = ::open(pad.Path().c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(next, 0);
    ASSERT_TRUE(WaitUntil([&] { return pad.HostConnected(); }));
    EXPECT_EQ(pad.Openings(), 2u);
    pollfd quiet{next, POLLIN, 0};
    EXPECT_EQ(::poll(&quiet, 1, 100), 0);
    pad.SetSpeed(0);
    ASSERT_TRUE(pad.PlayFor(2, signature));
    EXPECT_EQ(firstReport(next), Bytes(opening.begin(), opening.end()));
    ::close(next);
}
