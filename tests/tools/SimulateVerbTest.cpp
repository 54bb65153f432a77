// scrivel simulate as another program uses it: started as a process, its
// one line of output read for the device, the device opened through the
// library's serial code, and the process ended by a signal or by itself.
#include "ToolProcess.h"
#include "pad/TabletInterface.h"
#include "pad/TabletParameters.h"
#include "signature/Signature.h"
#include "sim/BuiltInSignature.h"
#include "sim/PadScript.h"
#include "sim/RecordedSignature.h"
#include "support/SignatureStrokes.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

using namespace Orvane;
using ToolTest::ToolProcess;
using namespace std::chrono_literals;

namespace {

// A host of the simulated pad: the library's transport for it, set up from
// the one line the simulator printed, as a user's "Scrivel.ini" would be.
class Host {
public:
    Host(const std::string& transport, const std::string& where) {
        TabletParameters p;
        // Starting from the current parameters keeps the fields not set here. The printed line
        // goes into the field for its transport; snprintf cuts it to the array and ends it with a
        // null.
        Tablet.GetTabletParameters(p);
        p.UseMultiUsb = 0;
        if (transport == "tcp") {
            p.TabletType = 5;
            p.TabletIpAddress = ParseIpAddress(where.c_str());
        } else if (transport == "usb") {
            p.TabletType = 2;
            std::snprintf(p.UsbPipeDevices, sizeof p.UsbPipeDevices, "%s", where.c_str());
        } else {
            p.TabletType = 0;
            std::snprintf(p.TabletPortPath, sizeof p.TabletPortPath, "%s", where.c_str());
        }
        Tablet.SetTabletParameters(p);
    }
    explicit Host(const std::string& device) : Host("serial", device) {}
    ~Host() { Close(); }

    bool Open() {
        if (!Tablet.OpenTablet())
            return false;
        Sig.StartCapture(&Tablet);
        return true;
    }
    // Waits until the capture holds `strokes` strokes with the pen away (or,
    // with `penAway` false, until that many strokes have begun).
    bool WaitForStrokes(std::size_t strokes, std::chrono::milliseconds limit, bool penAway = true) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            {
                SignatureLock lock(Sig);
                if (Sig.Strokes.size() >= strokes &&
                    (!penAway || Sig.PenState == Signature::PenAway))
                    return true;
            }
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }
    std::size_t Strokes() { return static_cast<std::size_t>(Sig.StrokeCount()); }
    // Where the pen went, stroke by stroke: the same signature gives the
    // same positions whenever its points arrive.
    std::vector<std::vector<std::pair<std::int32_t, std::int32_t>>> Positions() {
        std::vector<std::vector<std::pair<std::int32_t, std::int32_t>>> out;
        for (const auto& stroke : TestSupport::StrokesOf(Sig)) {
            out.emplace_back();
            for (const auto& p : stroke)
                out.back().emplace_back(p.X, p.Y);
        }
        return out;
    }
    void Close() {
        Sig.StopCapture();
        Tablet.CloseTablet();
    }

private:
    // Declared before Sig and so destroyed after it, since Open hands Sig a pointer to it.
    TabletInterface Tablet;
    Signature Sig;
};

// Strokes in the signature the simulator writes when no --script is given.
constexpr std::size_t BuiltInStrokes = 4;

// Waits until `text` stands `count` times in the file.
bool WaitForText(const std::filesystem::path& file, const std::string& text, std::size_t count,
                 std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const std::string all = ToolTest::Slurp(file);
        std::size_t found = 0;
        for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++found;
        if (found >= count)
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
}

} // namespace

struct TransportCase {
    const char* Name;
    std::vector<std::string> Args; // after the transport's name
    std::string Where;             // how the printed line starts; "" for the scratch FIFO
};

// The serial pad is reached through a link of its own in a fresh folder.
std::string SerialLinkPrefix() {
    return (std::filesystem::temp_directory_path() / "scrivel-serial-").string();
}

