// scrivel render's SVG and PNG outputs, read beside the BMP options of the
// render verb (which hands such command lines over here).
#include "RenderOutputs.h"

#include "SignatureJson.h"
#include "pad/TabletInterface.h"
#include "pad/TabletParameters.h"
#include "render/ImageFile.h"
#include "render/PadGeometry.h"
#include "render/PngImage.h"
#include "render/SignatureDrawing.h"
#include "render/SignatureSvg.h"
#include "signature/SigFile.h"
#include "signature/Signature.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <limits>
#include <optional>
#include <string_view>

namespace Orvane::Cli {

const char* const RenderOutputsHelp = R"(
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

constexpr long long Int16Min = std::numeric_limits<std::int16_t>::min();
constexpr long long Int16Max = std::numeric_limits<std::int16_t>::max();

const std::vector<std::string> OutputOptionNames = {
    "svg", "scale", "trim", "trim-margin", "ink", "stroke-width", "pressure-width"};

std::optional<long long> ParseInt(std::string_view text) {
    long long v = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || ptr != text.data() + text.size() || text.empty())
        return std::nullopt;
    return v;
}

std::optional<double> ParseNumber(const std::string& text) {
    double v = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || ptr != text.data() + text.size() || text.empty() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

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

struct Options {
    std::optional<std::string> Out, Svg, In;
    std::int32_t Compression = 0;
    std::int32_t Width = 0, Height = 0;
    std::int32_t Justify = 0;
    std::int32_t MarginX = 0, MarginY = 0;
    std::int32_t Pen = 1;
    std::int32_t Format = ImageFileRunLength8;
    std::optional<ImageScale> Scale;
    double Dpi = 96.0;
    PngImageOptions Png;
    SvgOptions Vector;
};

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

// The options the BMP files share, read as the render verb reads them.
bool ParseImageOptions(const Args& args, Options& o) {
    auto compression = args.GetInt("compression", 0);
    if (!compression)
        return false;
    if (*compression < std::numeric_limits<std::int32_t>::min() ||
        *compression > std::numeric_limits<std::int32_t>::max())
        return Fail("--compression must be a 32-bit integer");
    o.Compression = static_cast<std::int32_t>(*compression);

    if (auto size = args.Get("size")) {
        long long w = 0, h = 0;
        if (!ParsePair(*size, 'x', w, h) || w < 0 || h < 0)
            return Fail("--size expects WxH with two whole numbers of 0 or more, got '" + *size +
                        "'");
        if (w > std::numeric_limits<std::int32_t>::max() ||
            h > std::numeric_limits<std::int32_t>::max() || w * h > MaxRasterPixels)
            return Fail("--size " + *size + " is too large: at most " +
                        std::to_string(MaxRasterPixels) + " pixels");
        o.Width = static_cast<std::int32_t>(w);
        o.Height = static_cast<std::int32_t>(h);
    }

    auto justify = args.GetInt("justify", 0);
    if (!justify)
        return false;
    if (*justify < 0 || *justify >= JustifyModeCount)
        return Fail("--justify must lie between 0 and 10");
    o.Justify = static_cast<std::int32_t>(*justify);

    if (auto margins = args.Get("margins")) {
        long long x = 0, y = 0;
        if (!ParsePair(*margins, ',', x, y) || x < Int16Min || x > Int16Max || y < Int16Min ||
            y > Int16Max)
            return Fail("--margins expects X,Y with two whole numbers from -32768 to 32767, got '" +
                        *margins + "'");
        o.MarginX = static_cast<std::int32_t>(x);
        o.MarginY = static_cast<std::int32_t>(y);
    }

    auto pen = args.GetInt("pen", 1);
    if (!pen)
        return false;
    if (*pen < 0 || *pen > Int16Max)
        return Fail("--pen must lie between 0 and 32767");
    o.Pen = static_cast<std::int32_t>(*pen);

    auto format = args.GetInt("format", ImageFileRunLength8);
    if (!format)
        return false;
    if (*format < 0 || *format > ImageFilePng)
        return Fail("--format must be 0, 1, 2 or 3");
    o.Format = static_cast<std::int32_t>(*format);

    if (auto resolution = args.Get("resolution")) {
        if (*resolution == "pad")
            o.Scale = ImageScale::Pad;
        else if (*resolution == "screen")
            o.Scale = ImageScale::Screen;
        else
            return Fail("--resolution must be 'pad' or 'screen', got '" + *resolution + "'");
    }

    if (auto dpi = args.Get("dpi")) {
        auto v = ParseNumber(*dpi);
        if (!v || !(*v > 0) || *v > 1e6)
            return Fail("--dpi expects a number above 0 and up to 1000000, got '" + *dpi + "'");
        o.Dpi = *v;
    }
    return true;
}

bool ParseOutputOptions(const Args& args, Options& o) {
    const bool png = o.Out && o.Format == ImageFilePng;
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
    if (*margin < 0 || *margin > Int16Max)
        return Fail("--trim-margin must lie between 0 and 32767");
    o.Png.Trim = o.Vector.Trim = args.Has("trim");
    o.Png.TrimMargin = o.Vector.TrimMargin = static_cast<std::int32_t>(*margin);

    if (auto ink = args.Get("ink")) {
        std::string_view digits = *ink;
        if (!digits.empty() && digits.front() == '#')
            digits.remove_prefix(1);
        unsigned value = 0;
        auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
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

bool ParseOptions(const Args& args, Options& o) {
    std::vector<std::string> known = {"out",     "in",  "compression", "size",       "justify",
                                      "margins", "pen", "format",      "resolution", "dpi"};
    known.insert(known.end(), OutputOptionNames.begin(), OutputOptionNames.end());
    if (!CheckOptions(args, "render", known))
        return false;
    if (!args.Positional().empty())
        return Fail("render: unexpected argument '" + args.Positional().front() +
                    "' (the record comes on standard input or with --in)");
    if (!NamedFile(args, "out", o.Out) || !NamedFile(args, "svg", o.Svg) ||
        !NamedFile(args, "in", o.In))
        return false;
    if (!o.Out && !o.Svg)
        return Fail("render needs --out FILE or --svg FILE");
    return ParseImageOptions(args, o) && ParseOutputOptions(args, o);
}

bool ReadRecord(const Options& o, SigFile& record) {
    if (o.In) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(*o.In, ec))
            return Fail("cannot read signature file '" + *o.In + "': not a regular file");
        if (!record.ReadFromFile(*o.In))
            return Fail("cannot read signature file '" + *o.In + "'");
        return true;
    }
    std::string text{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    std::string error;
    if (!FromHex(text, record, error))
        return Fail("bad signature string: " + error);
    return true;
}

} // namespace

bool WantsRenderOutputs(const Args& args) {
    for (const auto& name : OutputOptionNames)
        if (args.Has(name))
            return true;
    const auto format = args.Get("format");
    return format && *format != "0" && *format != "1" && *format != "2";
}

int RunRenderOutputs(const Args& args) {
    Options o;
    if (!ParseOptions(args, o))
        return ExitUsage;
    SigFile record;
    if (!ReadRecord(o, record))
        return ExitUsage;

    Signature sig;
    sig.SigCompressionMode = o.Compression;
    if (!sig.ReadSigFile(record)) {
        PrintError(sig.SigReadErrorText);
        return ExitFailed;
    }
    TabletInterface tablet; // reads "Scrivel.ini"; opens nothing
    TabletParameters parameters;
    tablet.GetTabletParameters(parameters);
    const RenderGeometry geometry = GeometryFromParameters(parameters);
    if (o.Out && (parameters.TabletLogicalXSize <= 0 || parameters.TabletLogicalYSize <= 0)) {
        PrintError("nothing can be drawn: the pad's logical size is " +
                   std::to_string(parameters.TabletLogicalXSize) + " x " +
                   std::to_string(parameters.TabletLogicalYSize));
        return ExitFailed;
    }
    sig.ImageXSize = o.Width;
    sig.ImageYSize = o.Height;
    sig.JustifyMode = o.Justify;
    sig.JustifyX = static_cast<std::int16_t>(o.MarginX);
    sig.JustifyY = static_cast<std::int16_t>(o.MarginY);
    sig.ImageFileFormat = o.Format;
    sig.PngOptions = o.Png;

    if (o.Svg && !WriteSvgFile(sig, geometry, o.Pen, o.Vector, *o.Svg)) {
        std::string ignored;
        PrintError(WriteSignatureSvg(sig, geometry, o.Pen, o.Vector, ignored)
                       ? "cannot write SVG file '" + *o.Svg + "'"
                       : "nothing can be drawn: the pad's logical size is " +
                             std::to_string(parameters.TabletLogicalXSize) + " x " +
                             std::to_string(parameters.TabletLogicalYSize));
        return ExitFailed;
    }
    if (o.Out) {
        sig.Tablet = &tablet;
        const ImageScale scale = o.Scale ? *o.Scale : ConfiguredImageScale();
        const bool written = WriteImageFile(sig, *o.Out, o.Pen, scale, o.Dpi, o.Dpi);
        sig.Tablet = nullptr;
        if (!written) {
            // A PNG draws into a raster of its own: only a BMP leaves one.
            CoverageRaster probe;
            const bool drawable = o.Format == ImageFilePng
                                      ? DrawPngRaster(sig, geometry, o.Pen, o.Png, probe)
                                      : !sig.Raster.empty();
            PrintError(drawable ? "cannot write image file '" + *o.Out + "'"
                                : "the image is too large to draw");
            return ExitFailed;
        }
    }
    return ExitOk;
}

} // namespace Orvane::Cli
