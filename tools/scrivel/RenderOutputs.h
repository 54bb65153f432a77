#pragma once

#include "Cli.h"

namespace Orvane::Cli {

// scrivel render's outputs beside the BMP file: an SVG document (--svg) and
// PNG files (--format 3), with their own options (--trim, --trim-margin,
// --ink, --scale, --pressure-width, --stroke-width). The BMP-only command
// lines are read by the render verb itself.

// What the name of --out asks for when no --format says otherwise: its
// ending, in any case (".bmp", ".png", ".svg", ".iso"); a name without an
// ending, and "-" (standard output), are BMP files, as they always were; any
// other ending is a name the tool cannot serve.
enum class NamedFormat { Bmp, Png, Svg, Iso, Unknown };
NamedFormat FormatOfName(const std::string& path);

// Whether the command line asks for any of these: one of their options, a
// --format other than the BMP formats 0, 1 and 2 (so that a bad format is
// reported with the PNG one among the choices), or --out naming a PNG file
// or an SVG document without --format.
bool WantsRenderOutputs(const Args& args);

// Runs such a command line: every option of the render verb and the ones
// above. Exit codes as the render verb's.
int RunRenderOutputs(const Args& args);

// The help text of these options, for the render verb's usage.
extern const char* const RenderOutputsHelp;

} // namespace Orvane::Cli
