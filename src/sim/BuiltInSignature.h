#pragma once

#include "sim/PadScript.h"
#include "sim/RecordedSignature.h"

#include <vector>

namespace Orvane::Sim {

// The simulator's own signature, generated rather than recorded: a capital
// loop, a cursive run of seven letters of changing height, the dot of one of
// them and an underline flourish, written at 100 reports per second with a
// pressure that swells in each stroke. Between strokes the pen hovers along
// its path through the air. Coordinates are in a 10000 x 4000 box, Y down;
// the same samples every time.
RecordedSignature BuiltInSignature();

// The built-in signature scaled into the pad window and made playable.
std::vector<PenSample> BuiltInScript(const PadWindow& window = {});

} // namespace Orvane::Sim
