// One capture, four roads: the simulated pad plays the same script over the
// serial line, USB HID, TCP and the USB pipe, each through its real
// transport, and the signature must come out the same every time. The
// reference is the script's own points handed straight to the capture.
#include "PadTestSupport.h"
#include "pad/TabletInterface.h"
#include "signature/Signature.h"
#include "sim/BuiltInSignature.h"
#include "sim/DirectPad.h"
#include "sim/PadScript.h"
#include "sim/SimulatedPad.h"
#include "sim/TransportWire.h"
#include "support/TestData.h"

#include <algorithm>
#include <ctime>
#include <gtest/gtest.h>

using namespace Orvane;
using namespace std::chrono_literals;
using Sim::PadTransport;

namespace {

// Loopback addresses of this file's TCP pads: 127.0.0.20 and up, one per test.
constexpr int FirstTcpHost = 20;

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

double ProcessCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

bool CaptureSettled(Signature& sig, std::size_t strokes) {
    SignatureLock lock(sig);
    return sig.Strokes.size() >= strokes && sig.PenState == Signature::PenAway;
}

std::vector<Stroke> StrokesOf(Signature& sig) {
    SignatureLock lock(sig);
    return sig.Strokes;
}

// What the capture makes of the script when every sample arrives as the
// library would decode it, without any transport in between.
std::vector<Stroke> ReferenceStrokes(const std::vector<Sim::PenSample>& script) {
    TabletInterface tablet;
    Sim::DirectPad pad;
    EXPECT_TRUE(pad.Attach(tablet));
    EXPECT_TRUE(tablet.OpenTablet());
    Signature sig;
    EXPECT_TRUE(sig.StartCapture(&tablet));
    for (const Sim::PenSample& s : script) {
        std::int32_t x = std::clamp(s.X, 0, Sim::MaxWireCoordinate);
        std::int32_t y = std::clamp(s.Y, 0, Sim::MaxWireCoordinate);
        Sim::MapToLogical({}, x, y);
        const auto status =
            static_cast<std::uint8_t>((s.Touching ? 0x01 : 0) | (s.InRange ? 0x40 : 0));
        EXPECT_TRUE(PadTest::WaitUntil([&] { return tablet.QueuedPoints() < 4000; }));
        EXPECT_TRUE(pad.SendPoint(PackTabletPoint(status, x, y), 0,
                                  std::clamp(s.Pressure, 0, Sim::MaxWirePressure)));
    }
    EXPECT_TRUE(PadTest::WaitUntil(
        [&] { return CaptureSettled(sig, Sim::ScriptStrokeCount(script)); }, 10s));
    sig.StopCapture();
    return StrokesOf(sig);
}

// A tablet interface capturing from a simulated pad on one transport.
class Capture {
public:
    Capture(PadTransport transport, int tcpHost) {
        Sim::SimulatedPadOptions options;
        options.TcpAddress = "127.0.0." + std::to_string(tcpHost);
        options.PipeFolder = Scratch.path();
        Pad = Sim::SimulatedPad::Create(transport, options);
    }
    ~Capture() {
        Sig.StopCapture();
        Tablet.CloseTablet();
        Pad->Stop();
    }

    bool StartPad() {
        if (!Pad->Start())
            return false;
        Pad->Attach(Tablet);
        return true;
    }
    bool Open() {
        if (!StartPad() || !Tablet.OpenTablet() || !Sig.StartCapture(&Tablet))
            return false;
        Pad->SetSpeed(0);
        return Pad->WaitForHost(2s);
    }
    // The scripts end out of range, which brings the pen back to away only
    // once every stroke was taken.
    bool PlayAndWait(const std::vector<Sim::PenSample>& script) {
        Pad->Play(script);
        return PadTest::WaitUntil(
            [&] { return CaptureSettled(Sig, Sim::ScriptStrokeCount(script)); }, 10s);
    }

    TestSupport::ScratchDir Scratch;
    std::unique_ptr<Sim::SimulatedPad> Pad;
    TabletInterface Tablet;
    Signature Sig;
};

struct ScriptCase {
    const char* Name;
    const char* Recording; // in tests/data/signatures; nullptr: the built-in signature
};

constexpr ScriptCase Scripts[] = {
    {"BuiltIn", nullptr},
    {"ShortSignature", "NAME.TXT"},
    {"ManyStrokes", "HATCH.TXT"},
};

std::string TransportLabel(PadTransport t) {
    std::string name = Sim::PadTransportName(t);
    name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    return name;
}

int TransportIndex(PadTransport t) {
    return static_cast<int>(
        std::find(std::begin(Sim::AllPadTransports), std::end(Sim::AllPadTransports), t) -
        std::begin(Sim::AllPadTransports));
}

} // namespace

class TransportCapture : public ::testing::TestWithParam<std::tuple<PadTransport, std::size_t>> {};

