// scrivel hotspot: counts the points of a stored signature inside key-pad
// hot spots, as a host would ask after capture.
#include "AreaOptions.h"
#include "Cli.h"
#include "RecordOptions.h"
#include "SignatureInput.h"
#include "SignatureJson.h"
#include "pad/TabletInterface.h"
#include "signature/SigFile.h"
#include "signature/Signature.h"
#include "storage/SigKeys.h"
#include "storage/SigRecord.h"

#include <iostream>

namespace Orvane::Cli {
namespace {

const std::string HotSpotUsage =
    std::string(
        R"(usage: scrivel hotspot --hotspot KEY,X,Y,W,H[,lcd]... [--compression M]
                       [--encryption MODE] [KEY OPTION] [--from-file IN]
                       < signature.hex

Reads a signature string (hex digits of the signature record) on standard
input, or the signature file IN, and prints, for each --hotspot in the order
given, one line "KEY N": the number of the signature's points inside the
rectangle. A stored record holds only its strokes; points captured outside
a window are not in it.

Options:
  --hotspot KEY,X,Y,W,H[,lcd]
                    a rectangle in pad coordinates, or in LCD pixels with
                    ",lcd" (mapped through LCDXSize, LCDXStart, LCDXStop and
                    the Y keys of "Scrivel.ini", the file named by SCRIVEL_INI).
                    Repeatable; hot spots sharing a key all count in the
                    first of them.
  --from-file IN    read the signature file IN instead of standard input
)") +
    RecordOptionsHelp + R"(
Exit status: 0 on success; 1 when the record does not read; 2 for bad
options, LCD rectangles without an LCD geometry, an unreadable key file or
input file, or text that is not hex digits in pairs.
)";

// Works on a Signature and its keys directly instead of through ScrivelControl. The rectangles are
// added first, the record is read into the same signature, and the counts are then queried by key.
int RunHotSpot(const Args& args) {
    auto known = RecordOptionNames();
    known.insert(known.end(), {"hotspot", "from-file"});
    if (!CheckOptions(args, "hotspot", known))
        return ExitUsage;
    if (!args.Positional().empty()) {
        PrintError("hotspot reads standard input or --from-file and takes no file names");
        return ExitUsage;
    }
    auto areas = ParseAreaOptions(args, "hotspot");
    if (!areas)
        return ExitUsage;
    if (areas->HotSpots.empty()) {
        PrintError("hotspot: give at least one --hotspot KEY,X,Y,W,H[,lcd]");
        return ExitUsage;
    }

    // Declared before the signature, which keeps a pointer to it, so that it is destroyed after
    // the signature.
    TabletInterface tablet; // the LCD geometry of "Scrivel.ini"
    Signature sig;
    SigKeys keys;
    if (!ApplyRecordOptions(args, sig, keys))
        return ExitUsage;
    // The tablet must be attached before the rectangles are applied, since those marked ",lcd" are
    // mapped through its geometry.
    sig.Tablet = &tablet;
    ApplyAreaOptions(sig, *areas, "hotspot");
    // ApplyAreaOptions marks each rectangle it could add. A single one left unmarked ends the verb
    // before input is read, so a partial list of counts is never printed.
    for (const HotSpotOption& h : areas->HotSpots)
        if (!h.Added)
            return ExitUsage;

    SigFile record;
    // Reading the input and decoding it are separate steps because their exit codes differ: text
    // that is not hex digits in pairs gives 2, a record that does not read gives 1.
    if (!ReadRecordInput(args, record))
        return ExitUsage;
    if (!ReadSigFile(sig, keys, record)) {
        PrintError(sig.SigReadErrorText);
        return ExitFailed;
    }
    // The query takes just the key, and a line is printed for each option given. Two rectangles
    // with key 5 therefore print two lines starting with 5, and neither line is the count of its
    // own rectangle alone.
    for (const HotSpotOption& h : areas->HotSpots)
        std::cout << h.Key << ' ' << sig.KeyPadQueryHotSpot(h.Key) << '\n';
    return ExitOk;
}

// The last list is empty because both options of this verb, --hotspot and --from-file, take a
// value.
const bool registered = Register({
    "hotspot",
    "count a signature string's points inside key-pad hot spots",
    HotSpotUsage,
    RunHotSpot,
    {},
});

} // namespace
} // namespace Orvane::Cli
