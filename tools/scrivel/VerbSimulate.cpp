// scrivel simulate: the pad simulator as a process of its own, for other
// programs (and their tests) to open as they would open a pad.
#include "Cli.h"
#include "StandardOutput.h"
#include "scrivel/ScrivelSimulator.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

namespace Orvane::Cli {
namespace {

// Runs a simulated pad as a process that another program can open through a pseudo-terminal, a TCP
// address or a FIFO. RunSimulate checks the options, picks an Endpoint, builds the pen script,
// starts the pad and prints its address, then loops: wait for a host, pause, play the script, wait
// for the host to leave. The Endpoint classes hide the differences between transports, and Start
// must succeed before their other calls are used. Signals only set StopSignal, which the loop and
// Pause poll at short intervals, so that the pad is stopped in the normal flow of the code.
const char* const SimulateUsage =
    R"(usage: scrivel simulate [--transport serial|tcp|usb] [--address A] [--fifo PATH]
                        [--script FILE] [--speed FACTOR] [--once | --loop]
                        [--wait MS] [--pause MS] [--verbose]

Runs the simulated signature pad until SIGINT or SIGTERM and prints where it
listens as the first and only line on standard output: the value another
program puts into "Scrivel.ini", section [Tablet], to reach it:
  serial  TabletType=0, TabletPortPath=the line (a symbolic link to the
          pseudo-terminal, such as /tmp/scrivel-serial-Ab12Cd/pad)
  tcp     TabletType=5, TabletIpAddress=the line (a loopback address; the
          port is 47289)
  usb     TabletType=2, UsbPipeDevices=the line (a FIFO standing in for the
          USB pipe device)
Each time a program opens the pad, the pad waits MS milliseconds (the
signer's pause) and writes the signature once at a real pad's pace in the
transport's own format (over tcp and usb without pressure, as those pads
send it); the serial pad answers LCD commands as a pad does.

One program holds the pad at a time, and each opening gets the signature
from its first sample: what a program left unread goes when it closes the
pad. Over tcp the connection of a second program waits (its connect
succeeds, nothing arrives) until the first closes, and is then served; over
serial and usb the library refuses a second program, the pad being in use.

Options:
  --transport T     serial (the default), tcp or usb; the simulated HID pad
                    lives inside one process and cannot be served to another
  --address A       tcp: the loopback address to listen on (127.x.x.x);
                    default the first free one of 127.0.2.1, 127.0.2.2, ...
  --fifo PATH       usb: make the FIFO here (default a fresh folder in the
                    system's temporary folder, removed at the end)
  --script FILE     write this recorded signature (a count line, then one
                    "X Y T B AZ AL P" line per sample) instead of the
                    built-in one; it is scaled into the raw window of
                    "Scrivel.ini" (TabletXStart ... TabletYStop). A regular
                    file of at most 16 MiB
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
  --verbose         say on standard error when a program opens and closes the
                    pad and when a signature is written

Exit status: 0 after SIGINT or SIGTERM (or, with --once, after the program
closed the pad); 1 when the pad cannot start (no pseudo-terminal, the
address is taken, the FIFO cannot be made); 2 for bad options or a --script
file that does not read.
)";

// The one thing the signal handler touches. volatile sig_atomic_t is the type that the language
// lets a handler write and normal code read.
volatile std::sig_atomic_t StopSignal = 0;

// Does no more than store the number, since printing, locking or freeing memory is not allowed in
// a handler.
extern "C" void OnStopSignal(int signal) {
    StopSignal = signal;
}

// Turns SIGINT and SIGTERM into a request to stop, and keeps a closed
// standard output from killing the process, for the scope of one run.
class StopSignals {
public:
    // Clears the flag before the handlers go in, so an earlier run's signal does not end this one.
    // The zeroed flags leave out SA_RESTART, so a blocking system call may return early with
    // EINTR.
    StopSignals() {
        StopSignal = 0;
        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &PreviousInt);
        sigaction(SIGTERM, &action, &PreviousTerm);
        // With SIGPIPE ignored, writing to a closed pipe returns an error to the caller instead of
        // ending the process.
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGPIPE, &ignore, &PreviousPipe);
    }
    // Puts back the actions that were in force before, whichever way RunSimulate returns.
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

// Whether the program of one opening still holds the pad.
bool Holds(const ScrivelSimulator& pad, std::uint64_t opening) {
    return pad.HostConnected() && pad.Openings() == opening;
}

// Waits `ms`, in ticks; false when a signal ends it early or the program of
// `opening` let go of the pad.
bool Pause(const ScrivelSimulator& pad, long ms, std::uint64_t opening) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (Stopping() || !Holds(pad, opening))
            return false;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            Tick, end - std::chrono::steady_clock::now()));
    }
    return !Stopping();
}

