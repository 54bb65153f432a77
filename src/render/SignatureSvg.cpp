/*
 * Builds SVG text from a signature's strokes, appending piece by piece to one string.
 * WriteSignatureSvg settles the line width, the mean pressure and the view box under the signature
 * lock, then WriteDocument writes the header and one group, and SvgWriter fills the group with
 * paths. The mean pressure selects the form: at 0 the group carries one stroke width and each
 * drawn stroke is a single path, while above 0 the paths carry their own widths. WriteSvgFile has
 * the complete text in memory before it touches the file.
 */
#include "render/SignatureSvg.h"

#include "platform/AtomicFile.h"
#include "signature/Signature.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <new>

namespace Orvane {

namespace {

// Pressure widths come in sixteenths of the stroke width, from 4/16 to
// 32/16: few enough distinct widths that neighbouring segments share one and
// merge into a single path.
constexpr int WidthSteps = 16;
// The two limits match the 0.25 and 2.0 clamp in WidthStep (4/16 and 32/16). MaxWidthStep also
// sizes the trimmed box in WriteSignatureSvg, so these places must change together.
constexpr int MinWidthStep = 4;
constexpr int MaxWidthStep = 32;

// A number with at most `decimals` places and no trailing zeros.
void AppendNumber(std::string& out, double v, int decimals) {
    // to_chars ignores the locale, so the separator is a point whatever the process has set, as
    // SVG needs. A value too long for the buffer is written as 0.
    char text[64];
    auto [end, ec] = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, decimals);
    if (ec != std::errc()) {
        out += '0';
        return;
    }
    char* p = end;
    // Without a point the zeros are significant: 100 must not shrink to 1. With one, 2.500 becomes
    // 2.5 and 3.000 becomes 3.
    if (std::find(text, end, '.') != end) {
        while (p[-1] == '0')
            --p;
        if (p[-1] == '.')
            --p;
    }
    // A small negative such as -0.0001 at three places arrives here as "-0".
    if (p - text == 2 && text[0] == '-' && text[1] == '0') // "-0"
        out += '0';
    else
        out.append(text, p);
}

void AppendInt(std::string& out, std::int64_t v) {
    char text[24];
    auto [end, ec] = std::to_chars(text, text + sizeof text, v);
    out.append(text, ec == std::errc() ? end : text);
}

// The command letter itself ends the number before it, so path data like M10 20L30 40 needs no
// further separator.
void AppendPoint(std::string& out, char command, const StrokePoint& p) {
    out += command;
    AppendInt(out, p.X);
    out += ' ';
    AppendInt(out, p.Y);
}

// The width step of a pressure against the signature's mean pressure.
int WidthStep(double pressure, double mean) {
    // Needs a mean above 0. A pressure of 300 against a mean of 200 gives 1.5 and so step 24; a
    // pressure of 0 gives step 4. The result is never 0, which SvgWriter relies on.
    const double factor = std::clamp(pressure / mean, 0.25, 2.0);
    return std::clamp(static_cast<int>(std::lround(factor * WidthSteps)), MinWidthStep,
                      MaxWidthStep);
}

// Mean of the positive pressures; 0 when there is none.
double MeanPressure(const std::vector<Stroke>& strokes) {
    // Points without pressure are left out so that they don't pull the mean down: 0, 100 and 300
    // give 200.
    double sum = 0;
    std::int64_t count = 0;
    for (const Stroke& s : strokes)
        for (const StrokePoint& p : s.Points)
            if (p.Pressure > 0) {
                sum += p.Pressure;
                ++count;
            }
    return count != 0 ? sum / static_cast<double>(count) : 0.0;
}

struct Box {
    double X, Y, Width, Height;
};

// Appends to a string it doesn't own, which must outlive it. A mean of 0 or less means that the
// enclosing group has already set the stroke width.
class SvgWriter {
public:
    SvgWriter(std::string& out, double width, double meanPressure)
        : Out(out), Width(width), Mean(meanPressure) {}

