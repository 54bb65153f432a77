// A pad that goes while the control captures and comes back: the control
// reopens the same pad, the signature goes on, and the host hears Lost, then
// Back. Over the real transports the simulator can take away and bring back
// (a pseudo-terminal behind a link, a loopback listener, a FIFO, an
// in-process HID device plugged in again at a new path).
#include "LoadTestSupport.h"
#include "lcd/LCDInterface.h"
#include "pad/Reconnector.h"
#include "scrivel/ScrivelControl.h"
#include "scrivel/ScrivelSimulator.h"
#include "sim/EvdevPad.h"
#include "sim/FakeDeviceMonitor.h"
#include "sim/FakeEvdevBackend.h"
#include "sim/FifoPad.h"
#include "sim/HidPad.h"

#include <atomic>
#include <fstream>
#include <mutex>
#include <optional>
#include <unistd.h>

using namespace Orvane;
using namespace Orvane::LoadTest;

namespace {

// TCP pads of this file: 127.0.9.160 and up.
constexpr int TcpHostAcross = 160;    // + transport index
constexpr int TcpHostMidStroke = 164; // + transport index
constexpr int TcpHostBackOff = 168;   // + transport index
constexpr int TcpHostAgain = 172;     // + transport index
constexpr int TcpHostKeyOff = 176;
constexpr int TcpHostFollow = 177;
constexpr int TcpHostAwaited = 178;    // + transport index
constexpr int TcpHostAwaitedOff = 183;
constexpr int NoTcpHost = 0;

constexpr PadTransport Returning[] = {PadTransport::Serial, PadTransport::Tcp,
                                      PadTransport::UsbPipe, PadTransport::Hid};

std::string TransportName(const ::testing::TestParamInfo<PadTransport>& info) {
    return TransportLabel(info.param);
}

// The pad interface's own events, as a test sees them until the control
// delivers them.
class EventLog {
public:
    // The log's state lives as long as the sink, which the tablet interface
    // may call until it goes.
    explicit EventLog(TabletInterface& tablet) : State(std::make_shared<Held>()) {
        tablet.SetEventSink([state = State](CaptureEvent&& e) {
            std::lock_guard<std::mutex> lock(state->Mutex);
            state->Events.push_back(std::move(e));
        });
    }
    std::vector<CaptureEvent> Taken() const {
        std::lock_guard<std::mutex> lock(State->Mutex);
        return State->Events;
    }
    // Lost and Back, named as the bridge names them; the others are not
    // this file's.
    std::string Kinds() const {
        std::string kinds;
        for (const CaptureEvent& e : Taken())
            if (e.Kind == CaptureEventKind::Lost || e.Kind == CaptureEventKind::Back)
                kinds += std::string(kinds.empty() ? "" : " ") + CaptureEventKindName(e.Kind);
        return kinds;
    }
    // Every event of the pad itself: opened, openFailed, lost, back, closed.
    std::string PadKinds() const {
        std::string kinds;
        for (const CaptureEvent& e : Taken())
            if (e.Kind == CaptureEventKind::Opened || e.Kind == CaptureEventKind::OpenFailed ||
                e.Kind == CaptureEventKind::Lost || e.Kind == CaptureEventKind::Back ||
                e.Kind == CaptureEventKind::Closed)
                kinds += std::string(kinds.empty() ? "" : " ") + CaptureEventKindName(e.Kind);
        return kinds;
    }
    std::vector<CaptureEvent> LostAndBack() const {
        std::vector<CaptureEvent> kept;
        for (CaptureEvent& e : Taken())
            if (e.Kind == CaptureEventKind::Lost || e.Kind == CaptureEventKind::Back)
                kept.push_back(std::move(e));
        return kept;
    }

private:
    struct Held {
        std::mutex Mutex;
        std::vector<CaptureEvent> Events;
    };
    std::shared_ptr<Held> State;
};

// A control capturing from a simulated pad on one transport.
class Rig {
public:
    Rig(PadTransport transport, int tcpHost) : Transport(transport) {
        Sim::SimulatedPadOptions options;
        options.PipeFolder = Scratch.path();
        if (transport == PadTransport::Tcp) {
            // While this pad is away its address is free, and another run of
            // the suite would take the first free one: each process starts
            // its search at a run of its own.
            const int first = static_cast<int>(::getpid() % LoopbackRuns);
            for (int i = 0; i < LoopbackRuns && !Started; ++i) {
                options.TcpAddress = LoopbackAddress(tcpHost, (first + i) % LoopbackRuns);
                Pad = Sim::SimulatedPad::Create(transport, options);
                Started = Pad->Start();
            }
        } else {
            Pad = Sim::SimulatedPad::Create(transport, options);
            Started = Pad->Start();
        }
    }
    ~Rig() {
        Control.reset();
        if (Pad)
            Pad->Stop();
    }

    // Makes the control (after a test wrote its "Scrivel.ini") and opens
    // the pad; `before` may set up its tablet interface first.
    bool Open(const std::function<void(TabletInterface&)>& before = {}) {
        Begin(before);
        return Pad->WaitForHost(5s);
    }
    // Open without waiting for the pad to be served.
    void Begin(const std::function<void(TabletInterface&)>& before = {}) {
        Control = std::make_unique<ScrivelControl>();
        if (before)
            before(Control->GetTabletInterface());
        Pad->Attach(Control->GetTabletInterface());
        Log = std::make_unique<EventLog>(Control->GetTabletInterface());
        Control->SetTabletState(1);
        Pad->SetSpeed(0);
    }
    TabletInterface& Tablet() { return Control->GetTabletInterface(); }
    Signature& Sig() { return Control->GetSignature(); }

