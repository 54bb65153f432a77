#pragma once

#include "Cli.h"

namespace Orvane::Cli {

// scrivel render's outputs beside the BMP file: an SVG document (--svg) and
// PNG files (--format 3), with their own options (--trim, --trim-margin,
// --ink, --scale, --pressure-width, --stroke-width). The BMP-only command
// lines are read by the render verb itself.

// Whether the command line asks for any of these: one of their options, or
// a --format other than the BMP formats 0, 1 and 2 (so that a bad format is
// reported with the PNG one among the choices).
bool WantsRenderOutputs(const Args& args);

// Runs such a command line: every option of the render verb and the ones
// above. Exit codes as the render verb's.
int RunRenderOutputs(const Args& args);

// The help text of these options, for the render verb's usage.
extern const char* const RenderOutputsHelp;

} // namespace Orvane::Cli
