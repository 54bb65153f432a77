#include "ImageOptions.h"

#include "RecordOptions.h"
#include "SignatureInput.h"
#include "pad/TabletParameters.h"
#include "render/SignatureDrawing.h"
#include "signature/SigFile.h"
#include "signature/Signature.h"
#include "storage/SigKeys.h"
#include "storage/SigRecord.h"

#include <charconv>
#include <filesystem>
#include <limits>
#include <string_view>

namespace Orvane::Cli {

namespace {

// Limits of the 16-bit settings.
constexpr long long Int16Min = std::numeric_limits<std::int16_t>::min();
constexpr long long Int16Max = std::numeric_limits<std::int16_t>::max();

bool Fail(const std::string& message) {
    PrintError(message);
    return false;
}

// "A<sep>B" as two integers, each from least to most.
bool ParsePair(const std::string& text, char separator, long long least, long long most,
               long long& a, long long& b) {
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
    for (std::int32_t k = 0; k < last; ++k)
        text += std::to_string(k) + (k + 1 < last ? ", " : " or ");
    return text + std::to_string(last);
}

} // namespace

std::vector<std::string> ImageOptionNames() {
    return {"size", "justify", "margins", "pen", "format", "resolution", "dpi"};
}

bool ParseImageOptions(const Args& args, std::int32_t lastFormat, ImageOptions& o) {
    if (auto size = args.Get("size")) {
        long long w = 0, h = 0;
        if (!ParsePair(*size, 'x', 0, std::numeric_limits<long long>::max(), w, h))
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
        if (!ParsePair(*margins, ',', Int16Min, Int16Max, x, y))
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
    if (*format < 0 || *format > lastFormat)
        return Fail("--format must be " + Choices(lastFormat));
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
        double v = 0;
        auto [ptr, ec] = std::from_chars(dpi->data(), dpi->data() + dpi->size(), v);
        if (ec != std::errc() || ptr != dpi->data() + dpi->size() || !(v > 0) || v > 1e6)
            return Fail("--dpi expects a number above 0 and up to 1000000, got '" + *dpi + "'");
        o.Dpi = v;
    }
    return true;
}

void ApplyImageOptions(const ImageOptions& o, Signature& sig) {
    sig.ImageXSize = o.Width;
    sig.ImageYSize = o.Height;
    sig.JustifyMode = o.Justify;
    sig.JustifyX = static_cast<std::int16_t>(o.MarginX);
    sig.JustifyY = static_cast<std::int16_t>(o.MarginY);
    sig.ImageFileFormat = o.Format;
}

namespace {

bool ReadRenderRecord(const std::optional<std::string>& in, SigFile& record) {
    return in ? ReadRecordFile(*in, record) : ReadSignatureString(record);
}

} // namespace

int ReadRenderSignature(const Args& args, const std::optional<std::string>& in, Signature& sig) {
    // The key reads the record and is not needed after it.
    SigKeys keys;
    if (!ApplyRecordOptions(args, sig, keys))
        return ExitUsage;
    SigFile record;
    if (!ReadRenderRecord(in, record))
        return ExitUsage;
    if (!ReadSigFile(sig, keys, record)) {
        PrintError(sig.SigReadErrorText);
        return ExitFailed;
    }
    return ExitOk;
}

std::string NothingToDraw(const TabletParameters& parameters) {
    return "nothing can be drawn: the pad's logical size is " +
           std::to_string(parameters.TabletLogicalXSize) + " x " +
           std::to_string(parameters.TabletLogicalYSize);
}

} // namespace Orvane::Cli
