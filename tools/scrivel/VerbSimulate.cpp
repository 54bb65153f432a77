// scrivel simulate: the pad simulator as a process of its own, for other
// programs (and their tests) to open as they would open a pad.
#include "Cli.h"
#include "pad/TabletParameters.h"
#include "sim/BuiltInSignature.h"
#include "sim/PadScript.h"
#include "sim/PtyPad.h"
#include "sim/RecordedSignature.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <sstream>
#include <thread>

namespace Orvane::Cli {
namespace {

const char* const SimulateUsage =
    R"(usage: scrivel simulate [--script FILE] [--speed FACTOR] [--once | --loop]
                        [--wait MS] [--pause MS] [--transport serial] [--verbose]

Runs the simulated signature pad until SIGINT or SIGTERM and prints where it
listens as the first and only line on standard output: the device path of a
serial pad on a pseudo-terminal (such as /dev/pts/3). Another program opens
it as a serial pad: in "Scrivel.ini", section [Tablet], TabletType=0 and
TabletPortPath=that path. Each time a program opens the pad, the pad waits
MS milliseconds (the signer's pause) and writes the signature once at a
real pad's pace; it answers LCD commands as a pad does.

Options:
  --script FILE     write this recorded signature (a count line, then one
                    "X Y T B AZ AL P" line per sample) instead of the
                    built-in one; it is scaled into the raw window of
                    "Scrivel.ini" (TabletXStart ... TabletYStop)
  --speed FACTOR    replay pace: 1 as written (the default), 4 four times as
                    fast, 0 as fast as the line takes it
  --once            write the signature once, to the first program that keeps
                    the pad open for --wait, and end when it closes the pad
  --loop            write the signature again and again while a program holds
                    the pad open, --pause MS apart
  --wait MS         milliseconds between the opening and the first sample,
                    default 500 (the library empties the line as it opens)
  --pause MS        with --loop, milliseconds between two signatures,
                    default 1000
  --transport T     the simulated pad's transport; this build has serial (a
                    pseudo-terminal), the default
  --verbose         say on standard error when a program opens and closes the
                    pad and when a signature is written

Exit status: 0 after SIGINT or SIGTERM (or, with --once, after the program
closed the pad); 1 when the system gives no pseudo-terminal; 2 for bad
options or a --script file that does not read.
)";

volatile std::sig_atomic_t StopSignal = 0;

extern "C" void OnStopSignal(int signal) {
    StopSignal = signal;
}

// Turns SIGINT and SIGTERM into a request to stop, and keeps a closed
// standard output from killing the process, for the scope of one run.
class StopSignals {
public:
    StopSignals() {
        StopSignal = 0;
        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &PreviousInt);
        sigaction(SIGTERM, &action, &PreviousTerm);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGPIPE, &ignore, &PreviousPipe);
    }
    ~StopSignals() {
        sigaction(SIGINT, &PreviousInt, nullptr);
        sigaction(SIGTERM, &PreviousTerm, nullptr);
        sigaction(SIGPIPE, &PreviousPipe, nullptr);
    }

private:
    struct sigaction PreviousInt {};
    struct sigaction PreviousTerm {};
    struct sigaction PreviousPipe {};
};

// How often the loop looks at the signal flag and the line.
constexpr std::chrono::milliseconds Tick{20};

bool Stopping() {
    return StopSignal != 0;
}

// Waits `ms`, in ticks; false when a signal ends it early or, with
// `whileHost`, the program closed the pad.
bool Pause(Sim::PtyPad& pad, long ms, bool whileHost) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (Stopping() || (whileHost && !pad.HostConnected()))
            return false;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            Tick, end - std::chrono::steady_clock::now()));
    }
    return !Stopping();
}

std::optional<long> Milliseconds(const Args& args, const std::string& name, long fallback) {
    auto value = args.GetInt(name, fallback);
    if (!value)
        return std::nullopt;
    if (*value < 0 || *value > 3600 * 1000) {
        PrintError("simulate: --" + name + " must lie between 0 and 3600000");
        return std::nullopt;
    }
    return static_cast<long>(*value);
}

