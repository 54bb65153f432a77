// scrivel render's SVG and PNG outputs, read beside the BMP options of the
// render verb (which hands such command lines over here).
#include "RenderOutputs.h"

#include "ImageOptions.h"
#include "RecordOptions.h"
#include "StandardStreams.h"
#include "scrivel/ScrivelControl.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

namespace Orvane::Cli {

// The ranges and defaults named here are checked in ParseOutputOptions with numbers of their own,
// so a change to one needs the same change in the other.
const char* const RenderOutputsHelp = R"(
The name of --out says what is written when no --format is given: a name
ending in .png is a PNG file (as --format 3), .svg an SVG document (as
--svg), .iso an ISO/IEC 19794-7 record (as 'scrivel convert --to iso'
writes it), and .bmp, any name without an ending and '-' (standard output)
a BMP file. Other endings are refused. --svg - also writes to standard
output.

SVG and PNG output (beside the BMP file):
  --svg FILE        also (or only: --out may then be left out) write the
                    signature as an SVG document in pad coordinates, one path
                    per stroke with round caps and joins
  --format 3        --out is a PNG file: the ink's coverage as its alpha over
                    a transparent background
  --scale K         PNG: draw K times as large on each axis (the pen too) and
                    write K times the resolution, for print; above 0, up to
                    64, default 1
  --trim            cut the PNG to the pixels with ink, and the SVG's view box
                    to the box around the ink; without it the PNG has the
                    image size and the SVG the pad's logical range
  --trim-margin N   with --trim, keep N more around the ink: pixels of the
                    unscaled PNG, logical units in the SVG; default 0
  --ink RRGGBB      the ink's colour as six hex digits, default 000000
  --stroke-width W  SVG: the line's full width in logical units; 0, the
                    default, matches the line of the image: the pen of --pen
                    drawn at --size
  --pressure-width  SVG: the width follows the pen's pressure, a quarter to
                    twice the stroke width (a record without a pressure block
                    keeps the constant width)
)";