    // Plays a script and waits until the capture has seen the pen leave
    // range as often as the script makes it (its last sample leaves range).
    // Not by the samples: the first byte a serial pad sends after an open,
    // and the packet it starts, are taken as reply bytes.
    bool PlayAndTake(const std::vector<Sim::PenSample>& script) {
        ScrivelSimulator::Script as;
        for (const Sim::PenSample& p : script)
            as.push_back({p.X, p.Y, p.Time, p.Pressure, p.InRange, p.Touching, p.StartsStroke});
        const std::uint64_t exits =
            Control->PenLeftRangeCount() + ScrivelSimulator::ScriptRangeExits(as);
        Pad->Play(script);
        return PadTest::WaitUntil([&] { return Control->PenLeftRangeCount() >= exits; }, 20s);
    }
    bool WaitLost() {
        return PadTest::WaitUntil([&] { return Control->PadLost(); }, 10s);
    }
    // Back as the host sees it, after a loss: the mark cleared, no
    // reconnection under way, and the pad serving the host again.
    bool WaitBack() {
        return PadTest::WaitUntil([&] { return !Control->IsReconnecting() && !Control->PadLost(); },
                                  20s) &&
               Pad->WaitForHost(10s);
    }
    std::string State() {
        return " lost " + std::to_string(Control->PadLost()) + " reconnecting " +
               std::to_string(Control->IsReconnecting()) + " tries " +
               std::to_string(Tablet().ReconnectAttempts()) + " back " +
               std::to_string(Control->ReconnectionCount()) + " openings " +
               std::to_string(Pad->Openings()) + " events " + Log->Kinds();
    }
    bool WaitTries(std::uint64_t more) {
        const std::uint64_t tries = Tablet().ReconnectAttempts() + more;
        return PadTest::WaitUntil([&] { return Tablet().ReconnectAttempts() >= tries; }, 20s);
    }

    TestSupport::ScratchDir Scratch;
    PadTransport Transport;
    bool Started = false;
    std::unique_ptr<Sim::SimulatedPad> Pad;
    std::unique_ptr<ScrivelControl> Control;
    std::unique_ptr<EventLog> Log;
};

// The strokes a script gives when captured on its own.
std::vector<Stroke> StrokesFor(const std::vector<Sim::PenSample>& script) {
    return CaptureDirectly(script).Strokes;
}

std::vector<Stroke> Tail(const std::vector<Stroke>& strokes, std::size_t from) {
    return {strokes.begin() + static_cast<long>(std::min(from, strokes.size())), strokes.end()};
}

std::vector<Stroke> Head(const std::vector<Stroke>& strokes, std::size_t n) {
    return {strokes.begin(), strokes.begin() + static_cast<long>(std::min(n, strokes.size()))};
}

// One in-process monitor shared between the test, which posts to it, and
// each round of reconnection, which is handed a monitor of its own to drop.
class SharedMonitor : public DeviceMonitor {
public:
    explicit SharedMonitor(std::shared_ptr<Sim::FakeDeviceMonitor> fake) : Fake(std::move(fake)) {}
    bool Start(const std::vector<std::string>& subsystems) override {
        return Fake->Start(subsystems);
    }
    int PollDescriptor() const override { return Fake->PollDescriptor(); }
    bool Next(DeviceChange& change) override { return Fake->Next(change); }

private:
    std::shared_ptr<Sim::FakeDeviceMonitor> Fake;
};

// Puts a pad interface on in-process input event devices, its reconnection
// following an in-process monitor: TabletType 7, the first pen whose name
// matches `name`, grabbed when `grab` is 1.
void UsePens(TabletInterface& tablet, std::shared_ptr<Sim::FakeEvdevBackend> devices,
             std::shared_ptr<Sim::FakeDeviceMonitor> monitor, const char* name,
             std::uint8_t grab = 0) {
    TransportDevices over;
    over.Evdev = std::move(devices);
    ASSERT_TRUE(tablet.SetTransportFactory(TransportsOver(over)));
    ASSERT_TRUE(tablet.SetDeviceMonitorFactory(
        [monitor] { return std::make_unique<SharedMonitor>(monitor); }));
    TabletParameters p;
    tablet.GetTabletParameters(p);
    p.TabletType = TransportEvdev;
    std::snprintf(p.EvdevName, sizeof p.EvdevName, "%s", name);
    p.EvdevGrab = grab;
    tablet.SetTabletParameters(p);
}

// Points SCRIVEL_INI at a file of the test's for as long as it lives.
class IniFile {
public:
    IniFile() : Path(Dir / "Scrivel.ini") {
        if (const char* old = std::getenv("SCRIVEL_INI"))
            Previous = old;
        setenv("SCRIVEL_INI", Path.c_str(), 1);
    }
    ~IniFile() {
        if (Previous)
            setenv("SCRIVEL_INI", Previous->c_str(), 1);
        else
            unsetenv("SCRIVEL_INI");
    }
    void Write(const std::string& text) const { std::ofstream(Path) << text; }

private:
    TestSupport::ScratchDir Dir;
    std::filesystem::path Path;
    std::optional<std::string> Previous;
};

} // namespace

class AcrossALoss : public ::testing::TestWithParam<PadTransport> {};

// One signature across a loss and return: the strokes from before, then
// those from after, in order; Lost (with the reason) then Back.
TEST_P(AcrossALoss, TheSignatureHoldsThePointsFromBeforeAndAfterInOrder) {
    PadTest::ScratchCwd cwd;
    const std::size_t threads = ThreadCount();
    Rig rig(GetParam(), TcpHostAcross + TransportIndex(GetParam()));
    ASSERT_TRUE(rig.Started);
    ASSERT_TRUE(rig.Open());
    const std::vector<Sim::PenSample> script = Sim::BuiltInScript();
    const std::size_t strokes = Sim::ScriptStrokeCount(script);
    ASSERT_TRUE(rig.PlayAndTake(script));
    const std::vector<Stroke> before = StrokesOf(rig.Sig());
    ASSERT_EQ(before.size(), strokes);

    ASSERT_TRUE(rig.Pad->TakeAway());
    ASSERT_TRUE(rig.WaitLost());
    EXPECT_TRUE(rig.Control->IsReconnecting());
    EXPECT_EQ(rig.Control->GetTabletState(), 1);
    const std::string reason = rig.Control->PadLostReason();
    EXPECT_FALSE(reason.empty());
    ASSERT_TRUE(rig.WaitTries(1)); // it tries while the pad is away
    ASSERT_TRUE(rig.Pad->BringBack());
    ASSERT_TRUE(rig.WaitBack()) << rig.Log->Kinds();
    EXPECT_EQ(rig.Control->ReconnectionCount(), 1u);
    EXPECT_EQ(rig.Control->PadLostReason(), "");

    ASSERT_TRUE(rig.PlayAndTake(script));
    const std::vector<Stroke> after = StrokesOf(rig.Sig());
    ASSERT_EQ(after.size(), 2 * strokes);
    EXPECT_EQ(StrokeDifference(Head(after, strokes), before, true), "");
    EXPECT_EQ(
        StrokeDifference(Tail(after, strokes), StrokesFor(script), rig.Pad->CarriesPressure()), "");

    const std::vector<CaptureEvent> events = rig.Log->LostAndBack();
    ASSERT_EQ(rig.Log->Kinds(), "lost back");
    EXPECT_EQ(events[0].Error.Text, reason);
    rig.Control->SetTabletState(0);
    rig.Control.reset();
    EXPECT_TRUE(ThreadsBackTo(threads + 1)) << "the pad's own thread stays";
}

