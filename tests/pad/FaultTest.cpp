// The pad road broken on purpose: pads that vanish in the middle of a
// stroke, of an LCD command or of a graphic; pads that answer wrongly, late
// or never; a TCP peer that sends half a record and goes; a serial line that
// hangs up inside a packet; opening and closing without pause; and the
// control destroyed at every point of a capture. Whatever happens, every
// close returns within CloseBoundMs and no thread outlives its owner.
//
// The bound is generous on purpose (closes measured here take tens of
// milliseconds; see the printed timings): it tells a hang from a close, it
// is no speed target.
#include "LoadTestSupport.h"
#include "lcd/LCDGraphicBitmap.h"
#include "lcd/LCDInterface.h"
#include "lcd/LcdTestSupport.h"
#include "pad/TcpTablet.h"
#include "scrivel/ScrivelControl.h"
#include "sim/TcpPad.h"

#include <arpa/inet.h>
#include <cstdio>
#include <ctime>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Orvane;
using namespace Orvane::LoadTest;

namespace {

// TCP pads of this file: 127.0.9.40 and up, each test a block of its own.
constexpr int TcpHostVanish = 40;    // + transport index
constexpr int TcpHostLcdVanish = 44; // + transport index
constexpr int TcpHostGraphic = 48;   // + transport index
constexpr int TcpHostAnswers = 52;
constexpr int TcpHostHalfRecord = 60; // + case index
constexpr int TcpHostLoop = 70;       // + transport index
constexpr int TcpHostControls = 74;   // + transport index
constexpr int TcpHostDestroy = 80;    // + moment index
constexpr int TcpHostStalled = 110;   // and 111
constexpr int TcpHostPresence = 112;
constexpr int TcpHostReset = 113;

// Rigs of the transports other than TCP.
constexpr int NoTcpHostInThisTest = 0;

constexpr double CloseBoundMs = 1000;

double ProcessCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// A reader spinning on a dead device would burn most of this window.
bool QuietFor(std::chrono::milliseconds window) {
    const double cpu = ProcessCpuMs();
    std::this_thread::sleep_for(window);
    return ProcessCpuMs() - cpu < window.count() / 2.0;
}

void Report(const std::string& what, double ms) {
    std::printf("close bound: %s %.1f ms\n", what.c_str(), ms);
    ::testing::Test::RecordProperty(what, std::to_string(ms));
}

// Waits until the transport's reader has seen the pad go and said so.
bool ReaderSawThePadGo(TabletInterface& tablet) {
    return PadTest::WaitUntil([&] { return tablet.PadLost(); }, 5s);
}

std::string TransportName(const ::testing::TestParamInfo<PadTransport>& info) {
    return TransportLabel(info.param);
}

constexpr PadTransport LcdTransports[] = {PadTransport::Serial, PadTransport::Hid,
                                          PadTransport::Tcp};
// The pads whose answers come back (a TCP pad's never do).
constexpr PadTransport AnsweringTransports[] = {PadTransport::Serial, PadTransport::Hid};

} // namespace

// --- The pad vanishes ---

// What a control says when the pad went, and the device it names, taken from
// where the simulated pad is ("a pseudo-terminal at /dev/pts/3").
std::string LostReasonFor(PadTransport t, const std::string& where) {
    const auto after = [&](const std::string& mark) {
        return where.substr(where.find(mark) + mark.size());
    };
    switch (t) {
    case PadTransport::Serial:
        return "the serial line hung up (" + after("at ") + ")";
    case PadTransport::Hid:
        return "the HID device was removed (" + after("(");
    case PadTransport::Tcp: {
        const std::string address = after("at ");
        return "the TCP peer closed the connection (" + address.substr(0, address.find(' ')) +
               ":47289)";
    }
    case PadTransport::UsbPipe:
        return "the USB pipe's writer went away (" + after("at ") + ")";
    case PadTransport::Evdev:
        return "the input device was removed (" + after("(");
    }
    return "";
}

class Vanish : public ::testing::TestWithParam<PadTransport> {};

