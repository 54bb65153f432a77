// The long soak: a million points over each transport, and a thousand opens
// and closes of the serial and HID pads, whose documented start and stop
// waits make that take half a minute. Labelled "soak"; skipped unless
// SCRIVEL_SOAK is set, so the default run stays fast:
//     SCRIVEL_SOAK=1 ctest -L soak
// The default run keeps the shorter forms (tests/pad SoakTest, FaultTest).
#include "pad/SoakRun.h"

#include <cstdlib>

using namespace Orvane;
using namespace Orvane::LoadTest;

namespace {

// TCP pads of this program: 127.0.9.120 and up.
constexpr int FirstTcpHost = 120;

bool SoakAsked() {
    return std::getenv("SCRIVEL_SOAK") != nullptr;
}

} // namespace

class LongSoak : public ::testing::TestWithParam<PadTransport> {
protected:
    void SetUp() override {
        if (!SoakAsked())
            GTEST_SKIP() << "the long soak runs with SCRIVEL_SOAK=1";
    }
};

TEST_P(LongSoak, AMillionPointsWhileTheHostDrawsSerialisesAndSendsLcdTraffic) {
    RunSoak(GetParam(), 1000000, FirstTcpHost + TransportIndex(GetParam()));
}

TEST_P(LongSoak, AThousandOpensAndClosesOfOneTablet) {
    RunOpenCloseCycles(GetParam(), 1000, FirstTcpHost + 4 + TransportIndex(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Transports, LongSoak, ::testing::ValuesIn(Sim::AllPadTransports),
                         [](const auto& info) { return TransportLabel(info.param); });