INSTANTIATE_TEST_SUITE_P(Transports, AcrossALoss, ::testing::ValuesIn(Returning), TransportName);

class MidStroke : public ::testing::TestWithParam<PadTransport> {};

// The pen is down as the pad goes and down again as it returns: the stroke
// it drew ends at the loss, as a lift would end it, and what comes after is
// a stroke of its own rather than a line joined across the gap.
TEST_P(MidStroke, AStrokeInProgressEndsAtTheLossAndNothingBeforeIsLost) {
    PadTest::ScratchCwd cwd;
    Rig rig(GetParam(), TcpHostMidStroke + TransportIndex(GetParam()));
    ASSERT_TRUE(rig.Started);
    ASSERT_TRUE(rig.Open());
    const auto pen = [](std::int32_t x, std::int32_t y) {
        Sim::PenSample s;
        s.X = x;
        s.Y = y;
        s.InRange = true;
        s.Touching = true;
        return s;
    };
    std::vector<Sim::PenSample> down;
    for (std::int32_t i = 0; i < 40; ++i)
        down.push_back(pen(700 + 10 * i, 800));
    rig.Pad->Play(down);
    ASSERT_TRUE(PadTest::WaitUntil(
        [&] { return rig.Sig().SamplesProcessed.load() >= down.size() - 1; }, 10s));
    const std::vector<Stroke> drawn = StrokesOf(rig.Sig());
    ASSERT_EQ(drawn.size(), 1u);

    ASSERT_TRUE(rig.Pad->TakeAway());
    ASSERT_TRUE(rig.WaitLost());
    // The first try puts the end of the points before the loss in the queue.
    ASSERT_TRUE(PadTest::WaitUntil(
        [&] {
            SignatureLock lock(rig.Sig());
            return rig.Sig().PenState == Signature::PenLifted;
        },
        10s));
    const std::vector<Stroke> ended = StrokesOf(rig.Sig());
    ASSERT_EQ(ended.size(), 1u);
    // Every point drawn is kept, and the lift's end follows them.
    ASSERT_GT(ended[0].Points.size(), drawn[0].Points.size());
    Stroke kept = ended[0];
    kept.Points.resize(drawn[0].Points.size());
    EXPECT_EQ(StrokeDifference({kept}, drawn, true), "");

    ASSERT_TRUE(rig.Pad->BringBack());
    ASSERT_TRUE(rig.WaitBack());
    std::vector<Sim::PenSample> more;
    for (std::int32_t i = 0; i < 20; ++i)
        more.push_back(pen(700 + 10 * i, 1200));
    for (int i = 0; i < 2; ++i) { // lifted, then out of range
        more.push_back(pen(900, 1200));
        more.back().Touching = false;
        more.back().InRange = i == 0;
    }
    ASSERT_TRUE(rig.PlayAndTake(more));
    const std::vector<Stroke> all = StrokesOf(rig.Sig());
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(StrokeDifference(Head(all, 1), ended, true), "");
}

INSTANTIATE_TEST_SUITE_P(Transports, MidStroke, ::testing::ValuesIn(Returning), TransportName);

class BackOff : public ::testing::TestWithParam<PadTransport> {};

// Tablet state 0 while the control waits between tries: the close ends the
// reconnection, nothing of it runs on, the mark stays to be asked, and a pad
// that comes back afterwards is left alone.
TEST_P(BackOff, StateZeroEndsTheTriesAndLeavesNothingRunning) {
    PadTest::ScratchCwd cwd;
    const std::size_t threads = ThreadCount();
    Rig rig(GetParam(), TcpHostBackOff + TransportIndex(GetParam()));
    ASSERT_TRUE(rig.Started);
    ASSERT_TRUE(rig.Open());
    const std::uint64_t openings = rig.Pad->Openings();
    ASSERT_TRUE(rig.Pad->TakeAway());
    ASSERT_TRUE(rig.WaitLost());
    ASSERT_TRUE(rig.WaitTries(3)); // the waits have grown
    const double ms = MillisecondsOf([&] { rig.Control->SetTabletState(0); });
    std::printf("close during the back-off: %.1f ms\n", ms);
    EXPECT_FALSE(rig.Control->IsReconnecting());
    EXPECT_TRUE(rig.Control->PadLost());
    EXPECT_EQ(rig.Tablet().ReconnectAttempts(), 0u);
    EXPECT_TRUE(ThreadsBackTo(threads + 1)) << "only the pad's own thread";

    ASSERT_TRUE(rig.Pad->BringBack());
    EXPECT_FALSE(rig.Pad->WaitForHost(500ms));
    EXPECT_EQ(rig.Pad->Openings(), openings);
    EXPECT_EQ(rig.Log->Kinds(), "lost");
}

INSTANTIATE_TEST_SUITE_P(Transports, BackOff, ::testing::ValuesIn(Returning), TransportName);

class VanishesAgain : public ::testing::TestWithParam<PadTransport> {};

