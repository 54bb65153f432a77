#pragma once

#include "Cli.h"

namespace Orvane::Cli {

// scrivel convert --to iso / --from iso: a signature as JSON into an
// ISO/IEC 19794-7 record and back. Called by the convert verb when --to or
// --from is given; checks its own options.
int RunConvertIso(const Args& args);

// The lines of the convert verb's help about it.
extern const char* const ConvertIsoHelp;

} // namespace Orvane::Cli
