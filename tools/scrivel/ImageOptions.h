#pragma once

#include "Cli.h"
#include "render/ImageFile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Orvane {
class SigFile;
class Signature;
struct TabletParameters;
} // namespace Orvane

namespace Orvane::Cli {

// The options of scrivel render that say how the image is drawn, for the
// BMP files and for the PNG and SVG outputs alike.
struct ImageOptions {
    std::int32_t Width = 0, Height = 0;
    std::int32_t Justify = 0;
    std::int32_t MarginX = 0, MarginY = 0;
    std::int32_t Pen = 1;
    std::int32_t Format = ImageFileRunLength8;
    std::optional<ImageScale> Scale; // --resolution; unset: as "Scrivel.ini" says
    double Dpi = 96.0;
};

// Their names, for CheckOptions.
std::vector<std::string> ImageOptionNames();

// Reads --size, --justify, --margins, --pen, --format (0 to `lastFormat`),
// --resolution and --dpi; prints the reason and returns false on the first
// bad one.
bool ParseImageOptions(const Args& args, std::int32_t lastFormat, ImageOptions& o);

// The image size, justification and file format into the signature.
void ApplyImageOptions(const ImageOptions& o, Signature& sig);

// The signature to draw, under the record options: from the signature file
// `in`, else from the signature string on standard input. ExitOk, or the
// exit code after one line printed: ExitUsage for a bad option or input that
// cannot be read, ExitFailed for a record that does not read.
int ReadRenderSignature(const Args& args, const std::optional<std::string>& in, Signature& sig);

// "nothing can be drawn: the pad's logical size is X x Y".
std::string NothingToDraw(const TabletParameters& parameters);

} // namespace Orvane::Cli