// The pad goes again and again while the control reconnects: taken away
// during the back-off, brought back and taken away before or just after it
// was reopened. The host hears each loss once and each return once, in
// turn; the signature from before is whole and the capture goes on.
TEST_P(VanishesAgain, EachLossIsHeardOnceAndTheSignatureGoesOn) {
    PadTest::ScratchCwd cwd;
    Rig rig(GetParam(), TcpHostAgain + TransportIndex(GetParam()));
    ASSERT_TRUE(rig.Started);
    ASSERT_TRUE(rig.Open());
    const std::vector<Sim::PenSample> script = Sim::BuiltInScript();
    ASSERT_TRUE(rig.PlayAndTake(script));
    const std::vector<Stroke> before = StrokesOf(rig.Sig());

    ASSERT_TRUE(rig.Pad->TakeAway());
    ASSERT_TRUE(rig.WaitLost());
    for (int round = 0; round < 4; ++round) {
        ASSERT_TRUE(rig.WaitTries(1));
        ASSERT_TRUE(rig.Pad->BringBack());
        // Away again at once, before the next try, or as soon as the pad
        // serves the control again, before or just after Back.
        if (round % 2 == 1) {
            ASSERT_TRUE(rig.Pad->WaitForHost(20s)) << "round " << round << rig.State();
        }
        ASSERT_TRUE(rig.Pad->TakeAway());
        ASSERT_TRUE(rig.WaitLost()) << "round " << round << rig.State();
    }
    ASSERT_TRUE(rig.Pad->BringBack());
    ASSERT_TRUE(rig.WaitBack()) << rig.Log->Kinds();

    const std::vector<CaptureEvent> events = rig.Log->LostAndBack();
    ASSERT_FALSE(events.empty());
    for (std::size_t i = 0; i < events.size(); ++i)
        EXPECT_EQ(events[i].Kind, i % 2 == 0 ? CaptureEventKind::Lost : CaptureEventKind::Back)
            << rig.Log->Kinds();
    EXPECT_EQ(events.back().Kind, CaptureEventKind::Back);
    EXPECT_EQ(static_cast<std::uint64_t>(events.size() / 2), rig.Control->ReconnectionCount());

    ASSERT_TRUE(rig.PlayAndTake(script));
    const std::vector<Stroke> after = StrokesOf(rig.Sig());
    ASSERT_EQ(after.size(), 2 * before.size());
    EXPECT_EQ(StrokeDifference(Head(after, before.size()), before, true), "");
}

// Not the in-process HID pad: it counts as served as soon as the control
// holds a handle, which the control takes well before it has taken the pad
// back, so a loss the test makes at that moment cannot be told from the one
// before and the rounds above lose their count.
constexpr PadTransport VanishingAgain[] = {PadTransport::Serial, PadTransport::Tcp,
                                           PadTransport::UsbPipe};
INSTANTIATE_TEST_SUITE_P(Transports, VanishesAgain, ::testing::ValuesIn(VanishingAgain),
                         TransportName);

// "TabletReconnect=0": the pad stays lost until the host closes it, as
// before, and a pad that comes back is left alone.
TEST(Reconnection, TheKeyTurnsItOff) {
    PadTest::ScratchCwd cwd;
    IniFile ini;
    TabletParameters p;
    LoadTabletParameters(p);
    EXPECT_EQ(p.TabletReconnect, 1) << "on by default";
    for (const auto& [text, value] :
         {std::pair{"0", 0}, std::pair{"1", 1}, std::pair{"7", 1}, std::pair{"no", 0}}) {
        ini.Write(std::string("[Tablet]\nTabletReconnect=") + text + "\n");
        LoadTabletParameters(p);
        EXPECT_EQ(p.TabletReconnect, value) << text;
    }
    ini.Write("[Tablet]\nTabletReconnect=0\n");
    Rig rig(PadTransport::Tcp, TcpHostKeyOff);
    ASSERT_TRUE(rig.Started);
    ASSERT_TRUE(rig.Open());
    const std::uint64_t openings = rig.Pad->Openings();
    ASSERT_TRUE(rig.Pad->TakeAway());
    ASSERT_TRUE(rig.WaitLost());
    ASSERT_TRUE(rig.Pad->BringBack());
    EXPECT_FALSE(rig.Pad->WaitForHost(500ms));
    EXPECT_EQ(rig.Pad->Openings(), openings);
    EXPECT_TRUE(rig.Control->PadLost());
    EXPECT_FALSE(rig.Control->IsReconnecting());
    EXPECT_EQ(rig.Tablet().ReconnectAttempts(), 0u);
    EXPECT_EQ(rig.Log->Kinds(), "lost");
}

// The LCD capture mode the host set goes to the pad that came back, before
// Back; a host that set none has nothing sent.
TEST(Reconnection, TheCaptureModeLastSetIsRestoredBeforeBack) {
    PadTest::ScratchCwd cwd;
    Rig rig(PadTransport::Serial, NoTcpHost);
    ASSERT_TRUE(rig.Started);
    ASSERT_TRUE(rig.Open());
    Sim::PadSimulator& pad = rig.Pad->Pad();

    ASSERT_TRUE(rig.Pad->TakeAway());
    ASSERT_TRUE(rig.WaitLost());
    ASSERT_TRUE(rig.Pad->BringBack());
    ASSERT_TRUE(rig.WaitBack());
    EXPECT_FALSE(pad.WaitForReceived(1, 300ms)) << "no mode was set";

    ASSERT_TRUE(rig.Control->SetLCDCaptureMode(LCDCaptureMode2));
    pad.ClearReceived();
    ASSERT_TRUE(rig.Pad->TakeAway());
    ASSERT_TRUE(rig.WaitLost());
    ASSERT_TRUE(rig.Pad->BringBack());
    ASSERT_TRUE(rig.WaitBack());
    ASSERT_TRUE(pad.WaitForReceived(2, 5s));
    EXPECT_EQ(pad.Received(), (std::vector<std::uint8_t>{LCDInterface::QuietCheckByte, 0x14}));
    EXPECT_EQ(rig.Log->Kinds(), "lost back lost back");
}

// --- A pad that comes back as a different device is not taken ---

