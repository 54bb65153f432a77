#pragma once

#include "Cli.h"
#include "scrivel/ScrivelControl.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Orvane::Cli {

// The options of scrivel render that say how the image is drawn, for the
// BMP files and for the PNG and SVG outputs alike.
struct ImageOptions {
    std::int32_t Width = 0, Height = 0;
    std::int32_t Justify = 0;
    std::int32_t MarginX = 0, MarginY = 0;
    std::int32_t Pen = 1;
    std::int32_t Format = ScrivelControl::ImageBmpRunLength8;
    // --resolution; as "Scrivel.ini" says without it.
    ScrivelControl::ImageScale Scale = ScrivelControl::ImageScale::Configured;
    double Dpi = 96.0;
};

// Their names, for CheckOptions.
std::vector<std::string> ImageOptionNames();

// Reads --size, --justify, --margins, --pen, --format (0 to `lastFormat`),
// --resolution and --dpi; prints the reason and returns false on the first
// bad one.
bool ParseImageOptions(const Args& args, std::int32_t lastFormat, ImageOptions& o);

// The image size, justification, file format and pen into the control.
void ApplyImageOptions(const ImageOptions& o, ScrivelControl& control);

// The signature to draw, under the record options: from the signature file
// `in`, else from the signature string on standard input. ExitOk, or the
// exit code after one line printed: ExitUsage for a bad option or input that
// cannot be read, ExitFailed for a record that does not read.
int ReadRenderSignature(const Args& args, const std::optional<std::string>& in,
                        ScrivelControl& control);

// Whether the pad's logical size leaves anything to draw, and
// "nothing can be drawn: the pad's logical size is X x Y".
bool PadHasDrawingArea(ScrivelControl& control);
std::string NothingToDraw(ScrivelControl& control);

} // namespace Orvane::Cli
