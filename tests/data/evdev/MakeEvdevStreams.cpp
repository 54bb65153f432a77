// Writes the recorded event streams of this folder: the simulator's
// built-in signature, in the default pad window, as two pens would report
// it through the kernel (see README.md). Run from the build:
//     build/tests/make_evdev_streams tests/data/evdev
#include "platform/AtomicFile.h"
#include "sim/BuiltInSignature.h"
#include "sim/FakeEvdevBackend.h"
#include "sim/PadWire.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <linux/input-event-codes.h>
#include <map>
#include <string>

using namespace Orvane;
using namespace Orvane::Sim;

namespace {

// One recording to produce: the file name, the comment lines put before the recording, the device
// description, and switches for the optional events that Stream adds.
struct Pen {
    const char* File;
    const char* Comment;
    FakeEvdevLayout Device;
    bool Tilt = false;      // ABS_TILT_X and ABS_TILT_Y, and ABS_DISTANCE while hovering
    bool Serial = false;    // MSC_SERIAL in every frame, as tool-serial pens send
    bool Timestamp = false; // MSC_TIMESTAMP in every frame
};

// Maps v linearly from from..to onto 0..max, rounded to the nearest unit and clamped at both ends;
// from and to must differ. The product is formed in double, so it cannot overflow 32 bits. With
// 500..2650 onto 31750, v = 1575 gives 1075 * 31750 / 2150 = 15875.
std::int32_t Units(std::int32_t v, std::int32_t from, std::int32_t to, std::int32_t max) {
    const double u = std::round((static_cast<double>(v) - from) * max / (to - from));
    return static_cast<std::int32_t>(std::clamp(u, 0.0, static_cast<double>(max)));
}

// An axis the device does not list gives 0, which makes Units return 0 for it.
std::int32_t MaxOf(const FakeEvdevLayout& d, std::uint16_t code) {
    for (const auto& a : d.Axes)
        if (a.Code == code)
            return a.Maximum;
    return 0;
}

// Plays the built-in script through one pen: each sample becomes a frame of the values that
// changed, closed by SYN_REPORT. The state in `last` runs across samples, so the order of the put
// calls decides the recorded text.
std::string Stream(const Pen& pen) {
    const PadWindow w;
    EvdevRecording r;
    r.Device = pen.Device;
    std::map<std::pair<std::uint16_t, std::uint16_t>, std::int32_t> last;
    const auto put = [&](std::uint32_t time, std::uint16_t type, std::uint16_t code,
                         std::int32_t value, bool always = false) {
        // The kernel passes a value only when it changed.
        const auto key = std::make_pair(type, code);
        // Looks up the last value sent for this type and code; `always` bypasses the comparison
        // for events that must be repeated even when equal.
        const auto at = last.find(key);
        if (!always && at != last.end() && at->second == value)
            return false;
        last[key] = value;
        r.Steps.push_back({EvdevRecording::Step::Event, time, {type, code, value}});
        return true;
    };
    // The recording starts with the pen away and the axes at the values the device description
    // gives, so a first sample equal to these adds no event.
    last[{EV_KEY, BTN_TOOL_PEN}] = 0;
    last[{EV_KEY, BTN_TOUCH}] = 0;
    for (const auto& a : pen.Device.Axes)
        last[{EV_ABS, a.Code}] = a.Value;
    const auto script = BuiltInScript(w);
    for (std::size_t i = 0; i < script.size(); ++i) {
        const PenSample& s = script[i];
        // Remembered so that a sample which adds no step can be recognised below.
        const std::size_t before = r.Steps.size();
        put(s.Time, EV_KEY, BTN_TOOL_PEN, s.InRange ? 1 : 0);
        put(s.Time, EV_KEY, BTN_TOUCH, s.Touching ? 1 : 0);
        // Out of range the axes are left alone and keep their last values; on the pen's return
        // just those that differ are sent.
        if (s.InRange) {
            put(s.Time, EV_ABS, ABS_X, Units(s.X, w.X0, w.X1, MaxOf(pen.Device, ABS_X)));
            put(s.Time, EV_ABS, ABS_Y, Units(s.Y, w.Y0, w.Y1, MaxOf(pen.Device, ABS_Y)));
            put(s.Time, EV_ABS, ABS_PRESSURE,
                Units(std::clamp(s.Pressure, 0, MaxWirePressure), 0, MaxWirePressure,
                      MaxOf(pen.Device, ABS_PRESSURE)));
            if (pen.Tilt) {
                // A hand that leans a little more as it writes on.
                const auto k = static_cast<double>(i);
                // Swings between 12 and 28, and the Y tilt below between -21 and -9, both inside
                // the -64..63 the tablet declares. The phase follows the sample index, so the
                // output is the same on each run.
                put(s.Time, EV_ABS, ABS_TILT_X,
                    static_cast<std::int32_t>(std::lround(20 + 8 * std::sin(k / 40))));
                put(s.Time, EV_ABS, ABS_TILT_Y,
                    static_cast<std::int32_t>(std::lround(-15 + 6 * std::cos(k / 55))));
                put(s.Time, EV_ABS, ABS_DISTANCE, s.Touching ? 0 : 12);
            }
        }
        if (r.Steps.size() == before)
            continue; // nothing changed: the kernel sends no frame
        // These come after the check for an empty frame, because their unconditional events would
        // otherwise give even an unchanged sample a frame. The serial stays 1, so without `always`
        // it would appear just once.
        if (pen.Serial)
            put(s.Time, EV_MSC, MSC_SERIAL, 1, true);
        if (pen.Timestamp)
            put(s.Time, EV_MSC, MSC_TIMESTAMP, static_cast<std::int32_t>(s.Time * 1000), true);
        // Its value is 0 each time, so it too must bypass the comparison, or the frames after the
        // first would have no end.
        put(s.Time, EV_SYN, SYN_REPORT, 0, true);
    }
    return std::string(pen.Comment) + EvdevRecordingText(r);
}

} // namespace