namespace {

// Upper limit of --trim-margin; the message that refuses a larger margin spells out the same
// 32767.
constexpr long long Int16Max = std::numeric_limits<std::int16_t>::max();

// Used twice: ParseOptions accepts these names, and WantsRenderOutputs sends a command line here
// as soon as one of them is present. A new SVG or PNG option must be added to this list to have
// both.
const std::vector<std::string> OutputOptionNames = {
    "svg", "scale", "trim", "trim-margin", "ink", "stroke-width", "pressure-width"};

// The whole text must be one finite number, so "1.5x", "inf" and "nan" give nothing. from_chars
// ignores the locale, which keeps the decimal point a point everywhere, and it takes no leading
// plus sign.
std::optional<double> ParseNumber(const std::string& text) {
    double v = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || ptr != text.data() + text.size() || text.empty() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// One command line as parsed. Out and Svg are the files to write, and at least one is set once
// ParseOptions succeeds; Image and Png apply to Out, Vector to Svg.
struct Options {
    std::optional<std::string> Out, Svg, In;
    ImageOptions Image;
    PngImageOptions Png;
    SvgOptions Vector;
};

// Returns false so that a parser can print its message and give up in one statement.
bool Fail(const std::string& message) {
    PrintError(message);
    return false;
}

// The file-name options: present means not empty.
bool NamedFile(const Args& args, const char* name, std::optional<std::string>& to) {
    to = args.Get(name);
    if (to && to->empty())
        return Fail(std::string("--") + name + " needs a file name");
    return true;
}

// Needs Out, Svg and the image format in their final state, because they decide which options have
// an output to belong to. That is why ParseOptions calls it last.
bool ParseOutputOptions(const Args& args, Options& o) {
    const bool png = o.Out && o.Image.Format == ScrivelControl::ImagePng;
    const bool svg = o.Svg.has_value();
    if (args.Has("scale") && !png)
        return Fail("--scale belongs to a PNG file: --out FILE --format 3");
    if ((args.Has("stroke-width") || args.Has("pressure-width")) && !svg)
        return Fail("--stroke-width and --pressure-width belong to the SVG document: --svg FILE");
    if ((args.Has("trim") || args.Has("trim-margin") || args.Has("ink")) && !png && !svg)
        return Fail("--trim, --trim-margin and --ink belong to a PNG file (--format 3) or the "
                    "SVG document (--svg)");
    if (args.Has("trim-margin") && !args.Has("trim"))
        return Fail("--trim-margin needs --trim");

    if (auto scale = args.Get("scale")) {
        auto v = ParseNumber(*scale);
        if (!v || !(*v > 0) || *v > 64)
            return Fail("--scale expects a number above 0 and up to 64, got '" + *scale + "'");
        o.Png.Scale = *v;
    }
    auto margin = args.GetInt("trim-margin", 0);
    if (!margin)
        return false;
    // The bounds make the cast to 32 bits below harmless. Without the option the margin is the
    // default 0 and passes.
    if (*margin < 0 || *margin > Int16Max)
        return Fail("--trim-margin must lie between 0 and 32767");
    // Both option sets are filled, as one run may write a PNG and an SVG together.
    o.Png.Trim = o.Vector.Trim = args.Has("trim");
    o.Png.TrimMargin = o.Vector.TrimMargin = static_cast<std::int32_t>(*margin);

    if (auto ink = args.Get("ink")) {
        // A leading '#' is optional: "#FF8000" and "FF8000" both give the value 0xFF8000.
        std::string_view digits = *ink;
        if (!digits.empty() && digits.front() == '#')
            digits.remove_prefix(1);
        unsigned value = 0;
        auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
        // The length has to be tested separately, since from_chars would be content with "FF" and
        // also with eight digits.
        if (digits.size() != 6 || ec != std::errc() || ptr != digits.data() + digits.size())
            return Fail("--ink expects six hex digits RRGGBB, got '" + *ink + "'");
        o.Png.InkColour = o.Vector.InkColour = value;
    }
    if (auto width = args.Get("stroke-width")) {
        auto v = ParseNumber(*width);
        if (!v || *v < 0 || *v > 1e6)
            return Fail("--stroke-width expects a number from 0 up to 1000000, got '" + *width +
                        "'");
        o.Vector.StrokeWidth = *v;
    }
    o.Vector.PressureWidth = args.Has("pressure-width");
    return true;
}

// The order matters: unknown names are refused first, then the files are settled, then the format,
// which may still turn --out into the SVG output, and only then the options that depend on these
// outputs.
bool ParseOptions(const Args& args, Options& o) {
    std::vector<std::string> known = RecordOptionNames();
    for (const auto& name : ImageOptionNames())
        known.push_back(name);
    known.insert(known.end(), {"out", "from-file", "in", "seal", "seal-key"});
    known.insert(known.end(), OutputOptionNames.begin(), OutputOptionNames.end());
    if (!CheckOptions(args, "render", known))
        return false;
    if (!args.Positional().empty())
        return Fail("render: unexpected argument '" + args.Positional().front() +
                    "' (the record comes on standard input or with --from-file)");
    // --from-file, as in the other verbs that read records; --in as before.
    if (args.Has("from-file") && args.Has("in"))
        return Fail("render: give --from-file or --in, not both");
    if (!NamedFile(args, "out", o.Out) || !NamedFile(args, "svg", o.Svg) ||
        !NamedFile(args, args.Has("from-file") ? "from-file" : "in", o.In))
        return false;
    if (!o.Out && !o.Svg)
        return Fail("render needs --out FILE or --svg FILE");
    if (!ParseImageOptions(args, ScrivelControl::ImagePng, o.Image))
        return false;
    // Without --format the name of --out says what it is.
    if (o.Out && !args.Has("format")) {
        // An explicit --format wins over the name: --out a.svg --format 3 does not come through
        // here and stays a PNG file.
        const NamedFormat named = FormatOfName(*o.Out);
        if (named == NamedFormat::Png)
            o.Image.Format = ScrivelControl::ImagePng;
        if (named == NamedFormat::Svg) {
            if (o.Svg)
                return Fail("render: --out " + *o.Out + " is an SVG document already; give "
                            "one SVG document");
            // From here on the command line looks as if --svg had been given. Moving out of an
            // optional leaves it engaged, so without the reset Out would still count as an image
            // file to write.
            o.Svg = std::move(o.Out);
            o.Out.reset();
        }
    }
    // Two outputs on one stream would run into each other. A name that became the SVG output above
    // is no longer in Out, so it is not counted twice.
    if (o.Out && o.Svg && IsStandardStream(*o.Out) && IsStandardStream(*o.Svg))
        return Fail("render: only one output can go to standard output");
    return ParseOutputOptions(args, o);
}

} // namespace

// Only the last part of the path counts. "a.b/file" has its dot before the slash and "dir/.png"
// starts with its dot, so both have no ending and give Bmp; "x.PNG" gives Png; "name." has an
// empty ending and gives Unknown.
NamedFormat FormatOfName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
        dot == (slash == std::string::npos ? 0 : slash + 1))
        return NamedFormat::Bmp; // no ending (a leading dot names a hidden file)
    std::string ending = path.substr(dot + 1);
    // The cast matters for bytes above 127: where char is signed they would be negative, and
    // tolower is undefined for such values.
    for (char& c : ending)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ending == "bmp")
        return NamedFormat::Bmp;
    if (ending == "png")
        return NamedFormat::Png;
    if (ending == "svg")
        return NamedFormat::Svg;
    if (ending == "iso")
        return NamedFormat::Iso;
    return NamedFormat::Unknown;
}

