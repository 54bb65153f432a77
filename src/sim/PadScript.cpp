#include "sim/PadScript.h"

#include <algorithm>
#include <cmath>

namespace Orvane::Sim {

namespace {

// Out-of-range reports at each end of a script. The host takes the very first
// byte after it opens the port as a reply byte, so the first report of a
// session is lost; spending it on one of these keeps every pen report.
constexpr int OutOfRangeSamples = 2;
// Hover reports before the first stroke and after the last one: more than the
// capture's default lead-in of four, so its queue fills as with a real pen.
constexpr int ApproachSamples = 6;
constexpr int LiftOffSamples = 3;
// Distance in raw units the pen travels between two added hover reports.
constexpr double HoverStep = 3.0;

PenSample Hover(double x, double y, std::uint32_t time) {
    PenSample s;
    s.X = static_cast<std::int32_t>(std::lround(x));
    s.Y = static_cast<std::int32_t>(std::lround(y));
    s.Time = time;
    s.Pressure = 0;
    s.InRange = true;
    s.Touching = false;
    return s;
}

PenSample OutOfRange(const PenSample& at, std::uint32_t time) {
    PenSample s = Hover(at.X, at.Y, time);
    s.InRange = false;
    return s;
}

bool IsHover(const PenSample& s) {
    return s.InRange && !s.Touching;
}

// Unit vector from b to a, or a fixed diagonal when they coincide.
void Direction(const PenSample& a, const PenSample& b, double& dx, double& dy) {
    dx = double(a.X) - b.X;
    dy = double(a.Y) - b.Y;
    double len = std::hypot(dx, dy);
    if (len < 1e-9) {
        dx = -M_SQRT1_2;
        dy = -M_SQRT1_2;
        return;
    }
    dx /= len;
    dy /= len;
}

} // namespace

std::vector<PenSample> ScriptFromSamples(const std::vector<PenSample>& samples) {
    std::vector<PenSample> out;
    if (samples.empty())
        return out;
    auto firstInk =
        std::find_if(samples.begin(), samples.end(), [](const PenSample& s) { return s.Touching; });
    if (firstInk == samples.end()) {
        // Only hover: the pen passes over the pad without writing.
        out.push_back(OutOfRange(samples.front(), 0));
        for (const auto& s : samples) {
            out.push_back(s);
            out.back().Time += PadReportPeriodMs;
        }
        out.push_back(OutOfRange(samples.back(), out.back().Time + PadReportPeriodMs));
        return out;
    }

    // Hover reports the recording already has right before its first stroke.
    int hoverBefore = 0;
    for (auto it = firstInk; it != samples.begin() && IsHover(*(it - 1)); --it)
        ++hoverBefore;
    int added = std::max(0, ApproachSamples - hoverBefore);
    std::uint32_t shift = std::uint32_t(OutOfRangeSamples + added) * PadReportPeriodMs;

    const std::size_t approachIndex = std::size_t(firstInk - samples.begin()) - hoverBefore;
    const PenSample& approachEnd = samples[approachIndex];
    double ax = 0, ay = 0;
    if (hoverBefore == 0 && approachIndex + 1 < samples.size())
        Direction(samples[approachIndex], samples[approachIndex + 1], ax, ay);
    else
        Direction(approachEnd, approachEnd, ax, ay);

    for (int i = 0; i < OutOfRangeSamples; ++i)
        out.push_back(OutOfRange(samples.front(),
                                 samples.front().Time + std::uint32_t(i) * PadReportPeriodMs));
    for (std::size_t k = 0; k < samples.size(); ++k) {
        const PenSample& s = samples[k];
        if (k == approachIndex) {
            // The pen comes in along the stroke's first direction.
            for (int i = added; i >= 1; --i)
                out.push_back(
                    Hover(approachEnd.X + ax * HoverStep * i, approachEnd.Y + ay * HoverStep * i,
                          approachEnd.Time + shift - std::uint32_t(i) * PadReportPeriodMs));
        }
        PenSample shifted = s;
        shifted.Time += shift;
        if (k > 0 && samples[k - 1].Touching && s.Touching && s.StartsStroke) {
            // Two strokes the recording joins without a gap: a pad reports
            // the pen lifting off and coming down again.
            const PenSample lift = out.back();
            out.push_back(Hover(lift.X, lift.Y, lift.Time));
            out.push_back(Hover(s.X, s.Y, shifted.Time));
        }
        out.push_back(shifted);
    }

    // Hover off after the last stroke unless the recording already does.
    auto lastInk = std::find_if(out.rbegin(), out.rend(), [](auto& s) { return s.Touching; });
    int hoverAfter = int(lastInk - out.rbegin());
    if (hoverAfter < LiftOffSamples) {
        const PenSample last = out.back();
        double lx = 0, ly = 0;
        if (out.size() >= 2)
            Direction(last, out[out.size() - 2], lx, ly);
        else
            Direction(last, last, lx, ly);
        for (int i = 1; i <= LiftOffSamples - hoverAfter; ++i)
            out.push_back(Hover(last.X + lx * HoverStep * i, last.Y + ly * HoverStep * i,
                                last.Time + std::uint32_t(i) * PadReportPeriodMs));
    }
    const PenSample last = out.back();
    for (int i = 1; i <= OutOfRangeSamples; ++i)
        out.push_back(OutOfRange(last, last.Time + std::uint32_t(i) * PadReportPeriodMs));
    // Samples that preceded the approach may carry later times than the
    // reports added before it; a pad's clock never runs backwards.
    for (std::size_t k = 1; k < out.size(); ++k)
        out[k].Time = std::max(out[k].Time, out[k - 1].Time);
    return out;
}

std::vector<PenSample> ScriptFromRecording(RecordedSignature recording, const PadWindow& window) {
    recording.ScaleInto(window.X0, window.Y0, window.X1, window.Y1);
    return ScriptFromSamples(recording.Samples);
}

std::size_t ScriptStrokeCount(const std::vector<PenSample>& script) {
    std::size_t strokes = 0;
    bool down = false;
    for (const auto& s : script) {
        if (s.Touching && !down)
            ++strokes;
        down = s.Touching;
    }
    return strokes;
}

} // namespace Orvane::Sim
