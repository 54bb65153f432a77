// Latency of one pen report over a serial line: from the simulated pad
// writing the report into its pseudo-terminal to the point standing in the
// Signature. The road is the real one: the serial event thread, InputBytes,
// the decoder thread, PointQueue and the capture thread, woken by the queue.
#include "pad/TabletInterface.h"
#include "signature/Signature.h"
#include "sim/PadScript.h"
#include "sim/PtyPad.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

using namespace Orvane;
using Clock = std::chrono::steady_clock;

namespace {

Sim::PenSample Pen(std::int32_t x, std::int32_t y, bool touching, bool inRange = true) {
    Sim::PenSample s;
    s.X = x;
    s.Y = y;
    s.Pressure = touching ? 500 : 0;
    s.Touching = touching;
    s.InRange = inRange;
    return s;
}

void BM_SerialReportToSignature(benchmark::State& state) {
    Sim::PtyPad pad;
    if (!pad.Start()) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    TabletInterface tablet;
    TabletParameters p;
    tablet.GetTabletParameters(p);
    p.TabletType = 0;
    std::snprintf(p.TabletPortPath, sizeof p.TabletPortPath, "%s", pad.SlavePath().c_str());
    tablet.SetTabletParameters(p);
    Signature sig;
    if (!tablet.OpenTablet() || !sig.StartCapture(&tablet)) {
        state.SkipWithError("cannot open the simulated pad");
        return;
    }
    pad.SetSpeed(0);

    // Bring the pen down so that every further report adds one point.
    std::vector<Sim::PenSample> lead = {Pen(600, 600, false, false), Pen(600, 600, false, false)};
    for (int i = 0; i < 6; ++i)
        lead.push_back(Pen(600, 600 + i, false));
    lead.push_back(Pen(600, 610, true));
    pad.Play(lead);
    while (sig.TotalPoints() == 0)
        std::this_thread::sleep_for(std::chrono::microseconds(100));

    std::vector<double> latencies;
    std::int32_t points = sig.TotalPoints();
    std::int64_t step = 0;
    std::uint32_t phase = 1;
    Clock::time_point lastWrite = pad.LastScriptWrite();
    for (auto _ : state) {
        // A pad is not in step with the host's threads: write each report
        // after a different pause (fixed pseudo-random, outside the
        // measured time).
        state.PauseTiming();
        phase = phase * 1103515245u + 12345u;
        std::this_thread::sleep_for(std::chrono::microseconds((phase >> 8) % 10000));
        state.ResumeTiming();
        // Far enough from the last point that the smoothed pen has moved.
        ++step;
        pad.Play(
            {Pen(600 + std::int32_t(step * 8 % 1900), 700 + std::int32_t(step % 2) * 8, true)});
        for (;;) {
            Clock::time_point written = pad.LastScriptWrite();
            if (written != lastWrite && sig.TotalPoints() > points) {
                auto seen = Clock::now();
                double seconds = std::chrono::duration<double>(seen - written).count();
                state.SetIterationTime(seconds);
                latencies.push_back(seconds * 1000.0);
                lastWrite = written;
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        points = sig.TotalPoints();
    }
    sig.StopCapture();
    tablet.CloseTablet();
    pad.Stop();

    if (latencies.empty())
        return;
    std::sort(latencies.begin(), latencies.end());
    auto at = [&](double q) {
        return latencies[std::min(latencies.size() - 1, std::size_t(q * latencies.size()))];
    };
    state.counters["median_ms"] = at(0.5);
    state.counters["p99_ms"] = at(0.99);
    state.counters["max_ms"] = latencies.back();
}

} // namespace

BENCHMARK(BM_SerialReportToSignature)
    ->Iterations(2000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
