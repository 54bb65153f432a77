#include "sim/RecordedSignature.h"

#include "platform/BoundedRead.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <sstream>

namespace Orvane::Sim {

namespace {

// Reads the next integer on the line; false at the end of the line or on junk.
bool NextInt(const char*& p, const char* end, long long& out) {
    // from_chars does not skip leading blanks itself. A number too large for long long fails below
    // just as junk does.
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    if (p == end)
        return false;
    auto [next, ec] = std::from_chars(p, end, out);
    if (ec != std::errc())
        return false;
    p = next;
    return true;
}

void SetError(std::string* error, const std::string& text) {
    if (error)
        *error = text;
}

} // namespace

std::optional<RecordedSignature> ParseRecordedSignature(const std::string& text,
                                                        std::string* error) {
    RecordedSignature sig;
    std::istringstream in(text);
    std::string line;
    long long declared = -1;
    long long firstTime = 0;
    std::uint32_t lastTime = 0;
    int lineNo = 0;
    bool previousInk = false;
    while (std::getline(in, line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos)
            continue;
        const char* p = line.data();
        const char* end = p + line.size();
        if (declared < 0) {
            if (!NextInt(p, end, declared) || declared < 0) {
                SetError(error, "line 1: expected the number of samples");
                return std::nullopt;
            }
            continue;
        }
        long long v[7];
        int n = 0;
        while (n < 7 && NextInt(p, end, v[n]))
            ++n;
        if (n < 4) {
            SetError(error, "line " + std::to_string(lineNo) + ": expected X Y T B [AZ AL P]");
            return std::nullopt;
        }
        PenSample s;
        auto clamp32 = [](long long x) {
            return static_cast<std::int32_t>(
                std::clamp<long long>(x, std::numeric_limits<std::int32_t>::min(),
                                      std::numeric_limits<std::int32_t>::max()));
        };
        s.X = clamp32(v[0]);
        s.Y = clamp32(v[1]);
        if (sig.Samples.empty())
            firstTime = v[2];
        // The difference of two 64-bit times can itself overflow: form it
        // where it cannot and clamp to what a 32-bit clock holds.
        long long rel = 0;
        if (__builtin_sub_overflow(v[2], firstTime, &rel))
            rel = v[2] > firstTime ? 0xFFFFFFFFll : 0;
        rel = std::clamp<long long>(rel, 0, 0xFFFFFFFFll);
        // Recordings step back a few milliseconds now and then; a player
        // needs time that never runs backwards.
        s.Time = std::max(lastTime, static_cast<std::uint32_t>(rel));
        lastTime = s.Time;
        long long button = v[3];
        // Files with only four columns carry no pressure: the button tells contact.
        long long pressure = n >= 7 ? v[6] : ((button & 1) || button == 0 ? 512 : 0);
        s.Pressure = static_cast<std::int32_t>(std::clamp<long long>(pressure, 0, 1023));
        s.Touching = s.Pressure > 0;
        s.InRange = true;
        s.StartsStroke = s.Touching && (button == 0 || !previousInk);
        previousInk = s.Touching;
        sig.Samples.push_back(s);
    }
    if (declared < 0) {
        SetError(error, "empty recording");
        return std::nullopt;
    }
    if (static_cast<long long>(sig.Samples.size()) != declared) {
        SetError(error, "the recording declares " + std::to_string(declared) +
                            " samples but holds " + std::to_string(sig.Samples.size()));
        return std::nullopt;
    }
    return sig;
}

std::optional<RecordedSignature> LoadRecordedSignature(const std::filesystem::path& path,
                                                       std::string* error) {
    std::string text;
    const ReadResult read = ReadRegularFile(path.string(), MaxRecordingBytes, text);
    if (read.Fault == ReadFault::TooLarge) {
        SetError(error,
                 "larger than " + SizeText(MaxRecordingBytes) + ", the most a recording can be");
        return std::nullopt;
    }
    if (!read) {
        SetError(error, ReadFaultText(read, MaxRecordingBytes));
        return std::nullopt;
    }
    return ParseRecordedSignature(text, error);
}

std::vector<std::vector<PenSample>> RecordedSignature::Strokes() const {
    std::vector<std::vector<PenSample>> strokes;
    for (const auto& s : Samples) {
        if (!s.Touching)
            continue;
        // The empty() test keeps back() valid when the first touching sample is not marked as a
        // stroke start.
        if (s.StartsStroke || strokes.empty())
            strokes.emplace_back();
        strokes.back().push_back(s);
    }
    return strokes;
}

void RecordedSignature::ScaleInto(std::int32_t x0, std::int32_t y0, std::int32_t x1,
                                  std::int32_t y1) {
    if (Samples.empty())
        return;
    auto [minX, maxX] = std::minmax_element(Samples.begin(), Samples.end(),
                                            [](auto& a, auto& b) { return a.X < b.X; });
    auto [minY, maxY] = std::minmax_element(Samples.begin(), Samples.end(),
                                            [](auto& a, auto& b) { return a.Y < b.Y; });
    // The lows are copied out because the iterators point into Samples, which the loop below
    // overwrites.
    double lowX = minX->X, lowY = minY->Y;
    // A span of at least 1 avoids dividing by zero for a single point or a straight horizontal or
    // vertical line.
    double spanX = std::max(1.0, double(maxX->X) - lowX);
    double spanY = std::max(1.0, double(maxY->Y) - lowY);
    double boxW = double(x1) - x0, boxH = double(y1) - y0;
    // The smaller ratio keeps the proportions, and the spare room is split evenly. A 200 x 100
    // drawing in a 100 x 100 box gets k = 0.5 and offY = 25 above y0.
    double k = std::min(boxW / spanX, boxH / spanY);
    double offX = x0 + (boxW - spanX * k) / 2;
    double offY = y0 + (boxH - spanY * k) / 2;
    for (auto& s : Samples) {
        double fx = (s.X - lowX) * k + offX;
        // When Y grows up, the highest Y lands on offY, the top of the drawing.
        double fy = YGrowsUp ? (spanY - (s.Y - lowY)) * k + offY : (s.Y - lowY) * k + offY;
        // The cast truncates, so adding 0.5 rounds non-negative results to the nearest integer.
        s.X = static_cast<std::int32_t>(fx + 0.5);
        s.Y = static_cast<std::int32_t>(fy + 0.5);
    }
    // The samples now have Y growing down; leaving the flag set would flip them again on a second
    // call.
    YGrowsUp = false;
}

} // namespace Orvane::Sim