TEST_P(Vanish, MidStrokeTheControlClosesInTimeAndKeepsWhatItHad) {
    PadTest::ScratchCwd cwd;
    PadRig rig(GetParam(), TcpHostVanish + TransportIndex(GetParam()));
    ASSERT_TRUE(rig.StartPad());
    const std::size_t threads = ThreadCount();
    {
        ScrivelControl control;
        rig.Pad->Attach(control.GetTabletInterface());
        control.SetTabletState(1);
        rig.Pad->SetSpeed(4);
        ASSERT_TRUE(rig.Pad->WaitForHost(2s));
        rig.Pad->Play(Sim::BuiltInScript());
        // Well into the first stroke, with the pen down.
        ASSERT_TRUE(PadTest::WaitUntil([&] { return control.NumberOfTabletPoints() > 40; }, 5s));
        EXPECT_FALSE(control.PadLost());
        EXPECT_EQ(control.PadLostReason(), "");
        const std::string reason = LostReasonFor(GetParam(), rig.Pad->Where());
        rig.Pad->Vanish();
        ASSERT_TRUE(ReaderSawThePadGo(control.GetTabletInterface()));
        // The host hears of it from the reader itself, while the state stays 1.
        ASSERT_TRUE(PadTest::WaitUntil([&] { return control.PadLost(); }, 5s));
        EXPECT_EQ(control.PadLostReason(), reason);
        EXPECT_EQ(control.GetTabletState(), 1);
        EXPECT_TRUE(QuietFor(200ms));
        const std::int32_t kept = control.NumberOfTabletPoints();
        const double ms = MillisecondsOf([&] { control.SetTabletState(0); });
        Report(TransportLabel(GetParam()) + " close after the pad vanished mid-stroke", ms);
        EXPECT_LT(ms, CloseBoundMs);
        EXPECT_EQ(control.GetTabletState(), 0);
        EXPECT_GE(control.NumberOfTabletPoints(), kept);
        EXPECT_TRUE(control.PadLost()); // still there to be asked after the close
        EXPECT_EQ(control.PadLostReason(), reason);
        const CaptureStats s = control.GetCaptureStats();
        EXPECT_EQ(s.PointsReceived,
                  s.PointsTaken + s.PointsDropped + static_cast<std::uint64_t>(s.PointsQueued));
    }
    EXPECT_TRUE(ThreadsBackTo(threads));
}

INSTANTIATE_TEST_SUITE_P(Transports, Vanish, ::testing::ValuesIn(Sim::AllPadTransports),
                         TransportName);

class VanishMidLcd : public ::testing::TestWithParam<PadTransport> {};

// The pad takes the command and goes before it answers: the wait for the
// reply ends as it would for a silent pad, and the close is unaffected.
TEST_P(VanishMidLcd, ACommandWaitingForItsReplyEndsAndThePadCloses) {
    LcdTest::FastClock clock(10); // the 2000 ms reply wait in 200 ms
    PadRig rig(GetParam(), TcpHostLcdVanish + TransportIndex(GetParam()));
    ASSERT_TRUE(rig.StartPad());
    const std::size_t threads = ThreadCount();
    ASSERT_TRUE(rig.Connect());
    Sim::PadFaults silent;
    silent.Silent = true;
    rig.Pad->Pad().SetFaults(silent);
    LCDInterface lcd(&rig.Tablet);
    std::thread pull([&] {
        // The 10 bytes of the record are in: the pad is in the middle of it.
        if (rig.Pad->Pad().WaitForReceived(10, 5s))
            rig.Pad->Vanish();
    });
    bool ok = true;
    const double commandMs = MillisecondsOf([&] { ok = lcd.LCDSetWindow(0, 0, 240, 64); });
    pull.join();
    EXPECT_FALSE(ok);
    EXPECT_LT(commandMs, 2000.0);
    ASSERT_TRUE(ReaderSawThePadGo(rig.Tablet));
    // Another command to the pad that is gone fails the same way.
    EXPECT_FALSE(lcd.SetLCDCaptureMode(LCDCaptureMode1));
    const double ms = MillisecondsOf([&] {
        EXPECT_TRUE(rig.Tablet.CloseTablet());
        rig.Sig.StopCapture();
    });
    Report(TransportLabel(GetParam()) + " close after the pad vanished mid-command", ms);
    EXPECT_LT(ms, CloseBoundMs);
    EXPECT_TRUE(ThreadsBackTo(threads));
}

INSTANTIATE_TEST_SUITE_P(Transports, VanishMidLcd, ::testing::ValuesIn(LcdTransports),
                         TransportName);

class VanishMidGraphic : public ::testing::TestWithParam<PadTransport> {};

// A picture far larger than any line buffer, and a pad that goes during
// the command: the serial pad as the quiet check reaches it (so the record
// and the picture meet a hung-up line), the HID pad once part of the
// picture is in. Whatever is still to go is dropped instead of waited for.
// The pad never answers, so the outcome does not hang on who wins.
TEST_P(VanishMidGraphic, TheRestOfThePictureIsDroppedAndThePadCloses) {
    LcdTest::FastClock clock(10);
    PadRig rig(GetParam(), TcpHostGraphic + TransportIndex(GetParam()));
    ASSERT_TRUE(rig.StartPad());
    const std::size_t threads = ThreadCount();
    ASSERT_TRUE(rig.Connect());
    Sim::PadFaults silent;
    silent.Silent = true;
    rig.Pad->Pad().SetFaults(silent);
    LCDInterface lcd(&rig.Tablet);
    LCDGraphicBitmap picture(0, 0, 2400, 640); // 192000 bytes
    ASSERT_TRUE(picture.IsValid());
    for (std::int16_t i = 0; i < 640; ++i)
        picture.SetPixel(i, i);
    const std::size_t goAfter = GetParam() == PadTransport::Serial ? 1 : 20000;
    std::thread pull([&] {
        if (rig.Pad->Pad().WaitForReceived(goAfter, 10s))
            rig.Pad->Vanish();
    });
    bool ok = true;
    const double sendMs = MillisecondsOf([&] { ok = lcd.LCDSendGraphic(0, 1, picture); });
    pull.join();
    EXPECT_FALSE(ok);
    EXPECT_LT(sendMs, 5000.0);
    const std::size_t arrived = rig.Pad->Pad().Received().size();
    const double ms = MillisecondsOf([&] {
        EXPECT_TRUE(rig.Tablet.CloseTablet());
        rig.Sig.StopCapture();
    });
    Report(TransportLabel(GetParam()) + " close after the pad vanished mid-graphic", ms);
    EXPECT_LT(ms, CloseBoundMs);
    EXPECT_TRUE(ThreadsBackTo(threads));
    std::printf("%s: graphic to a vanishing pad returned after %.1f ms, %zu of %d bytes "
                "arrived\n",
                Sim::PadTransportName(GetParam()), sendMs, arrived, picture.DataSize + 11);
}

