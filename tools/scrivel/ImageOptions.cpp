/*
 * Turns the drawing options of a render command into an ImageOptions, hands most of them to the
 * control, and loads the signature to be drawn. ParseImageOptions checks ranges before it narrows
 * a number, so the setters in ApplyImageOptions receive values that fit. ReadRenderSignature fills
 * the same control from a seal, a file or standard input. The last two functions tell a caller
 * whether the pad's size allows a drawing and supply the message if not.
 */
#include "ImageOptions.h"

#include "SealInput.h"

#include "RecordOptions.h"
#include "SignatureInput.h"

#include <charconv>
#include <filesystem>
#include <limits>
#include <string_view>

namespace Orvane::Cli {

namespace {

// The justification modes the control stores: 0 to 10.
constexpr std::int32_t JustifyModeCount = 11;

// Limits of the 16-bit settings.
constexpr long long Int16Min = std::numeric_limits<std::int16_t>::min();
constexpr long long Int16Max = std::numeric_limits<std::int16_t>::max();

// Returns false so that a check can print its reason and leave a bool function in one statement.
bool Fail(const std::string& message) {
    PrintError(message);
    return false;
}

// "A<sep>B" as two integers, each from least to most.
bool ParsePair(const std::string& text, char separator, long long least, long long most,
               long long& a, long long& b) {
    // Splits at the first separator: "640x480" gives 640 and 480, while "1x2x3" fails because
    // "2x3" is no integer. An empty half fails too, and a and b are set only when both halves are
    // good.
    const auto at = text.find(separator);
    if (at == std::string::npos)
        return false;
    auto first = ParseInteger(std::string_view(text).substr(0, at), least, most);
    auto second = ParseInteger(std::string_view(text).substr(at + 1), least, most);
    if (!first || !second)
        return false;
    a = *first;
    b = *second;
    return true;
}

// "0, 1 or 2" for 2.
std::string Choices(std::int32_t last) {
    std::string text;
    // For last = 2 the loop adds "0, " and then "1 or ", and the return adds "2"; for 0 it adds
    // nothing and the text is "0".
    for (std::int32_t k = 0; k < last; ++k)
        text += std::to_string(k) + (k + 1 < last ? ", " : " or ");
    return text + std::to_string(last);
}

} // namespace

std::vector<std::string> ImageOptionNames() {
    // ParseImageOptions reads these same names; one missing here would be refused by CheckOptions
    // as unknown.
    return {"size", "justify", "margins", "pen", "format", "resolution", "dpi"};
}

// Fields are stored as the checks go along, so after false the struct may hold a mix of new and
// old values. Justify, Pen and Format are written even without their options, from the fallbacks
// given to GetInt; the other fields then keep what the caller passed in.
bool ParseImageOptions(const Args& args, std::int32_t lastFormat, ImageOptions& o) {
    if (auto size = args.Get("size")) {
        long long w = 0, h = 0;
        // The wide upper bound lets a large number through to the next check, which gives the more
        // exact "too large" message.
        if (!ParsePair(*size, 'x', 0, std::numeric_limits<long long>::max(), w, h))
            return Fail("--size expects WxH with two whole numbers of 0 or more, got '" + *size +
                        "'");
        // Both sides are held to 32 bits before they are multiplied, so the product stays below
        // 2^62 and cannot overflow long long. A side of 0 passes.
        if (w > std::numeric_limits<std::int32_t>::max() ||
            h > std::numeric_limits<std::int32_t>::max() || w * h > ScrivelControl::MaxImagePixels)
            return Fail("--size " + *size + " is too large: at most " +
                        std::to_string(ScrivelControl::MaxImagePixels) + " pixels");
        o.Width = static_cast<std::int32_t>(w);
        o.Height = static_cast<std::int32_t>(h);
    }

    auto justify = args.GetInt("justify", 0);
    // GetInt has already printed the reason, so nothing is added here.
    if (!justify)
        return false;
    if (*justify < 0 || *justify >= JustifyModeCount)
        return Fail("--justify must lie between 0 and 10");
    o.Justify = static_cast<std::int32_t>(*justify);

    if (auto margins = args.Get("margins")) {
        long long x = 0, y = 0;
        if (!ParsePair(*margins, ',', Int16Min, Int16Max, x, y))
            return Fail("--margins expects X,Y with two whole numbers from -32768 to 32767, got '" +
                        *margins + "'");
        o.MarginX = static_cast<std::int32_t>(x);
        o.MarginY = static_cast<std::int32_t>(y);
    }

    auto pen = args.GetInt("pen", 1);
    if (!pen)
        return false;
    // The upper bound is that of a 16-bit setting, and a width of 0 is accepted.
    if (*pen < 0 || *pen > Int16Max)
        return Fail("--pen must lie between 0 and 32767");
    o.Pen = static_cast<std::int32_t>(*pen);

    auto format = args.GetInt("format", ScrivelControl::ImageBmpRunLength8);
    if (!format)
        return false;
    // The caller sets the highest format, and Choices words the message to match.
    if (*format < 0 || *format > lastFormat)
        return Fail("--format must be " + Choices(lastFormat));
    o.Format = static_cast<std::int32_t>(*format);

    if (auto resolution = args.Get("resolution")) {
        if (*resolution == "pad")
            o.Scale = ScrivelControl::ImageScale::Pad;
        else if (*resolution == "screen")
            o.Scale = ScrivelControl::ImageScale::Screen;
        else
            return Fail("--resolution must be 'pad' or 'screen', got '" + *resolution + "'");
    }

    if (auto dpi = args.Get("dpi")) {
        double v = 0;
        auto [ptr, ec] = std::from_chars(dpi->data(), dpi->data() + dpi->size(), v);
        // The whole text must be a number, so "96dpi" fails. Writing !(v > 0) also refuses NaN,
        // which v <= 0 would let through, and infinity fails the upper bound.
        if (ec != std::errc() || ptr != dpi->data() + dpi->size() || !(v > 0) || v > 1e6)
            return Fail("--dpi expects a number above 0 and up to 1000000, got '" + *dpi + "'");
        o.Dpi = v;
    }
    return true;
}

// Scale and Dpi are not passed on here; a caller that needs them takes them from the struct.
void ApplyImageOptions(const ImageOptions& o, ScrivelControl& control) {
    control.SetImageXSize(o.Width);
    control.SetImageYSize(o.Height);
    control.SetJustifyMode(o.Justify);
    control.SetJustifyX(o.MarginX);
    control.SetJustifyY(o.MarginY);
    control.SetImageFileFormat(o.Format);
    control.SetImagePenWidth(o.Pen);
}

namespace {

bool ReadRenderRecord(const std::optional<std::string>& in, std::vector<std::uint8_t>& record) {
    return in ? ReadRecordFile(*in, record) : ReadSignatureString(record);
}

} // namespace

int ReadRenderSignature(const Args& args, const std::optional<std::string>& in,
                        ScrivelControl& control) {
    // A seal's signature, drawn as any other (its seal is not verified here).
    if (WantsSeal(args)) {
        // A seal brings its own signature, so a file beside it would leave two to choose from.
        if (in) {
            PrintError("give --seal or a signature file, not both");
            return ExitUsage;
        }
        // LoadSealInput needs somewhere to put the facts; they are dropped on return, as drawing
        // uses the control alone.
        Seal::Facts facts;
        return LoadSealInput(args, control, facts);
    }
    // The record options go into the control before the record is loaded into it. The seal branch
    // above returns without passing through here.
    if (!ApplyRecordOptions(args, control))
        return ExitUsage;
    std::vector<std::uint8_t> record;
    if (!ReadRenderRecord(in, record))
        return ExitUsage;
    return LoadRecord(control, record);
}

bool PadHasDrawingArea(ScrivelControl& control) {
    // Both sides must be above 0, so one zero or negative side is enough to rule out a drawing.
    return control.GetTabletLogicalXSize() > 0 && control.GetTabletLogicalYSize() > 0;
}

std::string NothingToDraw(ScrivelControl& control) {
    return "nothing can be drawn: the pad's logical size is " +
           std::to_string(control.GetTabletLogicalXSize()) + " x " +
           std::to_string(control.GetTabletLogicalYSize());
}

} // namespace Orvane::Cli
