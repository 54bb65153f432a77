// scrivel render: draws a signature record into a BMP file, the way the
// control writes its image files.
#include "Cli.h"
#include "RecordOptions.h"
#include "RenderOutputs.h"
#include "SignatureJson.h"
#include "pad/TabletInterface.h"
#include "pad/TabletParameters.h"
#include "render/ImageFile.h"
#include "render/SignatureDrawing.h"
#include "signature/SigFile.h"
#include "signature/Signature.h"

#include <charconv>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <limits>
#include <optional>
#include <string_view>

namespace Orvane::Cli {
namespace {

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
  --out FILE        the image file to write (created or emptied)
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

// Limits of the 16-bit settings.
constexpr long long Int16Min = std::numeric_limits<std::int16_t>::min();
constexpr long long Int16Max = std::numeric_limits<std::int16_t>::max();

std::optional<long long> ParseInt(std::string_view text) {
    long long v = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || ptr != text.data() + text.size() || text.empty())
        return std::nullopt;
    return v;
}

// "A<sep>B" as two integers.
bool ParsePair(const std::string& text, char separator, long long& a, long long& b) {
    const auto at = text.find(separator);
    if (at == std::string::npos)
        return false;
    auto first = ParseInt(std::string_view(text).substr(0, at));
    auto second = ParseInt(std::string_view(text).substr(at + 1));
    if (!first || !second)
        return false;
    a = *first;
    b = *second;
    return true;
}

struct RenderOptions {
    std::string Out;
    std::optional<std::string> In;
    std::int32_t Width = 0, Height = 0;
    std::int32_t Justify = 0;
    std::int32_t MarginX = 0, MarginY = 0;
    std::int32_t Pen = 1;
    std::int32_t Format = ImageFileRunLength8;
    std::optional<ImageScale> Scale;
    double Dpi = 96.0;
};

// Reads every option; prints the reason and returns false on the first bad one.
bool ParseOptions(const Args& args, RenderOptions& o) {
    auto known = RecordOptionNames();
    for (const char* name : {"out", "from-file", "in", "size", "justify", "margins", "pen",
                             "format", "resolution", "dpi"})
        known.push_back(name);
    if (!CheckOptions(args, "render", known))
        return false;
    if (!args.Positional().empty()) {
        PrintError("render: unexpected argument '" + args.Positional().front() +
                   "' (the record comes on standard input or with --from-file)");
        return false;
    }
    auto out = args.Get("out");
    if (!out || out->empty()) {
        PrintError("render needs --out FILE");
        return false;
    }
    o.Out = *out;
    // --from-file, as in the other verbs that read records; --in as before.
    if (args.Has("from-file") && args.Has("in")) {
        PrintError("render: give --from-file or --in, not both");
        return false;
    }
    o.In = args.Has("from-file") ? args.Get("from-file") : args.Get("in");
    if (o.In && o.In->empty()) {
        PrintError("--from-file needs a file name");
        return false;
    }

    if (auto size = args.Get("size")) {
        long long w = 0, h = 0;
        if (!ParsePair(*size, 'x', w, h) || w < 0 || h < 0) {
            PrintError("--size expects WxH with two whole numbers of 0 or more, got '" + *size +
                       "'");
            return false;
        }
        if (w > std::numeric_limits<std::int32_t>::max() ||
            h > std::numeric_limits<std::int32_t>::max() || w * h > MaxRasterPixels) {
            PrintError("--size " + *size + " is too large: at most " +
                       std::to_string(MaxRasterPixels) + " pixels");
            return false;
        }
        o.Width = static_cast<std::int32_t>(w);
        o.Height = static_cast<std::int32_t>(h);
    }

    auto justify = args.GetInt("justify", 0);
    if (!justify)
        return false;
    if (*justify < 0 || *justify >= JustifyModeCount) {
        PrintError("--justify must lie between 0 and 10");
        return false;
    }
    o.Justify = static_cast<std::int32_t>(*justify);

    if (auto margins = args.Get("margins")) {
        long long x = 0, y = 0;
        if (!ParsePair(*margins, ',', x, y) || x < Int16Min || x > Int16Max || y < Int16Min ||
            y > Int16Max) {
            PrintError("--margins expects X,Y with two whole numbers from -32768 to 32767, got '" +
                       *margins + "'");
            return false;
        }
        o.MarginX = static_cast<std::int32_t>(x);
        o.MarginY = static_cast<std::int32_t>(y);
    }

    auto pen = args.GetInt("pen", 1);
    if (!pen)
        return false;
    if (*pen < 0 || *pen > Int16Max) {
        PrintError("--pen must lie between 0 and 32767");
        return false;
    }
    o.Pen = static_cast<std::int32_t>(*pen);

    auto format = args.GetInt("format", ImageFileRunLength8);
    if (!format)
        return false;
    if (*format < 0 || *format >= WrittenImageFileFormats) {
        PrintError("--format must be 0, 1 or 2");
        return false;
    }
    o.Format = static_cast<std::int32_t>(*format);

    if (auto resolution = args.Get("resolution")) {
        if (*resolution == "pad") {
            o.Scale = ImageScale::Pad;
        } else if (*resolution == "screen") {
            o.Scale = ImageScale::Screen;
        } else {
            PrintError("--resolution must be 'pad' or 'screen', got '" + *resolution + "'");
            return false;
        }
    }

    if (auto dpi = args.Get("dpi")) {
        double v = 0;
        auto [ptr, ec] = std::from_chars(dpi->data(), dpi->data() + dpi->size(), v);
        if (ec != std::errc() || ptr != dpi->data() + dpi->size() || !(v > 0) || v > 1e6) {
            PrintError("--dpi expects a number above 0 and up to 1000000, got '" + *dpi + "'");
            return false;
        }
        o.Dpi = v;
    }
    return true;
}

// The record's bytes: a signature file, or the signature string on
// standard input.
bool ReadRecord(const RenderOptions& o, SigFile& record) {
    if (o.In) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(*o.In, ec)) {
            PrintError("cannot read signature file '" + *o.In + "': not a regular file");
            return false;
        }
        if (!record.ReadFromFile(*o.In)) {
            PrintError("cannot read signature file '" + *o.In + "'");
            return false;
        }
        return true;
    }
    std::string text{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    std::string error;
    if (!FromHex(text, record, error)) {
        PrintError("bad signature string: " + error);
        return false;
    }
    return true;
}