int RunSimulate(const Args& args) {
    auto unknown =
        args.Unknown({"script", "speed", "once", "loop", "wait", "pause", "transport", "verbose"});
    if (!unknown.empty()) {
        PrintError("simulate: unknown option --" + unknown.front() +
                   " (see 'scrivel simulate --help')");
        return ExitUsage;
    }
    if (!args.Positional().empty()) {
        PrintError("simulate: unexpected argument '" + args.Positional().front() + "'");
        return ExitUsage;
    }
    const std::string transport = args.Get("transport").value_or("serial");
    if (transport != "serial") {
        PrintError("simulate: --transport " + transport +
                   " is not available in this build; it has serial only");
        return ExitUsage;
    }
    const bool once = args.Has("once");
    const bool loop = args.Has("loop");
    if (once && loop) {
        PrintError("simulate: give --once or --loop, not both");
        return ExitUsage;
    }
    double speed = 1.0;
    if (auto v = args.Get("speed")) {
        std::istringstream in(*v);
        if (!(in >> speed) || !in.eof() || speed < 0) {
            PrintError("simulate: --speed expects a factor of 0 or more, got '" + *v + "'");
            return ExitUsage;
        }
    }
    const auto wait = Milliseconds(args, "wait", 500);
    const auto pause = Milliseconds(args, "pause", 1000);
    if (!wait || !pause)
        return ExitUsage;
    const bool verbose = args.Has("verbose");

    // The same raw window the library maps from, so the signature fills the
    // pad as the host's configuration has it.
    TabletParameters p;
    LoadTabletParameters(p, nullptr);
    const Sim::PadWindow window{p.TabletXStart, p.TabletYStart, p.TabletXStop, p.TabletYStop};
    std::vector<Sim::PenSample> script;
    if (auto path = args.Get("script")) {
        std::string error;
        auto recording = Sim::LoadRecordedSignature(*path, &error);
        if (!recording) {
            PrintError("simulate: cannot read the recording '" + *path + "': " + error);
            return ExitUsage;
        }
        script = Sim::ScriptFromRecording(std::move(*recording), window);
    } else {
        script = Sim::BuiltInScript(window);
    }
    const std::size_t strokes = Sim::ScriptStrokeCount(script);
    if (strokes == 0) {
        PrintError("simulate: the recording holds no stroke");
        return ExitUsage;
    }

    StopSignals signals;
    Sim::PtyPad pad;
    if (!pad.Start()) {
        PrintError("simulate: this system gives no pseudo-terminal for the simulated pad");
        return ExitFailed;
    }
    pad.SetSpeed(speed);
    std::printf("%s\n", pad.SlavePath().c_str());
    std::fflush(stdout);
    if (verbose)
        std::fprintf(stderr, "simulate: serial pad on %s (TabletType=0, TabletPortPath=%s)\n",
                     pad.SlavePath().c_str(), pad.SlavePath().c_str());

    while (!Stopping()) {
        if (!pad.WaitForHost(Tick)) {
            if (pad.IsHungUp())
                break;
            continue;
        }
        if (verbose)
            std::fprintf(stderr, "simulate: a program opened the pad\n");
        // One signature per opening (or, with --loop, one after another).
        bool hostStayed = Pause(pad, *wait, true);
        bool wrote = false;
        while (hostStayed) {
            if (verbose)
                std::fprintf(stderr, "simulate: writing the signature (%zu strokes)\n", strokes);
            pad.Play(script);
            wrote = true;
            while (!pad.WaitUntilPlayed(Tick))
                if (Stopping())
                    break;
            if (!loop || Stopping())
                break;
            hostStayed = Pause(pad, *pause, true);
        }
        // Until the program lets go of the pad; what it has not read yet is
        // still on the line.
        while (pad.HostConnected() && !Stopping())
            std::this_thread::sleep_for(Tick);
        if (Stopping())
            break;
        if (verbose)
            std::fprintf(stderr, "simulate: the program closed the pad\n");
        if (once && wrote)
            break;
    }
    pad.Stop();
    if (verbose && Stopping())
        std::fprintf(stderr, "simulate: stopped by signal %d\n", static_cast<int>(StopSignal));
    return ExitOk;
}

const bool registered = Register({
    "simulate",
    "run the pad simulator for other programs and print where it listens",
    SimulateUsage,
    RunSimulate,
    {"once", "loop", "verbose"},
});

} // namespace
} // namespace Orvane::Cli
