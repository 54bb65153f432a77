// scrivel render: draws a signature record into a BMP file, the way the
// control writes its image files (PNG and SVG in RenderOutputs.cpp), or
// writes it as an ISO/IEC 19794-7 record when --out is named so.
#include "Cli.h"
#include "ImageOptions.h"
#include "RecordOptions.h"
#include "RenderOutputs.h"
#include "SealInput.h"
#include "StandardStreams.h"
#include "scrivel/Files.h"
#include "scrivel/ScrivelControl.h"

#include <optional>

namespace Orvane::Cli {
namespace {

// Turns a signature record into an image file or an ISO record, with the format chosen from the
// output's name unless --format is given. RunRender does the choosing: .iso names go to
// RunRenderIso, the SVG and PNG command lines to RunRenderOutputs, and the rest is drawn here as
// BMP. The two paths in this code share one sequence: check the options, create a ScrivelControl,
// load the signature into it with ReadRenderSignature, then produce the output from that control.
// Writing goes through WriteFileOrOutput, so a file name and '-' are handled alike.
const std::string RenderUsage =
    std::string(
        R"(usage: scrivel render --out FILE [--from-file IN] [--compression M]
                      [--encryption MODE] [KEY OPTION] [--size WxH]
                      [--justify MODE] [--margins X,Y] [--pen WIDTH]
                      [--format 0|1|2] [--resolution pad|screen] [--dpi DPI]
                      [< signature.hex]

Reads a signature record and draws it into a BMP image file. The record is
the signature string (hex digits, as 'scrivel encode' writes it) on standard
input, or the signature file given with --from-file. The pad's logical size and
resolution come from "Scrivel.ini" (the file named by SCRIVEL_INI, else
/etc/scrivel/Scrivel.ini), as for the control; without the file the defaults
are 2150 x 1400 logical units at 410 per inch.

Options:
  --out FILE        the file to write (replaced whole, or left as it was
                    when it cannot be written; '-' is standard output); its
                    name says the format, see below
  --from-file IN    read a signature file (the record's bytes) instead of a
                    signature string on standard input; --in IN is the same
  --size WxH        image size in pixels; 0 on either side, and the default,
                    draws at the pad's logical size
  --justify MODE    0 (the default) stretches the pad's logical range over the
                    image; 1 to 4 fit the signature into the top-left,
                    top-right, bottom-right, bottom-left corner inside the
                    margins, 5 centres it; 6 to 10 draw at a fixed scale,
                    the image's width standing for X thousandths of an inch
                    of the pad (6 to 9 at the corners as 1 to 4, 10 unshifted)
  --margins X,Y     JustifyX and JustifyY: the margins of modes 1 to 5 in
                    logical units, and X the width of modes 6 to 10;
                    -32768 to 32767 each, default 0,0
  --pen WIDTH       pen width in logical units, 0 to 32767, default 1 (never
                    thinner than one pixel)
  --format F        0 (the default) 8-bit grey, run-length encoded; 1 8-bit
                    grey; 2 1-bit black and white
  --resolution R    the resolution written into the file: 'pad' from the pad's
                    resolution and logical size, 'screen' from --dpi; without
                    it the key "ImageScreenResolution" of section "Tablet"
                    decides (0 pad, anything else screen, the default)
  --dpi DPI         the screen's dots per inch for the screen resolution,
                    default 96
)") +
    RecordOptionsHelp + R"(
Exit status: 0 when the file was written; 1 when the record does not read,
nothing can be drawn, or the file cannot be written; 2 for bad options, text
that is not hex digits in pairs, a signature file that cannot be read, or a
bad key option.
)";

// What ParseOptions gathers for the BMP path. In stays without a value when neither --from-file
// nor --in is given, which means the record comes from standard input.
struct RenderOptions {
    std::string Out;
    std::optional<std::string> In;
    ImageOptions Image;
};

// Reads every option; prints the reason and returns false on the first bad one.
bool ParseOptions(const Args& args, RenderOptions& o) {
    // The accepted names are put together from three sources: the record options, the image
    // options and the ones listed here. An option added to either shared list is therefore
    // accepted without a change in this function.
    auto known = RecordOptionNames();
    for (const auto& name : ImageOptionNames())
        known.push_back(name);
    // The seal options are only let through here; ReadRenderSignature gets the same Args and can
    // look them up itself.
    known.insert(known.end(), {"out", "from-file", "in", "seal", "seal-key"});
    if (!CheckOptions(args, "render", known))
        return false;
    if (!args.Positional().empty()) {
        PrintError("render: unexpected argument '" + args.Positional().front() +
                   "' (the record comes on standard input or with --from-file)");
        return false;
    }
    auto out = args.Get("out");
    // A missing --out reaches this point because RunRender looks at the name only when there is
    // one. An empty name is refused as well, since it names neither a file nor standard output.
    if (!out || out->empty()) {
        PrintError("render needs --out FILE");
        return false;
    }
    o.Out = *out;
    // --from-file, as in the other verbs that read records; --in as before.
    if (args.Has("from-file") && args.Has("in")) {
        // The two options are synonyms, so giving both would leave it open which file is meant.
        PrintError("render: give --from-file or --in, not both");
        return false;
    }
    // Get yields no value when --in is absent too, so this single expression covers all three
    // cases: --from-file, --in and neither.
    o.In = args.Has("from-file") ? args.Get("from-file") : args.Get("in");
    if (o.In && o.In->empty()) {
        PrintError("--from-file needs a file name");
        return false;
    }

    return ParseImageOptions(args, ScrivelControl::ImageBmpMono1, o.Image);
}

// --out NAME.iso: the signature as an ISO/IEC 19794-7 record (the 2007
// edition, units per millimetre, as convert --to iso writes by default).
int RunRenderIso(const Args& args, const std::string& out) {
    // The image option names are left out of this list on purpose of the check: a record has no
    // pixels, so --size or --pen with a .iso name is refused instead of being ignored.
    auto known = RecordOptionNames();
    known.insert(known.end(), {"out", "from-file", "in", "seal", "seal-key"});
    if (!CheckOptions(args, "render", known))
        return ExitUsage;
    if (!args.Positional().empty()) {
        PrintError("render: unexpected argument '" + args.Positional().front() + "'");
        return ExitUsage;
    }
    if (args.Has("from-file") && args.Has("in")) {
        PrintError("render: give --from-file or --in, not both");
        return ExitUsage;
    }
    const std::optional<std::string> in =
        args.Has("from-file") ? args.Get("from-file") : args.Get("in");
    ScrivelControl control; // the pad's geometry of "Scrivel.ini"
    // The control must exist first, because the signature is read into it and ExportIsoSignature
    // later takes it from there. A failure hands on the status that ReadRenderSignature chose.
    if (const int status = ReadRenderSignature(args, in, control); status != ExitOk)
        return status;
    std::vector<std::uint8_t> record;
    ScrivelControl::OutputFault why = ScrivelControl::OutputFault::None;
    // The record is built completely in memory before the output is touched, so a signature that
    // cannot be exported leaves an existing file as it was. The reason comes back in why, and a
    // fault other than PadGeometry is reported as a point outside the range.
    if (!control.ExportIsoSignature(record, 2007, false, false, &why)) {
        PrintError(why == ScrivelControl::OutputFault::PadGeometry
                       ? "the pad's geometry in \"Scrivel.ini\" cannot be described in a record"
                       : "a point lies outside the pad's logical range, so no record can hold it");
        return ExitFailed;
    }
    // The callback gets the path to write to, which need not be the name in out; it must use its
    // parameter for '-' to work.
    if (!WriteFileOrOutput(out, [&](const std::string& file) {
            return Files::ReplaceFile(file, record.data(), record.size());
        })) {
        PrintError("cannot write the record file " + OutputName(out));
        return ExitFailed;
    }
    return ExitOk;
}

int RunRender(const Args& args) {
    // The name decides only when --format is absent. With --format 1, "sign.dat" is not refused
    // here, and even a .iso name does not lead to RunRenderIso. A missing --out also passes, to be
    // reported when the options are parsed.
    if (const auto out = args.Get("out"); out && !args.Has("format")) {
        const NamedFormat named = FormatOfName(*out);
        if (named == NamedFormat::Unknown) {
            PrintError("render: cannot tell what to write to '" + *out +
                       "': name it .bmp, .png, .svg or .iso, or give --format");
            return ExitUsage;
        }
        // This has to come before the BMP options are parsed, because the ISO path accepts a
        // different set of options.
        if (named == NamedFormat::Iso)
            return RunRenderIso(args, *out);
    }
    // --- SVG and PNG outputs: their command lines are read in RenderOutputs.cpp ---
    if (WantsRenderOutputs(args))
        return RunRenderOutputs(args);
    // --- end of SVG and PNG outputs ---
    RenderOptions o;
    if (!ParseOptions(args, o))
        return ExitUsage;
    ScrivelControl control; // the pad's logical size and resolution of "Scrivel.ini"
    if (const int status = ReadRenderSignature(args, o.In, control); status != ExitOk)
        return status;
    // Checked after the signature is loaded and before any drawing, so a pad without a drawing
    // area gets its own message and no output is begun.
    if (!PadHasDrawingArea(control)) {
        PrintError(NothingToDraw(control));
        return ExitFailed;
    }
    // The image settings go into the control before WriteImageFile draws from it. The resolution
    // and scale are not covered by this and are passed as arguments below, with the same Dpi for
    // both directions.
    ApplyImageOptions(o.Image, control);
    ScrivelControl::OutputFault why = ScrivelControl::OutputFault::None;
    // The callback captures why by reference, so the fault found while drawing is still known
    // after WriteFileOrOutput returns.
    if (!WriteFileOrOutput(o.Out, [&](const std::string& file) {
            return control.WriteImageFile(file, o.Image.Dpi, o.Image.Dpi, o.Image.Scale, &why);
        })) {
        // None counts as a write failure too: the output step can fail without WriteImageFile
        // having set a reason. Any other fault is taken to mean that the image is too large.
        PrintError(why == ScrivelControl::OutputFault::WriteFailed ||
                           why == ScrivelControl::OutputFault::None
                       ? "cannot write image file " + OutputName(o.Out)
                       : "the image is too large to draw at the pad's logical size");
        return ExitFailed;
    }
    return ExitOk;
}

// The help text is joined from RenderUsage and two shared parts. RenderUsage must stay above this
// line, since objects in one source file are initialized in the order they are defined.
const bool registered = Register({
    "render",
    "draw a signature record into a BMP or PNG image file or an SVG document",
    std::string(RenderUsage) + RenderOutputsHelp + SealReadingHelp, // SVG and PNG outputs; seals
    RunRender,
    {"trim", "pressure-width"}, // SVG and PNG outputs
});

} // namespace
} // namespace Orvane::Cli
