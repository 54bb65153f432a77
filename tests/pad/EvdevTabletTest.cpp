// The evdev transport over in-process event devices: the recorded streams
// of a pen tablet and a pen display capture to the strokes of the signature
// they were made from, and the faults a real device shows (overflows, axes
// beyond their ranges, missing pressure or BTN_TOUCH, a device that goes
// between the search and the open, or while open) have their defined
// outcome.
#include "LoadTestSupport.h"
#include "PadTestSupport.h"
#include "pad/EvdevPen.h"
#include "pad/InputProcessor.h"
#include "pad/PointBuffer.h"
#include "pad/TabletInterface.h"
#include "signature/Signature.h"
#include "sim/BuiltInSignature.h"
#include "sim/DirectPad.h"
#include "sim/EvdevPad.h"
#include "sim/FakeEvdevBackend.h"
#include "sim/PadWire.h"
#include "sim/TransportWire.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

using namespace Orvane;
using namespace std::chrono_literals;

namespace {

const std::filesystem::path DataDir = std::filesystem::path(SCRIVEL_TEST_DATA_DIR) / "evdev";

bool CaptureSettled(Signature& sig, std::size_t strokes) {
    SignatureLock lock(sig);
    return sig.Strokes.size() >= strokes && sig.PenState == Signature::PenAway;
}

using LoadTest::StrokesOf;

// The strokes the capture makes of the script's samples handed to it as
// decoded points, without a device in between.
std::vector<Stroke> ReferenceStrokes(const std::vector<Sim::PenSample>& script) {
    return LoadTest::CaptureDirectly(script).Strokes;
}

// A tablet interface whose evdev transport searches in-process devices.
struct PenRig {
    PenRig() {
        TransportDevices devices;
        devices.Evdev = Devices;
        Tablet.SetTransportFactory(TransportsOver(devices));
        Set([](TabletParameters& p) { p.TabletType = TransportEvdev; });
    }
    ~PenRig() { Tablet.CloseTablet(); }
    void Set(const std::function<void(TabletParameters&)>& change) {
        TabletParameters p;
        Tablet.GetTabletParameters(p);
        change(p);
        Tablet.SetTabletParameters(p);
    }
    // The points queued so far, as (x, y, flags, pressure).
    std::vector<std::array<std::int32_t, 4>> Points() {
        std::vector<std::array<std::int32_t, 4>> out;
        TabletPoint point;
        while (Tablet.QueuedPoints() > 0 && Tablet.ReadTabletPoint(point, 0))
            out.push_back({PointXOf(point.Word), PointYOf(point.Word), PointFlagsOf(point.Word),
                           point.Pressure});
        return out;
    }
    std::uint64_t Resyncs() {
        CaptureStats s;
        Tablet.ReadCaptureStats(s);
        return s.InputResyncs;
    }

    std::shared_ptr<Sim::FakeEvdevBackend> Devices = std::make_shared<Sim::FakeEvdevBackend>();
    TabletInterface Tablet;
};

Sim::EvdevRecording Recording(const std::string& text) {
    std::string error;
    auto r = Sim::ParseEvdevRecording(text, &error);
    EXPECT_TRUE(r) << error;
    return r ? *r : Sim::EvdevRecording{};
}

// A small pen: 0..1000 on both axes, which the default window and logical
// size (2150 x 1400) make 2.15 and 1.4 logical units a device unit.
constexpr const char* SmallPen = "name Small Pen\n"
                                 "axis ABS_X 0 1000 10\n"
                                 "axis ABS_Y 0 1000 10\n"
                                 "axis ABS_PRESSURE 0 100\n"
                                 "key BTN_TOOL_PEN\n"
                                 "key BTN_TOUCH\n";

std::string Frame(std::int32_t x, std::int32_t y, std::int32_t p, const char* kind = "E") {
    const std::string k = kind;
    return k + " 0 EV_ABS ABS_X " + std::to_string(x) + "\n" + k + " 0 EV_ABS ABS_Y " +
           std::to_string(y) + "\n" + k + " 0 EV_ABS ABS_PRESSURE " + std::to_string(p) + "\n" +
           k + " 0 EV_SYN SYN_REPORT 0\n";
}

constexpr const char* PenDown = "E 0 EV_KEY BTN_TOOL_PEN 1\nE 0 EV_KEY BTN_TOUCH 1\n";
constexpr const char* PenAway = "E 0 EV_KEY BTN_TOUCH 0\nE 0 EV_KEY BTN_TOOL_PEN 0\n"
                                "E 0 EV_SYN SYN_REPORT 0\n";

constexpr std::int32_t InRangeTouching = PointFlagInRange | PointFlagTouching;

} // namespace

