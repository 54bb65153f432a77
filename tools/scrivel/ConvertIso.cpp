/*
 * Converts a signature between JSON and an ISO/IEC 19794-7 record, in both directions through a
 * ScrivelControl. RunConvertIso checks the options and picks the direction, then ToIso or FromIso
 * reads the input, passes it through the control and writes the result. Output starts after the
 * conversion has succeeded, so a refused signature or record leaves an existing OUT file as it
 * was. Bad options and unreadable input end in ExitUsage, a failed conversion or file write in
 * ExitFailed.
 */
#include "ConvertIso.h"

#include "SignatureInput.h"
#include "SignatureJson.h"
#include "StandardStreams.h"
#include "scrivel/Files.h"
#include "scrivel/ScrivelControl.h"

#include <cstdio>
#include <iostream>

namespace Orvane::Cli {

// The defaults, option names and exit statuses in this text are also fixed in the functions below,
// so a change to one needs the other. The raw string opens before its first line break, so the
// help begins with an empty line.
const char* const ConvertIsoHelp =
    R"(
ISO/IEC 19794-7 records (full format, binary):
  scrivel convert --to iso [--edition 2007|2014] [--per-metre] [--with-s]
                  [OUT] < signature.json
  scrivel convert --from iso [IN] > signature.json

  --to iso         read a signature as JSON (the form of 'scrivel encode' and
                   'scrivel decode') on standard input and write it as a
                   record to OUT (replaced whole), or to standard output
                   (without OUT, or when OUT is '-')
  --from iso       read the record IN, or standard input (without IN, or
                   when IN is '-'), and print its
                   strokes as that JSON
  --edition E      2007 (the default) or 2014 (capture time not reported)
  --per-metre      X/Y scaling in units per metre instead of per millimetre
  --with-s         add the S (tip switch) channel; off by default, since many
                   readers misread it

  Channels X, Y, T (ms from the first point) and F (pressure), plus S on
  request; after each stroke a pen-up sample with F = 0. X and Y are the
  pad's logical coordinates with Y turned upwards, described by the logical
  range of "Scrivel.ini" and a density of TabletResolution points per inch
  over the pad window (defaults: 2150 x 1400 units, 410 and 328 per inch).
  A point outside the logical range makes no record. The import reads both
  editions and both units, splits strokes at pen-up samples (S when present,
  else F = 0) and keeps the record's coordinates as they are; texts and
  settings of the JSON are not part of a record.

  Exit status: 0 on success; 1 when the signature does not fit a record, the
  input is no record that reads, or OUT cannot be written; 2 for bad options,
  an unreadable IN or input that is not signature JSON.
)";

namespace {

int ToIso(const Args& args, const std::vector<std::string>& files) {
    std::int32_t edition = 2007;
    // Without the option the edition stays 2007. The value is compared as text, so "02014" is
    // refused although it is the same number.
    if (auto text = args.Get("edition")) {
        if (*text != "2007" && *text != "2014") {
            PrintError("--edition must be 2007 or 2014");
            return ExitUsage;
        }
        edition = *text == "2007" ? 2007 : 2014;
    }

    ScrivelControl control; // the pad's geometry of "Scrivel.ini"
    // The reader gets the control's own content to fill in, not a blank one, and the result goes
    // back into the same control, whose pad geometry the export and the error message use.
    SigContent content = control.GetSigContent();
    if (!ReadSignatureJson(content))
        return ExitUsage;
    control.SetSigContent(content);
    std::vector<std::uint8_t> record;
    ScrivelControl::OutputFault why = ScrivelControl::OutputFault::None;
    // The two switches are read through Has() alone, so the verb must list them among its
    // Switches; otherwise Args would take the next word, such as OUT, as their value.
    if (!control.ExportIsoSignature(record, edition, args.Has("per-metre"), args.Has("with-s"),
                                    &why)) {
        // Two causes are told apart: geometry is a matter of "Scrivel.ini", and whatever else
        // fails is reported as a point out of range, with the limits taken from the control.
        if (why == ScrivelControl::OutputFault::PadGeometry)
            PrintError("the pad's geometry in \"Scrivel.ini\" cannot be described in a record "
                       "(logical size, or a resolution too fine for the scaling unit)");
        else
            PrintError("a point lies outside the pad's logical range 0.." +
                       std::to_string(control.GetTabletLogicalXSize()) + " x 0.." +
                       std::to_string(control.GetTabletLogicalYSize()));
        return ExitFailed;
    }
    // The record goes out as raw bytes, with no line break or other text added.
    if (files.empty() || IsStandardStream(files.front())) {
        std::cout.write(reinterpret_cast<const char*>(record.data()),
                        static_cast<std::streamsize>(record.size()));
        return ExitOk;
    }
    if (!Files::ReplaceFile(files.front(), record.data(), record.size())) {
        PrintError("cannot write the record file '" + files.front() + "'");
        return ExitFailed;
    }
    return ExitOk;
}

int FromIso(const std::vector<std::string>& files) {
    // One limit covers both sources, and the error text quotes the same number that the read was
    // held to.
    constexpr std::size_t limit = ScrivelControl::MaxIsoRecordBytes;
    std::string bytes;
    if (files.empty() || IsStandardStream(files.front())) {
        AnnounceTerminalInput("an ISO record");
        // The last argument is the tail of a sentence about the limit, worded to match the one
        // given to InputProblem below.
        if (!ReadStandardInput(bytes, limit, "an ISO record read here can be"))
            return ExitUsage;
    } else {
        const Files::ReadResult result = Files::ReadFile(files.front(), limit, bytes);
        if (!result) {
            PrintError(InputProblem("'" + files.front() + "'", result, limit,
                                    "an ISO record read here can be"));
            return ExitUsage;
        }
    }
    ScrivelControl control;
    const bool read =
        control.ImportIsoSignature(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    // By now the bytes have been read, so a refusal concerns their content and gives ExitFailed,
    // where an unreadable IN gave ExitUsage.
    if (!read) {
        PrintError("not an ISO/IEC 19794-7 signature record that reads");
        return ExitFailed;
    }
    std::cout << FormatSignatureJson(SignatureToJson(control.GetSigContent()));
    return ExitOk;
}

} // namespace

int RunConvertIso(const Args& args) {
    if (!CheckOptions(args, "convert", {"to", "from", "edition", "per-metre", "with-s"}))
        return ExitUsage;
    // Equal answers mean that both options were given or neither was; past this point exactly one
    // is present.
    if (args.Has("to") == args.Has("from")) {
        PrintError("convert takes one of --to iso and --from iso");
        return ExitUsage;
    }
    const bool to = args.Has("to");
    // A repeated option counts with its last value, and "--to=" yields an empty text, which is
    // refused here like any other format.
    if (args.Get(to ? "to" : "from").value_or("") != "iso") {
        PrintError(std::string("--") + (to ? "to" : "from") + " takes the format 'iso'");
        return ExitUsage;
    }
    const std::vector<std::string>& files = args.Positional();
    // The single positional word is OUT for --to and IN for --from.
    if (files.size() > 1) {
        PrintError("convert takes at most one file name");
        return ExitUsage;
    }
    if (!to) {
        // Export options are refused on import rather than ignored, even when their values would
        // be valid.
        if (args.Has("edition") || args.Has("per-metre") || args.Has("with-s")) {
            PrintError("--edition, --per-metre and --with-s go with --to iso; the import "
                       "reads every form");
            return ExitUsage;
        }
        return FromIso(files);
    }
    return ToIso(args, files);
}

} // namespace Orvane::Cli