// Another FIFO that the glob matches appears while the pad is away: it is
// neither opened nor read, the control goes on waiting for its own pad, and
// takes that one when it is back.
TEST(Reconnection, AnotherDeviceAtTheGlobIsNotTaken) {
    PadTest::ScratchCwd cwd;
    TestSupport::ScratchDir dir;
    Sim::FifoPad mine(dir / "scrivel-pipe0");
    Sim::FifoPad other(dir / "scrivel-pipe1");
    ASSERT_TRUE(mine.Start());
    ScrivelControl control;
    TabletInterface& tablet = control.GetTabletInterface();
    EventLog log(tablet);
    TabletParameters p;
    tablet.GetTabletParameters(p);
    p.TabletType = 2;
    std::snprintf(p.UsbPipeDevices, sizeof p.UsbPipeDevices, "%s",
                  (dir / "scrivel-pipe*").string().c_str());
    tablet.SetTabletParameters(p);
    control.SetTabletState(1);
    ASSERT_TRUE(mine.WaitForHost(5s));

    mine.Stop();
    ASSERT_TRUE(PadTest::WaitUntil([&] { return control.PadLost(); }, 10s));
    ASSERT_TRUE(other.Start());
    const std::uint64_t tries = tablet.ReconnectAttempts();
    ASSERT_TRUE(PadTest::WaitUntil([&] { return tablet.ReconnectAttempts() >= tries + 2; }, 20s));
    EXPECT_TRUE(control.IsReconnecting());
    EXPECT_TRUE(control.PadLost());
    EXPECT_EQ(other.Openings(), 0u);
    EXPECT_FALSE(other.HostConnected());

    ASSERT_TRUE(mine.Start());
    ASSERT_TRUE(mine.WaitForHost(20s));
    ASSERT_TRUE(PadTest::WaitUntil([&] { return control.ReconnectionCount() == 1; }, 10s));
    EXPECT_EQ(other.Openings(), 0u);
    EXPECT_EQ(tablet.TransportDescription(), "USB pipe " + (dir / "scrivel-pipe0").string());
    EXPECT_EQ(log.Kinds(), "lost back");
    control.SetTabletState(0);
}

// A HID pad replugged shows up at a new path. While it is away, a device of
// another product and another pad of its product (in another port, without
// a serial number, as the pad) appear: neither is the pad that went, so
// neither is opened (not even to read its identifiers), and the tries go
// on. The pad back in its port at its new path is taken.
TEST(Reconnection, AHidPadComesBackAsItselfAtANewPath) {
    PadTest::ScratchCwd cwd;
    auto devices = std::make_shared<Sim::FakeHidBackend>();
    Sim::HidPad pad(devices);
    ASSERT_TRUE(pad.Start());
    TabletInterface tablet;
    EventLog log(tablet);
    ASSERT_TRUE(tablet.SetTransportFactory(TransportsOver({devices})));
    TabletParameters p;
    tablet.GetTabletParameters(p);
    p.TabletType = 6;
    p.HidVendorId = pad.Options().VendorId;
    tablet.SetTabletParameters(p);
    ASSERT_TRUE(tablet.OpenTablet());
    const std::string path = pad.Device()->Path();

    pad.Unplug();
    ASSERT_TRUE(PadTest::WaitUntil([&] { return tablet.PadLost(); }, 10s));
    Sim::HidPadOptions otherProduct;
    otherProduct.ProductId = static_cast<std::uint16_t>(pad.Options().ProductId + 1);
    otherProduct.Phys = pad.Options().Phys;
    Sim::HidPad other(devices, otherProduct);
    ASSERT_TRUE(other.Start());
    Sim::HidPad twin(devices);
    ASSERT_TRUE(twin.Start());
    ASSERT_NE(twin.Options().Phys, pad.Options().Phys);
    const std::uint64_t tries = tablet.ReconnectAttempts();
    ASSERT_TRUE(PadTest::WaitUntil([&] { return tablet.ReconnectAttempts() >= tries + 2; }, 20s));
    EXPECT_TRUE(tablet.IsReconnecting());
    EXPECT_TRUE(tablet.PadLost());
    EXPECT_EQ(other.Device()->Opens(), 0u);
    EXPECT_EQ(twin.Device()->Opens(), 0u);
    EXPECT_EQ(log.Kinds(), "lost");

    pad.Stop();
    ASSERT_TRUE(pad.Start()); // replugged: a new path, the same port
    ASSERT_NE(pad.Device()->Path(), path);
    ASSERT_TRUE(PadTest::WaitUntil([&] { return tablet.Reconnections() == 1; }, 20s));
    EXPECT_EQ(pad.Device()->OpenHandles(), 1u);
    EXPECT_EQ(other.Device()->Opens(), 0u);
    EXPECT_EQ(twin.Device()->Opens(), 0u);
    EXPECT_EQ(tablet.TransportDescription(), "HID " + pad.Device()->Path());
    EXPECT_EQ(log.Kinds(), "lost back");
    EXPECT_TRUE(tablet.CloseTablet());
    EXPECT_FALSE(tablet.IsReconnecting());
}

// The thread itself, on tries that fail: it tries again after each, a try
// that waits (as a connect does) is released by Stop, and Stop ends all.
TEST(Reconnection, StopReleasesATryInProgress) {
    Reconnector again;
    std::mutex mutex;
    std::condition_variable changed;
    int tries = 0;
    bool released = false;
    ASSERT_TRUE(again.Start([&](const WakeEvent& abandon) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++tries;
        }
        changed.notify_all();
        if (tries < 3)
            return false;
        // The third try waits as a connect would, for the stop alone.
        released = abandon.Wait(60000);
        return false;
    }));
    EXPECT_FALSE(again.Active());
    again.Begin();
    EXPECT_TRUE(again.Active());
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return tries == 3; }));
    }
    EXPECT_EQ(again.Attempts(), 2u); // the third counts once it ends
    again.Stop();
    EXPECT_TRUE(released);
    EXPECT_FALSE(again.Active());
    EXPECT_FALSE(again.Running());
}

