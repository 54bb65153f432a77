// The simulator as a host application's test uses it: only the public
// headers, a control pointed at it, and the captured signature.
#include "scrivel/ScrivelSimulator.h"

#include "scrivel/Files.h"
#include "scrivel/ScrivelControl.h"
#include "sim/RecordedSignature.h"
#include "support/TestData.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

using namespace Orvane;
using namespace std::chrono_literals;

namespace {

// The control's point count, once it stops growing after everything was
// played: the capture has then taken the last stroke.
std::int32_t PointsWhenSettled(ScrivelControl& control, ScrivelSimulator& pad) {
    // A non-fatal check, because ASSERT_TRUE can only be used in a function that returns void.
    EXPECT_TRUE(pad.WaitUntilPlayed(30s));
    std::int32_t last = -1;
    const auto end = std::chrono::steady_clock::now() + 10s;
    // Settled means 20 repeats of the same count, 5 ms apart, so about 100 ms without a new point.
    // A count of 0 never qualifies, since the capture may not have begun. After 10 s the last
    // count is returned as it is, and the caller's comparison decides.
    for (int stable = 0; stable < 20 && std::chrono::steady_clock::now() < end;) {
        const std::int32_t now = control.NumberOfTabletPoints();
        stable = now == last && now > 0 ? stable + 1 : 0;
        last = now;
        std::this_thread::sleep_for(5ms);
    }
    return last;
}

} // namespace

TEST(ScrivelSimulator, ControlCapturesTheBuiltInSignature) {
    ScrivelSimulator pad;
    // There is no path until Start has made the pseudo-terminal.
    EXPECT_EQ(pad.DevicePath(), "");
    ASSERT_TRUE(pad.Start());
    // A link of the pad's own to its pseudo-terminal.
    EXPECT_EQ(std::filesystem::canonical(pad.DevicePath()).string().rfind("/dev/pts/", 0), 0u)
        << pad.DevicePath();
    EXPECT_FALSE(pad.HostConnected());

    ScrivelControl control;
    // Attach only points the control at the pad; the state change below opens it, and WaitForHost
    // then waits until the pad has noticed.
    pad.Attach(control);
    EXPECT_EQ(control.GetTabletType(), 0);
    control.SetTabletState(1);
    ASSERT_TRUE(pad.WaitForHost(2s));
    pad.SetSpeed(0);
    EXPECT_EQ(pad.PlayBuiltInSignature(), 4u);
    // The points have to settle before the tablet is switched off, or strokes still on their way
    // would be missing from the signature string.
    EXPECT_GT(PointsWhenSettled(control, pad), 100);
    control.SetTabletState(0);
    EXPECT_NE(control.GetSigString(), "");
}

TEST(ScrivelSimulator, RecordingsPlayAndBadFilesSayWhy) {
    ScrivelSimulator pad;
    ASSERT_TRUE(pad.Start());
    std::string error;
    EXPECT_EQ(pad.PlayRecording("/nonexistent/signature.txt", &error), 0u);
    EXPECT_EQ(error, "No such file or directory");
    // The demo's --script comes here: a FIFO nobody writes, or a device that
    // never ends, is refused at once.
    TestSupport::ScratchDir dir;
    // Opening a FIFO for reading normally blocks until a writer comes, so a player that simply
    // opened this path would hang the test.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    for (const std::string& path : {std::string("/dev/zero"), (dir / "fifo").string()}) {
        EXPECT_EQ(pad.PlayRecording(path, &error), 0u) << path;
        EXPECT_EQ(error, "not a regular file") << path;
    }

    const auto files = TestSupport::SignatureFiles();
    // The skip comes after the bad paths, so those are checked even where no recordings exist.
    if (files.empty())
        GTEST_SKIP() << "no recorded signatures beside the checkout";
    // Loaded a second time, apart from the pad, to learn how many strokes PlayRecording has to
    // report.
    const auto recording = Sim::LoadRecordedSignature(files.front());
    ASSERT_TRUE(recording);

    ScrivelControl control;
    pad.Attach(control);
    control.SetTabletState(1);
    ASSERT_TRUE(pad.WaitForHost(2s));
    pad.SetSpeed(0);
    EXPECT_EQ(pad.PlayRecording(files.front().string(), &error), recording->Strokes().size());
    EXPECT_GT(PointsWhenSettled(control, pad), 0);
}

