// How scrivel capture ends, each way made to happen for real: the pad goes
// away (the simulator process is killed mid-signature), SIGINT, SIGTERM and
// SIGHUP arrive, and the simulated signature ends at any speed though a
// window keeps strokes out. Whatever ends it, the points so far are the
// record on standard output.
#include "ToolProcess.h"
#include "sim/BuiltInSignature.h"
#include "sim/SimulatedPad.h"

#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>

using namespace Orvane;
using namespace std::chrono_literals;
using ToolTest::Terminal;
using ToolTest::ToolProcess;

namespace {

// The points of a record, as scrivel info counts them; -1 when it does not read.
int PointsOf(const std::string& hex) {
    TestSupport::ScratchDir dir;
    const auto r = ToolTest::RunIn(dir, ToolTest::Tool("info"), hex);
    std::smatch m;
    if (r.Exit != 0 || !std::regex_search(r.Out, m, std::regex("points: (\\d+)")))
        return -1;
    return std::stoi(m[1]);
}

// The points of the whole built-in signature, captured from the simulator.
int WholeSignaturePoints() {
    TestSupport::ScratchDir dir;
    const auto r = ToolTest::RunIn(dir, "timeout -s KILL 60 " +
                                            ToolTest::Tool("capture --simulate --speed 0"));
    return r.Exit == 0 ? PointsOf(r.Out) : -1;
}

// Reads a capture's terminal until its progress line shows at least `points`
// points; everything read goes into `seen`.
bool ProgressReaches(Terminal& terminal, int points, std::string& seen) {
    static const std::regex progress("Capturing: \\d+ strokes, (\\d+) points");
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end) {
        seen += terminal.ReadAll();
        int shown = 0;
        for (std::sregex_iterator it(seen.begin(), seen.end(), progress), last; it != last; ++it)
            shown = std::stoi((*it)[1]);
        if (shown >= points)
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// Everything the terminal gets until the process ended (or the time is up).
std::string DrainUntilExit(Terminal& terminal, ToolProcess& tool, int& exit) {
    std::string text;
    const auto end = std::chrono::steady_clock::now() + 20s;
    exit = -1;
    while ((exit = tool.Wait(20ms)) == -1 && std::chrono::steady_clock::now() < end)
        text += terminal.ReadAll();
    return text + terminal.ReadAll();
}

// Enough points that the signature is well under way, and far from its end
// at the slow pace the tests play it.
constexpr int UnderWay = 20;
constexpr const char* SlowPace = "0.25";

} // namespace

// --- The pad goes away ---

struct LostCase {
    const char* Name;
    const char* Transport;
    bool Timed;         // with --seconds (far beyond the test)
    const char* Reason; // how the reason starts
};

void PrintTo(const LostCase& c, std::ostream* os) {
    *os << c.Name;
}

class CaptureLosesThePad : public ::testing::TestWithParam<LostCase> {};

TEST_P(CaptureLosesThePad, ItSaysWhyAtOncePrintsThePointsSoFarAndExitsOne) {
    const LostCase& c = GetParam();
    TestSupport::ScratchDir dir;
    std::vector<std::string> args{"simulate", "--transport", c.Transport, "--speed", SlowPace,
                                  "--wait",   "50"};
    const std::string transport = c.Transport;
    if (transport == "usb")
        args.insert(args.end(), {"--fifo", (dir / "pipe").string()});
    ToolProcess sim(args, dir / "sim-err");
    const std::string where = sim.ReadLine(5s);
    ASSERT_FALSE(where.empty()) << ToolTest::Slurp(dir / "sim-err");
    {
        std::ofstream ini(dir / "Scrivel.ini");
        ini << "[Tablet]\n";
        if (transport == "serial")
            ini << "TabletType=0\nTabletPortPath=" << where << "\n";
        else if (transport == "tcp")
            ini << "TabletType=5\nTabletIpAddress=" << where << "\n";
        else
            ini << "TabletType=2\nUsbPipeDevices=" << where << "\n";
    }

    Terminal terminal;
    ASSERT_TRUE(terminal.Ok());
    std::vector<std::string> captureArgs{"capture"};
    if (c.Timed)
        captureArgs.insert(captureArgs.end(), {"--seconds", "3600"});
    ToolProcess capture(captureArgs, terminal.SlavePath(),
                        {"SCRIVEL_INI=" + (dir / "Scrivel.ini").string()});
    std::string err;
    ASSERT_TRUE(ProgressReaches(terminal, UnderWay, err)) << err;

    sim.Signal(SIGKILL); // the pad goes, mid-signature
    int exit = -1;
    err += DrainUntilExit(terminal, capture, exit);
    EXPECT_EQ(exit, 1) << err;
    const std::regex said(std::string("scrivel: capture: the pad went away: ") + c.Reason +
                          "[^\r\n]*\\(([^)]+)\\)");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(err, m, said)) << err;
    if (transport == "tcp")
        EXPECT_EQ(m[1], where + ":47289");
    else
        EXPECT_EQ(m[1], where);