    // One stroke: a single path at the constant width, or runs of one width
    // step each. Positions repeated one after the other add nothing to a
    // path and are passed over; a stroke whose points all coincide is a dot.
    void Stroke(const std::vector<StrokePoint>& pts) {
        if (pts.size() < 2)
            return;
        if (Mean <= 0) {
            Out += "<path d=\"";
            AppendPoint(Out, 'M', pts[0]);
            const StrokePoint* from = &pts[0];
            bool drew = false;
            for (std::size_t i = 1; i < pts.size(); ++i) {
                if (SamePlace(pts[i], *from))
                    continue;
                AppendPoint(Out, 'L', pts[i]);
                from = &pts[i];
                drew = true;
            }
            // A path with only a move draws nothing; a line of zero length gets the group's round
            // caps and shows as a dot.
            if (!drew)
                AppendPoint(Out, 'L', pts[0]);
            Out += "\"/>\n";
            return;
        }
        const StrokePoint* from = &pts[0];
        // Step 0 stands for no path open yet, as WidthStep gives at least 4.
        int runStep = 0;
        for (std::size_t i = 1; i < pts.size(); ++i) {
            // The pressure of a repeated position is dropped with it: the next segment averages
            // with the first of the equal points.
            if (SamePlace(pts[i], *from))
                continue;
            const int step =
                WidthStep((static_cast<double>(from->Pressure) + pts[i].Pressure) / 2, Mean);
            // The new run starts at the point where the old one ended, so no segment is lost
            // between them. Segment steps 16, 16, 20 give two paths, the second holding the third
            // segment.
            if (step != runStep) {
                if (runStep != 0)
                    Out += "\"/>\n";
                OpenRun(step);
                AppendPoint(Out, 'M', *from);
                runStep = step;
            }
            AppendPoint(Out, 'L', pts[i]);
            from = &pts[i];
        }
        if (runStep == 0) { // a dot
            OpenRun(WidthStep(pts[0].Pressure, Mean));
            AppendPoint(Out, 'M', pts[0]);
            AppendPoint(Out, 'L', pts[0]);
        }
        // Either a run or the dot is open here, so there is exactly one path to close.
        Out += "\"/>\n";
    }

private:
    static bool SamePlace(const StrokePoint& a, const StrokePoint& b) {
        return a.X == b.X && a.Y == b.Y;
    }

    // Leaves the path open inside its d attribute; Stroke adds the points and closes it. A width
    // of 10 at step 24 is written as 15.
    void OpenRun(int step) {
        Out += "<path stroke-width=\"";
        AppendNumber(Out, Width * step / WidthSteps, 3);
        Out += "\" d=\"";
    }

    std::string& Out;
    double Width;
    double Mean;
};

bool OptionsFit(const SvgOptions& o) {
    return std::isfinite(o.StrokeWidth) && o.StrokeWidth >= 0 && o.TrimMargin >= 0 &&
           o.InkColour <= 0xFFFFFF;
}

void WriteDocument(const Signature& sig, const RenderGeometry& g, const Box& box, double width,
                   double mean, std::uint32_t ink, std::string& out) {
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\"";
    // A box 2150 units wide at 410 points per inch is written as 5.2439in.
    if (g.Resolution > 0) {
        out += " width=\"";
        AppendNumber(out, box.Width / g.Resolution, 4);
        out += "in\" height=\"";
        AppendNumber(out, box.Height / g.Resolution, 4);
        out += "in\"";
    }
    out += " viewBox=\"";
    AppendNumber(out, box.X, 3);
    out += ' ';
    AppendNumber(out, box.Y, 3);
    out += ' ';
    AppendNumber(out, box.Width, 3);
    out += ' ';
    AppendNumber(out, box.Height, 3);
    // Holds exactly the hash sign, six digits and the terminator; OptionsFit has limited the ink
    // to six digits.
    char colour[8];
    std::snprintf(colour, sizeof colour, "#%06x", static_cast<unsigned>(ink));
    out += "\">\n<g fill=\"none\" stroke=\"";
    out += colour;
    out += '"';
    if (mean <= 0) {
        out += " stroke-width=\"";
        AppendNumber(out, width, 3);
        out += '"';
    }
    out += " stroke-linecap=\"round\" stroke-linejoin=\"round\">\n";
    SvgWriter writer(out, width, mean);
    for (const Stroke& stroke : sig.Strokes)
        writer.Stroke(stroke.Points);
    out += "</g>\n</svg>\n";
}

} // namespace

