// scrivel convert: a signature string into a signature file and back. The
// record's bytes are copied as they are, so no mode or key is needed. With
// --to iso / --from iso it writes and reads ISO/IEC 19794-7 records instead
// (ConvertIso.cpp).
#include "Cli.h"
#include "ConvertIso.h"
#include "RecordOptions.h"
#include "SignatureInput.h"
#include "SignatureJson.h"
#include "StandardStreams.h"
#include "scrivel/Files.h"

#include <iostream>

namespace Orvane::Cli {
namespace {

// ConvertUsage is a plain pointer to a literal, so it holds its value before any dynamic
// initialisation runs. RunConvert does not touch it; it reaches the user through the Register call
// at the end.
const char* const ConvertUsage =
    R"(usage: scrivel convert --to-file OUT < signature.hex
       scrivel convert --from-file IN > signature.hex
       scrivel convert --to iso [OPTIONS] [OUT] < signature.json
       scrivel convert --from iso [IN] > signature.json

A signature string and a signature file hold the same record: the string
writes each byte as two hex digits, the file holds the bytes and nothing
else. convert turns one into the other without reading the record, so it
needs no compression, encryption or key options; 'scrivel info' checks
that a record reads.

Options (exactly one):
  --to-file OUT    read a signature string (hex digits in pairs, either case,
                   whitespace around it allowed) on standard input and write
                   its bytes to the signature file OUT (replaced whole,
                   or left as it was when it cannot be written; '-' is
                   standard output)
  --from-file IN   read the signature file IN ('-': standard input) and print
                   its signature string (upper-case hex digits) and a newline

Exit status: 0 on success; 1 when OUT cannot be written; 2 for bad options,
an unreadable IN or text that is not hex digits in pairs.
)";

// Both plain directions pass through the one byte vector: it is filled either from a file or from
// hex text, then written out in the other form without a look at its contents. Input that cannot
// be taken ends in ExitUsage; only a failed write gives ExitFailed.
int RunConvert(const Args& args) {
    // The ISO form has to branch off before CheckOptions, because the list passed there names only
    // the two plain file options.
    if (args.Has("to") || args.Has("from"))
        return RunConvertIso(args);
    if (!CheckOptions(args, "convert", {"to-file", "from-file"}))
        return ExitUsage;
    // Comparing the two Has results refuses both wrong cases at once: neither option given is
    // false == false, both given is true == true. Only exactly one option gets past.
    if (!args.Positional().empty() || args.Has("to-file") == args.Has("from-file")) {
        PrintError("convert takes exactly one of --to-file OUT and --from-file IN");
        return ExitUsage;
    }
    std::vector<std::uint8_t> record;
    if (auto in = args.Get("from-file")) {
        if (!ReadRecordFile(*in, record))
            return ExitUsage;
        std::cout << ToHex(record) << '\n';
        return ExitOk;
    }
    // The dereference relies on the check above: with --from-file absent, --to-file must be
    // present.
    const std::string out = *args.Get("to-file");
    // The whole string is read before OUT is touched, so bad text returns here and leaves an
    // existing file alone.
    if (!ReadSignatureString(record))
        return ExitUsage;
    const bool written = WriteFileOrOutput(out, [&](const std::string& file) {
        return Files::ReplaceFile(file, record.data(), record.size());
    });
    if (!written) {
        PrintError("cannot write the signature file " + OutputName(out));
        return ExitFailed;
    }
    return ExitOk;
}

// Initialising this constant is what calls Register, so the verb is entered during static
// initialisation and no other code has to name RunConvert. The usage text is made a std::string
// first so that + joins the ISO help to it.
const bool registered = Register({
    "convert",
    "turn a signature string (hex) into a signature file, or back; or a signature into an "
    "ISO/IEC 19794-7 record",
    std::string(ConvertUsage) + ConvertIsoHelp,
    RunConvert,
    {"per-metre", "with-s"},
});

} // namespace
} // namespace Orvane::Cli
