#include "AreaOptions.h"

#include "scrivel/ScrivelControl.h"

#include <iostream>
#include <limits>

namespace Orvane::Cli {

const char* const WindowOptionHelp =
    "  --window X,Y,W,H[,lcd]\n"
    "               capture only inside this rectangle; points outside it are\n"
    "               kept apart and counted in the summary. Pad coordinates,\n"
    "               or LCD pixels with \",lcd\" (mapped through LCDXSize,\n"
    "               LCDXStart, LCDXStop and the Y keys of \"Scrivel.ini\")\n";
const char* const HotSpotOptionHelp =
    "  --hotspot KEY,X,Y,W,H[,lcd]\n"
    "               count the captured points inside this rectangle under the\n"
    "               key code KEY (repeatable; the same coordinates as --window)\n";

namespace {

// Empty fields are kept: "1,,2" gives "1", "" and "2", and an empty text gives one empty part. The
// caller can therefore count fields, and ParseInt16 turns the empty ones down.
std::vector<std::string> SplitCommas(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        // For the last field comma is npos; the length is then larger than what is left, and
        // substr stops at the end of the text.
        parts.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos)
            return parts;
        start = comma + 1;
    }
}

bool ParseInt16(const std::string& text, std::int16_t& out) {
    const auto value = ParseInteger(text, std::numeric_limits<std::int16_t>::min(),
                                    std::numeric_limits<std::int16_t>::max());
    if (!value)
        return false;
    out = static_cast<std::int16_t>(*value);
    return true;
}

// Parses `count` numbers and an optional "lcd" into `values` and `lcd`.
bool ParseNumbers(const std::string& text, std::size_t count, std::int16_t* values, bool& lcd) {
    std::vector<std::string> parts = SplitCommas(text);
    // The extra field counts only in the last place: with count 4, "10,20,300,100,lcd" has five
    // parts and leaves four numbers. Any other fifth field stays and fails the size check below.
    lcd = parts.size() == count + 1 && parts.back() == "lcd";
    if (lcd)
        parts.pop_back();
    if (parts.size() != count)
        return false;
    for (std::size_t i = 0; i < count; ++i)
        if (!ParseInt16(parts[i], values[i]))
            return false;
    return true;
}

bool HasLcdGeometry(ScrivelControl& control) {
    const PadSettings p = control.GetPadSettings();
    return p.LCDXSize != 0 && p.LCDYSize != 0;
}

} // namespace

std::optional<AreaOptions> ParseAreaOptions(const Args& args, const std::string& verb) {
    AreaOptions areas;
    const auto windows = args.GetAll("window");
    if (!windows.empty()) {
        if (windows.size() > 1) {
            PrintError(verb + ": --window given more than once");
            return std::nullopt;
        }
        // Left unset on purpose: the numbers are read only after ParseNumbers has filled all four.
        std::int16_t v[4];
        AreaOption w;
        if (!ParseNumbers(windows[0], 4, v, w.Lcd)) {
            PrintError(verb + ": --window expects X,Y,W,H[,lcd] with 16-bit numbers, got '" +
                       windows[0] + "'");
            return std::nullopt;
        }
        w.X = v[0], w.Y = v[1], w.Width = v[2], w.Height = v[3];
        w.Text = windows[0];
        areas.Window = w;
    }
    for (const std::string& text : args.GetAll("hotspot")) {
        std::int16_t v[5];
        HotSpotOption h;
        if (!ParseNumbers(text, 5, v, h.Area.Lcd)) {
            PrintError(verb + ": --hotspot expects KEY,X,Y,W,H[,lcd] with 16-bit numbers, got '" +
                       text + "'");
            return std::nullopt;
        }
        h.Key = v[0];
        h.Area.X = v[1], h.Area.Y = v[2], h.Area.Width = v[3], h.Area.Height = v[4];
        h.Area.Text = text;
        areas.HotSpots.push_back(h);
    }
    return areas;
}

std::vector<std::string> ApplyAreaOptions(ScrivelControl& control, AreaOptions& areas,
                                          const std::string& verb) {
    const bool lcd = HasLcdGeometry(control);
    std::vector<std::string> leftOut;
    auto refused = [&](const std::string& option, const std::string& text) {
        leftOut.push_back("scrivel: " + verb + ": --" + option + ' ' + text +
                          " left out: LCD coordinates need LCDXSize and LCDYSize in "
                          "\"Scrivel.ini\"");
    };
    if (const auto& w = areas.Window) {
        if (w->Lcd && !lcd)
            refused("window", w->Text);
        else
            control.SetSigWindow(w->Lcd ? 1 : 0, w->X, w->Y, w->Width, w->Height);
    }
    for (HotSpotOption& h : areas.HotSpots) {
        if (h.Area.Lcd && !lcd) {
            refused("hotspot", h.Area.Text);
            continue;
        }
        control.KeyPadAddHotSpot(h.Key, h.Area.Lcd ? 1 : 0, h.Area.X, h.Area.Y, h.Area.Width,
                                 h.Area.Height);
        h.Added = true;
    }
    return leftOut;
}

void ReportHotSpots(ScrivelControl& control, const AreaOptions& areas, std::ostream& out) {
    for (const HotSpotOption& h : areas.HotSpots) {
        out << "Hot spot " << h.Key << ": ";
        if (h.Added)
            out << control.KeyPadQueryHotSpot(h.Key) << " points.\n";
        else
            out << "not set.\n";
    }
}

} // namespace Orvane::Cli
