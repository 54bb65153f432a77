// scrivel hotspot: counts the points of a stored signature inside key-pad
// hot spots, as a host would ask after capture.
#include "AreaOptions.h"
#include "Cli.h"
#include "SignatureJson.h"
#include "pad/TabletInterface.h"
#include "signature/SigFile.h"
#include "signature/Signature.h"

#include <iostream>
#include <iterator>

namespace Orvane::Cli {
namespace {

const char* const HotSpotUsage =
    R"(usage: scrivel hotspot --hotspot KEY,X,Y,W,H[,lcd]... [--compression M] < signature.hex

Reads a signature string (hex digits of the signature record) on standard
input and prints, for each --hotspot in the order given, one line "KEY N":
the number of the signature's points inside the rectangle. A stored record
holds only its strokes; points captured outside a window are not in it.

Options:
  --hotspot KEY,X,Y,W,H[,lcd]
                    a rectangle in pad coordinates, or in LCD pixels with
                    ",lcd" (mapped through LCDXSize, LCDXStart, LCDXStop and
                    the Y keys of "Scrivel.ini", the file named by SCRIVEL_INI).
                    Repeatable; hot spots sharing a key all count in the
                    first of them.
  --compression M   read the compact binary body (any non-zero M); 0, the
                    default, reads the text body.

Exit status: 0 on success; 1 when the record does not read; 2 for bad
options, LCD rectangles without an LCD geometry, or text that is not hex
digits in pairs.
)";

int RunHotSpot(const Args& args) {
    auto unknown = args.Unknown({"hotspot", "compression"});
    if (!unknown.empty()) {
        PrintError("unknown option --" + unknown.front() + " (see 'scrivel hotspot --help')");
        return ExitUsage;
    }
    if (!args.Positional().empty()) {
        PrintError("hotspot reads standard input and takes no file names");
        return ExitUsage;
    }
    auto compression = args.GetInt("compression", 0);
    if (!compression)
        return ExitUsage;
    auto areas = ParseAreaOptions(args, "hotspot");
    if (!areas)
        return ExitUsage;
    if (areas->HotSpots.empty()) {
        PrintError("hotspot: give at least one --hotspot KEY,X,Y,W,H[,lcd]");
        return ExitUsage;
    }

    TabletInterface tablet; // the LCD geometry of "Scrivel.ini"
    Signature sig;
    sig.Tablet = &tablet;
    ApplyAreaOptions(sig, *areas, "hotspot");
    for (const HotSpotOption& h : areas->HotSpots)
        if (!h.Added)
            return ExitUsage;

    std::string text{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    SigFile record;
    std::string error;
    if (!FromHex(text, record, error)) {
        PrintError("bad signature string: " + error);
        return ExitUsage;
    }
    sig.SigCompressionMode = static_cast<std::int32_t>(*compression);
    if (!sig.ReadSigFile(record)) {
        PrintError(sig.SigReadErrorText);
        return ExitFailed;
    }
    for (const HotSpotOption& h : areas->HotSpots)
        std::cout << h.Key << ' ' << sig.KeyPadQueryHotSpot(h.Key) << '\n';
    return std::cout.good() ? ExitOk : ExitFailed;
}

const bool registered = Register({
    "hotspot",
    "count a signature string's points inside key-pad hot spots",
    HotSpotUsage,
    RunHotSpot,
    {},
});

} // namespace
} // namespace Orvane::Cli
