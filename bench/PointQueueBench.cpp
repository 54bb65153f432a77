// The point road without a transport: points through the point queue alone,
// and through the queue into the capture thread and the pen state machine,
// as the decoder and the pad readers feed it. What the counters cost shows
// here, against the same programs built without them.

#include "pad/InputProcessor.h"
#include "pad/PointBuffer.h"
#include "pad/TabletInterface.h"
#include "signature/Signature.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <thread>

using namespace Orvane;

namespace {

void BM_PointBufferPutGet(benchmark::State& state) {
    PointBuffer queue;
    TabletPoint point;
    std::uint32_t time = 0;
    for (auto _ : state) {
        queue.Put(0x0C, ++time, 512);
        queue.Get(point);
        benchmark::DoNotOptimize(point);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PointBufferPutGet);

// A producer thread keeps the queue fed (at most 4000 held) while the
// capture thread takes every point; the time is until the last one was
// processed.
void BM_CaptureThroughPointQueue(benchmark::State& state) {
    constexpr int points = 100000;
    for (auto _ : state) {
        TabletInterface tablet;
        Signature sig;
        sig.StartCapture(&tablet);
        std::uint32_t time = 1;
        for (int i = 0; i < points; ++i) {
            while (tablet.PointQueue->Count() >= 4000)
                std::this_thread::yield();
            // Strokes of 100 touching samples, each followed by a hover sample.
            const std::uint8_t status = i % 101 == 100 ? 0x40 : 0x41;
            tablet.PointQueue->Put(
                InputProcessor::PackTabletPoint(status, 100 + i % 1000, 200 + (i / 7) % 1000),
                ++time, 512);
        }
        while (tablet.PointQueue->Count() > 0)
            std::this_thread::yield();
        state.PauseTiming();
        sig.StopCapture();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * points);
}
BENCHMARK(BM_CaptureThroughPointQueue)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