// A TCP pad takes a picture of this size into its socket at once; it is
// made to vanish in the middle of a longer command below.
INSTANTIATE_TEST_SUITE_P(Transports, VanishMidGraphic, ::testing::ValuesIn(AnsweringTransports),
                         TransportName);

// --- Pads that answer wrongly, late or never ---

struct AnswerCase {
    const char* Name;
    std::uint8_t Offset;   // added to every answer
    std::uint32_t DelayMs; // real milliseconds
    bool Silent;
    bool Confirmed; // what the commands report
};

// The library's clock runs five times fast here, so its 2000 ms reply wait
// lasts 400 real ms: 50 ms late is in time, 600 ms is not.
constexpr AnswerCase AnswerCases[] = {
    {"Right", 0, 0, false, true},      {"Wrong", 1, 0, false, false}, {"Late", 0, 50, false, true},
    {"TooLate", 0, 600, false, false}, {"Never", 0, 0, true, false},
};

class Answers : public ::testing::TestWithParam<std::tuple<PadTransport, std::size_t>> {};

TEST_P(Answers, EveryCommandReportsThePadsAnswerWithinItsWait) {
    const auto [transport, index] = GetParam();
    const AnswerCase& c = AnswerCases[index];
    LcdTest::FastClock clock(5);
    PadRig rig(transport, TcpHostAnswers);
    ASSERT_TRUE(rig.Open());
    Sim::PadFaults faults;
    faults.ReplyOffset = c.Offset;
    faults.ReplyDelayMs = c.DelayMs;
    faults.Silent = c.Silent;
    rig.Pad->Pad().SetFaults(faults);
    LCDInterface lcd(&rig.Tablet);
    const bool confirmed = c.Confirmed;

    LCDGraphicBitmap picture(0, 0, 64, 16);
    picture.SetPixel(3, 3);
    std::vector<std::uint8_t> reply;
    const std::pair<const char*, std::function<bool()>> commands[] = {
        {"capture mode", [&] { return lcd.SetLCDCaptureMode(LCDCaptureMode3); }},
        {"window", [&] { return lcd.LCDSetWindow(0, 0, 240, 64); }},
        {"refresh", [&] { return lcd.LCDRefresh(0, 0, 0, 240, 64); }},
        {"graphic", [&] { return lcd.LCDSendGraphic(0, 1, picture); }},
    };
    for (const auto& [name, command] : commands) {
        bool ok = !confirmed;
        const double ms = MillisecondsOf([&] { ok = command(); });
        EXPECT_EQ(ok, confirmed) << name;
        // A refresh on an open pad sets the capture mode up again: two
        // waits. A bound against a hang, not a speed.
        EXPECT_LT(ms, 3000.0) << name;
        if (c.DelayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(c.DelayMs + 50));
    }
    // The pad's answers to everything above have arrived (or never will);
    // once it behaves again, commands are confirmed again.
    rig.Pad->Pad().SetFaults({});
    EXPECT_TRUE(lcd.LCDSetWindow(0, 0, 240, 64));
    const double ms = MillisecondsOf([&] { EXPECT_TRUE(rig.Tablet.CloseTablet()); });
    EXPECT_LT(ms, CloseBoundMs);
}

INSTANTIATE_TEST_SUITE_P(Cases, Answers,
                         ::testing::Combine(::testing::ValuesIn(AnsweringTransports),
                                            ::testing::Range<std::size_t>(0,
                                                                          std::size(AnswerCases))),
                         [](const auto& info) {
                             return TransportLabel(std::get<0>(info.param)) + "_" +
                                    AnswerCases[std::get<1>(info.param)].Name;
                         });

// A TCP pad takes LCD commands but has no way to answer them: each one runs
// into its wait and says so, and the pad has every byte.
TEST(TcpFaults, APadThatNeverAnswersTimesEachCommandOut) {
    LcdTest::FastClock clock(10);
    PadRig rig(PadTransport::Tcp, TcpHostAnswers);
    ASSERT_TRUE(rig.Open());
    LCDInterface lcd(&rig.Tablet);
    for (int i = 0; i < 3; ++i) {
        rig.Pad->Pad().ClearReceived();
        bool ok = true;
        const double ms = MillisecondsOf([&] { ok = lcd.LCDSetWindow(0, 0, 240, 64); });
        EXPECT_FALSE(ok);
        EXPECT_LT(ms, 1500.0);
        // The quiet check's byte, then the record.
        EXPECT_TRUE(rig.Pad->Pad().WaitForReceived(11, 2s));
    }
    EXPECT_EQ(rig.Pad->Pad().RecordsAnswered(), 3u);
}

