#pragma once

#include "sim/RecordedSignature.h"

#include <cstdint>
#include <vector>

namespace Orvane::Sim {

// The raw coordinate window a pad reports positions in; the default is the
// window the library maps from when nothing else is configured.
struct PadWindow {
    std::int32_t X0 = 500;
    std::int32_t Y0 = 350;
    std::int32_t X1 = 2650;
    std::int32_t Y1 = 2100;
};

// How often a pad reports the pen, for the samples a script adds.
constexpr std::uint32_t PadReportPeriodMs = 10;

// Turns samples in pad coordinates into what a pad reports while they are
// written: the pen enters range a little before the first stroke and hovers
// towards it (hover samples are what the capture keeps as a stroke's lead-in),
// it lifts between strokes that the recording joins without a gap, it hovers
// off after the last stroke, and finally leaves range. Samples already present
// keep their order and values; times are shifted so the added ones fit before.
std::vector<PenSample> ScriptFromSamples(const std::vector<PenSample>& samples);

// Scales a recording into the pad window (aspect kept, Y downwards) and makes
// it playable as above.
std::vector<PenSample> ScriptFromRecording(RecordedSignature recording,
                                           const PadWindow& window = {});

// Number of strokes a script draws: runs of touching samples.
std::size_t ScriptStrokeCount(const std::vector<PenSample>& script);

} // namespace Orvane::Sim
