// The point road without a device: points through the point queue alone,
// and through the queue into the capture thread and the pen state machine,
// as the decoder and the pad readers feed it. What the counters cost shows
// here, against the same programs built without them.

#include "pad/PointBuffer.h"
#include "pad/TabletInterface.h"
#include "pad/TabletPoint.h"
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

// A transport that hands its sinks to the benchmark, which then plays the
// reader thread of a pad whose reports arrive framed.
class FeedTransport : public Transport {
public:
    explicit FeedTransport(TransportSinks& sinks) : Sinks(sinks) {}
    bool Open(const TabletParameters&, const TransportSinks& sinks, PadError&) override {
        Sinks = sinks;
        return true;
    }
    void Close() override {}
    void Write(const std::uint8_t*, std::int32_t) override {}
    bool IsPresent() override { return true; }
    std::string Describe() const override { return "benchmark feed"; }

private:
    TransportSinks& Sinks;
};

// A producer thread keeps the queue fed (at most 4000 held) while the
// capture thread takes every point; the time is until the last one was
// processed.
void BM_CaptureThroughPointQueue(benchmark::State& state) {
    constexpr int points = 100000;
    for (auto _ : state) {
        TabletInterface tablet;
        TransportSinks sinks;
        tablet.SetTransportFactory(
            [&sinks](std::int32_t) { return std::make_unique<FeedTransport>(sinks); });
        tablet.OpenTablet();
        PointBuffer& queue = *sinks.Points;
        Signature sig;
        sig.StartCapture(&tablet);
        std::uint32_t time = 1;
        for (int i = 0; i < points; ++i) {
            while (queue.Count() >= 4000)
                std::this_thread::yield();
            // Strokes of 100 touching samples, each followed by a hover sample.
            const std::uint8_t status = i % 101 == 100 ? 0x40 : 0x41;
            queue.Put(PackTabletPoint(status, 100 + i % 1000, 200 + (i / 7) % 1000), ++time, 512);
        }
        while (queue.Count() > 0)
            std::this_thread::yield();
        state.PauseTiming();
        sig.StopCapture();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * points);
}
BENCHMARK(BM_CaptureThroughPointQueue)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