namespace {

// Points a tablet interface at a TCP pad.
// The tests of these pads look at a loss as the reader reports it; their
// peers go on listening, and a reconnection would take them up again.
void UseTcpPad(TabletInterface& tablet, std::uint32_t address) {
    TabletParameters p;
    tablet.GetTabletParameters(p);
    p.TabletType = 5;
    p.TabletIpAddress = address;
    p.TabletReconnect = 0;
    tablet.SetTabletParameters(p);
}

// A simulated TCP pad on the first free address of a host number that stops
// reading after 4096 bytes, and a tablet interface connected to it.
struct StalledTcpPad {
    bool Open(int host) {
        if (StartOnFreeAddress(host, [&](const std::string& address) {
                Pad = std::make_unique<Sim::TcpPad>(address);
                return Pad->Start();
            }).empty())
            return false;
        Pad->PauseReading(true, 4096);
        UseTcpPad(Tablet, Pad->AddressWord());
        return Tablet.OpenTablet() && Pad->WaitForHost(2s);
    }

    std::unique_ptr<Sim::TcpPad> Pad;
    TabletInterface Tablet;
};

} // namespace

// A TCP pad that stops taking bytes: a command of many messages (a large
// picture) must not hold the host for the send time-out of every one of
// them, which for this one would be hours.
TEST(TcpFaults, APadThatStopsReadingHoldsTheHostForOneSendTimeOutNotOnePerMessage) {
    LcdTest::FastClock clock(10);
    StalledTcpPad stalled;
    ASSERT_TRUE(stalled.Open(TcpHostStalled));
    Sim::TcpPad& pad = *stalled.Pad;
    TabletInterface& tablet = stalled.Tablet;
    // More than the socket buffers on both sides hold, in 8192-byte messages.
    const std::vector<std::uint8_t> bytes(16 << 20, 0x55);
    const double sendMs = MillisecondsOf(
        [&] { tablet.SendTabletData(bytes.data(), static_cast<std::int32_t>(bytes.size())); });
    std::printf("16 MiB to a TCP pad that stopped reading returned after %.1f ms\n", sendMs);
    EXPECT_LT(sendMs, TcpTablet::SendTimeoutMs + 3000.0);
    // Once the pad reads again, messages go out again.
    pad.PauseReading(false);
    const std::uint8_t hello[] = {'H', 'I', '!'};
    ASSERT_TRUE(PadTest::WaitUntil(
        [&] {
            tablet.SendTabletData(hello, 3);
            const auto raw = pad.RawReceived();
            return raw.size() >= 7 &&
                   std::equal(raw.end() - 7, raw.end(),
                              std::begin({std::uint8_t{1}, std::uint8_t{0}, std::uint8_t{0},
                                          std::uint8_t{0}, std::uint8_t{'H'}, std::uint8_t{'I'},
                                          std::uint8_t{'!'}}));
        },
        10s));
    const double ms = MillisecondsOf([&] { EXPECT_TRUE(tablet.CloseTablet()); });
    Report("Tcp close with a stalled pad", ms);
    EXPECT_LT(ms, CloseBoundMs);
    pad.Stop();
}

// The pad stops reading, so a long command backs up, and then goes: the
// send ends with the connection instead of running into time-outs.
TEST(TcpFaults, APadThatVanishesMidCommandEndsTheSend) {
    StalledTcpPad stalled;
    ASSERT_TRUE(stalled.Open(TcpHostStalled + 1));
    Sim::TcpPad& pad = *stalled.Pad;
    TabletInterface& tablet = stalled.Tablet;
    std::thread pull([&] {
        std::this_thread::sleep_for(300ms); // well before the first send time-out
        pad.Disconnect();
    });
    const std::vector<std::uint8_t> bytes(16 << 20, 0x55);
    const double sendMs = MillisecondsOf(
        [&] { tablet.SendTabletData(bytes.data(), static_cast<std::int32_t>(bytes.size())); });
    pull.join();
    std::printf("16 MiB to a TCP pad that vanished mid-command returned after %.1f ms\n", sendMs);
    EXPECT_LT(sendMs, static_cast<double>(TcpTablet::SendTimeoutMs));
    EXPECT_TRUE(ReaderSawThePadGo(tablet));
    const double ms = MillisecondsOf([&] { EXPECT_TRUE(tablet.CloseTablet()); });
    Report("Tcp close after the pad vanished mid-command", ms);
    EXPECT_LT(ms, CloseBoundMs);
    pad.Stop();
}

// --- A TCP peer that sends half a record and goes ---

namespace {

// A TCP endpoint of the test's own on a loopback address, port 47289: it
// takes one connection and sends it exactly the pieces given, pausing
// between them, then closes it (or, with ResetAtEnd, resets it).
class RawTcpPeer {
public:
    explicit RawTcpPeer(int host) {
        const std::string address = StartOnFreeAddress(
            host, [&](const std::string& a) { return (Listener = Listen(a)) >= 0; });
        Address = ::inet_addr(address.c_str());
    }
    ~RawTcpPeer() {
        if (Worker.joinable())
            Worker.join();
        if (Listener >= 0)
            ::close(Listener);
    }
    bool Listening() const { return Listener >= 0; }
    std::uint32_t AddressWord() const { return Address; }

