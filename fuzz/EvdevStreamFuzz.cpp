// A pen's event stream through the evdev transport's own reader thread: an
// in-process event device of the chosen axes and keys, opened by
// EvdevTablet as it opens /dev/input/event*, sends the events, runs of them
// lost in overflows, and may be unplugged. Every point must lie in the
// logical range with a pressure in 0..1023 and only the pen's flags,
// touching only in range; there are never more points than frames and
// resynchronisations; every overflow is counted once; an unplugged device
// is reported lost; the open succeeds exactly when the device is usable.
#include "FuzzSupport.h"
#include "pad/EvdevTablet.h"
#include "pad/PointBuffer.h"
#include "pad/TabletPoint.h"
#include "sim/FakeEvdevBackend.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <linux/input-event-codes.h>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace Orvane;

// The events an input byte's low four bits name; 15 unplugs the device.
constexpr EvdevEvent Events[] = {
    {EV_ABS, ABS_X, 0},        {EV_ABS, ABS_Y, 0},       {EV_ABS, ABS_PRESSURE, 0},
    {EV_ABS, ABS_TILT_X, 0},   {EV_KEY, BTN_TOOL_PEN, 0}, {EV_KEY, BTN_TOUCH, 0},
    {EV_KEY, BTN_STYLUS, 0},   {EV_SYN, SYN_REPORT, 0},   {EV_MSC, MSC_SERIAL, 0},
    {EV_KEY, BTN_TOOL_RUBBER, 0}, {EV_ABS, ABS_DISTANCE, 0}, {EV_SYN, SYN_REPORT, 0},
    {EV_SYN, SYN_REPORT, 0},   {EV_ABS, ABS_X, 0},       {EV_ABS, ABS_Y, 0}};
constexpr std::uint8_t Unplug = 15;

struct Rig {
    Rig() {
        Parameters.TabletType = TransportEvdev;
        Sinks.Points = &Points;
        Sinks.Map = [](std::int32_t& x, std::int32_t& y) {
            // The default mapping: window 500..2650 x 350..2100 onto
            // 2150 x 1400, as the decoder maps at rotation 0.
            x = std::clamp((x - 500) * 2150 / 2150, 0, 2150);
            y = std::clamp((y - 350) * 1400 / 1750, 0, 1400);
        };
        Sinks.Lost = [this](const std::string&) { Lost.store(true); };
        Sinks.InputResyncs = &Resyncs;
    }
    TabletParameters Parameters;
    PointBuffer Points;
    std::atomic<std::uint64_t> Resyncs{0};
    std::atomic<bool> Lost{false};
    TransportSinks Sinks;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Rig* const shared = new Rig; // left at exit: the process ends with it
    Rig& rig = *shared;
    Fuzz::InputReader input(data, size);

    // The device: which of pressure, BTN_TOUCH and tilt it has, and the
    // ranges of X, Y and pressure (any order, so some have none).
    const std::uint8_t features = input.Byte();
    Sim::FakeEvdevLayout layout;
    layout.Name = "Fuzz Pen";
    const auto range = [&](std::uint16_t code) {
        const std::int32_t lo = input.Int16();
        const std::int32_t hi = input.Int16();
        return Sim::FakeEvdevLayout::Axis{code, lo, hi, 0, lo};
    };
    layout.Axes.push_back(range(ABS_X));
    layout.Axes.push_back(range(ABS_Y));
    const auto pressure = range(ABS_PRESSURE);
    if (features & 1)
        layout.Axes.push_back(pressure);
    if (features & 4)
        layout.Axes.push_back({ABS_TILT_X, -64, 63, 57, 0});
    layout.Keys = {BTN_TOOL_PEN, BTN_STYLUS};
    if (features & 2)
        layout.Keys.push_back(BTN_TOUCH);
    const bool usable = layout.Axes[0].Maximum > layout.Axes[0].Minimum &&
                        layout.Axes[1].Maximum > layout.Axes[1].Minimum &&
                        ((features & 2) || ((features & 1) && pressure.Maximum > pressure.Minimum));

    auto backend = std::make_shared<Sim::FakeEvdevBackend>();
    auto device = backend->AddDevice(layout);
    rig.Points.Reset();
    rig.Resyncs.store(0);
    rig.Lost.store(false);
    EvdevTablet pen(backend);
    PadError why;
    const bool opened = pen.Open(rig.Parameters, rig.Sinks, why);
    FUZZ_CHECK(opened == usable);
    // A refusal always says why.
    FUZZ_CHECK(opened || (why && !why.Text.empty()));
    if (!opened) {
        FUZZ_CHECK(device->OpenHandles() == 0);
        return 0;
    }

    // Events: a byte (bit 7: lost in an overflow; low 4 bits: which), then
    // the value; a run of lost events is one overflow.
    std::vector<EvdevEvent> run;
    bool runLost = false;
    std::uint64_t overflows = 0;
    std::uint64_t frames = 0;
    bool unplugged = false;
    const auto flush = [&] {
        if (run.empty())
            return;
        if (runLost) {
            device->Lose(run);
            ++overflows;
        } else {
            for (const EvdevEvent& e : run)
                frames += e.Type == EV_SYN && e.Code == SYN_REPORT;
            FUZZ_CHECK(device->Send(run, std::chrono::seconds(10)));
        }
        FUZZ_CHECK(device->WaitUntilTaken(std::chrono::seconds(10)));
        run.clear();
    };
    while (input.RestSize() > 0 && rig.Points.Count() < PointBuffer::Slots - 1000) {
        const std::uint8_t kind = input.Byte();
        if ((kind & 15) == Unplug) {
            flush();
            device->Remove();
            unplugged = true;
            break;
        }
        EvdevEvent e = Events[kind & 15];
        e.Value = input.Int32();
        const bool lost = (kind & 0x80) != 0;
        if (lost != runLost)
            flush();
        runLost = lost;
        run.push_back(e);
    }
    flush();
    if (unplugged) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!rig.Lost.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        FUZZ_CHECK(rig.Lost.load());
    }
    pen.Close();

    FUZZ_CHECK(rig.Resyncs.load() == overflows);
    FUZZ_CHECK(static_cast<std::uint64_t>(rig.Points.Count()) <= frames + overflows);
    FUZZ_CHECK(rig.Lost.load() == unplugged);
    while (rig.Points.Count() > 0) {
        TabletPoint p;
        rig.Points.Get(p);
        const std::uint8_t flags = PointFlagsOf(p.Word);
        FUZZ_CHECK((flags & ~(PointFlagInRange | PointFlagTouching)) == 0);
        FUZZ_CHECK(!(flags & PointFlagTouching) || (flags & PointFlagInRange));
        FUZZ_CHECK(PointXOf(p.Word) <= 2150 && PointYOf(p.Word) <= 1400);
        FUZZ_CHECK(p.Pressure >= 0 && p.Pressure <= 1023);
    }
    return 0;
}
