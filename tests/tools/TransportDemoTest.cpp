// The demo and the capture verb over each transport of the simulated pad:
// the built-in signature must come through whole, whatever the road.
#include "sim/SimulatedPad.h"
#include "support/TestData.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>

using namespace Orvane;

namespace {

// The macro has to expand to a string literal, because the path is joined to it by literal
// concatenation.
const std::string Scrivel = SCRIVEL_BINARY_DIR "/tools/scrivel";

struct Result {
    int Exit = -1;
    std::string Out, Err;
};

Result RunTool(const std::string& args) {
    TestSupport::ScratchDir dir;
    // The arguments go in unquoted so that the shell splits them into words; the relative output
    // names land in the scratch folder because of the cd before them.
    const std::string cmd =
        "cd '" + dir.path().string() + "' && '" + Scrivel + "' " + args + " >out 2>err </dev/null";
    const int status = std::system(cmd.c_str());
    const auto slurp = [&](const char* name) {
        std::ifstream in(dir / name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    };
    // std::system gives a wait status, not an exit code: on Linux an exit of 2 comes back as 512,
    // which WEXITSTATUS turns into 2. A failed start (-1) stays -1.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp("out"), slurp("err")};
}

} // namespace

class TransportDemo : public ::testing::TestWithParam<Sim::PadTransport> {};

TEST_P(TransportDemo, TheBuiltInSignatureArrivesWhole) {
    const std::string name = Sim::PadTransportName(GetParam());
    Result r = RunTool("demo --speed 0 --transport " + name);
    ASSERT_EQ(r.Exit, 0) << r.Out << r.Err;
    EXPECT_NE(r.Out.find("Simulated " + name + " pad on "), std::string::npos) << r.Out;
    // The count is that of the built-in signature, so it must change along with that script.
    EXPECT_NE(r.Out.find("Captured 4 strokes"), std::string::npos) << r.Out;
}

INSTANTIATE_TEST_SUITE_P(Transports, TransportDemo, ::testing::ValuesIn(Sim::AllPadTransports),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores here, and
                             // each name must be unique in the suite.
                             return std::string(Sim::PadTransportName(info.param));
                         });

// The capture verb plays in real time: a second of it shows the road works.
TEST(TransportDemoTest, CaptureTakesTheSimulatedPadOverTheTransportAsked) {
    Result r = RunTool("capture --simulate --seconds 1 --transport hid");
    ASSERT_EQ(r.Exit, 0) << r.Err;
    EXPECT_NE(r.Err.find("  stroke 1: "), std::string::npos) << r.Err;
}

TEST(TransportDemoTest, ATransportNeedsTheSimulatorAndAKnownName) {
    Result r = RunTool("demo --transport bluetooth");
    EXPECT_EQ(r.Exit, 2);
    EXPECT_NE(r.Err.find("--transport expects serial, hid, tcp, usb or evdev"), std::string::npos);
    // The name is a known one this time, so the refusal comes from the lack of --simulate.
    r = RunTool("capture --transport tcp");
    EXPECT_EQ(r.Exit, 2);
    EXPECT_NE(r.Err.find("add --simulate"), std::string::npos) << r.Err;
    r = RunTool("demo --help");
    EXPECT_EQ(r.Exit, 0);
    EXPECT_NE(r.Out.find("in-process HID device"), std::string::npos) << r.Out;
}