// GoogleTest finds this through the argument's type and prints the name on failure instead of the
// object's bytes.
void PrintTo(const TransportCase& c, std::ostream* os) {
    *os << c.Name;
}

class SimulateVerbTransports : public ::testing::TestWithParam<TransportCase> {};

TEST_P(SimulateVerbTransports, OnceWritesOneSignatureAndEndsWhenTheHostCloses) {
    const TransportCase& c = GetParam();
    TestSupport::ScratchDir dir;
    std::vector<std::string> args{"simulate", "--once", "--speed",     "0",
                                  "--wait",   "50",     "--transport", c.Name};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    std::string expected = c.Where;
    // The FIFO path depends on the scratch directory made at run time, so it is added here and not
    // in the table of cases.
    if (std::string(c.Name) == "usb") {
        args.insert(args.end(), {"--fifo", (dir / "pipe").string()});
        expected = (dir / "pipe").string();
    }
    ToolProcess sim(args, dir / "err");
    const std::string where = sim.ReadLine(5s);
    ASSERT_EQ(where.rfind(expected, 0), 0u) << where << ToolTest::Slurp(dir / "err");
    {
        // This scope must end before Wait: with --once the simulator ends when the host closes, so
        // a Host still open would leave Wait to time out.
        Host host(c.Name, where);
        ASSERT_TRUE(host.Open());
        ASSERT_TRUE(host.WaitForStrokes(BuiltInStrokes, 10s));
        EXPECT_EQ(host.Strokes(), BuiltInStrokes);
    }
    EXPECT_EQ(sim.Wait(10s), 0) << ToolTest::Slurp(dir / "err");
    EXPECT_EQ(sim.ReadRest(), ""); // where it listens was the only line
    EXPECT_EQ(ToolTest::Slurp(dir / "err"), "");
}

