#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Orvane {
class ScrivelControl;
class ScrivelSimulator;
} // namespace Orvane

namespace Orvane::Cli {

// What the lcd verb's commands share, the picture commands among them.

// Prints "MESSAGE (see 'scrivel lcd --help')"; returns ExitUsage.
int LcdUsage(const std::string& message);

// Bytes as upper-case hex pairs, one space apart.
std::string HexBytes(const std::vector<std::uint8_t>& bytes);

// The simulated pad of --simulate on a pseudo-terminal, with the control
// set up to open it. Prints one line and returns null when there is no
// pseudo-terminal.
std::unique_ptr<ScrivelSimulator> StartSimulatedLcdPad(ScrivelControl& control);

// Opens the pad through the control's tablet state, as configured and
// without the presence check (a pseudo-terminal has no DSR line to test, and
// a pad that does not open is reported with its settings): false, with the
// state back at 0, when it did not open.
bool OpenLcdPad(ScrivelControl& control);

} // namespace Orvane::Cli
