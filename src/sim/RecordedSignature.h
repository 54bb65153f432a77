#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Orvane::Sim {

// One sample of a recorded pen trajectory, as the simulator plays it.
struct PenSample {
    std::int32_t X = 0;        // pad raw X (after scaling) or recorded X
    std::int32_t Y = 0;        // pad raw Y, growing downwards after scaling
    std::uint32_t Time = 0;    // milliseconds since the first sample
    std::int32_t Pressure = 0; // 0..1023
    bool InRange = true;       // the pen is near the surface
    bool Touching = false;     // the pen tip is down
    bool StartsStroke = false; // first ink sample of a stroke
};

// A recorded signature: its samples in time order. Recordings come as text,
// a count line then one "X Y T B AZ AL P" line per sample, CR LF endings.
// Only samples with pressure above 0 are ink: the button column marks the
// first sample of each stroke with 0, and hover samples (pressure 0) may sit
// between strokes. Times are absolute in the file and may step backwards by a
// few milliseconds; Load makes them relative and never decreasing.
struct RecordedSignature {
    std::vector<PenSample> Samples;
    bool YGrowsUp = true; // as recorded; ScaleInto flips it

    // Strokes of ink samples, split as described above.
    std::vector<std::vector<PenSample>> Strokes() const;

    // Maps every sample into the rectangle [x0, x1] x [y0, y1] with one factor
    // for both axes (the aspect ratio is kept), centred, Y turned downwards.
    void ScaleInto(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1);
};

// The largest recording file that is read: a recording of a signature is
// some kilobytes, and this holds hundreds of thousands of samples.
constexpr std::size_t MaxRecordingBytes = std::size_t{16} << 20;

// Parses a recording; on failure returns nullopt and sets *error when given.
std::optional<RecordedSignature> ParseRecordedSignature(const std::string& text,
                                                        std::string* error = nullptr);
// Reads and parses a recording file. Only a regular file of at most
// MaxRecordingBytes is read (a FIFO or a device is refused unread); *error
// then says why: the system's reason ("No such file or directory"), "not a
// regular file", "larger than 16 MiB, the most a recording can be", or the
// parser's.
std::optional<RecordedSignature> LoadRecordedSignature(const std::filesystem::path& path,
                                                       std::string* error = nullptr);

} // namespace Orvane::Sim