// TCP pads of this file listen on 127.0.0.80 and up.
INSTANTIATE_TEST_SUITE_P(Cases, SimulateVerbTransports,
                         ::testing::Values(TransportCase{"serial", {}, SerialLinkPrefix()},
                                           TransportCase{
                                               "tcp", {"--address", "127.0.0.80"}, "127.0.0.80"},
                                           TransportCase{"usb", {}, ""}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Each served transport with the tool's own choice of place: the first free
// loopback address, a FIFO in a fresh folder.
class SimulateVerbServes : public ::testing::TestWithParam<const char*> {};

// While one program holds the pad, another waits (tcp: its connection is
// taken when the first closes) or is refused (serial, usb: the pad is in
// use); the first gets the whole signature, and so does the other after it.
TEST_P(SimulateVerbServes, OneProgramAtATimeAndEachGetsTheWholeSignature) {
    const std::string transport = GetParam();
    TestSupport::ScratchDir dir;
    ToolProcess sim(
        {"simulate", "--transport", transport, "--speed", "0", "--wait", "300", "--verbose"},
        dir / "err");
    const std::string where = sim.ReadLine(5s);
    ASSERT_FALSE(where.empty()) << ToolTest::Slurp(dir / "err");
    Host first(transport, where);
    Host second(transport, where);
    ASSERT_TRUE(first.Open());
    const bool waits = transport == "tcp";
    ASSERT_EQ(second.Open(), waits);
    ASSERT_TRUE(first.WaitForStrokes(BuiltInStrokes, 10s)) << first.Strokes();
    const auto signature = first.Positions();
    EXPECT_EQ(signature.size(), Sim::ScriptStrokeCount(Sim::BuiltInScript()));
    EXPECT_EQ(second.Strokes(), 0u);
    first.Close();
    if (!waits) {
        ASSERT_TRUE(WaitForText(dir / "err", "the program closed the pad", 1, 10s));
        ASSERT_TRUE(second.Open());
    }
    ASSERT_TRUE(second.WaitForStrokes(BuiltInStrokes, 10s)) << second.Strokes();
    EXPECT_EQ(second.Positions(), signature);
    second.Close();
    sim.Signal(SIGINT);
    EXPECT_EQ(sim.Wait(10s), 0) << ToolTest::Slurp(dir / "err");
}

// A program that lets go in the middle of the signature takes the rest of it
// with it: the next opening's signature starts at its first stroke.
TEST_P(SimulateVerbServes, EachOpeningGetsTheSignatureFromItsFirstStroke) {
    const std::string transport = GetParam();
    TestSupport::ScratchDir dir;
    ToolProcess sim(
        {"simulate", "--transport", transport, "--speed", "4", "--wait", "50", "--verbose"},
        dir / "err");
    const std::string where = sim.ReadLine(5s);
    ASSERT_FALSE(where.empty()) << ToolTest::Slurp(dir / "err");
    std::vector<std::vector<std::pair<std::int32_t, std::int32_t>>> whole;
    for (int opening = 1; opening <= 3; ++opening) {
        SCOPED_TRACE("opening " + std::to_string(opening));
        Host host(transport, where);
        ASSERT_TRUE(host.Open());
        if (opening == 2) {
            // Gone once the second stroke has begun, the rest unread.
            ASSERT_TRUE(host.WaitForStrokes(2, 10s, false));
            EXPECT_LT(host.Strokes(), BuiltInStrokes);
        } else {
            ASSERT_TRUE(host.WaitForStrokes(BuiltInStrokes, 10s)) << host.Strokes();
            if (opening == 1)
                whole = host.Positions();
            else
                EXPECT_EQ(host.Positions(), whole);
        }
        host.Close();
        // The next program opens at once. A TCP connection is one of its
        // own; a FIFO or a pseudo-terminal closed and opened again at once
        // looks as if it had never closed, so there the next program comes
        // once the pad has seen this one go, as a program started anew does.
        if (transport != "tcp") {
            ASSERT_TRUE(WaitForText(dir / "err", "the program closed the pad", opening, 10s))
                << ToolTest::Slurp(dir / "err");
        }
    }
    EXPECT_EQ(whole.size(), BuiltInStrokes);
    sim.Signal(SIGINT);
    EXPECT_EQ(sim.Wait(10s), 0) << ToolTest::Slurp(dir / "err");
}

INSTANTIATE_TEST_SUITE_P(Transports, SimulateVerbServes, ::testing::Values("serial", "tcp", "usb"),
                         [](const auto& info) { return std::string(info.param); });

TEST(SimulateVerb, ScriptPlaysARecordingScaledToThePad) {
    const auto files = TestSupport::SignatureFiles();
    if (files.empty())
        GTEST_SKIP() << "recorded signatures not present";
    const auto recording = Sim::LoadRecordedSignature(files.front());
    ASSERT_TRUE(recording);
    const std::size_t strokes = recording->Strokes().size();

    TestSupport::ScratchDir dir;
    ToolProcess sim(
        {"simulate", "--once", "--speed", "0", "--wait", "50", "--script", files.front().string()},
        dir / "err");
    const std::string device = sim.ReadLine(5s);
    ASSERT_FALSE(device.empty()) << ToolTest::Slurp(dir / "err");
    {
        Host host(device);
        ASSERT_TRUE(host.Open());
        ASSERT_TRUE(host.WaitForStrokes(strokes, 10s));
        EXPECT_EQ(host.Strokes(), strokes);
    }
    EXPECT_EQ(sim.Wait(10s), 0);
}

TEST(SimulateVerb, EachOpeningGetsASignatureUntilSigint) {
    TestSupport::ScratchDir dir;
    ToolProcess sim({"simulate", "--speed", "0", "--wait", "50", "--verbose"}, dir / "err");
    const std::string device = sim.ReadLine(5s);
    ASSERT_FALSE(device.empty()) << ToolTest::Slurp(dir / "err");
    // Host is built anew in each round, so its destructor closes the pad and the second round is a
    // new opening with an empty signature. Without --once the simulator stays for it.
    for (int opening = 0; opening < 2; ++opening) {
        Host host(device);
        ASSERT_TRUE(host.Open());
        ASSERT_TRUE(host.WaitForStrokes(BuiltInStrokes, 10s)) << "opening " << opening;
        EXPECT_EQ(host.Strokes(), BuiltInStrokes);
    }
    sim.Signal(SIGINT);
    EXPECT_EQ(sim.Wait(10s), 0);
    // Read after Wait, when the process has ended and its messages are written. Status 0 means it
    // handled the signal, as Wait gives -1 for a process that a signal killed.
    const std::string err = ToolTest::Slurp(dir / "err");
    EXPECT_NE(err.find("a program opened the pad"), std::string::npos) << err;
    EXPECT_NE(err.find("stopped by signal"), std::string::npos) << err;
}

TEST(SimulateVerb, LoopWritesAgainWhileTheHostHoldsThePadUntilSigterm) {
    TestSupport::ScratchDir dir;
    ToolProcess sim({"simulate", "--loop", "--speed", "0", "--wait", "50", "--pause", "50"},
                    dir / "err");
    const std::string device = sim.ReadLine(5s);
    ASSERT_FALSE(device.empty()) << ToolTest::Slurp(dir / "err");
    Host host(device);
    ASSERT_TRUE(host.Open());
    // Three signatures of 4 strokes, 12 in all, must arrive under this single opening.
    EXPECT_TRUE(host.WaitForStrokes(3 * BuiltInStrokes, 20s)) << host.Strokes();
    // Ended while the host still holds the pad open.
    sim.Signal(SIGTERM);
    EXPECT_EQ(sim.Wait(10s), 0);
}

struct SimulateBadCase {
    const char* Name;
    const char* Args;
    const char* Message;
};

void PrintTo(const SimulateBadCase& c, std::ostream* os) {
    *os << c.Name;
}

class SimulateVerbBadOptions : public ::testing::TestWithParam<SimulateBadCase> {};

TEST_P(SimulateVerbBadOptions, ExitTwoBeforeAnyPadStarts) {
    TestSupport::ScratchDir dir;
    // Bounded, so a simulator that starts after all ends the test instead of hanging it.
    const auto r = ToolTest::RunIn(
        dir, "timeout 20 " + ToolTest::Tool(std::string("simulate ") + GetParam().Args));
    // timeout exits with 124 when it has to stop the command, so a simulator that kept running
    // fails this check.
    EXPECT_EQ(r.Exit, 2);
    EXPECT_EQ(r.Out, "");
    EXPECT_NE(r.Err.find(GetParam().Message), std::string::npos) << r.Err;
}

// The shell splits Args into words. Message is a fragment of the error that belongs to the row's
// own mistake, so status 2 for an unrelated reason does not pass.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimulateVerbBadOptions,
    ::testing::Values(
        SimulateBadCase{"HidTransport", "--transport hid", "inside one process"},
        SimulateBadCase{"UnknownTransport", "--transport bluetooth", "serial, tcp or usb"},
        SimulateBadCase{"AddressWithoutTcp", "--address 127.0.0.81", "--address is for"},
        SimulateBadCase{"AddressNotLoopback", "--transport tcp --address 10.0.0.1", "loopback"},
        SimulateBadCase{"FifoWithoutUsb", "--fifo /tmp/x", "--fifo is for"},
        SimulateBadCase{"OnceAndLoop", "--once --loop", "not both"},
        SimulateBadCase{"NegativeSpeed", "--speed -1", "--speed"},
        SimulateBadCase{"SpeedNotANumber", "--speed 2x", "--speed"},
        SimulateBadCase{"WaitNotANumber", "--wait soon", "--wait"},
        SimulateBadCase{"PauseTooLong", "--pause 3600001", "--pause"},
        SimulateBadCase{"MissingScript", "--script /nonexistent/signature.txt", "recording"},
        SimulateBadCase{"UnknownOption", "--port 3", "unknown option --port"},
        SimulateBadCase{"StrayArgument", "now", "unexpected argument"}),
    [](const auto& info) { return std::string(info.param.Name); });