// Returns 2 for wrong usage and 1 at the first file that cannot be written; a file replaced before
// that stays replaced.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_evdev_streams FOLDER\n");
        return 2;
    }
    // At 200 units a millimetre the surface is 158.75 x 99.2 mm. The closing flags switch on tilt
    // and serial and leave the timestamp off.
    Pen tablet{"pen-tablet.events",
               "# A pen tablet: 31750 x 19840 units at 200 a millimetre, 2048 pressure\n"
               "# levels, tilt, hover distance and a tool serial. The built-in signature\n"
               "# in the default pad window (500..2650, 350..2100) over the whole surface.\n"
               "# Written by make_evdev_streams; see README.md.\n",
               {"Example Pen Tablet Pen",
                {{ABS_X, 0, 31750, 200, 0},
                 {ABS_Y, 0, 19840, 200, 0},
                 {ABS_PRESSURE, 0, 2047, 0, 0},
                 {ABS_DISTANCE, 0, 63, 0, 0},
                 {ABS_TILT_X, -64, 63, 57, 0},
                 {ABS_TILT_Y, -64, 63, 57, 0}},
                {BTN_TOOL_PEN, BTN_TOOL_RUBBER, BTN_TOUCH, BTN_STYLUS, BTN_STYLUS2},
                "", // neither a serial nor a physical path: the tests do not need them
                ""},
               true,
               true,
               false};
    // The flags are the reverse of the tablet's: no tilt, no serial, but a timestamp, so the two
    // files cover different optional events.
    Pen display{"pen-display.events",
                "# A pen display: 59680 x 33570 units at 200 a millimetre (a 16:9 screen),\n"
                "# 8192 pressure levels, no tilt, a hardware timestamp in every frame. The\n"
                "# built-in signature in the default pad window over the whole screen.\n"
                "# Written by make_evdev_streams; see README.md.\n",
                {"Example Pen Display Pen",
                 {{ABS_X, 0, 59680, 200, 0},
                  {ABS_Y, 0, 33570, 200, 0},
                  {ABS_PRESSURE, 0, 8191, 0, 0}},
                 {BTN_TOOL_PEN, BTN_TOUCH, BTN_STYLUS},
                 "",
                 ""},
                false,
                false,
                true};
    for (const Pen* pen : {&tablet, &display}) {
        const std::string path = std::string(argv[1]) + "/" + pen->File;
        const std::string text = Stream(*pen);
        if (!ReplaceFile(path, std::string_view(text))) {
            std::fprintf(stderr, "make_evdev_streams: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