double ImageStrokeWidth(const RenderGeometry& geometry, std::int32_t penWidth,
                        std::int32_t imageXSize, std::int32_t imageYSize, float lineScale) {
    const std::int32_t sW = geometry.LogicalXSize;
    const std::int32_t dW = imageXSize == 0 || imageYSize == 0 ? sW : imageXSize;
    if (sW <= 0 || dW <= 0)
        return 0;
    const double pixels = PenWidthPixels(penWidth, dW, sW);
    // The raster's spot leaves at least about a pixel of ink even for a band
    // of no width.
    const double linePixels = std::max(2.0 * std::max(double{lineScale}, 0.0) * pixels, 1.0);
    // Pixels go back to logical units: with 2150 units over 430 pixels, a line of 3 pixels is 15
    // units wide.
    return linePixels * sW / dW;
}

bool WriteSignatureSvg(Signature& sig, const RenderGeometry& geometry, std::int32_t penWidth,
                       const SvgOptions& options, std::string& out) {
    // Cleared before any check, so that each early return leaves it empty.
    out.clear();
    if (!OptionsFit(options))
        return false;
    // Held until the document is written, because the width, the bounds and the strokes must all
    // belong to the same state of the signature.
    SignatureLock lock(sig);
    const double width = options.StrokeWidth > 0
                             ? options.StrokeWidth
                             : ImageStrokeWidth(geometry, penWidth, sig.ImageXSize, sig.ImageYSize,
                                                sig.AntiAliasLineScale);
    const double mean = options.PressureWidth ? MeanPressure(sig.Strokes) : 0.0;
    const SigBounds bounds = sig.GetSigBounds();
    Box box{0, 0, static_cast<double>(geometry.LogicalXSize),
            static_cast<double>(geometry.LogicalYSize)};
    if (options.Trim && !bounds.Empty()) {
        // The widest line a pressure run can get reaches this far past a point.
        const double reach = (mean > 0 ? width * MaxWidthStep / WidthSteps : width) / 2 +
                             static_cast<double>(options.TrimMargin);
        // The bounds count positions, so the distance between the outermost points is one less
        // than their size. A single point at X 100 with a reach of 5 gives a box from 95, 10 wide.
        box = {bounds.X - reach, bounds.Y - reach, bounds.Width - 1 + 2 * reach,
               bounds.Height - 1 + 2 * reach};
    } else if (geometry.LogicalXSize <= 0 || geometry.LogicalYSize <= 0) {
        return false;
    }
    // A trimmed single point of no width leaves no area to show.
    if (!(box.Width > 0) || !(box.Height > 0))
        return false;
    try {
        WriteDocument(sig, geometry, box, width, mean, options.InkColour, out);
    } catch (const std::bad_alloc&) {
        // Drops the partly written document; clearing alone would keep its storage while memory is
        // short.
        out.clear();
        out.shrink_to_fit();
        return false;
    }
    return true;
}

bool WriteSvgFile(Signature& sig, const RenderGeometry& geometry, std::int32_t penWidth,
                  const SvgOptions& options, const std::string& path) {
    std::string text;
    if (!WriteSignatureSvg(sig, geometry, penWidth, options, text))
        return false;
    // The signature lock was released when WriteSignatureSvg returned, so slow file work doesn't
    // hold it.
    return ReplaceFile(path, std::string_view(text));
}

} // namespace Orvane
