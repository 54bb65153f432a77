#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Orvane {
class TabletInterface;
namespace Sim {
class PtyPad;
} // namespace Sim
} // namespace Orvane

namespace Orvane::Cli {

// What the lcd verb's commands share, the picture commands among them.

// Prints "MESSAGE (see 'scrivel lcd --help')"; returns ExitUsage.
int LcdUsage(const std::string& message);

// Bytes as upper-case hex pairs, one space apart.
std::string HexBytes(const std::vector<std::uint8_t>& bytes);

// The simulated pad of --simulate on a pseudo-terminal, with the tablet
// set up to open it. Prints one line and returns null when there is no
// pseudo-terminal.
std::unique_ptr<Sim::PtyPad> StartSimulatedLcdPad(TabletInterface& tablet);

} // namespace Orvane::Cli