// Looks at the raw option texts, before anything is checked. An output option, or a --format other
// than 0, 1 or 2, is enough, so a malformed format such as "x" also comes here. Without --format
// the ending of --out decides, and no --out counts as Bmp.
bool WantsRenderOutputs(const Args& args) {
    for (const auto& name : OutputOptionNames)
        if (args.Has(name))
            return true;
    const auto format = args.Get("format");
    if (!format) {
        const auto out = args.Get("out");
        const NamedFormat named = out ? FormatOfName(*out) : NamedFormat::Bmp;
        return named == NamedFormat::Png || named == NamedFormat::Svg;
    }
    return *format != "0" && *format != "1" && *format != "2";
}

// Reads the signature once and writes up to two files from it, the SVG first. Bad options give
// ExitUsage before anything is read, and a failed read passes on the status it got.
int RunRenderOutputs(const Args& args) {
    Options o;
    if (!ParseOptions(args, o))
        return ExitUsage;
    ScrivelControl control; // the pad's logical size and resolution of "Scrivel.ini"
    if (const int status = ReadRenderSignature(args, o.In, control); status != ExitOk)
        return status;
    // Asked only for the image file; an SVG on its own is not held up by it.
    if (o.Out && !PadHasDrawingArea(control)) {
        PrintError(NothingToDraw(control));
        return ExitFailed;
    }
    ApplyImageOptions(o.Image, control);
    // Checked as the options were read.
    control.SetPngImageOptions(o.Png);

    using Fault = ScrivelControl::OutputFault;
    // Shared by both writes. It starts as None because a write can fail without the control naming
    // a fault, and the messages below then treat it as a failure to write the file.
    Fault why = Fault::None;
    if (o.Svg && !WriteFileOrOutput(*o.Svg, [&](const std::string& file) {
            return control.WriteSigSvg(file, o.Vector, &why);
        })) {
        PrintError(why == Fault::WriteFailed || why == Fault::None
                       ? "cannot write SVG file " + OutputName(*o.Svg)
                       : NothingToDraw(control));
        return ExitFailed;
    }
    // By now an SVG that was asked for has been written, and it stays in place when the image
    // fails.
    if (o.Out && !WriteFileOrOutput(*o.Out, [&](const std::string& file) {
            return control.WriteImageFile(file, o.Image.Dpi, o.Image.Dpi, o.Image.Scale, &why);
        })) {
        PrintError(why == Fault::WriteFailed || why == Fault::None
                       ? "cannot write image file " + OutputName(*o.Out)
                       : "the image is too large to draw");
        return ExitFailed;
    }
    return ExitOk;
}

} // namespace Orvane::Cli