TEST_P(TransportCapture, EveryTransportYieldsTheStrokesOfTheScript) {
    const auto [transport, which] = GetParam();
    const ScriptCase& c = Scripts[which];
    std::vector<Sim::PenSample> script;
    if (c.Recording == nullptr) {
        script = Sim::BuiltInScript();
    } else {
        auto recording = Sim::LoadRecordedSignature(TestSupport::CorpusDir() / c.Recording);
        ASSERT_TRUE(recording);
        script = Sim::ScriptFromRecording(*recording);
    }
    const std::vector<Stroke> want = ReferenceStrokes(script);
    ASSERT_EQ(want.size(), Sim::ScriptStrokeCount(script));

    Capture capture(transport, FirstTcpHost + TransportIndex(transport) * 3 + int(which));
    ASSERT_TRUE(capture.Open()) << capture.Pad->Where();
    ASSERT_TRUE(capture.PlayAndWait(script));
    const std::vector<Stroke> got = StrokesOf(capture.Sig);
    const bool pressure = capture.Pad->CarriesPressure();
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
        ASSERT_EQ(got[k].Points.size(), want[k].Points.size()) << "stroke " << k;
        for (std::size_t i = 0; i < want[k].Points.size(); ++i) {
            const StrokePoint& g = got[k].Points[i];
            const StrokePoint& w = want[k].Points[i];
            ASSERT_TRUE(g.X == w.X && g.Y == w.Y && g.Pressure == (pressure ? w.Pressure : 0))
                << "stroke " << k << " point " << i << ": (" << g.X << ", " << g.Y << ") @"
                << g.Pressure << ", want (" << w.X << ", " << w.Y << ") @" << w.Pressure;
        }
    }
    CaptureStats stats;
    capture.Tablet.ReadCaptureStats(stats);
    EXPECT_EQ(stats.PointsDropped, 0u);
}

INSTANTIATE_TEST_SUITE_P(Transports, TransportCapture,
                         ::testing::Combine(::testing::ValuesIn(Sim::AllPadTransports),
                                            ::testing::Range<std::size_t>(0, std::size(Scripts))),
                         [](const auto& info) {
                             return TransportLabel(std::get<0>(info.param)) + "_" +
                                    Scripts[std::get<1>(info.param)].Name;
                         });

class TransportFaults : public ::testing::TestWithParam<PadTransport> {};

TEST_P(TransportFaults, APadVanishingWhileOpenLeavesNothingSpinningAndCloseReturns) {
    Capture capture(GetParam(), FirstTcpHost + 12 + TransportIndex(GetParam()));
    ASSERT_TRUE(capture.StartPad());
    const std::size_t threads = ThreadCount();
    ASSERT_TRUE(capture.Tablet.OpenTablet());
    ASSERT_TRUE(capture.Sig.StartCapture(&capture.Tablet));
    capture.Pad->SetSpeed(0);
    ASSERT_TRUE(capture.Pad->WaitForHost(2s));
    auto script = Sim::BuiltInScript();
    script.resize(script.size() / 2); // the pen is down when the pad goes
    capture.Pad->Play(script);
    ASSERT_TRUE(PadTest::WaitUntil([&] { return !StrokesOf(capture.Sig).empty(); }, 5s));
    ASSERT_TRUE(capture.Pad->WaitUntilPlayed(5s));

    capture.Pad->Vanish();
    // Wait until the reader has seen it happen.
    ASSERT_TRUE(PadTest::WaitUntil([&] { return capture.Tablet.PadLost(); }, 5s));
    // A reader spinning on the dead device would burn the whole window.
    const double cpu = ProcessCpuMs();
    std::this_thread::sleep_for(200ms);
    EXPECT_LT(ProcessCpuMs() - cpu, 100.0);

    const std::uint8_t quiet = 0x11;
    EXPECT_TRUE(capture.Tablet.SendTabletData(&quiet, 1)); // dropped, not hanging
    EXPECT_TRUE(capture.Tablet.IsOpen());
    const auto strokes = StrokesOf(capture.Sig);
    EXPECT_TRUE(capture.Tablet.CloseTablet());
    capture.Sig.StopCapture();
    EXPECT_TRUE(PadTest::WaitUntil([&] { return ThreadCount() <= threads; }));
    EXPECT_EQ(StrokesOf(capture.Sig), strokes); // what was taken is kept
}

TEST_P(TransportFaults, OpeningAPadThatIsNotThereFailsAndLeavesNothingRunning) {
    Capture capture(GetParam(), FirstTcpHost + 16 + TransportIndex(GetParam()));
    ASSERT_TRUE(capture.StartPad());
    capture.Pad->Stop(); // no pseudo-terminal, no device, refused, no FIFO
    if (GetParam() == PadTransport::Serial) {
        // The closed pseudo-terminal's number may go to another process's
        // at once; a path that cannot exist stands for the missing port.
        TabletParameters p;
        capture.Tablet.GetTabletParameters(p);
        std::snprintf(p.TabletPortPath, sizeof p.TabletPortPath, "%s",
                      (capture.Scratch / "no-such-tty").c_str());
        capture.Tablet.SetTabletParameters(p);
    }
    const std::size_t threads = ThreadCount();
    EXPECT_FALSE(capture.Tablet.OpenTablet());
    EXPECT_FALSE(capture.Tablet.IsOpen());
    // A thread just joined can linger in the task list for a moment.
    EXPECT_TRUE(PadTest::WaitUntil([&] { return ThreadCount() <= threads; }));
    EXPECT_FALSE(capture.Tablet.CloseTablet());
    EXPECT_FALSE(capture.Tablet.CheckTabletConnected());
}

INSTANTIATE_TEST_SUITE_P(Transports, TransportFaults, ::testing::ValuesIn(Sim::AllPadTransports),
                         [](const auto& info) { return TransportLabel(info.param); });
