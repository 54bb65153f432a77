#include "LcdPad.h"

#include "Cli.h"
#include "pad/TabletInterface.h"
#include "sim/PtyPad.h"

#include <cstdio>

namespace Orvane::Cli {

int LcdUsage(const std::string& message) {
    PrintError(message + " (see 'scrivel lcd --help')");
    return ExitUsage;
}

std::string HexBytes(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    char b[4];
    for (std::uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02X ", v);
        out += b;
    }
    if (!out.empty())
        out.pop_back();
    return out;
}

std::unique_ptr<Sim::PtyPad> StartSimulatedLcdPad(TabletInterface& tablet) {
    auto pad = std::make_unique<Sim::PtyPad>();
    if (!pad->Start()) {
        PrintError("no pseudo-terminal for the simulated pad");
        return nullptr;
    }
    TabletParameters p;
    tablet.GetTabletParameters(p);
    std::snprintf(p.TabletPortPath, sizeof p.TabletPortPath, "%s", pad->SlavePath().c_str());
    p.TabletType = 0;
    // A pseudo-terminal has no DSR line to test.
    p.TabletComTest = 0;
    tablet.SetTabletParameters(p);
    return pad;
}

} // namespace Orvane::Cli
