// Throughput of the pen state machine: samples through ProcessSample with the
// default filter and lead-in, as a signer writes: strokes of pen-down
// movement, each ended by a pen-up, with a few hover samples in between.

#include "signature/Signature.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#include <vector>

using namespace Orvane;

namespace {

struct Sample {
    std::int32_t X;
    std::int32_t Y;
    std::int32_t Flags;
};

// About 10 000 samples: strokes of 40 to 160 touching samples along a wavy
// line, each followed by one lifted sample and 6 hover samples.
std::vector<Sample> WritingScript() {
    std::vector<Sample> script;
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 16;
    };
    double x = 400;
    double y = 2000;
    while (script.size() < 10000) {
        const int length = 40 + static_cast<int>(next() % 121);
        for (int i = 0; i < length; ++i) {
            x += 3.0 + (next() % 5);
            y = 2000 + 600 * std::sin(x / 90.0);
            if (x > 3900)
                x = 400;
            script.push_back({static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), 0x0C});
        }
        for (int i = 0; i < 7; ++i) {
            x += 20;
            script.push_back({static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), 0x04});
        }
    }
    return script;
}

void BM_ProcessSample(benchmark::State& state) {
    const std::vector<Sample> script = WritingScript();
    Signature sig;
    std::uint32_t time = 0;
    for (auto _ : state) {
        for (const Sample& s : script)
            sig.ProcessSample(s.X, s.Y, s.Flags, ++time, 512);
        // Keeps memory flat; a real signature is cleared between signers too.
        sig.ClearSignature();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(script.size()));
}
BENCHMARK(BM_ProcessSample);

// The same with a capture window over the middle of the pad, so strokes are
// cut at its edges and part of the samples go to the outside list.
void BM_ProcessSampleWithWindow(benchmark::State& state) {
    const std::vector<Sample> script = WritingScript();
    Signature sig;
    sig.SigWindow = SigWindowType(800, 1500, 2400, 1000);
    std::uint32_t time = 0;
    for (auto _ : state) {
        for (const Sample& s : script)
            sig.ProcessSample(s.X, s.Y, s.Flags, ++time, 512);
        sig.ClearSignature();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(script.size()));
}
BENCHMARK(BM_ProcessSampleWithWindow);

} // namespace