// Reads an option as a time, `fallback` standing in when it is absent. No value means the command
// line is to be refused.
std::optional<long> Milliseconds(const Args& args, const std::string& name, long fallback) {
    auto value = args.GetInt(name, fallback);
    if (!value)
        return std::nullopt;
    // Both ends are allowed, and the upper one is an hour: 3600 * 1000 = 3600000.
    if (*value < 0 || *value > 3600 * 1000) {
        PrintError("simulate: --" + name + " must lie between 0 and 3600000");
        return std::nullopt;
    }
    return static_cast<long>(*value);
}

int RunSimulate(const Args& args) {
    if (!CheckOptions(args, "simulate",
                      {"transport", "address", "fifo", "script", "speed", "once", "loop", "wait",
                       "pause", "verbose"}))
        return ExitUsage;
    if (!args.Positional().empty()) {
        PrintError("simulate: unexpected argument '" + args.Positional().front() + "'");
        return ExitUsage;
    }
    const std::string transport = args.Get("transport").value_or("serial");
    ScrivelSimulator::Options options;
    std::optional<ScrivelSimulator::Transport> kind;
    if (transport == "serial") {
        kind = ScrivelSimulator::Transport::Serial;
    } else if (transport == "tcp") {
        const std::string address = args.Get("address").value_or("");
        if (!address.empty() && address.rfind("127.", 0) != 0) {
            PrintError("simulate: --address must be a loopback address (127.x.x.x)");
            return ExitUsage;
        }
        kind = ScrivelSimulator::Transport::Tcp;
        options.TcpAddress = address;
    } else if (transport == "usb") {
        kind = ScrivelSimulator::Transport::UsbPipe;
        options.PipePath = args.Get("fifo").value_or("");
    } else if (transport == "hid" || transport == "evdev") {
        PrintError("simulate: the simulated " + std::string(transport == "hid" ? "HID pad" : "pen") +
                   " lives inside one process; use serial, tcp or usb (or 'scrivel capture "
                   "--simulate --transport " + transport + "')");
        return ExitUsage;
    } else {
        PrintError("simulate: --transport expects serial, tcp or usb, got '" + transport + "'");
        return ExitUsage;
    }
    if (args.Has("address") && transport != "tcp") {
        PrintError("simulate: --address is for --transport tcp");
        return ExitUsage;
    }
    if (args.Has("fifo") && transport != "usb") {
        PrintError("simulate: --fifo is for --transport usb");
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
    ScrivelSimulator pad(*kind, options);
    const ScrivelSimulator::Window window = pad.ScriptWindow();
    ScrivelSimulator::Script script;
    if (auto path = args.Get("script")) {
        std::string error;
        if (!ScrivelSimulator::LoadRecording(*path, window, script, &error)) {
            PrintError("simulate: cannot read the recording '" + *path + "': " + error);
            return ExitUsage;
        }
    } else {
        script = ScrivelSimulator::BuiltInScript(window);
    }
    const std::size_t strokes = ScrivelSimulator::ScriptStrokeCount(script);
    if (strokes == 0) {
        PrintError("simulate: the recording holds no stroke");
        return ExitUsage;
    }

    StopSignals signals;
    if (!pad.Start()) {
        PrintError("simulate: the simulated " + transport +
                   " pad cannot start (no pseudo-terminal, the address is taken or not "
                   "local, or the FIFO cannot be made)");
        return ExitFailed;
    }
    pad.SetSpeed(speed);
    // The programs that start the simulator read where it listens here:
    // unread, the pad is of no use to anybody.
    std::cout << pad.DevicePath() << '\n';
    if (!FlushStandardOutput("simulate")) {
        pad.Stop();
        return ExitFailed;
    }
    if (verbose)
        std::fprintf(stderr, "simulate: %s pad (%s)\n", transport.c_str(), pad.Settings().c_str());

    while (!Stopping()) {
        if (!pad.WaitForHost(Tick)) {
            if (pad.Gone())
                break;
            continue;
        }
        // Each opening is served on its own: a signature queued for it is
        // dropped when it lets go, and the next one starts from the first
        // sample again.
        const std::uint64_t opening = pad.Openings();
        if (verbose)
            std::fprintf(stderr, "simulate: a program opened the pad\n");
        // One signature per opening (or, with --loop, one after another).
        bool hostStayed = Pause(pad, *wait, opening);
        bool wrote = false;
        while (hostStayed) {
            if (!pad.PlayFor(opening, script))
                break;
            if (verbose)
                std::fprintf(stderr, "simulate: writing the signature (%zu strokes)\n", strokes);
            wrote = true;
            while (!pad.WaitUntilPlayed(Tick))
                if (Stopping())
                    break;
            if (!loop || Stopping())
                break;
            hostStayed = Pause(pad, *pause, opening);
        }
        // Until the program lets go of the pad; what it has not read yet is
        // still on the line.
        while (Holds(pad, opening) && !Stopping())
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

// Makes the verb known during static initialization. The last list holds the options that
// RunSimulate tests only for presence, without reading a value.
const bool registered = Register({
    "simulate",
    "run the pad simulator for other programs and print where it listens",
    SimulateUsage,
    RunSimulate,
    {"once", "loop", "verbose"},
});

} // namespace
} // namespace Orvane::Cli
