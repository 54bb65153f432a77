#pragma once

#include "Cli.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace Orvane {
class ScrivelControl;
} // namespace Orvane

namespace Orvane::Cli {

// A rectangle from the command line, "X,Y,W,H" in pad coordinates or
// "X,Y,W,H,lcd" in LCD pixels; each number within the 16-bit range.
struct AreaOption {
    std::int16_t X = 0, Y = 0, Width = 0, Height = 0;
    bool Lcd = false;
    std::string Text; // as given, for messages
};

// "KEY,X,Y,W,H[,lcd]": a hot spot with the host's key code.
struct HotSpotOption {
    std::int16_t Key = 0;
    AreaOption Area;
    bool Added = false; // set by ApplyAreaOptions
};

struct AreaOptions {
    std::optional<AreaOption> Window;
    std::vector<HotSpotOption> HotSpots;
};

// Reads --window (at most once) and every --hotspot. Prints "VERB: ..." and
// returns nullopt for a value that does not parse.
std::optional<AreaOptions> ParseAreaOptions(const Args& args, const std::string& verb);

// Gives the window and the hot spots to the control's signature. Areas in
// LCD pixels need the LCD geometry of "Scrivel.ini"; without it they are
// left out, and the warning lines for them are returned, for the verb to
// print when it is ready to.
std::vector<std::string> ApplyAreaOptions(ScrivelControl& control, AreaOptions& areas,
                                          const std::string& verb);

// One line per hot spot option, in the order given: "Hot spot KEY: N
// points." or, for an area that was left out, "Hot spot KEY: not set.". Hot
// spots that share a key all report the count of the first of them.
void ReportHotSpots(ScrivelControl& control, const AreaOptions& areas, std::ostream& out);

// The help text lines for the two options.
extern const char* const WindowOptionHelp;
extern const char* const HotSpotOptionHelp;

} // namespace Orvane::Cli