// --- The recorded streams ---

class RecordedPen : public ::testing::TestWithParam<const char*> {};

TEST_P(RecordedPen, CapturesTheStrokesOfTheSignatureWithinRounding) {
    std::string error;
    const auto recording = Sim::LoadEvdevRecording(DataDir / GetParam(), &error);
    ASSERT_TRUE(recording) << error;
    const auto script = Sim::BuiltInScript();
    const std::vector<Stroke> want = ReferenceStrokes(script);

    PenRig rig;
    auto device = rig.Devices->AddDevice(recording->Device);
    ASSERT_TRUE(rig.Tablet.OpenTablet());
    Signature sig;
    ASSERT_TRUE(sig.StartCapture(&rig.Tablet));
    ASSERT_TRUE(Sim::PlayEvdevRecording(*device, *recording));
    ASSERT_TRUE(PadTest::WaitUntil([&] { return CaptureSettled(sig, want.size()); }, 10s));
    const std::vector<Stroke> got = StrokesOf(sig);
    sig.StopCapture();

    // The device's units are not whole multiples of the window's: a point
    // may land one unit off, and its pressure one level.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
        ASSERT_EQ(got[k].Points.size(), want[k].Points.size()) << "stroke " << k;
        for (std::size_t i = 0; i < want[k].Points.size(); ++i) {
            const StrokePoint& g = got[k].Points[i];
            const StrokePoint& w = want[k].Points[i];
            ASSERT_TRUE(std::abs(g.X - w.X) <= 1 && std::abs(g.Y - w.Y) <= 1 &&
                        std::abs(g.Pressure - w.Pressure) <= 1)
                << "stroke " << k << " point " << i << ": (" << g.X << ", " << g.Y << ") @"
                << g.Pressure << ", want (" << w.X << ", " << w.Y << ") @" << w.Pressure;
        }
    }
    EXPECT_EQ(rig.Resyncs(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Streams, RecordedPen,
                         ::testing::Values("pen-tablet.events", "pen-display.events"),
                         [](const auto& info) {
                             std::string name = info.param;
                             return name.substr(4, name.find('.') - 4);
                         });

// --- Bad input ---

// An overflow mid-stroke: the frame begun before it is dropped (its X
// alone never shows), the sync reads bring the position the lost events
// ended at, capture goes on, and the overflow is counted.
TEST(EvdevStream, AnOverflowDropsTheFrameBegunResynchronisesAndIsCounted) {
    PenRig rig;
    const auto r = Recording(std::string(SmallPen) + PenDown + Frame(100, 100, 50) +
                             Frame(200, 200, 60) + "E 0 EV_ABS ABS_X 250\n" +
                             Frame(300, 300, 70, "L") + Frame(400, 400, 80, "L") +
                             Frame(500, 500, 90) + PenAway);
    auto device = rig.Devices->AddDevice(r.Device);
    ASSERT_TRUE(rig.Tablet.OpenTablet());
    ASSERT_TRUE(Sim::PlayEvdevRecording(*device, r));
    const auto points = rig.Points();
    const std::vector<std::array<std::int32_t, 4>> want = {
        {215, 140, InRangeTouching, 512},   {430, 280, InRangeTouching, 614},
        {860, 560, InRangeTouching, 818},   // the state after the sync reads
        {1075, 700, InRangeTouching, 921}, {1075, 700, 0, 921}};
    EXPECT_EQ(points, want);
    EXPECT_EQ(rig.Resyncs(), 1u);
}

// Values beyond an axis's range are taken as its nearest end, so a pen
// that jumps off the surface stays on the window's edge.
TEST(EvdevStream, AxesBeyondTheirRangesAreClampedToTheirEnds) {
    PenRig rig;
    const auto r = Recording(std::string(SmallPen) + PenDown + Frame(-400, 5000, 250) +
                             Frame(1001, -1, -3) + Frame(2147483647, -2147483647 - 1, 100) +
                             PenAway);
    auto device = rig.Devices->AddDevice(r.Device);
    ASSERT_TRUE(rig.Tablet.OpenTablet());
    ASSERT_TRUE(Sim::PlayEvdevRecording(*device, r));
    const auto points = rig.Points();
    const std::vector<std::array<std::int32_t, 4>> want = {{0, 1400, InRangeTouching, 1023},
                                                           {2150, 0, InRangeTouching, 0},
                                                           {2150, 0, InRangeTouching, 1023},
                                                           {2150, 0, 0, 1023}};
    EXPECT_EQ(points, want);
}

// What a device lacks decides how touching is told, or refuses it.
TEST(EvdevStream, DevicesWithoutPressureOrBtnTouch) {
    struct Case {
        const char* Name;
        const char* Device;
        bool Opens;
        // Frames of pressure 5, then 40, with BTN_TOUCH down, then the pen
        // goes (BTN_TOUCH up, BTN_TOOL_PEN up, the pressure left as it was).
        std::vector<std::int32_t> Flags;
        std::vector<std::int32_t> Pressures;
    };
    const Case cases[] = {
        // Touching from BTN_TOUCH; every pressure 0.
        {"no pressure",
         "name P\naxis ABS_X 0 1000\naxis ABS_Y 0 1000\nkey BTN_TOOL_PEN\nkey BTN_TOUCH\n", true,
         {InRangeTouching, InRangeTouching, 0},
         {0, 0, 0}},
        // Touching from a pressure of 10 of 1023 up: 5 of 1000 is not, 40
        // is; the pressure left over once the pen is away is no touch.
        {"no BTN_TOUCH",
         "name P\naxis ABS_X 0 1000\naxis ABS_Y 0 1000\naxis ABS_PRESSURE 0 1000\n"
         "key BTN_TOOL_PEN\n",
         true,
         {PointFlagInRange, InRangeTouching, 0},
         {5, 41, 41}},
        {"neither", "name P\naxis ABS_X 0 1000\naxis ABS_Y 0 1000\nkey BTN_TOOL_PEN\n", false, {}, {}},
        {"no range", "name P\naxis ABS_X 0 0\naxis ABS_Y 0 1000\nkey BTN_TOOL_PEN\nkey BTN_TOUCH\n",
         false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        PenRig rig;
        const auto r = Recording(std::string(c.Device) + PenDown + Frame(100, 100, 5) +
                                 Frame(100, 200, 40) + PenAway);
        auto device = rig.Devices->AddDevice(r.Device);
        ASSERT_EQ(rig.Tablet.OpenTablet(), c.Opens);
        if (!c.Opens) {
            EXPECT_EQ(device->OpenHandles(), 0u); // nothing kept open
            continue;
        }
        ASSERT_TRUE(Sim::PlayEvdevRecording(*device, r));
        std::vector<std::int32_t> flags, pressures;
        for (const auto& p : rig.Points()) {
            flags.push_back(p[2]);
            pressures.push_back(p[3]);
        }
        EXPECT_EQ(flags, c.Flags);
        EXPECT_EQ(pressures, c.Pressures);
    }
}

// Which device an open takes: the search passes over what is no pen, what
// does not match the name, and what went between the listing and the open;
// a path is taken as it stands.
TEST(EvdevStream, ChoosingTheDevice) {
    PenRig rig;
    const auto pen = Recording(SmallPen).Device;
    Sim::FakeEvdevLayout mouse;
    mouse.Name = "Small Pen Mouse";
    mouse.Keys = {BTN_LEFT};
    auto notAPen = rig.Devices->AddDevice(mouse);
    auto vanishing = rig.Devices->AddDevice(pen);
    vanishing->FailOpens(true);
    Sim::FakeEvdevLayout other = pen;
    other.Name = "Other Pen";
    auto otherPen = rig.Devices->AddDevice(other);
    auto wanted = rig.Devices->AddDevice(pen);

    struct Case {
        const char* Device;
        const char* Name;
        std::shared_ptr<Sim::FakeEvdevDevice> Opened; // nullptr: the open fails
    };
    const Case cases[] = {
        {"", "small*", wanted},          // the first went before it could be opened
        {"", "*", otherPen},             // any pen
        {"", "no such pen", nullptr},
        {"sim-event3", "no such pen", wanted}, // a path wins over the name
        {"sim-event0", "*", nullptr},    // no pen
        {"sim-event1", "*", nullptr},    // went between listing and open
        {"sim-event9", "*", nullptr},    // no such device
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Device) + " / " + c.Name);
        rig.Set([&](TabletParameters& p) {
            std::snprintf(p.EvdevDevice, sizeof p.EvdevDevice, "%s", c.Device);
            std::snprintf(p.EvdevName, sizeof p.EvdevName, "%s", c.Name);
        });
        EXPECT_EQ(rig.Tablet.OpenTablet(), c.Opened != nullptr);
        for (const auto& d : {notAPen, vanishing, otherPen, wanted})
            EXPECT_EQ(d->OpenHandles(), d == c.Opened ? 1u : 0u) << d->Path();
        rig.Tablet.CloseTablet();
    }
}

