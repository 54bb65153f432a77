// scrivel capture: takes one signature from a pad (as "Scrivel.ini" sets it
// up) or from the simulated pad, and prints its record.
#include "AreaOptions.h"
#include "Cli.h"
#include "pad/TabletInterface.h"
#include "signature/SigFile.h"
#include "signature/Signature.h"
#include "sim/BuiltInSignature.h"
#include "sim/PadScript.h"
#include "sim/SimulatedPad.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <thread>

namespace Orvane::Cli {
namespace {

volatile std::sig_atomic_t Interrupted = 0;

extern "C" void OnInterrupt(int) {
    Interrupted = 1;
}

// Ends the capture on Ctrl-C instead of the process, for the scope of one run.
class InterruptGuard {
public:
    InterruptGuard() {
        Interrupted = 0;
        struct sigaction action {};
        action.sa_handler = OnInterrupt;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &Previous);
    }
    ~InterruptGuard() { sigaction(SIGINT, &Previous, nullptr); }

private:
    struct sigaction Previous {};
};

// The record writer belongs to the storage code; a build without it still
// reports what it captured.
template <typename S>
bool RecordHex(S& sig, std::string& hex) {
    if constexpr (requires(S & s, SigFile & f) { s.WriteSigFile(f); }) {
        SigFile file;
        sig.WriteSigFile(file);
        static const char digits[] = "0123456789ABCDEF";
        hex.clear();
        for (std::int32_t i = 0; i < file.GetLength(); ++i) {
            hex += digits[file.GetData()[i] >> 4];
            hex += digits[file.GetData()[i] & 15];
        }
        return true;
    } else {
        return false;
    }
}

// The counters of --stats, on standard error beside the summary.
void PrintCaptureStats(const CaptureStats& s) {
    const auto u = [](std::uint64_t v) { return static_cast<unsigned long long>(v); };
    std::fprintf(stderr,
                 "Points: %llu received, %llu dropped (queue full), %llu discarded at open, "
                 "%llu taken, %d still queued.\n",
                 u(s.PointsReceived), u(s.PointsDropped), u(s.PointsDiscarded), u(s.PointsTaken),
                 s.PointsQueued);
    std::fprintf(stderr,
                 "Capture: %llu samples processed, %llu words not pen positions, %d jumps "
                 "rejected.\n",
                 u(s.SamplesProcessed), u(s.NonPointWords), s.JumpRejections);
    std::fprintf(stderr, "Pad stream: %llu bad packets, %llu bytes dropped (byte queue full).\n",
                 u(s.BadPackets), u(s.BytesDropped));
    if (!s.LatencyMeasured)
        std::fprintf(stderr, "Latency: not measured (the points carry no time).\n");
    else if (s.LatencySamples == 0)
        std::fprintf(stderr, "Latency: last %u ms; no points in the last second.\n",
                     s.LastLatencyMs);
    else
        std::fprintf(stderr,
                     "Latency: last %u ms, median %u ms over %u points in the last second.\n",
                     s.LastLatencyMs, s.MedianLatencyMs, s.LatencySamples);
}

int RunCapture(const Args& args) {
    auto unknown = args.Unknown({"simulate", "seconds", "transport", "window", "hotspot", "stats"});
    if (!unknown.empty()) {
        PrintError("capture: unknown option --" + unknown.front());
        return ExitUsage;
    }
    if (!args.Positional().empty()) {
        PrintError("capture: unexpected argument '" + args.Positional().front() + "'");
        return ExitUsage;
    }
    const bool simulate = args.Has("simulate");
    const auto transport = Sim::ParsePadTransport(args.Get("transport").value_or("serial"));
    if (!transport) {
        PrintError("capture: --transport expects serial, hid, tcp or usb");
        return ExitUsage;
    }
    if (args.Has("transport") && !simulate) {
        PrintError("capture: --transport chooses the simulated pad's transport; add --simulate "
                   "(a real pad's comes from TabletType in \"Scrivel.ini\")");
        return ExitUsage;
    }
    auto seconds = args.GetInt("seconds", 0);
    if (!seconds)
        return ExitUsage;
    if (*seconds < 0 || *seconds > 24 * 3600) {
        PrintError("capture: --seconds must lie between 0 and 86400");
        return ExitUsage;
    }
    auto areas = ParseAreaOptions(args, "capture");
    if (!areas)
        return ExitUsage;

    TabletInterface tablet; // reads "Scrivel.ini"
    TabletParameters p;
    tablet.GetTabletParameters(p);
    std::unique_ptr<Sim::SimulatedPad> pad;
    if (simulate) {
        pad = Sim::SimulatedPad::Create(*transport);
        if (!pad->Start()) {
            PrintError(std::string("capture: the simulated ") + Sim::PadTransportName(*transport) +
                       " pad cannot start (no pseudo-terminal, loopback address or FIFO)");
            return ExitFailed;
        }
        pad->Attach(tablet);
        tablet.GetTabletParameters(p);
    }
    if (!tablet.OpenTablet()) {
        PrintError("capture: cannot open the pad (TabletType " +
                   std::to_string(p.TabletType & 0x0F) + ", port " +
                   std::to_string(p.TabletComPort) +
                   (p.TabletPortPath[0] ? std::string(", TabletPortPath ") + p.TabletPortPath
                                        : std::string()) +
                   ")");
        return ExitFailed;
    }

    InterruptGuard guard;
    Signature sig;
    // The areas are in place before the first sample can arrive.
    sig.Tablet = &tablet;
    ApplyAreaOptions(sig, *areas, "capture");
    sig.StartCapture(&tablet);
    std::size_t scriptStrokes = 0;
    if (simulate) {
        auto script = Sim::BuiltInScript();
        scriptStrokes = Sim::ScriptStrokeCount(script);
        pad->WaitForHost(std::chrono::seconds(2));
        pad->SetSpeed(1.0);
        pad->Play(script);
    }
    const auto start = std::chrono::steady_clock::now();
    bool seenPen = false;
    const bool timed = *seconds > 0;
    const auto end = start + std::chrono::seconds(*seconds);
    if (!timed && !simulate)
        std::cerr << "Capturing; press Ctrl-C to finish.\n";
    while (!Interrupted) {
        auto now = std::chrono::steady_clock::now();
        if (timed && now >= end)
            break;
        if (simulate && !timed) {
            // Without a time limit the simulated signature ends the capture:
            // all its strokes arrived or, since a window may keep strokes out,
            // the pad played it whole and the pen, seen near, went away again.
            const bool played = pad->WaitUntilPlayed(std::chrono::milliseconds(0));
            SignatureLock lock(sig);
            seenPen = seenPen || sig.PenState != Signature::PenAway;
            if (sig.PenState == Signature::PenAway &&
                (sig.Strokes.size() >= scriptStrokes || (played && seenPen)))
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    sig.StopCapture();
    tablet.CloseTablet();
    if (pad)
        pad->Stop();
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::string hex;
    const bool haveRecord = RecordHex(sig, hex);
    if (haveRecord)
        std::cout << hex << '\n';
    std::fprintf(stderr, "Captured %d strokes, %d points in %.1f s%s.\n", sig.StrokeCount(),
                 sig.TotalPoints(), took, Interrupted ? " (interrupted)" : "");
    for (std::size_t k = 0; k < sig.Strokes.size(); ++k) {
        const auto& pts = sig.Strokes[k].Points;
        if (!pts.empty())
            std::fprintf(stderr, "  stroke %zu: %zu points, (%d, %d) to (%d, %d)\n", k + 1,
                         pts.size(), pts.front().X, pts.front().Y, pts.back().X, pts.back().Y);
    }
    if (sig.SigWindow.Width != 0)
        std::fprintf(stderr, "Outside the window: %zu points.\n", sig.OutsidePoints.Points.size());
    ReportHotSpots(sig, *areas, std::cerr);
    if (args.Has("stats")) {
        CaptureStats stats;
        tablet.ReadCaptureStats(stats);
        sig.ReadCaptureStats(stats);
        PrintCaptureStats(stats);
    }
    if (!haveRecord)
        std::cerr << "This build has no signature record writer: no record on standard output.\n";
    return ExitOk;
}

const bool registered = Register({
    "capture",
    "capture a signature from the pad or the simulator",
    "usage: scrivel capture [--simulate [--transport serial|hid|tcp|usb]] [--seconds N]\n"
    "                       [--window X,Y,W,H[,lcd]] [--hotspot KEY,X,Y,W,H[,lcd]]...\n"
    "                       [--stats]\n\n"
    "Opens the pad that \"Scrivel.ini\" configures (the file named by SCRIVEL_INI,\n"
    "else /etc/scrivel/Scrivel.ini), captures until N seconds have passed or\n"
    "Ctrl-C, and prints the signature record as one line of upper-case\n"
    "hexadecimal on standard output; a summary goes to standard error.\n\n"
    "  --simulate   use the simulated serial pad, which writes the built-in\n"
    "               signature; without --seconds the capture ends with it\n"
    "  --transport T\n"
    "               the simulated pad's transport: serial (a pseudo-terminal,\n"
    "               the default), hid (an in-process HID device: the library's\n"
    "               HID code over a simulated device inside this process, not a\n"
    "               system hidraw node), tcp (a loopback listener from 127.0.2.1\n"
    "               up, port 47289) or usb (a FIFO in a temporary folder)\n"
    "  --seconds N  stop after N seconds (0, the default: no time limit)\n"
    "  --stats      also print the capture counters to standard error: points\n"
    "               received, dropped by a full queue, taken and processed, bad\n"
    "               packets, jumps rejected, and the pad-to-signature latency\n" +
        std::string(WindowOptionHelp) + HotSpotOptionHelp +
        "\nEach hot spot's count goes to standard error as \"Hot spot KEY: N points.\"\n",
    RunCapture,
    {"simulate", "stats"},
});

} // namespace
} // namespace Orvane::Cli