// The device monitor during the back-off: an arrival of the pad's kind ends
// the wait and brings the next try forward, once; a removal or a device
// without a node (an input device's parent) does not, and the waits go on
// doubling after it. A round whose monitor cannot start has the back-off
// alone, and the pad still comes back.
TEST(Reconnection, AnArrivalBringsTheNextTryForward) {
    auto fake = std::make_shared<Sim::FakeDeviceMonitor>();
    std::atomic<int> made{0};
    std::atomic<bool> back{false};
    Reconnector again;
    ASSERT_TRUE(again.Start([&](const WakeEvent&) { return back.load(); },
                            [&]() -> std::unique_ptr<DeviceMonitor> {
                                ++made;
                                return std::make_unique<SharedMonitor>(fake);
                            },
                            "tty"));
    again.Begin();
    ASSERT_TRUE(PadTest::WaitUntil(
        [&] { return fake->Listening() == std::vector<std::string>{"tty"}; }, 20s));
    ASSERT_TRUE(PadTest::WaitUntil([&] { return again.Attempts() >= 2; }, 20s));
    EXPECT_EQ(again.Hastened(), 0u);
    fake->Post({DeviceChange::Removed, "tty", "/dev/ttyUSB0", {}});
    fake->Post({DeviceChange::Added, "tty", "", {}});
    ASSERT_TRUE(PadTest::WaitUntil([&] { return fake->Waiting() == 0; }, 20s)) << "taken";
    fake->Post({DeviceChange::Added, "tty", "/dev/ttyUSB0", {"/dev/serial/by-id/usb-Test-if00"}});
    ASSERT_TRUE(PadTest::WaitUntil([&] { return again.Hastened() >= 1; }, 20s));
    // Two tries on (the one brought forward may not be counted yet): the
    // second came after a whole wait, which nothing cut short.
    const std::uint64_t tries = again.Attempts();
    ASSERT_TRUE(PadTest::WaitUntil([&] { return again.Attempts() >= tries + 2; }, 20s));
    EXPECT_EQ(again.Hastened(), 1u);
    back = true;
    ASSERT_TRUE(PadTest::WaitUntil([&] { return !again.Active(); }, 20s));
    EXPECT_EQ(made.load(), 1) << "one monitor for the round";

    // The next loss: its monitor cannot start (the fake listens once).
    back = false;
    again.Begin();
    ASSERT_TRUE(PadTest::WaitUntil([&] { return made.load() == 2; }, 20s));
    fake->Post({DeviceChange::Added, "tty", "/dev/ttyUSB0", {}});
    const std::uint64_t before = again.Attempts();
    ASSERT_TRUE(PadTest::WaitUntil([&] { return again.Attempts() >= before + 2; }, 20s));
    EXPECT_EQ(again.Hastened(), 1u);
    back = true;
    EXPECT_TRUE(PadTest::WaitUntil([&] { return !again.Active(); }, 20s));
    again.Stop();
    EXPECT_EQ(again.Hastened(), 0u);
}

// Through the control: a serial pad's round follows tty devices, the
// arrival the monitor tells of brings a try forward, and the pad is back as
// without a monitor; a TCP pad has no device to follow.
TEST(Reconnection, TheControlFollowsThePadsKindOfDevice) {
    PadTest::ScratchCwd cwd;
    auto fake = std::make_shared<Sim::FakeDeviceMonitor>();
    const auto follow = [&](TabletInterface& tablet) {
        ASSERT_TRUE(tablet.SetDeviceMonitorFactory(
            [fake] { return std::make_unique<SharedMonitor>(fake); }));
    };
    Rig rig(PadTransport::Serial, NoTcpHost);
    ASSERT_TRUE(rig.Started);
    ASSERT_TRUE(rig.Open(follow));
    EXPECT_FALSE(rig.Tablet().SetDeviceMonitorFactory(nullptr)) << "only while closed";
    ASSERT_TRUE(rig.Pad->TakeAway());
    ASSERT_TRUE(rig.WaitLost());
    ASSERT_TRUE(PadTest::WaitUntil(
        [&] { return fake->Listening() == std::vector<std::string>{"tty"}; }, 20s));
    ASSERT_TRUE(rig.WaitTries(1));
    fake->Post({DeviceChange::Added, "tty", "/dev/ttyUSB0", {}});
    ASSERT_TRUE(PadTest::WaitUntil([&] { return rig.Tablet().ReconnectsHastened() >= 1; }, 20s))
        << rig.State();
    ASSERT_TRUE(rig.Pad->BringBack());
    ASSERT_TRUE(rig.WaitBack()) << rig.State();
    EXPECT_EQ(rig.Log->Kinds(), "lost back");
    rig.Control->SetTabletState(0);

    std::atomic<int> made{0};
    Rig tcp(PadTransport::Tcp, TcpHostFollow);
    ASSERT_TRUE(tcp.Started);
    ASSERT_TRUE(tcp.Open([&](TabletInterface& tablet) {
        tablet.SetDeviceMonitorFactory([&made]() -> std::unique_ptr<DeviceMonitor> {
            ++made;
            return nullptr;
        });
    }));
    ASSERT_TRUE(tcp.Pad->TakeAway());
    ASSERT_TRUE(tcp.WaitLost());
    ASSERT_TRUE(tcp.WaitTries(1));
    EXPECT_EQ(made.load(), 0);
    ASSERT_TRUE(tcp.Pad->BringBack());
    EXPECT_TRUE(tcp.WaitBack()) << tcp.State();
    tcp.Control->SetTabletState(0);
}

// A pen found by its name goes and a second pen the name matches is there:
// the tries pass over the second and take the first pen back when it is
// replugged, at its new node; the tries follow input devices.
TEST(Reconnection, APenComesBackAsItselfAtANewNode) {
    PadTest::ScratchCwd cwd;
    auto devices = std::make_shared<Sim::FakeEvdevBackend>();
    Sim::FakeEvdevLayout mine = Sim::EvdevPad::Layout();
    mine.Name = "Test Pen One";
    Sim::FakeEvdevLayout second = mine;
    second.Name = "Test Pen Two";
    auto pen = devices->AddDevice(mine);
    auto other = devices->AddDevice(second);
    auto fake = std::make_shared<Sim::FakeDeviceMonitor>();
    TabletInterface tablet;
    EventLog log(tablet);
    ASSERT_NO_FATAL_FAILURE(UsePens(tablet, devices, fake, "test pen*"));
    ASSERT_TRUE(tablet.OpenTablet());
    EXPECT_EQ(tablet.TransportDescription(), "evdev sim-event0 (Test Pen One)");

    pen->Remove();
    ASSERT_TRUE(PadTest::WaitUntil([&] { return tablet.PadLost(); }, 10s));
    ASSERT_TRUE(PadTest::WaitUntil(
        [&] { return fake->Listening() == std::vector<std::string>{"input"}; }, 20s));
    const std::uint64_t tries = tablet.ReconnectAttempts();
    ASSERT_TRUE(PadTest::WaitUntil([&] { return tablet.ReconnectAttempts() >= tries + 2; }, 20s));
    EXPECT_TRUE(tablet.IsReconnecting());
    EXPECT_EQ(other->OpenHandles(), 0u);

    auto replugged = devices->AddDevice(mine);
    fake->Post({DeviceChange::Added, "input", "/dev/input/event9", {}});
    ASSERT_TRUE(PadTest::WaitUntil([&] { return tablet.Reconnections() == 1; }, 20s));
    EXPECT_EQ(replugged->OpenHandles(), 1u);
    EXPECT_EQ(other->OpenHandles(), 0u);
    EXPECT_EQ(tablet.TransportDescription(), "evdev " + replugged->Path() + " (Test Pen One)");
    EXPECT_GE(tablet.ReconnectsHastened(), 1u);
    EXPECT_EQ(log.Kinds(), "lost back");
    EXPECT_TRUE(tablet.CloseTablet());
}

