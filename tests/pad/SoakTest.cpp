// A hundred thousand points over each transport while the host draws,
// serialises and sends LCD traffic (see SoakRun.h). The long soak, with ten
// times as many, lives in tests/soak.
#include "SoakRun.h"

using namespace Orvane;
using namespace Orvane::LoadTest;

namespace {

// TCP pads of this file: 127.0.9.20 and up.
constexpr int FirstTcpHost = 20;

} // namespace

class Soak : public ::testing::TestWithParam<PadTransport> {};

TEST_P(Soak, AHundredThousandPointsWhileTheHostDrawsSerialisesAndSendsLcdTraffic) {
    RunSoak(GetParam(), 100000, FirstTcpHost + TransportIndex(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Transports, Soak, ::testing::ValuesIn(Sim::AllPadTransports),
                         [](const auto& info) { return TransportLabel(info.param); });
