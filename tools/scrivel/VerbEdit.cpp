// scrivel edit: takes strokes off a record and writes it again in its own form.
#include "Cli.h"
#include "RecordOptions.h"
#include "SignatureInput.h"
#include "SignatureJson.h"
#include "StandardStreams.h"
#include "scrivel/ScrivelControl.h"

#include <iostream>
#include <string>

namespace Orvane::Cli {
namespace {

// The help text is joined at start-up from this verb's own part, the shared RecordOptionsHelp and
// the exit codes, so wording about record options is changed in one place for the verbs that
// include it.
const std::string EditUsage =
    std::string(
        R"(usage: scrivel edit --undo-last [--undo-last ...] [RECORD OPTIONS]
                    [--from-file IN] [--to-file OUT] < signature.hex > signature.hex

Reads a signature string on standard input, or the signature file IN, drops
its last stroke (give --undo-last again for each further stroke), and writes
the record again as a signature string on standard output, or as the
signature file OUT. The record keeps its form: the same body, envelope, key
and optional blocks (information, pressure, time) as it came; a compact body
is written again keeping every point it holds. A stroke is the last one that
holds points, together with any empty strokes after it.

Options:
  --undo-last          drop the last stroke; repeat to drop more
  --from-file IN       read the signature file IN instead of standard input
  --to-file OUT        write the signature file OUT instead of standard output
)") +
    RecordOptionsHelp +
    R"(
Exit status: 0 when the record was written; 1 when it does not read with the
options given, has fewer strokes than asked to drop, is frozen (a SAFER SK-64
record holding points cannot change), or cannot be written; 2 for bad
options, an unreadable key file or input file, or text that is not hex
digits in pairs.
)";

int RunEdit(const Args& args) {
    auto known = RecordOptionNames();
    // The shared record options are extended with this verb's own before the check. An option read
    // further down belongs in this list too.
    known.insert(known.end(), {"undo-last", "from-file", "to-file"});
    if (!CheckOptions(args, "edit", known))
        return ExitUsage;
    if (!args.Positional().empty()) {
        PrintError("edit reads standard input or --from-file and takes no other file names");
        return ExitUsage;
    }
    // The option is counted, not just looked up: "--undo-last --undo-last" gives 2, one for each
    // stroke to drop.
    const std::size_t undo = args.GetAll("undo-last").size();
    if (undo == 0) {
        PrintError("edit needs something to do: --undo-last");
        return ExitUsage;
    }
    // An absent option leaves this empty, which later selects standard output. A name given as an
    // empty string is refused here, before any input is read.
    const auto to = args.Get("to-file");
    if (to && to->empty()) {
        PrintError("--to-file needs a file name");
        return ExitUsage;
    }
    // One control carries the whole edit: the options, the loaded record, the dropped strokes and
    // the record written at the end.
    ScrivelControl control;
    if (!ApplyRecordOptions(args, control))
        return ExitUsage;
    WarnOfShortKey(control, "edit");

    std::vector<std::uint8_t> record;
    if (const int status = LoadRecordInput(args, control, record); status != ExitOk)
        return status;
    // A record of another writer's layout keeps whatever it may carry.
    if (!FindRecordBlocks(control, record)) {
        // These switches decide which optional blocks GetSigRecord writes, so they must be set
        // after loading and before the record is built.
        control.SetSaveSigInfo(true);
        control.SetSavePressureData(true);
        control.SetSaveTimeData(true);
    }

    // Strokes are dropped in memory and nothing is written until all are gone. Asking for 3 on a
    // record with 2 strokes succeeds for i = 0 and 1, fails at i = 2 with "2 of 3 dropped", and
    // leaves the output untouched.
    for (std::size_t i = 0; i < undo; ++i) {
        if (control.UndoLastStroke())
            continue;
        // UndoLastStroke returns false for a frozen record and for one with no strokes left, so
        // the reason is looked up here to choose the message.
        if (!control.ChangeDataAllowed())
            PrintError("the record is frozen: a SAFER SK-64 signature holding points cannot "
                       "change");
        else
            PrintError("the record has no stroke left to drop (" + std::to_string(i) + " of " +
                       std::to_string(undo) + " dropped)");
        return ExitFailed;
    }

    std::vector<std::uint8_t> out;
    // Building the record first makes a form that cannot be written fail alike for both
    // destinations. The bytes in out are used for the hex output; a file is exported from the
    // control itself.
    if (!control.GetSigRecord(out)) {
        PrintError("the signature cannot be written as a record in this form");
        return ExitFailed;
    }
    if (to) {
        if (!WriteFileOrOutput(*to, [&](const std::string& file) {
                return control.ExportSigFile(file);
            })) {
            PrintError("cannot write the signature file " + OutputName(*to));
            return ExitFailed;
        }
        return ExitOk;
    }
    std::cout << ToHex(out) << '\n';
    return ExitOk;
}

// Initializing this constant registers the verb. It must stay below EditUsage, because constants
// in one source file are initialized in order of definition. The last list names the options that
// take no value.
const bool registered = Register({
    "edit",
    "drop the last strokes of a record and write it again in its form",
    EditUsage,
    RunEdit,
    {"undo-last"},
});

} // namespace
} // namespace Orvane::Cli