    void Serve(std::vector<std::vector<std::uint8_t>> pieces) {
        Worker = std::thread([this, pieces = std::move(pieces)] {
            const int client = ::accept(Listener, nullptr, nullptr);
            if (client < 0)
                return;
            for (const auto& piece : pieces) {
                [[maybe_unused]] auto n = ::send(client, piece.data(), piece.size(), MSG_NOSIGNAL);
                std::this_thread::sleep_for(20ms); // each piece its own receive
            }
            if (ResetAtEnd) {
                const linger now{1, 0}; // a close that sends RST instead of FIN
                ::setsockopt(client, SOL_SOCKET, SO_LINGER, &now, sizeof now);
            }
            ::close(client);
            Done.store(true);
        });
    }
    bool Finished() const { return Done.load(); }
    // Set before Serve.
    bool ResetAtEnd = false;

private:
    static int Listen(const std::string& address) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(TcpTablet::Port);
        a.sin_addr.s_addr = ::inet_addr(address.c_str());
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    int Listener = -1;
    std::uint32_t Address = 0;
    std::thread Worker;
    std::atomic<bool> Done{false};
};

std::string AddressText(std::uint32_t word) {
    in_addr a{};
    a.s_addr = word;
    return ::inet_ntoa(a);
}

std::vector<std::uint8_t> Record(std::uint32_t tag, std::uint32_t word) {
    const Sim::TcpRecord r = Sim::TcpRecordOf(tag, word);
    return {r.begin(), r.end()};
}

std::uint32_t WordOf(int i) {
    return PackTabletPoint(0x41, 100 + i, 200 + i);
}

std::vector<std::uint8_t> Join(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

std::vector<std::uint8_t> Cut(const std::vector<std::uint8_t>& bytes, std::size_t from,
                              std::size_t to) {
    return {bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(to)};
}

struct HalfRecordCase {
    const char* Name;
    std::vector<std::vector<std::uint8_t>> Pieces;
    std::vector<std::uint32_t> Points; // what the queue must hold, in order
};

std::vector<HalfRecordCase> HalfRecordCases() {
    const auto r0 = Record(0, WordOf(0)), r1 = Record(0, WordOf(1)), r2 = Record(0, WordOf(2));
    const auto three = Join({r0, r1, r2});
    std::vector<std::vector<std::uint8_t>> bytewise;
    for (std::uint8_t b : three)
        bytewise.push_back({b});
    return {
        {"WholeRecordsThenHalfOfOne",
         {Join({three, Cut(r0, 0, 4)})},
         {WordOf(0), WordOf(1), WordOf(2)}},
        {"OnlyHalfARecord", {Cut(r1, 0, 5)}, {}},
        {"ARecordSplitOverTwoReceives",
         {Join({r0, Cut(r1, 0, 3)}), Join({Cut(r1, 3, 8), r2, Cut(r0, 0, 7)})},
         {WordOf(0), WordOf(1), WordOf(2)}},
        {"OneByteAtATime", bytewise, {WordOf(0), WordOf(1), WordOf(2)}},
        {"RecordsOfOtherTagsAmongThem",
         {Join({r0, Record(7, WordOf(9)), Cut(r1, 0, 2)}), Cut(r1, 2, 8)},
         {WordOf(0), WordOf(1)}},
    };
}

} // namespace

class HalfRecords : public ::testing::TestWithParam<std::size_t> {};

TEST_P(HalfRecords, WholeRecordsArriveThePartIsDroppedAndThePadCloses) {
    const HalfRecordCase c = HalfRecordCases()[GetParam()];
    RawTcpPeer peer(TcpHostHalfRecord + static_cast<int>(GetParam()));
    ASSERT_TRUE(peer.Listening());
    TabletInterface tablet;
    UseTcpPad(tablet, peer.AddressWord());
    const std::size_t threads = ThreadCount();
    peer.Serve(c.Pieces);
    ASSERT_TRUE(tablet.OpenTablet());
    ASSERT_TRUE(ReaderSawThePadGo(tablet));
    // The peer's thread marks itself done just after the close the reader saw.
    ASSERT_TRUE(PadTest::WaitUntil([&] { return peer.Finished(); }));
    EXPECT_TRUE(QuietFor(200ms));

    std::vector<std::uint32_t> got;
    for (TabletPoint p; tablet.ReadTabletPoint(p, 0);)
        got.push_back(p.Word);
    EXPECT_EQ(got, c.Points);
    EXPECT_EQ(tablet.PadLostReason(),
              "the TCP peer closed the connection (" + AddressText(peer.AddressWord()) + ":47289)");
    CaptureStats s;
    tablet.ReadCaptureStats(s);
    EXPECT_EQ(s.PointsReceived, c.Points.size());
    const double ms = MillisecondsOf([&] { EXPECT_TRUE(tablet.CloseTablet()); });
    Report(std::string("Tcp close after a peer that went, ") + c.Name, ms);
    EXPECT_LT(ms, CloseBoundMs);
    EXPECT_TRUE(ThreadsBackTo(threads));
}

INSTANTIATE_TEST_SUITE_P(Cases, HalfRecords,
                         ::testing::Range<std::size_t>(0, HalfRecordCases().size()),
                         [](const auto& info) { return HalfRecordCases()[info.param].Name; });

// A reset is a reason of its own; the records before it still arrive, and the
// next open starts without the old loss.
TEST(TcpFaults, APeerThatResetsTheConnectionLosesThePadUntilTheNextOpen) {
    RawTcpPeer peer(TcpHostReset);
    ASSERT_TRUE(peer.Listening());
    peer.ResetAtEnd = true;
    TabletInterface tablet;
    UseTcpPad(tablet, peer.AddressWord());
    peer.Serve({Record(0, WordOf(0))});
    ASSERT_TRUE(tablet.OpenTablet());
    ASSERT_TRUE(PadTest::WaitUntil([&] { return tablet.PadLost(); }, 5s));
    EXPECT_EQ(tablet.PadLostReason(),
              "the TCP peer reset the connection (" + AddressText(peer.AddressWord()) + ":47289)");
    EXPECT_EQ(tablet.QueuedPoints(), 1);
    EXPECT_TRUE(tablet.HostWake.Wait(0)); // a waiting host was woken
    ASSERT_TRUE(tablet.CloseTablet());
    EXPECT_TRUE(tablet.PadLost());

    // The listener still takes connections into its backlog, so the pad opens.
    ASSERT_TRUE(tablet.OpenTablet());
    EXPECT_FALSE(tablet.PadLost());
    EXPECT_EQ(tablet.PadLostReason(), "");
    tablet.CloseTablet();
}

// --- The serial line hangs up inside a packet ---

TEST(SerialFaults, AHangUpInsideAPacketKeepsWhatCameBeforeItAndCloses) {
    PadTest::ScratchCwd cwd;
    const auto script = Sim::BuiltInScript();
    // Where the stream's point packets end, and a cut in the middle of one.
    Sim::PadSimulator plain;
    std::vector<std::size_t> pointEnds;
    std::size_t at = 0;
    for (const auto& chunk : plain.EncodeScript(script)) {
        at += chunk.Bytes.size();
        pointEnds.push_back(at);
    }
    const std::size_t cut = pointEnds[150] - 2;
    const std::size_t whole = static_cast<std::size_t>(
        std::upper_bound(pointEnds.begin(), pointEnds.end(), cut) - pointEnds.begin());

    PadRig rig(PadTransport::Serial, 0);
    ASSERT_TRUE(rig.StartPad());
    const std::size_t threads = ThreadCount();
    {
        ScrivelControl control;
        rig.Pad->Attach(control.GetTabletInterface());
        // What the line delivered up to the hang-up, left as it was: no
        // reconnection ends the stroke it cut.
        TabletParameters p;
        control.GetTabletInterface().GetTabletParameters(p);
        p.TabletReconnect = 0;
        control.GetTabletInterface().SetTabletParameters(p);
        Sim::PadFaults faults;
        faults.HangUpAfterBytes = static_cast<std::int64_t>(cut);
        rig.Pad->Pad().SetFaults(faults);
        control.SetTabletState(1);
        rig.Pad->SetSpeed(0);
        ASSERT_TRUE(rig.Pad->WaitForHost(2s));
        rig.Pad->Play(script);
        ASSERT_TRUE(PadTest::WaitUntil([&] { return !rig.Pad->WaitForHost(0ms); }, 5s));
        EXPECT_TRUE(QuietFor(200ms));
        const double ms = MillisecondsOf([&] { control.SetTabletState(0); });
        Report("Serial close after a hang-up inside a packet", ms);
        EXPECT_LT(ms, CloseBoundMs);

        // What arrived is the start of the script, never the cut packet;
        // bytes still on the line as it went may be lost with it.
        const CaptureStats s = control.GetCaptureStats();
        EXPECT_LE(s.PointsReceived, whole);
        EXPECT_GT(s.PointsReceived, 0u);
        EXPECT_EQ(s.BadPackets, 0u);
        const std::vector<Sim::PenSample> arrived(
            script.begin(), script.begin() + static_cast<long>(s.PointsReceived));
        EXPECT_EQ(StrokeDifference(StrokesOf(control.GetSignature()),
                                   CaptureDirectly(arrived).Strokes, true),
                  "");
    }
    EXPECT_TRUE(ThreadsBackTo(threads));
}

// --- Opening and closing without pause ---

namespace {

// How often one tablet opens and closes. The serial and HID opens wait their
// documented 10 ms for the decoder thread to start and their closes as long
// for it to end (the HID close 10 ms more after the LED report), so the
// default run does fewer of those; the long soak (tests/soak) does 1000.
std::size_t OpenCloseCycles(PadTransport t) {
    return t == PadTransport::Serial || t == PadTransport::Hid ? 200 : 1000;
}

} // namespace

class OpenCloseLoop : public ::testing::TestWithParam<PadTransport> {};

TEST_P(OpenCloseLoop, OneTabletOpensAndClosesOverAndOverAndLeavesNothing) {
    RunOpenCloseCycles(GetParam(), OpenCloseCycles(GetParam()),
                       TcpHostLoop + TransportIndex(GetParam()));
}

// Whole controls, each made, opened onto the pad, closed and destroyed.
// Each costs the documented 10 ms waits of the signature and the tablet
// interface going, so there are fewer of these.
TEST_P(OpenCloseLoop, ControlsComeAndGoOnOnePad) {
    PadTest::ScratchCwd cwd;
    PadRig rig(GetParam(), TcpHostControls + TransportIndex(GetParam()));
    ASSERT_TRUE(rig.StartPad());
    const std::size_t threads = ThreadCount();
    double longest = 0;
    for (int i = 0; i < 50; ++i) {
        auto control = std::make_unique<ScrivelControl>();
        rig.Pad->Attach(control->GetTabletInterface());
        control->SetTabletState(1);
        // A pseudo-terminal has no DSR line: the serial pad is assumed there.
        EXPECT_TRUE(control->TabletConnectQuery()) << i;
        EXPECT_EQ(control->GetTabletInterface().IsOpen(), true) << i;
        longest = std::max(longest, MillisecondsOf([&] { control->SetTabletState(0); }));
        longest = std::max(longest, MillisecondsOf([&] { control.reset(); }));
    }
    EXPECT_LT(longest, CloseBoundMs);
    EXPECT_TRUE(ThreadsBackTo(threads));
    Report(TransportLabel(GetParam()) + " longest close or destruction of 50 controls", longest);
}

INSTANTIATE_TEST_SUITE_P(Transports, OpenCloseLoop, ::testing::ValuesIn(Sim::AllPadTransports),
                         TransportName);

// --- The control destroyed at any point of a capture ---

namespace {

enum class Moment {
    BeforeOpen,
    OpenAndIdle,
    MidStroke,
    MidLcdCommand,
    WhileFlooded,
    RightAfterClose,
    AfterThePadVanished,
};

constexpr struct {
    Moment When;
    const char* Name;
} Moments[] = {
    {Moment::BeforeOpen, "BeforeOpen"},
    {Moment::OpenAndIdle, "OpenAndIdle"},
    {Moment::MidStroke, "MidStroke"},
    {Moment::MidLcdCommand, "MidLcdCommand"},
    {Moment::WhileFlooded, "WhileFlooded"},
    {Moment::RightAfterClose, "RightAfterClose"},
    {Moment::AfterThePadVanished, "AfterThePadVanished"},
};

} // namespace

class DestroyAt : public ::testing::TestWithParam<std::tuple<PadTransport, std::size_t>> {};

TEST_P(DestroyAt, TheControlGoesInTimeAndTakesEveryThreadWithIt) {
    const auto [transport, index] = GetParam();
    const Moment when = Moments[index].When;
    PadTest::ScratchCwd cwd;
    PadRig rig(transport, TcpHostDestroy + static_cast<int>(index));
    ASSERT_TRUE(rig.StartPad());
    const std::size_t threads = ThreadCount();
    auto control = std::make_unique<ScrivelControl>();
    rig.Pad->Attach(control->GetTabletInterface());
    if (when != Moment::BeforeOpen) {
        control->SetTabletState(1);
        ASSERT_TRUE(rig.Pad->WaitForHost(2s));
    }
    switch (when) {
    case Moment::BeforeOpen:
    case Moment::OpenAndIdle:
        break;
    case Moment::MidStroke:
    case Moment::RightAfterClose:
    case Moment::AfterThePadVanished:
        rig.Pad->SetSpeed(2);
        rig.Pad->Play(Sim::BuiltInScript());
        ASSERT_TRUE(PadTest::WaitUntil([&] { return control->NumberOfTabletPoints() > 20; }, 5s));
        if (when == Moment::RightAfterClose)
            control->SetTabletState(0);
        if (when == Moment::AfterThePadVanished)
            rig.Pad->Vanish();
        break;
    case Moment::MidLcdCommand: {
        // A capture-mode byte the pad answers late, and the first half of a
        // window record it is left waiting on.
        Sim::PadFaults late;
        late.ReplyDelayMs = 30;
        rig.Pad->Pad().SetFaults(late);
        std::string reply;
        control->LCDSendCmdString(std::string("\x04\x0B\x00\x00", 4), 0, reply, 0);
        break;
    }
    case Moment::WhileFlooded:
        rig.Pad->SetSpeed(0);
        rig.Pad->Play(LongScript(20000));
        ASSERT_TRUE(PadTest::WaitUntil(
            [&] { return control->GetCaptureStats().PointsReceived > 2000; }, 5s));
        break;
    }
    const double ms = MillisecondsOf([&] { control.reset(); });
    Report(TransportLabel(transport) + " control destroyed " + Moments[index].Name, ms);
    EXPECT_LT(ms, CloseBoundMs);
    EXPECT_TRUE(ThreadsBackTo(threads));
}

INSTANTIATE_TEST_SUITE_P(Moments, DestroyAt,
                         ::testing::Combine(::testing::ValuesIn(Sim::AllPadTransports),
                                            ::testing::Range<std::size_t>(0, std::size(Moments))),
                         [](const auto& info) {
                             return TransportLabel(std::get<0>(info.param)) + "_" +
                                    Moments[std::get<1>(info.param)].Name;
                         });

// --- Presence checks while the pad streams ---

class PresenceWhileStreaming : public ::testing::TestWithParam<PadTransport> {};

// Each check closes the pad under the running capture and the control opens
// it again; the capture must go on through all of it.
TEST_P(PresenceWhileStreaming, TheCaptureGoesOnThroughEveryCheck) {
    PadTest::ScratchCwd cwd;
    PadRig rig(GetParam(), TcpHostPresence + TransportIndex(GetParam()));
    ASSERT_TRUE(rig.StartPad());
    const std::size_t threads = ThreadCount();
    {
        ScrivelControl control;
        rig.Pad->Attach(control.GetTabletInterface());
        control.SetTabletState(1);
        ASSERT_TRUE(rig.Pad->WaitForHost(2s));
        rig.Pad->SetSpeed(20);
        rig.Pad->Play(LongScript(20000));
        for (int i = 0; i < 30; ++i) {
            // A pseudo-terminal has no DSR line: the serial pad is assumed there.
            EXPECT_TRUE(control.TabletConnectQuery()) << i;
            EXPECT_EQ(control.GetTabletInterface().IsOpen(), true) << i;
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_TRUE(rig.Pad->WaitForHost(2s));
        const std::uint64_t before = control.GetCaptureStats().SamplesProcessed;
        EXPECT_TRUE(PadTest::WaitUntil(
            [&] { return control.GetCaptureStats().SamplesProcessed > before + 50; }, 5s));
        const double ms = MillisecondsOf([&] { control.SetTabletState(0); });
        Report(TransportLabel(GetParam()) + " close after presence checks while streaming", ms);
        EXPECT_LT(ms, CloseBoundMs);
    }
    EXPECT_TRUE(ThreadsBackTo(threads));
}

INSTANTIATE_TEST_SUITE_P(Transports, PresenceWhileStreaming,
                         ::testing::ValuesIn(Sim::AllPadTransports), TransportName);

// --- LCD commands while the pen streams ---

class LcdWhileStreaming : public ::testing::TestWithParam<PadTransport> {};

// Each command resyncs the decoder, which may cost the pen packet then on
// its way (the documented price of a command in the middle of the stream)
// and may take a pen byte for the answer. Commands end within their waits
// whatever they report, and once they stop the stream is framed exactly as
// before.
TEST_P(LcdWhileStreaming, CommandsEndInTimeAndTheStreamIsFramedAgainAfterThem) {
    LcdTest::FastClock clock(10);
    PadRig rig(GetParam(), NoTcpHostInThisTest);
    ASSERT_TRUE(rig.Open(40));
    LCDInterface lcd(&rig.Tablet);
    // Whole copies of the signature, so it ends with the pen out of range.
    const auto flood = LongScript(8 * Sim::BuiltInScript().size());
    rig.Pad->Play(flood);
    int confirmed = 0, commands = 0;
    double longest = 0;
    while (!rig.Pad->WaitUntilPlayed(0ms)) {
        bool ok = false;
        longest = std::max(longest, MillisecondsOf([&] { ok = lcd.LCDSetWindow(0, 0, 240, 64); }));
        confirmed += ok;
        ++commands;
    }
    EXPECT_GT(commands, 3);
    EXPECT_LT(longest, 2000.0);
    CaptureStats s = rig.Stats();
    EXPECT_LE(s.PointsReceived, flood.size());
    std::printf("%s: %d of %d commands confirmed while streaming, %llu of %zu points, %llu bad "
                "packets\n",
                Sim::PadTransportName(GetParam()), confirmed, commands,
                static_cast<unsigned long long>(s.PointsReceived), flood.size(),
                static_cast<unsigned long long>(s.BadPackets));

    // The script ends with the pen out of range: once all of it is in, a
    // fresh signature is captured exactly (positions: a pressure report
    // lost to a resync leaves the last pressure standing).
    ASSERT_TRUE(PadTest::WaitUntil([&] {
        SignatureLock lock(rig.Sig);
        return rig.Tablet.QueuedPoints() == 0 && rig.Sig.PenState == Signature::PenAway;
    }));
    rig.Sig.ClearSignature();
    const std::uint64_t before = rig.Sig.SamplesProcessed.load();
    const auto script = Sim::BuiltInScript();
    rig.Pad->SetSpeed(0);
    rig.Pad->Play(script);
    ASSERT_TRUE(rig.WaitProcessed(before + script.size()));
    std::vector<Stroke> got = StrokesOf(rig.Sig);
    std::vector<Stroke> want = CaptureDirectly(script).Strokes;
    for (auto* strokes : {&got, &want})
        for (Stroke& k : *strokes)
            for (StrokePoint& p : k.Points)
                p.Pressure = 0;
    EXPECT_EQ(StrokeDifference(got, want, false), "");
    EXPECT_TRUE(lcd.LCDSetWindow(0, 0, 240, 64));
}

INSTANTIATE_TEST_SUITE_P(ByteStreams, LcdWhileStreaming, ::testing::ValuesIn(AnsweringTransports),
                         TransportName);