// With EvdevGrab the device is held for this open alone and given back at
// the close; a grab held by another program fails the open.
TEST(EvdevStream, GrabHoldsTheDeviceWhileOpen) {
    PenRig rig;
    auto device = rig.Devices->AddDevice(Recording(SmallPen).Device);
    rig.Set([](TabletParameters& p) { p.EvdevGrab = 1; });
    ASSERT_TRUE(rig.Tablet.OpenTablet());
    EXPECT_TRUE(device->Grabbed());
    rig.Tablet.CloseTablet();
    EXPECT_FALSE(device->Grabbed());

    auto other = device->Open();
    ASSERT_TRUE(other && other->Grab(true));
    EXPECT_FALSE(rig.Tablet.OpenTablet());
    EXPECT_EQ(device->OpenHandles(), 1u);
}

// Unplugged while open: the pad is lost once, with the device in the
// reason, and the reader waits for the close.
TEST(EvdevStream, ADeviceUnpluggedWhileOpenIsReportedLost) {
    PenRig rig;
    const auto r = Recording(std::string(SmallPen) + PenDown + Frame(100, 100, 50) + "gone 0\n");
    auto device = rig.Devices->AddDevice(r.Device);
    ASSERT_TRUE(rig.Tablet.OpenTablet());
    ASSERT_TRUE(Sim::PlayEvdevRecording(*device, r));
    ASSERT_TRUE(PadTest::WaitUntil([&] { return rig.Tablet.PadLost(); }, 5s));
    EXPECT_EQ(rig.Tablet.PadLostReason(), "the input device was removed (sim-event0)");
    EXPECT_TRUE(rig.Tablet.CloseTablet());
}

