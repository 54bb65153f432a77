// Throughput of each transport: the simulated pad streams 10 000 pen points
// through the real transport (and, for serial and HID, the decoder thread)
// into PointQueue, while a consumer thread drains the queue the way the
// capture thread did before it waited for the queue's wake (ReadTabletPoint
// with a 10 ms time-out, which now also waits on the wake). Every point must arrive; the figure is points per second,
// end to end.
//
// The stream is paced at 400 points per millisecond, two thousand times what
// a pad sends: a consumer that napped 10 ms would find at most about 4000
// points waiting, within the 4999 the queue holds. Unpaced, a transport that buffers
// in the kernel (the pseudo-terminal, the FIFO) hands the reader bursts that
// fill the queue during a nap, and the points beyond it are dropped, as the
// queue's overrun policy says. A transport slower than the pace shows its
// own rate.
#include "pad/TabletInterface.h"
#include "sim/SimulatedPad.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace Orvane;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t StreamPoints = 10000;
constexpr std::size_t PointsPerMs = 400;

// A pen writing a zigzag with the tip down: every sample is a point report,
// and after the first one no pressure report is needed.
std::vector<Sim::PenSample> Stream(std::size_t n) {
    std::vector<Sim::PenSample> script(n);
    for (std::size_t i = 0; i < n; ++i) {
        Sim::PenSample& s = script[i];
        s.X = 600 + static_cast<std::int32_t>(i % 1900);
        s.Y = 400 + static_cast<std::int32_t>((i / 1900) % 2 ? 1600 - i % 1600 : i % 1600);
        s.Time = static_cast<std::uint32_t>(i / PointsPerMs);
        s.Pressure = 512;
        s.InRange = true;
        s.Touching = true;
    }
    return script;
}

std::uint64_t Dropped(const TabletInterface& tablet) {
    CaptureStats stats;
    tablet.ReadCaptureStats(stats);
    return stats.PointsDropped;
}

// Takes points out of PointQueue as the capture thread does, counting them.
class Drain {
public:
    explicit Drain(TabletInterface& tablet)
        : Tablet(tablet), Thread([this] {
              while (!Stop.load()) {
                  TabletPoint p;
                  if (Tablet.ReadTabletPoint(p, 10))
                      Taken.fetch_add(1, std::memory_order_relaxed);
              }
          }) {}
    ~Drain() {
        Stop.store(true);
        Thread.join();
    }
    std::uint64_t Count() const { return Taken.load(std::memory_order_relaxed); }
    bool WaitFor(std::uint64_t count, std::chrono::seconds limit) const {
        const auto end = Clock::now() + limit;
        while (Count() < count) {
            if (Clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        return true;
    }

private:
    TabletInterface& Tablet;
    std::atomic<bool> Stop{false};
    std::atomic<std::uint64_t> Taken{0};
    std::thread Thread;
};

void BM_TransportStream(benchmark::State& state, Sim::PadTransport transport) {
    auto pad = Sim::SimulatedPad::Create(transport);
    if (!pad->Start()) {
        state.SkipWithError("the simulated pad cannot start");
        return;
    }
    TabletInterface tablet;
    pad->Attach(tablet);
    if (!tablet.OpenTablet() || !pad->WaitForHost(std::chrono::seconds(2))) {
        state.SkipWithError("cannot open the simulated pad");
        return;
    }
    pad->SetSpeed(1);
    Drain drain(tablet);
    // The first byte after an open is taken as a reply on serial and HID
    // pads: one sample takes that, and the pressure report, out of the way.
    pad->Play(Stream(1));
    if (!drain.WaitFor(1, std::chrono::seconds(5))) {
        state.SkipWithError("the first point never arrived");
        return;
    }

    const std::vector<Sim::PenSample> stream = Stream(StreamPoints);
    std::uint64_t expected = drain.Count();
    std::uint64_t points = 0;
    double seconds = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        pad->Play(stream);
        expected += StreamPoints;
        if (!drain.WaitFor(expected, std::chrono::seconds(30))) {
            const std::string lost = std::to_string(expected - drain.Count()) +
                                     " points lost on the way, " + std::to_string(Dropped(tablet)) +
                                     " of them dropped by a full queue";
            state.SkipWithError(lost.c_str());
            break;
        }
        const double took = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(took);
        seconds += took;
        points += StreamPoints;
    }
    tablet.CloseTablet();
    pad->Stop();
    state.counters["points_per_second"] = seconds > 0 ? points / seconds : 0;
    state.counters["dropped"] = static_cast<double>(Dropped(tablet));
    state.SetItemsProcessed(static_cast<std::int64_t>(points));
}

} // namespace

BENCHMARK_CAPTURE(BM_TransportStream, serial, Sim::PadTransport::Serial)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TransportStream, hid, Sim::PadTransport::Hid)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TransportStream, tcp, Sim::PadTransport::Tcp)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TransportStream, usb, Sim::PadTransport::UsbPipe)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