TEST(ScrivelSimulator, AnswersLcdCommandsAndKeepsTheBytes) {
    ScrivelSimulator pad;
    ASSERT_TRUE(pad.Start());
    ScrivelControl control;
    pad.Attach(control);
    // Opens the closed pad for the one command; the simulator's checksum
    // reply confirms it.
    EXPECT_TRUE(control.LCDSetWindow(0, 0, 240, 64));
    const auto bytes = pad.Received();
    // Fatal, because back() on an empty vector is undefined.
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.back(), 64); // the record ends with the height's low byte
}

// Every transport, through the public headers alone: the control opens the
// pad the simulator points it at and takes the whole signature, which it
// knows has ended once the pen left range as often as the script has it
// leave.
TEST(ScrivelSimulator, EveryTransportReachesTheControl) {
    const auto script = ScrivelSimulator::BuiltInScript();
    EXPECT_EQ(ScrivelSimulator::ScriptStrokeCount(script), 4u);
    const std::uint64_t exits = ScrivelSimulator::ScriptRangeExits(script);
    EXPECT_EQ(exits, 1u) << "the built-in pen hovers between strokes and leaves range once";
    for (const char* name : {"serial", "hid", "tcp", "usb", "evdev"}) {
        // Names the transport in every failure below, as the same checks run five times.
        SCOPED_TRACE(name);
        const auto transport = ScrivelSimulator::ParseTransport(name);
        ASSERT_TRUE(transport);
        EXPECT_STREQ(ScrivelSimulator::TransportName(*transport), name);
        ScrivelSimulator pad(*transport);
        EXPECT_EQ(pad.GetTransport(), *transport);
        ASSERT_TRUE(pad.Start());
        // The HID pad and the pen live in this process: no device path.
        const bool inProcess = *transport == ScrivelSimulator::Transport::Hid ||
                               *transport == ScrivelSimulator::Transport::Evdev;
        // The TCP and USB pads send position and status only; the other three carry pressure as
        // well.
        EXPECT_EQ(pad.CarriesPressure(),
                  *transport == ScrivelSimulator::Transport::Serial || inProcess);
        if (inProcess) {
            EXPECT_EQ(pad.DevicePath(), "");
        } else {
            EXPECT_FALSE(pad.DevicePath().empty());
            EXPECT_NE(pad.Settings().find(pad.DevicePath()), std::string::npos) << pad.Settings();
            EXPECT_NE(pad.Description().find(pad.DevicePath()), std::string::npos);
        }
        ScrivelControl control;
        pad.Attach(control);
        control.SetTabletState(1);
        ASSERT_TRUE(control.IsPadOpen());
        ASSERT_TRUE(pad.WaitForHost(5s));
        EXPECT_TRUE(pad.HostConnected());
        if (!inProcess) {
            EXPECT_GE(pad.Openings(), 1u);
        }
        pad.SetSpeed(0);
        // Read after the pad is open and before anything is played, so exits counted earlier do
        // not end the wait too soon. With a count of 0 and one exit in the script, the loop waits
        // for 1.
        const std::uint64_t wanted = control.PenLeftRangeCount() + exits;
        pad.Play(script);
        const auto end = std::chrono::steady_clock::now() + 30s;
        // Any capture event may end a wait, so the count is read again each time round. If the
        // deadline passes first, the stroke count below shows what is missing.
        while (control.PenLeftRangeCount() < wanted && std::chrono::steady_clock::now() < end)
            control.WaitForCaptureEvent(1000);
        control.SetTabletState(0);
        EXPECT_EQ(control.GetStrokes().size(), 4u);
        // Without pressure on the wire the points must read 0, not a made-up value.
        if (!pad.CarriesPressure()) {
            for (const SigStroke& s : control.GetStrokes())
                for (const SigPoint& p : s.Points)
                    EXPECT_EQ(p.Pressure, 0);
        }
    }
    // A name outside the list gives no transport, even one spelled after the UsbPipe enumerator.
    EXPECT_FALSE(ScrivelSimulator::ParseTransport("usb-pipe"));
}