// Recordings that do not read say where and why.
TEST(EvdevRecordingText, RefusesWhatIsNoRecording) {
    const struct {
        const char* Text;
        const char* Error;
    } cases[] = {
        {"axis ABS_X 10 0\n", "line 1: the axis's maximum is below its minimum"},
        {"key\n", "line 1: a key is: key CODE"},
        {"E 5 EV_ABS ABS_X 1\nE 4 EV_ABS ABS_X 2\n", "line 2: the time goes back"},
        {"E 0 EV_ABS ABS_NOPE 1\n", "line 1: an event is: E|L MILLISECONDS TYPE CODE VALUE"},
        {"E 0 EV_ABS ABS_X 2147483648\n", "line 1: an event is: E|L MILLISECONDS TYPE CODE VALUE"},
        {"wobble\n", "line 1: unknown item \"wobble\""},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(Sim::ParseEvdevRecording(c.Text, &error)) << c.Text;
        EXPECT_EQ(error, c.Error);
    }
    // What the writer makes reads back the same, with and without the
    // optional serial and physical path.
    for (const std::string identity : {"", "uniq SN 0042\nphys usb-0000:00:14.0-2/input0\n"}) {
        const auto r = Recording(std::string(SmallPen) + identity + PenDown +
                                 Frame(1, 2, 3, "L") + "gone 7\n");
        EXPECT_EQ(r.Device.Uniq, identity.empty() ? "" : "SN 0042");
        EXPECT_EQ(r.Device.Phys, identity.empty() ? "" : "usb-0000:00:14.0-2/input0");
        const auto again = Sim::ParseEvdevRecording(Sim::EvdevRecordingText(r));
        ASSERT_TRUE(again);
        EXPECT_EQ(Sim::EvdevRecordingText(*again), Sim::EvdevRecordingText(r));
        EXPECT_EQ(Sim::EvdevRecordingText(r).find("uniq") != std::string::npos, !identity.empty());
    }
}

