/*
 * Turns a signature given as JSON on standard input into a signature record, printed as hex or
 * exported to a file. One ScrivelControl collects everything: the record options, then the strokes
 * and texts, then the switches for the optional blocks. The record is requested last because it is
 * built from that state. Bad options or input end with ExitUsage and an unwritable form with
 * ExitFailed, in both cases before any record is output. The constant at the end makes the verb
 * known to the command line.
 */
#include "Cli.h"
#include "RecordOptions.h"
#include "SignatureInput.h"
#include "SignatureJson.h"
#include "StandardStreams.h"
#include "scrivel/ScrivelControl.h"

#include <iostream>

namespace Orvane::Cli {
namespace {

const std::string EncodeUsage =
    std::string(
        R"(usage: scrivel encode [--save-info] [--save-pressure] [--save-time]
                      [--compression M] [--encryption MODE] [KEY OPTION]
                      [--to-file OUT] < signature.json > signature.hex

Reads a signature as JSON on standard input and writes its signature string:
the signature record, each byte as two upper-case hex digits, and a newline.
With --to-file the record goes into a signature file instead (the record's
bytes and nothing else) and nothing is printed.

Input (every key optional):
  {"strokes": [[[x, y, time, pressure], ...], ...],
   "timeStamp": "text", "annotate": "text",
   "DisplayTimeStampPos": [x, y], "DisplayTimeStampSize": n, "DisplayTimeStamp": true,
   "ImageTimeStampPos": [x, y], "ImageTimeStampSize": n, "ImageTimeStamp": false,
   "DisplayAnnotatePos": [x, y], "DisplayAnnotateSize": n, "DisplayAnnotate": false,
   "ImageAnnotatePos": [x, y], "ImageAnnotateSize": n, "ImageAnnotate": false}
A point may also be [x, y] or [x, y, time]; the missing values are 0.
Coordinates and pressure are 32-bit signed, time 0 to 4294967295, sizes
16-bit signed; texts longer than 511 bytes are cut. 'scrivel decode' prints
this same form.

Options:
  --save-info          add the information block: both texts (first 127
                       bytes) and their position, size and flag settings
  --save-pressure      add the pressure of every stored point
  --save-time          add the time of every stored point
  --to-file OUT        write the signature file OUT (replaced whole, or
                       left as it was when it cannot be written)
)") +
    RecordOptionsHelp +
    R"(
Exit status: 0 on success; 1 when the record cannot be written in the chosen
form or the file cannot be written; 2 for bad options, an unreadable key file
or input that is not such JSON.
)";

int RunEncode(const Args& args) {
    auto known = RecordOptionNames();
    // Options specific to this verb join the shared record options here. The three save switches
    // must also appear in the registration below, as they take no value.
    known.insert(known.end(), {"save-info", "save-pressure", "save-time", "to-file"});
    if (!CheckOptions(args, "encode", known))
        return ExitUsage;
    if (!args.Positional().empty()) {
        PrintError("encode reads standard input and takes no file names");
        return ExitUsage;
    }
    ScrivelControl control;
    if (!ApplyRecordOptions(args, control))
        return ExitUsage;
    WarnOfShortKey(control, "encode");

    // Reading starts from the control's own content, not a blank one, so that settings the JSON
    // leaves out can keep the values the control begins with. The content goes back to the control
    // only after the whole input was accepted.
    SigContent content = control.GetSigContent();
    if (!ReadSignatureJson(content))
        return ExitUsage;
    control.SetSigContent(content);
    // Each switch is set to whether its option was given, so the command line alone decides the
    // blocks. With just --save-time, information and pressure are set to false and time to true.
    control.SetSaveSigInfo(args.Has("save-info"));
    control.SetSavePressureData(args.Has("save-pressure"));
    control.SetSaveTimeData(args.Has("save-time"));

    std::vector<std::uint8_t> record;
    // This call also serves as the test that the chosen compression and encryption can hold the
    // signature, before a file is touched. With --to-file the bytes collected here are not used
    // again.
    if (!control.GetSigRecord(record)) {
        PrintError("the signature cannot be written as a record in this form");
        return ExitFailed;
    }
    if (auto path = args.Get("to-file")) {
        if (!WriteFileOrOutput(*path, [&](const std::string& file) {
                return control.ExportSigFile(file);
            })) {
            PrintError("cannot write the signature file " + OutputName(*path));
            return ExitFailed;
        }
        return ExitOk;
    }
    // Each byte becomes two digits, so a record of 16 bytes prints as 32 digits and a newline.
    std::cout << ToHex(record) << '\n';
    return ExitOk;
}

const bool registered = Register({
    "encode",
    "write a signature given as JSON as a signature string (hex)",
    EncodeUsage,
    RunEncode,
    {"save-info", "save-pressure", "save-time"},
});

} // namespace
} // namespace Orvane::Cli