TEST(ScrivelSimulator, PlaysToOneOpeningOnly) {
    TestSupport::ScratchDir dir;
    ScrivelSimulator::Options options;
    options.PipePath = (dir / "pipe").string();
    ScrivelSimulator pad(ScrivelSimulator::Transport::UsbPipe, options);
    ASSERT_TRUE(pad.Start());
    EXPECT_EQ(pad.DevicePath(), options.PipePath);
    EXPECT_EQ(pad.Settings(), "TabletType=2, UsbPipeDevices=" + options.PipePath);
    ScrivelControl control;
    pad.Attach(control);
    control.SetTabletState(1);
    ASSERT_TRUE(pad.WaitForHost(5s));
    // Remembers which opening this is while the host is still there; PlayFor is later given this
    // number, not whichever opening is current.
    const std::uint64_t opening = pad.Openings();
    control.SetTabletState(0);
    const auto end = std::chrono::steady_clock::now() + 5s;
    // The pad notices the closed FIFO on its own time, so the test polls before it expects the
    // refusal.
    while (pad.HostConnected() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(pad.PlayFor(opening, ScrivelSimulator::BuiltInScript()))
        << "the host of that opening let go";
    pad.Stop();
    EXPECT_FALSE(std::filesystem::exists(options.PipePath)) << "the FIFO the pad made goes with it";
}

TEST(ScrivelSimulator, ShowsItsLcdAndEchoesCommandStrings) {
    TestSupport::ScratchDir dir;
    ScrivelSimulator pad;
    ASSERT_TRUE(pad.Start());
    pad.SetLcdSize(16, 2);
    ScrivelControl control;
    pad.Attach(control);
    control.SetTabletState(1);
    ASSERT_TRUE(pad.WaitForHost(2s));
    // Two dark pixels, at (1, 0) and (8, 1).
    std::vector<std::uint8_t> picture(16 * 2 * 4, 0xFF);
    // Four bytes make a pixel, and only the first three are blackened. Pixel (1, 0) starts at byte
    // 4, pixel (8, 1) at 4 * (16 + 8) = 96.
    std::fill_n(picture.begin() + 4 * 1, 3, 0);
    std::fill_n(picture.begin() + 4 * (16 + 8), 3, 0);
    ASSERT_TRUE(control.LCDSendGraphicBits(0, 0, 0, 0, picture.data(), 16, 2, 64));
    const ScrivelSimulator::LcdScreen screen = pad.Screen();
    ASSERT_EQ(screen.Width, 16);
    ASSERT_EQ(screen.Height, 2);
    EXPECT_EQ(std::count(screen.Pixels.begin(), screen.Pixels.end(), 1), 2);
    EXPECT_TRUE(screen.Dark(1, 0));
    EXPECT_TRUE(screen.Dark(8, 1));
    // Column 16 is one past the right edge and -1 one before the left; positions off the screen
    // count as not dark.
    EXPECT_FALSE(screen.Dark(16, 1));
    EXPECT_FALSE(screen.Dark(-1, 0));
    const std::string pbm = (dir / "screen.pbm").string();
    ASSERT_TRUE(screen.WritePbm(pbm));
    std::string bytes;
    ASSERT_TRUE(Files::ReadFile(pbm, 1024, bytes));
    // Each row of 16 pixels packs into two bytes, leftmost pixel in the highest bit: column 1
    // gives 0x40 0x00, column 8 gives 0x00 0x80. The length 12 is given because the zero bytes
    // would otherwise end the string early.
    EXPECT_EQ(bytes, std::string("P4\n16 2\n\x40\x00\x00\x80", 12));
    // This device opens normally but refuses every write for lack of space, so a failed write has
    // to be reported too, not just a failed open.
    EXPECT_FALSE(screen.WritePbm("/dev/full"));

    // Drops the bytes of the picture, so that the record compared below holds the command string
    // alone.
    pad.ClearReceived();
    pad.EchoUnknownBytes(true);
    std::string reply;
    EXPECT_EQ(control.LCDSendCmdString("hi", 2, reply, 2000), 2);
    EXPECT_EQ(reply, "hi");
    EXPECT_TRUE(pad.WaitForReceived(2, 2s));
    EXPECT_EQ(pad.Received(), (std::vector<std::uint8_t>{'h', 'i'}));
    control.SetTabletState(0);
}
