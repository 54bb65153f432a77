// scrivel demo: the whole road of a signature without hardware. The simulated
// pad serves a pseudo-terminal (or, with --transport, an in-process HID
// device, a loopback TCP listener or a FIFO), the library opens it through
// that transport, the built-in signature is written on it, and the capture
// ends up as text and as an image file.
#include "Cli.h"
#include "PadReport.h"
#include "SignatureJson.h"
#include "scrivel/ScrivelControl.h"
#include "scrivel/ScrivelSimulator.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <thread>

namespace Orvane::Cli {
namespace {

// The picture of the capture: a control-sized image with the signature
// centred inside small margins, drawn with the control's default image pen.
constexpr std::int32_t DemoImageWidth = 640;
// Width and height are in pixels, and both are repeated as numbers in the usage text below, which
// must be changed along with them.
constexpr std::int32_t DemoImageHeight = 200;
constexpr std::int32_t DemoImageMargin = 50; // logical units
// Passed to SetJustifyMode, where this value selects centring; the margins are set separately
// through SetJustifyX and SetJustifyY.
constexpr std::int32_t DemoJustifyCentred = 5;
constexpr std::int32_t DemoImagePen = 1;
// The resolution of a screen, for the screen scale: the demo draws on none.
constexpr double DemoScreenDpi = 96.0;
const char* const DefaultBmpPath = "scrivel-demo.bmp";

// Runs in strict stages: check the options, start the pad, open it through the control, play the
// script, wait for the capture, close, then print and draw. Options are all checked before the pad
// starts, so a usage error leaves nothing running. A capture that falls short is still printed and
// drawn, and shows only in the exit status.
int RunDemo(const Args& args) {
    if (!CheckOptions(args, "demo", {"speed", "transport", "bmp"}))
        return ExitUsage;
    double speed = 1.0;
    if (auto v = args.Get("speed")) {
        std::istringstream in(*v);
        // Zero is a valid factor, meaning no pacing at all, so only negative numbers and text that
        // does not start with a number are refused. The division further down has to allow for it.
        if (!(in >> speed) || speed < 0) {
            PrintError("demo: --speed expects a factor of 0 or more, got '" + *v + "'");
            return ExitUsage;
        }
    }

    const std::string bmpPath = args.Get("bmp").value_or(DefaultBmpPath);
    // The default name applies only when --bmp is absent; an option given with an empty value
    // arrives here as an empty string and is refused.
    if (bmpPath.empty()) {
        PrintError("demo: --bmp expects a file name");
        return ExitUsage;
    }
    const auto transport =
        ScrivelSimulator::ParseTransport(args.Get("transport").value_or("serial"));
    if (!transport) {
        PrintError("demo: --transport expects serial, hid, tcp, usb or evdev");
        return ExitUsage;
    }
    const std::string transportName = ScrivelSimulator::TransportName(*transport);
    // The simulator must be running before Attach, which points the control at it.
    ScrivelSimulator pad(*transport);
    if (!pad.Start()) {
        PrintError("demo: the simulated " + transportName +
                   " pad cannot start (no pseudo-terminal, loopback address or FIFO)");
        return ExitFailed;
    }
    ScrivelControl control;
    WarnOfConfiguration(control);
    pad.Attach(control);
    std::cout << "Simulated " << transportName << " pad on " << pad.Description() << '\n';
    // Opened as it is set up, without the presence check.
    control.SetTabletComTest(0);
    // Switching the state on is what opens the pad. The call's result is not used; IsPadOpen on
    // the next line tells whether it worked.
    control.SetTabletState(1);
    if (!control.IsPadOpen()) {
        control.SetTabletState(0);
        return ReportOpenFailure(control, "demo");
    }

    // The script must hold at least one step, since back() is called on it here and again for the
    // deadline. The time of its last step serves as the length of the whole replay.
    const ScrivelSimulator::Script script = ScrivelSimulator::BuiltInScript();
    const std::size_t strokes = ScrivelSimulator::ScriptStrokeCount(script);
    std::cout << "Writing the built-in signature (" << strokes << " strokes, " << script.back().Time
              << " ms of pen time)...\n";
    // Gives the library's side up to two seconds to be ready before the first pen report is sent.
    // Playing goes on whatever the outcome, and strokes lost that way show up in the final count.
    pad.WaitForHost(std::chrono::seconds(2));
    pad.SetSpeed(speed);
    pad.Play(script);

    // The script ends with the pen out of range: once the capture is back
    // to "away" after the last stroke, everything has been taken.
    const double seconds = speed > 0 ? script.back().Time / 1000.0 / speed : 0;
    // The limit is the replay time plus five seconds of slack. A script of 3000 ms at speed 2
    // takes 1.5 s, giving 1500 + 5000 = 6500 ms; at speed 0 the replay counts as no time and the
    // limit is 5000 ms. The steady clock keeps the wait unaffected by changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(static_cast<long>(seconds * 1000) + 5000);
    // Polls every 20 ms. Running past the deadline is not reported here: the loop just ends, and
    // the comparison of stroke counts at the end decides the exit status.
    for (;;) {
        const ScrivelControl::CaptureProgress progress = control.GetCaptureProgress();
        // Both conditions are needed: the count alone does not say that the pen has left the pad,
        // and Away alone does not say that all the strokes have come in.
        if (progress.Strokes >= static_cast<std::int32_t>(strokes) &&
            progress.Pen == ScrivelControl::PenState::Away)
            break;
        if (std::chrono::steady_clock::now() > deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Capture is switched off before the simulator stops, so the control has let go of the pad by
    // the time its other end goes away.
    control.SetTabletState(0);
    pad.Stop();

    // The strokes are kept in a local vector, so the listing and the final count do not depend on
    // the image settings made later.
    const std::vector<SigStroke> captured = control.GetStrokes();
    std::cout << "Captured " << captured.size() << " strokes, " << control.NumberOfTabletPoints()
              << " points (logical 0.." << control.GetTabletLogicalXSize() << " x 0.."
              << control.GetTabletLogicalYSize() << "):\n";
    for (std::size_t k = 0; k < captured.size(); ++k) {
        const auto& points = captured[k].Points;
        std::cout << "stroke " << k + 1 << ": " << points.size() << " points\n ";
        // Starts at 1 for the space already printed at the head of the line; the wrapped lines
        // below begin with the same space.
        int column = 1;
        for (const auto& pt : points) {
            std::string item = " " + std::to_string(pt.X) + "," + std::to_string(pt.Y) + "@" +
                               std::to_string(pt.Pressure);
            // Breaks before an item that would pass 100 columns, so a point is never split. An
            // item such as " 120,80@512" is 11 characters: nine of them bring the column from 1 to
            // 100, and the tenth would make 111, so it starts a new line.
            if (column + item.size() > 100) {
                std::cout << "\n ";
                column = 1;
            }
            std::cout << item;
            column += static_cast<int>(item.size());
        }
        std::cout << '\n';
    }
    std::vector<std::uint8_t> record;
    control.GetSigRecord(record);
    std::cout << "Record (" << record.size() << " bytes):\n" << ToHex(record) << '\n';
    // These settings shape only the picture and must be in place before WriteImageFile. The record
    // has already been taken and printed by now.
    control.SetImageXSize(DemoImageWidth);
    control.SetImageYSize(DemoImageHeight);
    control.SetJustifyX(DemoImageMargin);
    control.SetJustifyY(DemoImageMargin);
    control.SetJustifyMode(DemoJustifyCentred);
    control.SetImagePenWidth(DemoImagePen);
    if (!control.WriteImageFile(bmpPath, DemoScreenDpi, DemoScreenDpi)) {
        PrintError("demo: could not write the image file " + bmpPath);
        return ExitFailed;
    }
    // The error_code form of absolute reports failure through ec instead of throwing. The image is
    // already written at this point, so a failure only means that the name is shown as it was
    // given.
    std::error_code ec;
    const std::filesystem::path shown = std::filesystem::absolute(bmpPath, ec);
    std::cout << "Image (" << DemoImageWidth << " x " << DemoImageHeight
              << " pixels, BMP): " << (ec ? bmpPath : shown.string()) << '\n';
    // The match must be exact: extra strokes fail as well as missing ones, although the wait above
    // was content with at least the expected number.
    return captured.size() == strokes ? ExitOk : ExitFailed;
}

// The option names and the image size in this text are written out by hand, so they have to be
// kept in step with the CheckOptions list and the constants above.
const bool registered = Register({
    "demo",
    "capture the built-in signature from the simulated pad",
    "usage: scrivel demo [--speed FACTOR] [--transport serial|hid|tcp|usb|evdev]\n"
    "                    [--bmp FILE]\n\n"
    "Starts the simulated pad, opens it through the library's transport for it,\n"
    "writes the built-in signature on it and prints the captured strokes with\n"
    "their points (x,y@pressure in logical coordinates) and the signature record\n"
    "as hexadecimal text. The signature is also drawn into a BMP image file of\n"
    "640 x 200 pixels, centred, whose path is printed last.\n\n"
    "Options:\n"
    "  --speed FACTOR  replay pace: 1 as written (the default), 4 four times as\n"
    "                  fast, 0 as fast as the line takes it\n"
    "  --transport T   how the library reaches the simulated pad:\n"
    "                    serial  a pseudo-terminal (TabletType 0, the default)\n"
    "                    hid     an in-process HID device: the library's HID\n"
    "                            code over a simulated device inside this\n"
    "                            process, not a system hidraw node (TabletType 6)\n"
    "                    tcp     a listener on a loopback address from 127.0.2.1\n"
    "                            up, port 47289 (TabletType 5; no pressure)\n"
    "                    usb     a FIFO standing in for the USB pipe device, in\n"
    "                            a temporary folder (TabletType 2; no pressure)\n"
    "                    evdev   a pen tablet as an in-process input event\n"
    "                            device, not a system one (TabletType 7)\n"
    "  --bmp FILE      the image file to write (replaced whole), by default\n"
    "                  scrivel-demo.bmp in the current directory\n\n"
    "Exit status: 0 when every stroke of the signature was captured and the\n"
    "image written; 1 when the simulated pad cannot start or be opened, the\n"
    "capture missed strokes or the image cannot be written; 2 for bad options.\n",
    RunDemo,
    {},
});

} // namespace
} // namespace Orvane::Cli