int RunRender(const Args& args) {
    // --- SVG and PNG outputs: their command lines are read in RenderOutputs.cpp ---
    if (WantsRenderOutputs(args))
        return RunRenderOutputs(args);
    // --- end of SVG and PNG outputs ---
    RenderOptions o;
    if (!ParseOptions(args, o))
        return ExitUsage;
    Signature sig;
    if (!ApplyRecordOptions(args, sig))
        return ExitUsage;
    SigFile record;
    if (!ReadRecord(o, record))
        return ExitUsage;

    if (!sig.ReadSigFile(record)) {
        PrintError(sig.SigReadErrorText);
        return ExitFailed;
    }

    TabletInterface tablet; // reads "Scrivel.ini"; opens nothing
    TabletParameters parameters;
    tablet.GetTabletParameters(parameters);
    if (parameters.TabletLogicalXSize <= 0 || parameters.TabletLogicalYSize <= 0) {
        PrintError("nothing can be drawn: the pad's logical size is " +
                   std::to_string(parameters.TabletLogicalXSize) + " x " +
                   std::to_string(parameters.TabletLogicalYSize));
        return ExitFailed;
    }
    sig.Tablet = &tablet;
    sig.ImageXSize = o.Width;
    sig.ImageYSize = o.Height;
    sig.JustifyMode = o.Justify;
    sig.JustifyX = static_cast<std::int16_t>(o.MarginX);
    sig.JustifyY = static_cast<std::int16_t>(o.MarginY);
    sig.ImageFileFormat = o.Format;
    const ImageScale scale = o.Scale ? *o.Scale : ConfiguredImageScale();
    const bool written = WriteImageFile(sig, o.Out, o.Pen, scale, o.Dpi, o.Dpi);
    sig.Tablet = nullptr;
    if (!written) {
        PrintError(sig.Raster.empty() ? "the image is too large to draw at the pad's logical size"
                                      : "cannot write image file '" + o.Out + "'");
        return ExitFailed;
    }
    return ExitOk;
}

const bool registered = Register({
    "render",
    "draw a signature record into a BMP or PNG image file or an SVG document",
    std::string(RenderUsage) + RenderOutputsHelp, // SVG and PNG outputs
    RunRender,
    {"trim", "pressure-width"}, // SVG and PNG outputs
});

} // namespace
} // namespace Orvane::Cli
