/*
 * Turns pen samples into the event frames of a pen tablet and feeds them to an in-process input
 * device. Encode maps a script through the window into one chunk of packed events per sample, and
 * Deliver unpacks the bytes and sends the events to whoever has the device open. Start plugs a
 * device in, and Stop or Unplug removes it for good, so a later Start adds another. The mutex
 * guards the window and the device pointer, which callers copy out before they use them.
 */
#include "sim/EvdevPad.h"

#include "sim/PadWire.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <linux/input-event-codes.h>

namespace Orvane::Sim {

namespace {

// Events travel the pad's queue as 8 bytes each: type, code, value.
constexpr std::size_t EventBytes = 8;

// The device's surface: the default window at EvdevPenScale units each.
constexpr std::int32_t XMax = (2650 - 500) * EvdevPad::EvdevPenScale;
constexpr std::int32_t YMax = (2100 - 350) * EvdevPad::EvdevPenScale;

// v in the window [from, to] as device units 0..max, rounded, clamped.
std::int32_t DeviceUnits(std::int32_t v, std::int32_t from, std::int32_t to, std::int32_t max) {
    // The sums are done in double because a difference of two 32-bit values, or its product with
    // max, may not fit in 32 bits. A window written backwards gives a negative span and still
    // maps. For X, 1575 in 500..2650 gives 1075 * 21500 / 2150 = 10750.
    const double span = static_cast<double>(to) - from;
    if (span == 0)
        return 0;
    const double units = std::round((static_cast<double>(v) - from) * max / span);
    return static_cast<std::int32_t>(std::clamp(units, 0.0, static_cast<double>(max)));
}

} // namespace

EvdevPad::EvdevPad(std::shared_ptr<FakeEvdevBackend> backend)
    : Devices(backend ? std::move(backend) : std::make_shared<FakeEvdevBackend>()) {}

EvdevPad::~EvdevPad() {
    // The pad's thread must be finished before this class's overrides and device pointer go away.
    Stop();
}

FakeEvdevLayout EvdevPad::Layout() {
    FakeEvdevLayout layout;
    layout.Name = DeviceName;
    // 100 units a millimetre: the default window is a surface of 215 by
    // 175 mm.
    layout.Axes = {{ABS_X, 0, XMax, 100, 0},
                 {ABS_Y, 0, YMax, 100, 0},
                 {ABS_PRESSURE, 0, MaxWirePressure * EvdevPressureScale, 0, 0}};
    layout.Keys = {BTN_TOUCH, BTN_TOOL_PEN, BTN_STYLUS};
    return layout;
}

std::vector<std::vector<EvdevEvent>> EvdevPad::FramesOf(const std::vector<PenSample>& script,
                                                        const PadWindow& w) {
    std::vector<std::vector<EvdevEvent>> frames;
    frames.reserve(script.size());
    for (const PenSample& s : script) {
        // The pen's buttons in every frame: a script may start where the
        // last one left the pen, and a frame of the kernel's would say only
        // what changed since then, which a script alone cannot know.
        std::vector<EvdevEvent> f;
        f.push_back({EV_KEY, BTN_TOOL_PEN, s.InRange ? 1 : 0});
        f.push_back({EV_KEY, BTN_TOUCH, s.Touching ? 1 : 0});
        f.push_back({EV_ABS, ABS_X, DeviceUnits(s.X, w.X0, w.X1, XMax)});
        f.push_back({EV_ABS, ABS_Y, DeviceUnits(s.Y, w.Y0, w.Y1, YMax)});
        // Clamping comes before scaling, so the product stays within the axis maximum that Layout
        // declares.
        f.push_back({EV_ABS, ABS_PRESSURE,
                     std::clamp(s.Pressure, 0, MaxWirePressure) * EvdevPressureScale});
        f.push_back({EV_SYN, SYN_REPORT, 0});
        frames.push_back(std::move(f));
    }
    return frames;
}

void EvdevPad::SetWindow(const PadWindow& window) {
    std::lock_guard<std::mutex> lock(Mutex);
    Window = window;
}

std::shared_ptr<FakeEvdevDevice> EvdevPad::Device() const {
    std::lock_guard<std::mutex> lock(Mutex);
    return Plugged;
}

bool EvdevPad::Start() {
    // A running pad keeps the device it has, even an unplugged one; plugging in again takes a Stop
    // first.
    if (ThreadRunning())
        return true;
    {
        std::lock_guard<std::mutex> lock(Mutex);
        if (!Plugged || Plugged->IsRemoved())
            Plugged = Devices->AddDevice(Layout());
    }
    return StartThread();
}

void EvdevPad::Stop() {
    // Removal comes first because it wakes a Send that is waiting for queue room, which then fails
    // instead of holding up the end of the thread.
    Unplug();
    StopThread();
}

void EvdevPad::Unplug() {
    if (auto device = Device())
        device->Remove();
}

bool EvdevPad::HostConnected() const {
    auto device = Device();
    return device && !device->IsRemoved() && device->OpenHandles() > 0;
}

bool EvdevPad::WaitForHost(std::chrono::milliseconds timeout) {
    auto device = Device();
    // The wait also ends with true when the device is removed, hence the second check.
    return device && device->WaitForHandles(1, timeout) && !device->IsRemoved();
}

std::vector<WireChunk> EvdevPad::Encode(const std::vector<PenSample>& script) {
    PadWindow window;
    {
        std::lock_guard<std::mutex> lock(Mutex);
        window = Window;
    }
    const auto frames = FramesOf(script, window);
    std::vector<WireChunk> chunks;
    chunks.reserve(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        WireChunk c;
        c.Time = script[i].Time;
        // A frame has six events, so a chunk is 48 bytes.
        c.Bytes.resize(frames[i].size() * EventBytes);
        for (std::size_t k = 0; k < frames[i].size(); ++k) {
            std::uint8_t* p = c.Bytes.data() + k * EventBytes;
            // The fields are copied in the host's byte order, which Deliver reads back in the same
            // process. memcpy also spares both sides any concern about alignment.
            std::memcpy(p, &frames[i][k].Type, 2);
            std::memcpy(p + 2, &frames[i][k].Code, 2);
            std::memcpy(p + 4, &frames[i][k].Value, 4);
        }
        chunks.push_back(std::move(c));
    }
    return chunks;
}

std::int64_t EvdevPad::Deliver(const std::uint8_t* bytes, std::size_t n, bool) {
    auto device = Device();
    std::vector<EvdevEvent> events(n / EventBytes);
    for (std::size_t k = 0; k < events.size(); ++k) {
        const std::uint8_t* p = bytes + k * EventBytes;
        std::memcpy(&events[k].Type, p, 2);
        std::memcpy(&events[k].Code, p + 2, 2);
        std::memcpy(&events[k].Value, p + 4, 4);
    }
    // Fails when no device was plugged in, when it has been removed, or when nobody has it open.
    if (!device || !device->Send(events))
        return -1;
    return static_cast<std::int64_t>(n);
}

} // namespace Orvane::Sim