    const std::string out = capture.ReadRest();
    ASSERT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    const int points = PointsOf(out.substr(0, out.size() - 1));
    EXPECT_GE(points, UnderWay);
    EXPECT_LT(points, WholeSignaturePoints()); // what there was, not a whole signature
}

// The TCP pads take the first free loopback address the simulator finds.
INSTANTIATE_TEST_SUITE_P(
    Cases, CaptureLosesThePad,
    ::testing::Values(LostCase{"Serial", "serial", false, "the serial line hung up"},
                      LostCase{"SerialTimed", "serial", true, "the serial line hung up"},
                      LostCase{"Tcp", "tcp", false, "the TCP peer closed the connection"},
                      LostCase{"TcpTimed", "tcp", true, "the TCP peer closed the connection"},
                      LostCase{"Usb", "usb", false, "the USB pipe's writer went away"},
                      LostCase{"UsbTimed", "usb", true, "the USB pipe's writer went away"}),
    [](const auto& info) { return std::string(info.param.Name); });

// --- Signals ---

struct SignalCase {
    const char* Name;
    int Signal;
};

void PrintTo(const SignalCase& c, std::ostream* os) {
    *os << c.Name;
}

class CaptureEndsBySignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(CaptureEndsBySignal, ThePointsSoFarAreTheRecordAndTheExitIsZero) {
    Terminal terminal;
    ASSERT_TRUE(terminal.Ok());
    TestSupport::ScratchDir dir;
    ToolProcess capture({"capture", "--simulate", "--speed", SlowPace}, terminal.SlavePath());
    std::string err;
    ASSERT_TRUE(ProgressReaches(terminal, UnderWay, err)) << err;

    capture.Signal(GetParam().Signal);
    int exit = -1;
    err += DrainUntilExit(terminal, capture, exit);
    EXPECT_EQ(exit, 0) << err;
    EXPECT_NE(err.find("(interrupted)"), std::string::npos) << err;
    const std::string out = capture.ReadRest();
    ASSERT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    const int points = PointsOf(out.substr(0, out.size() - 1));
    EXPECT_GE(points, UnderWay);
    EXPECT_LT(points, WholeSignaturePoints());
}

INSTANTIATE_TEST_SUITE_P(Signals, CaptureEndsBySignal,
                         ::testing::Values(SignalCase{"Sigint", SIGINT},
                                           SignalCase{"Sigterm", SIGTERM},
                                           SignalCase{"Sighup", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.Name); });

// --- The simulated signature ends ---

class CaptureWindowAtFullSpeed : public ::testing::TestWithParam<Sim::PadTransport> {};

// A window keeps the stroke count below the script's, and at full speed the
// pen is never seen near by anyone watching from outside: the capture itself
// counts the pen leaving range, so it ends when the signature does.
TEST_P(CaptureWindowAtFullSpeed, EndsWithTheSignaturesLastSample) {
    TestSupport::ScratchDir dir;
    const auto r = ToolTest::RunIn(
        dir, "timeout -s KILL 60 " +
                 ToolTest::Tool(std::string("capture --simulate --speed 0 --stats --transport ") +
                                Sim::PadTransportName(GetParam()) + " --window 100,100,500,500"));
    ASSERT_EQ(r.Exit, 0) << r.Err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.Err, m, std::regex("Outside the window: (\\d+) points")))
        << r.Err;
    EXPECT_GT(std::stoi(m[1]), 0);
    // The script's last samples take the pen out of range; it is gone at the
    // first of them, and every sample up to it was processed.
    const auto script = Sim::BuiltInScript();
    std::size_t untilGone = script.size();
    while (untilGone > 0 && !script[untilGone - 1].InRange)
        --untilGone;
    ++untilGone;
    ASSERT_TRUE(std::regex_search(r.Err, m, std::regex("Capture: (\\d+) samples processed")))
        << r.Err;
    EXPECT_GE(std::stoul(m[1]), untilGone) << r.Err;
    EXPECT_LE(std::stoul(m[1]), script.size()) << r.Err;
    EXPECT_GT(PointsOf(r.Out.substr(0, r.Out.find('\n'))), 0);
}

INSTANTIATE_TEST_SUITE_P(Transports, CaptureWindowAtFullSpeed,
                         ::testing::ValuesIn(Sim::AllPadTransports), [](const auto& info) {
                             return std::string(Sim::PadTransportName(info.param));
                         });
