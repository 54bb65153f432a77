// Throughput of the pad byte-stream decoder: packets put into InputBytes as a
// transport's reader does, framed, checked, mapped and queued by the real
// decoder thread, and taken out of PointQueue as the capture does. The bytes/s
// figure counts packet bytes through the whole path; the decoder thread is the
// one core doing the decoding.

#include "pad/ByteQueue.h"
#include "pad/InputProcessor.h"
#include "pad/PointBuffer.h"
#include "pad/TabletPoint.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

using namespace Orvane;

namespace {

void AppendPacket(std::vector<std::uint8_t>& out, std::uint8_t status, std::int32_t x,
                  std::int32_t y) {
    out.push_back(status);
    out.push_back(static_cast<std::uint8_t>(x & 0x7F));
    out.push_back(static_cast<std::uint8_t>((x >> 7) & 0x1F));
    out.push_back(static_cast<std::uint8_t>(y & 0x7F));
    out.push_back(static_cast<std::uint8_t>((y >> 7) & 0x1F));
}

// A pen moving over the pad: every point packet preceded by a pressure
// packet, as pressure pads send them.
std::vector<std::uint8_t> PenStream(int points) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(points) * 10);
    for (int i = 0; i < points; ++i) {
        const std::int32_t pressure = (i * 7) % 1024;
        AppendPacket(bytes, 0x9C, 0, pressure);
        AppendPacket(bytes, 0xC1, 400 + (i * 3) % 2400, 300 + (i * 5) % 1900);
    }
    return bytes;
}

// The decoder with its queues, as the tablet interface holds them.
struct DecoderRig {
    explicit DecoderRig(std::int32_t rotation) {
        TabletParameters p;
        p.TabletRotation = rotation;
        Processor.SetMapping(PadMapping::Of(p));
    }
    ByteQueue InputBytes;
    PointBuffer PointQueue;
    PointBuffer ReplyQueue;
    InputProcessor Processor{InputBytes, PointQueue, ReplyQueue};
};

void BM_DecodeThroughInputBytes(benchmark::State& state) {
    auto rig = std::make_unique<DecoderRig>(static_cast<std::int32_t>(state.range(0)));
    DecoderRig& tablet = *rig;
    tablet.Processor.OpenProcessInputData();
    const std::uint8_t first = 0;
    tablet.InputBytes.PutBlock(&first, 1); // the decoder's first byte is a reply

    constexpr int Points = 20000;
    const auto stream = PenStream(Points);
    constexpr std::int32_t Chunk = 512; // what the serial reader hands over at a time
    std::int64_t total = 0;
    for (auto _ : state) {
        std::size_t sent = 0;
        int received = 0;
        while (received < Points) {
            // Keep fewer points in flight than PointQueue holds (none is
            // dropped) and their bytes below what InputBytes takes (none is
            // cut off): 10 stream bytes make one point.
            while (sent < stream.size() && static_cast<int>(sent / 10) - received < 3000) {
                const auto n =
                    static_cast<std::int32_t>(std::min<std::size_t>(Chunk, stream.size() - sent));
                tablet.InputBytes.PutBlock(stream.data() + sent, n);
                sent += static_cast<std::size_t>(n);
            }
            TabletPoint point;
            bool any = false;
            while (tablet.PointQueue.Count() > 0) {
                tablet.PointQueue.Get(point);
                benchmark::DoNotOptimize(point);
                ++received;
                any = true;
            }
            if (!any)
                std::this_thread::yield();
        }
        total += static_cast<std::int64_t>(stream.size());
    }
    state.SetBytesProcessed(total);
    state.counters["dropped"] = static_cast<double>(tablet.PointQueue.DroppedCount());
    tablet.Processor.CloseProcessInputData();
}
BENCHMARK(BM_DecodeThroughInputBytes)
    ->Arg(0)
    ->Arg(90)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_MapAndPack(benchmark::State& state) {
    auto rig = std::make_unique<DecoderRig>(0);
    std::int32_t i = 0;
    for (auto _ : state) {
        std::int32_t x = 400 + (i * 3) % 2400;
        std::int32_t y = 300 + (i * 5) % 1900;
        rig->Processor.MapTabletPoint(x, y);
        benchmark::DoNotOptimize(PackTabletPoint(0xC1, x, y));
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MapAndPack);

} // namespace
