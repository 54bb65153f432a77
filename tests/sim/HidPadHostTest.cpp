// The simulated HID pad when its host comes and goes while it plays: a host
// that closes the device in the middle of what the pad is writing must not
// leave the pad stuck on the rest, or the next host hears nothing.
#include "sim/BuiltInSignature.h"
#include "sim/HidPad.h"

#include <chrono>
#include <gtest/gtest.h>
#include <poll.h>
#include <thread>

using namespace Orvane;
using namespace std::chrono_literals;

namespace {

bool ReportWithin(HidDeviceHandle& handle, std::chrono::milliseconds limit) {
    pollfd p{handle.PollDescriptor(), POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(limit.count())) > 0 && (p.revents & POLLIN);
}

} // namespace

TEST(HidPadHost, AHostLeavingInTheMiddleOfAWriteLeavesThePadPlayingForTheNext) {
    Sim::HidPad pad;
    ASSERT_TRUE(pad.Start());
    pad.SetSpeed(0);
    const auto script = Sim::BuiltInScript();
    for (int round = 0; round < 40; ++round) {
        {
            auto host = pad.Backend()->Open(pad.Device()->Path());
            ASSERT_TRUE(host);
            pad.Play(script);
            ASSERT_TRUE(ReportWithin(*host, 2s)) << "round " << round;
            std::uint8_t report[64];
            host->Read(report, sizeof report);
        } // the host goes while the pad still writes the script
        // With nobody there the rest is lost, as on a pulled cable.
        ASSERT_TRUE(pad.WaitUntilPlayed(5s)) << "round " << round;
        auto next = pad.Backend()->Open(pad.Device()->Path());
        ASSERT_TRUE(next);
        pad.Play(script);
        ASSERT_TRUE(ReportWithin(*next, 2s)) << "round " << round;
    }
    pad.Stop();
}