// The simulated pen's surface is the default window at ten units each:
// every raw position, inside the window or beyond it, comes back as the
// logical position a pad's decoder makes of it, and every pressure as it
// was.
TEST(EvdevSimulatedPen, FramesMapBackToTheScriptsPositions) {
    std::vector<Sim::PenSample> script;
    for (std::int32_t x = 0; x <= Sim::MaxWireCoordinate; x += 7)
        script.push_back({x, 4095 - x, 0, x % 1024, true, true, false});
    EvdevPen pen;
    Sim::FakeEvdevDevice device("probe", Sim::EvdevPad::Layout());
    pen.Reset(device.Description(), {500, 350, 2650, 2100});
    ByteQueue bytes;
    PointBuffer points, replies;
    InputProcessor decoder(bytes, points, replies);
    decoder.SetMapping(PadMapping::Of(TabletParameters{}));
    std::size_t k = 0;
    for (const auto& frame : Sim::EvdevPad::FramesOf(script, {})) {
        EvdevPen::Point p;
        for (const EvdevEvent& e : frame) {
            if (!pen.Take(e, p))
                continue;
            std::int32_t x = p.X, y = p.Y;
            decoder.MapTabletPoint(x, y);
            std::int32_t wx = script[k].X, wy = script[k].Y;
            Sim::MapToLogical({}, wx, wy);
            ASSERT_EQ(std::make_tuple(x, y, p.Pressure), std::make_tuple(wx, wy, script[k].Pressure))
                << "sample " << k << " at (" << script[k].X << ", " << script[k].Y << ")";
            ++k;
        }
    }
    EXPECT_EQ(k, script.size());
}

// The system's backend, as far as a machine without input devices allows:
// what is no event device, or not there, does not open, and says why in
// the log.
TEST(EvdevSystemBackend, RefusesWhatIsNoEventDevice) {
    PadTest::ScratchCwd cwd;
    const std::string regular = (cwd.Folder() / "event0").string();
    std::ofstream(regular) << "not a device\n";
    for (const std::string& path : {std::string("/dev/null"), regular,
                                    (cwd.Folder() / "no-such-event").string()}) {
        SCOPED_TRACE(path);
        TabletInterface tablet;
        TabletParameters p;
        tablet.GetTabletParameters(p);
        p.TabletType = TransportEvdev;
        p.EnableLogging = 1;
        std::snprintf(p.EvdevDevice, sizeof p.EvdevDevice, "%s", path.c_str());
        tablet.SetTabletParameters(p);
        EXPECT_FALSE(tablet.OpenTablet());
        EXPECT_FALSE(tablet.IsOpen());
        tablet.CloseTablet();
        bool said = false;
        for (const std::string& m : PadTest::LogMessages(cwd.LogPath()))
            said = said || m.rfind("EvdevTablet: cannot open " + path + ": ", 0) == 0;
        EXPECT_TRUE(said) << PadTest::ReadFile(cwd.LogPath());
    }
}
