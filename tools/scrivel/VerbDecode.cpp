/*
 * Turns a signature record, given as hex text or as a file, into JSON on standard output. The
 * record options are applied first to an empty signature and a key set, then the record bytes are
 * fetched, and ReadSigFile combines the three and fills the signature that gets printed. That
 * order matters, because the reading depends on the settings and keys already in place. Bad
 * options or input end in ExitUsage, while a record that does not read ends in ExitFailed with the
 * signature's own error text.
 */
#include "Cli.h"
#include "RecordOptions.h"
#include "SignatureInput.h"
#include "SignatureJson.h"
#include "signature/SigFile.h"
#include "signature/Signature.h"
#include "storage/SigKeys.h"
#include "storage/SigRecord.h"

#include <iostream>

namespace Orvane::Cli {
namespace {

// This is a std::string built at start-up, so it must stay above the registration below, which
// copies from it: objects in one source file are initialised in the order they are written.
const std::string DecodeUsage =
    std::string(
        R"(usage: scrivel decode [--compression M] [--encryption MODE] [KEY OPTION]
                      [--from-file IN] < signature.hex

Reads a signature string (hex digits of the signature record, either case,
whitespace around it allowed) on standard input, or the signature file IN,
and prints the signature as JSON: its strokes as [x, y, time, pressure]
points, "timeStamp", "annotate" and the information-block settings under
their field names (the form 'scrivel encode' reads). Time and pressure are 0
and the texts empty when the record carries no such block.

Options:
  --from-file IN       read the signature file IN instead of standard input
)") +
    RecordOptionsHelp +
    R"(
Exit status: 0 on success; 1 when the record does not read (the reason is
printed on standard error: a wrong key, mode or compression reads as a
damaged record); 2 for bad options, an unreadable key file or input file, or
text that is not hex digits in pairs.
)";

int RunDecode(const Args& args) {
    // The record options come from the shared list, so an option added there is accepted here too;
    // only from-file is this verb's own.
    auto known = RecordOptionNames();
    known.push_back("from-file");
    if (!CheckOptions(args, "decode", known))
        return ExitUsage;
    if (!args.Positional().empty()) {
        PrintError("decode reads standard input or --from-file and takes no other file names");
        return ExitUsage;
    }
    // Both objects are filled in two steps: ApplyRecordOptions sets what the command line says
    // about the record, then ReadSigFile uses them to read it.
    Signature sig;
    SigKeys keys;
    if (!ApplyRecordOptions(args, sig, keys))
        return ExitUsage;

    SigFile record;
    if (!ReadRecordInput(args, record))
        return ExitUsage;
    // On failure the reason is left in the signature object itself, so sig must still be the same
    // object when the message is printed.
    if (!ReadSigFile(sig, keys, record)) {
        PrintError(sig.SigReadErrorText);
        return ExitFailed;
    }
    std::cout << FormatSignatureJson(SignatureToJson(sig));
    return ExitOk;
}

const bool registered = Register({
    "decode",
    "print the signature in a signature string (hex) as JSON",
    DecodeUsage,
    RunDecode,
    {},
});

} // namespace
} // namespace Orvane::Cli