// --- A pad that is not there when the capture starts ---

class AnAwaitedPad : public ::testing::TestWithParam<PadTransport> {};

// "TabletWaitForPad=1" and the pad plugged in only after the tablet state
// went to 1: the open fails as it would without the key, the control waits,
// opens the pad when it appears and captures from it; from then on the pad
// is followed as any open pad, lost and back.
TEST_P(AnAwaitedPad, IsOpenedWhenItAppearsAndThenFollowed) {
    PadTest::ScratchCwd cwd;
    IniFile ini;
    ini.Write("[Tablet]\nTabletWaitForPad=1\n");
    Rig rig(GetParam(), TcpHostAwaited + TransportIndex(GetParam()));
    ASSERT_TRUE(rig.Started);
    ASSERT_TRUE(rig.Pad->TakeAway()); // not plugged in yet
    rig.Begin();
    EXPECT_EQ(rig.Control->GetTabletState(), 1);
    EXPECT_FALSE(rig.Control->IsPadOpen());
    EXPECT_TRUE(rig.Control->IsWaitingForPad());
    EXPECT_FALSE(rig.Control->IsReconnecting()) << "nothing was lost";
    EXPECT_FALSE(rig.Control->PadLost());
    const PadError why = rig.Control->LastOpenError();
    EXPECT_TRUE(why.Kind == PadErrorKind::NotFound || why.Kind == PadErrorKind::NoMatchingDevice ||
                why.Kind == PadErrorKind::Refused)
        << PadErrorKindName(why.Kind) << ": " << why.Text;
    EXPECT_EQ(rig.Control->TabletPresenceQuery(), ScrivelControl::PadPresence::Absent);
    EXPECT_TRUE(rig.Control->IsWaitingForPad()) << "the check leaves the waiting as it was";
    ASSERT_TRUE(rig.WaitTries(2)); // it tries while the pad is away

    ASSERT_TRUE(rig.Pad->BringBack());
    ASSERT_TRUE(PadTest::WaitUntil([&] { return rig.Control->IsPadOpen(); }, 20s)) << rig.State();
    ASSERT_TRUE(rig.Pad->WaitForHost(10s));
    EXPECT_FALSE(rig.Control->IsWaitingForPad());
    EXPECT_FALSE(rig.Control->LastOpenError());
    const std::vector<Sim::PenSample> script = Sim::BuiltInScript();
    ASSERT_TRUE(rig.PlayAndTake(script));
    EXPECT_EQ(StrokeDifference(StrokesOf(rig.Sig()), StrokesFor(script),
                               rig.Pad->CarriesPressure()),
              "");

    ASSERT_TRUE(rig.Pad->TakeAway());
    ASSERT_TRUE(rig.WaitLost());
    ASSERT_TRUE(rig.Pad->BringBack());
    ASSERT_TRUE(rig.WaitBack()) << rig.State();
    rig.Control->SetTabletState(0);
    // The open's own openFailed, then the pad's life as an open one.
    EXPECT_EQ(rig.Log->PadKinds(), "openFailed opened lost back closed");
}

INSTANTIATE_TEST_SUITE_P(Transports, AnAwaitedPad, ::testing::ValuesIn(Sim::AllPadTransports),
                         TransportName);

// Without the key the open fails and nothing tries again; with it, tablet
// state 0 ends the waiting at once, leaves no thread behind and no pad
// opened when it appears afterwards, and says nothing more (no closed: the
// pad never opened).
TEST(AwaitedPad, StateZeroEndsTheWaitingAndWithoutTheKeyThereIsNone) {
    PadTest::ScratchCwd cwd;
    const std::size_t threads = ThreadCount();
    IniFile ini;
    for (const bool wait : {false, true}) {
        SCOPED_TRACE(wait ? "TabletWaitForPad=1" : "no key");
        ini.Write(wait ? "[Tablet]\nTabletWaitForPad=1\n" : "");
        Rig rig(PadTransport::Tcp, TcpHostAwaitedOff);
        ASSERT_TRUE(rig.Started);
        ASSERT_TRUE(rig.Pad->TakeAway());
        rig.Begin();
        EXPECT_EQ(rig.Control->IsWaitingForPad(), wait);
        EXPECT_EQ(rig.Control->GetPadSettings().TabletWaitForPad, wait ? 1 : 0);
        if (wait) {
            ASSERT_TRUE(rig.WaitTries(2));
        }
        EXPECT_EQ(rig.Tablet().ReconnectAttempts(), wait ? rig.Tablet().ReconnectAttempts() : 0u);
        const double ms = MillisecondsOf([&] { rig.Control->SetTabletState(0); });
        std::printf("state 0 while %s: %.1f ms\n", wait ? "waiting" : "closed", ms);
        EXPECT_FALSE(rig.Control->IsWaitingForPad());
        EXPECT_EQ(rig.Control->LastOpenError().Kind, PadErrorKind::Refused);
        EXPECT_TRUE(ThreadsBackTo(threads + 1)) << "only the pad's own thread";
        ASSERT_TRUE(rig.Pad->BringBack());
        EXPECT_FALSE(rig.Pad->WaitForHost(500ms));
        EXPECT_EQ(rig.Pad->Openings(), 0u);
        EXPECT_EQ(rig.Log->PadKinds(), "openFailed");
    }
}

