#include "Cli.h"
#include "SignatureJson.h"
#include "signature/SigFile.h"
#include "signature/Signature.h"

#include <iostream>
#include <iterator>

namespace Orvane::Cli {
namespace {

const char* const DecodeUsage =
    R"(usage: scrivel decode [--compression M] < signature.hex

Reads a signature string (hex digits of the signature record, either case,
whitespace around it allowed) on standard input and prints the signature as
JSON: its strokes as [x, y, time, pressure] points, "timeStamp", "annotate"
and the information-block settings under their field names (the form
'scrivel encode' reads). Time and pressure are 0 and the texts empty when the
record carries no such block.

Options:
  --compression M   read the compact binary body (any non-zero M); 0, the
                    default, reads the text body. It must match how the
                    record was written: the record carries no mark of its form.

Exit status: 0 on success; 1 when the record does not read (the reason is
printed on standard error); 2 for bad options or text that is not hex digits
in pairs.
)";

int RunDecode(const Args& args) {
    auto unknown = args.Unknown({"compression"});
    if (!unknown.empty()) {
        PrintError("unknown option --" + unknown.front() + " (see 'scrivel decode --help')");
        return ExitUsage;
    }
    if (!args.Positional().empty()) {
        PrintError("decode reads standard input and takes no file names");
        return ExitUsage;
    }
    auto compression = args.GetInt("compression", 0);
    if (!compression)
        return ExitUsage;

    std::string text{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    SigFile record;
    std::string error;
    if (!FromHex(text, record, error)) {
        PrintError("bad signature string: " + error);
        return ExitUsage;
    }

    Signature sig;
    sig.SigCompressionMode = static_cast<std::int32_t>(*compression);
    if (!sig.ReadSigFile(record)) {
        PrintError(sig.SigReadErrorText);
        return ExitFailed;
    }
    std::cout << FormatSignatureJson(SignatureToJson(sig));
    return std::cout.good() ? ExitOk : ExitFailed;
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
