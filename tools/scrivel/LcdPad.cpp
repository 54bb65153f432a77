/*
 * Shared steps of the lcd commands: usage errors, bytes as hex, and bringing up a pad. For a
 * simulated pad, StartSimulatedLcdPad has to run before OpenLcdPad, since attaching it sets the
 * control up for the pseudo-terminal.
 */
#include "LcdPad.h"

#include "Cli.h"
#include "scrivel/ScrivelControl.h"
#include "scrivel/ScrivelSimulator.h"

#include <cstdio>

namespace Orvane::Cli {

int LcdUsage(const std::string& message) {
    PrintError(message + " (see 'scrivel lcd --help')");
    return ExitUsage;
}

std::string HexBytes(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    // Two digits, a space and the terminating null fill these four bytes exactly.
    char b[4];
    for (std::uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02X ", v);
        out += b;
    }
    if (!out.empty())
        out.pop_back();
    return out;
}

std::unique_ptr<ScrivelSimulator> StartSimulatedLcdPad(ScrivelControl& control) {
    auto pad = std::make_unique<ScrivelSimulator>();
    if (!pad->Start()) {
        PrintError("no pseudo-terminal for the simulated pad");
        return nullptr;
    }
    pad->Attach(control);
    return pad;
}

bool OpenLcdPad(ScrivelControl& control) {
    control.SetTabletComTest(0);
    control.SetTabletState(1);
    if (control.IsPadOpen())
        return true;
    control.SetTabletState(0);
    return false;
}

} // namespace Orvane::Cli