// A pen plugged in later, told of by the device monitor: the try is made
// at its arrival rather than at the end of the wait, and the pen the name
// matches is opened.
TEST(AwaitedPad, APenPluggedInLaterIsOpenedAtItsArrival) {
    PadTest::ScratchCwd cwd;
    auto devices = std::make_shared<Sim::FakeEvdevBackend>();
    auto fake = std::make_shared<Sim::FakeDeviceMonitor>();
    TabletInterface tablet;
    EventLog log(tablet);
    ASSERT_NO_FATAL_FAILURE(UsePens(tablet, devices, fake, "test pen*"));
    EXPECT_FALSE(tablet.OpenTablet(TabletInterface::WhenAbsent::Wait));
    EXPECT_TRUE(tablet.IsAwaitingPad());
    EXPECT_FALSE(tablet.OpenTablet()) << "the waiting goes on";
    EXPECT_FALSE(tablet.SetTransportFactory(nullptr)) << "the waiting uses the transport";
    ASSERT_TRUE(PadTest::WaitUntil(
        [&] { return fake->Listening() == std::vector<std::string>{"input"}; }, 20s));
    // The waits have grown to seconds, so the try that takes the pen is the
    // one its arrival brings, not the next of the back-off.
    ASSERT_TRUE(PadTest::WaitUntil([&] { return tablet.ReconnectAttempts() >= 5; }, 30s));

    Sim::FakeEvdevLayout layout = Sim::EvdevPad::Layout();
    layout.Name = "Test Pen One";
    auto pen = devices->AddDevice(layout);
    fake->Post({DeviceChange::Added, "input", "/dev/input/event3", {}});
    ASSERT_TRUE(PadTest::WaitUntil([&] { return tablet.IsOpen(); }, 20s));
    EXPECT_GE(tablet.ReconnectsHastened(), 1u);
    EXPECT_FALSE(tablet.IsAwaitingPad());
    EXPECT_EQ(pen->OpenHandles(), 1u);
    EXPECT_EQ(tablet.TransportDescription(), "evdev " + pen->Path() + " (Test Pen One)");
    EXPECT_TRUE(tablet.CloseTablet());
    EXPECT_EQ(log.PadKinds(), "openFailed opened closed");
}
// Two pens of one model have the same name. The one opened goes while the
// other stays; then a pen of that name comes back at a new node. It is
// taken only when it is the pen: by its serial when pens report one
// (wherever it is plugged in, and never one of another serial, even at the
// pen's port); without serials, at the pen's port, or elsewhere only when
// the pen was the one pen of its name. The pen that stays is never taken,
// though it is the one pen of that name while the other is away.
TEST(Reconnection, OfTwoPensOfOneNameOnlyTheOneThatWentIsTaken) {
    const auto pen = [](const char* uniq, const char* phys) {
        Sim::FakeEvdevLayout layout = Sim::EvdevPad::Layout();
        layout.Name = "Test Pen";
        layout.Uniq = uniq;
        layout.Phys = phys;
        return layout;
    };
    const struct {
        const char* Name;
        Sim::FakeEvdevLayout Mine;
        std::vector<Sim::FakeEvdevLayout> Others; // there all along
        Sim::FakeEvdevLayout Back;
        bool Taken;
    } cases[] = {
        {"serial_at_another_port", pen("SN-1", "usb-1/input0"), {pen("SN-2", "usb-2/input0")},
         pen("SN-1", "usb-3/input0"), true},
        {"another_serial_at_its_port", pen("SN-1", "usb-1/input0"), {pen("SN-2", "usb-2/input0")},
         pen("SN-3", "usb-1/input0"), false},
        {"no_serial_at_its_port", pen("", "usb-1/input0"), {pen("", "usb-2/input0")},
         pen("", "usb-1/input0"), true},
        {"no_serial_alone_at_another_port", pen("", "usb-1/input0"), {},
         pen("", "usb-3/input0"), true},
        {"no_serial_two_elsewhere", pen("", "usb-1/input0"), {pen("", "usb-2/input0")},
         pen("", "usb-3/input0"), false},
        {"no_serial_no_port_two", pen("", ""), {pen("", "")}, pen("", ""), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        PadTest::ScratchCwd cwd;
        auto devices = std::make_shared<Sim::FakeEvdevBackend>();
        auto mine = devices->AddDevice(c.Mine);
        std::vector<std::shared_ptr<Sim::FakeEvdevDevice>> others;
        for (const auto& layout : c.Others)
            others.push_back(devices->AddDevice(layout));
        auto fake = std::make_shared<Sim::FakeDeviceMonitor>();
        TabletInterface tablet;
        // What is taken is held (grabbed): another pen is never grabbed.
        ASSERT_NO_FATAL_FAILURE(UsePens(tablet, devices, fake, "*", 1));
        ASSERT_TRUE(tablet.OpenTablet());
        ASSERT_TRUE(mine->Grabbed());
        const auto noOtherTaken = [&] {
            for (const auto& other : others)
                EXPECT_FALSE(other->Grabbed()) << other->Path();
        };

        mine->Remove();
        ASSERT_TRUE(PadTest::WaitUntil([&] { return tablet.PadLost(); }, 10s));
        std::uint64_t tries = tablet.ReconnectAttempts();
        ASSERT_TRUE(
            PadTest::WaitUntil([&] { return tablet.ReconnectAttempts() >= tries + 2; }, 20s));
        EXPECT_TRUE(tablet.IsReconnecting());
        EXPECT_EQ(tablet.Reconnections(), 0u);
        noOtherTaken();

        auto back = devices->AddDevice(c.Back);
        fake->Post({DeviceChange::Added, "input", "/dev/input/event9", {}});
        if (c.Taken) {
            ASSERT_TRUE(PadTest::WaitUntil([&] { return tablet.Reconnections() == 1; }, 20s));
            EXPECT_TRUE(back->Grabbed());
            EXPECT_EQ(tablet.TransportDescription(), "evdev " + back->Path() + " (Test Pen)");
            for (const auto& other : others)
                EXPECT_EQ(other->OpenHandles(), 0u) << other->Path();
        } else {
            tries = tablet.ReconnectAttempts();
            ASSERT_TRUE(
                PadTest::WaitUntil([&] { return tablet.ReconnectAttempts() >= tries + 2; }, 20s));
            EXPECT_TRUE(tablet.IsReconnecting());
            EXPECT_EQ(tablet.Reconnections(), 0u);
            EXPECT_FALSE(back->Grabbed());
        }
        noOtherTaken();
        EXPECT_TRUE(tablet.CloseTablet());
    }
}
