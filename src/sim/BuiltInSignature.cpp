#include "sim/BuiltInSignature.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace Orvane::Sim {

namespace {

struct Point {
    double X = 0;
    double Y = 0;
};

// One stroke as a curve over s in [0, 1], written in `samples` reports.
struct StrokeShape {
    std::function<Point(double)> Curve;
    int Samples = 0;
    double PressurePhase = 0; // keeps the strokes' pressure ripples apart
};

Point CapitalLoop(double s) {
    // An oval started at its top and carried past a full turn into the
    // entry of the first small letter.
    double a = M_PI / 2 + 2 * M_PI * 1.15 * s;
    double rx = 700 - 150 * s;
    return {1000 + rx * std::cos(a) + 500 * s, 1800 - 1100 * std::sin(a)};
}

Point CursiveRun(double s) {
    // A prolate cycloid draws joined loops (b > a) where it runs backwards,
    // here at the top of each letter as in a written "l" or "e"; the height
    // of each loop follows a slow wave so the letters differ. It starts and
    // ends on the base line.
    const double loops = 7;
    double t = M_PI + s * 2 * M_PI * loops;
    const double a = 110, b = 260;
    double height = 950 + 450 * std::sin(0.9 * t + 0.3);
    return {1800 + a * t - b * std::sin(t), 2600 - height * (1 + std::cos(t)) / 2};
}

Point Dot(double s) {
    // A short tick above the letters.
    return {4300 + 90 * s, 950 - 60 * s};
}

Point Underline(double s) {
    return {1200 + 7600 * s, 3300 - 400 * s + 150 * std::sin(3 * M_PI * s)};
}

std::int32_t PressureAt(double s, double phase) {
    // Lands lightly, presses in mid-stroke and eases off at the lift.
    double swell = std::pow(std::sin(M_PI * s), 0.6);
    double p = 140 + 680 * swell + 60 * std::sin(11 * s + phase);
    return std::clamp(static_cast<std::int32_t>(std::lround(p)), 1, 1023);
}

PenSample Sample(Point p, std::uint32_t time, std::int32_t pressure) {
    PenSample out;
    out.X = static_cast<std::int32_t>(std::lround(p.X));
    out.Y = static_cast<std::int32_t>(std::lround(p.Y));
    out.Time = time;
    out.Pressure = pressure;
    out.InRange = true;
    out.Touching = pressure > 0;
    return out;
}

} // namespace

RecordedSignature BuiltInSignature() {
    const StrokeShape strokes[] = {
        {CapitalLoop, 80, 0.0},
        {CursiveRun, 280, 1.3},
        {Dot, 6, 2.1},
        {Underline, 90, 0.7},
    };
    const std::uint32_t period = PadReportPeriodMs;
    const int airSamples = 12; // hover reports while the pen travels to the next stroke

    RecordedSignature sig;
    sig.YGrowsUp = false;
    std::uint32_t time = 0;
    for (std::size_t k = 0; k < std::size(strokes); ++k) {
        const StrokeShape& shape = strokes[k];
        if (k > 0) {
            Point from = strokes[k - 1].Curve(1.0);
            Point to = shape.Curve(0.0);
            for (int i = 1; i <= airSamples; ++i) {
                double f = double(i) / (airSamples + 1);
                // The pen rises in an arc above the straight path.
                Point p{from.X + (to.X - from.X) * f,
                        from.Y + (to.Y - from.Y) * f - 250 * std::sin(M_PI * f)};
                sig.Samples.push_back(Sample(p, time, 0));
                time += period;
            }
        }
        for (int i = 0; i < shape.Samples; ++i) {
            double s = shape.Samples > 1 ? double(i) / (shape.Samples - 1) : 0.0;
            PenSample sample = Sample(shape.Curve(s), time, PressureAt(s, shape.PressurePhase));
            sample.StartsStroke = i == 0;
            sig.Samples.push_back(sample);
            time += period;
        }
    }
    return sig;
}

std::vector<PenSample> BuiltInScript(const PadWindow& window) {
    return ScriptFromRecording(BuiltInSignature(), window);
}

} // namespace Orvane::Sim
