// scrivel capture: takes one signature from a pad (as "Scrivel.ini" sets it
// up) or from the simulated pad, and prints its record.
#include "AreaOptions.h"
#include "Cli.h"
#include "PadReport.h"
#include "RecordOptions.h"
#include "SignatureJson.h"
#include "StandardOutput.h"
#include "StandardStreams.h"
#include "scrivel/ScrivelControl.h"
#include "scrivel/ScrivelSimulator.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Orvane::Cli {
namespace {

// The signal that ended the capture, 0 while none did.
volatile std::sig_atomic_t Interrupted = 0;
// The control whose capture wait the handler ends, since the signal may be
// delivered to any of the library's threads.
std::atomic<const ScrivelControl*> InterruptWake{nullptr};
static_assert(std::atomic<const ScrivelControl*>::is_always_lock_free,
              "the signal handler reads it");

extern "C" void OnInterrupt(int signal) {
    Interrupted = signal;
    if (const ScrivelControl* control = InterruptWake.load()) {
        const int saved = errno;
        control->WakeCaptureWait();
        errno = saved;
    }
}

// For the scope of one run, SIGINT (Ctrl-C), SIGTERM (kill, timeout) and
// SIGHUP (the terminal went) end the capture instead of the process, so the
// points so far are still written as the record. A second signal while the
// record is written does not cut it short, and SA_RESTART keeps it from
// failing that write.
class InterruptGuard {
public:
    static constexpr int Signals[] = {SIGINT, SIGTERM, SIGHUP};

    explicit InterruptGuard(const ScrivelControl& control) {
        Interrupted = 0;
        InterruptWake.store(&control);
        struct sigaction action {};
        action.sa_handler = OnInterrupt;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        for (int s : Signals)
            sigaddset(&action.sa_mask, s);
        for (std::size_t i = 0; i < std::size(Signals); ++i)
            sigaction(Signals[i], &action, &Previous[i]);
    }
    ~InterruptGuard() {
        for (std::size_t i = 0; i < std::size(Signals); ++i)
            sigaction(Signals[i], &Previous[i], nullptr);
        InterruptWake.store(nullptr);
    }
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

private:
    struct sigaction Previous[std::size(Signals)]{};
};

// A line on a terminal that shows how the capture goes, redrawn in place;
// nothing at all when standard error is a pipe or a file.
class ProgressLine {
public:
    // How often the line is drawn again.
    static constexpr int RedrawMs = 100;

    ProgressLine() : Terminal(::isatty(STDERR_FILENO) == 1), Dirty(Terminal) {}
    bool Shown() const { return Terminal; }

    // Something changed: the line is drawn again, at most every RedrawMs.
    void Changed() { Dirty = Terminal; }
    // How long until a redraw that waits is due; -1 when none waits.
    int DueInMs() const {
        if (!Terminal)
            return -1;
        if (!Dirty || Last.empty())
            return Dirty ? 0 : -1;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            Drawn + std::chrono::milliseconds(RedrawMs) - std::chrono::steady_clock::now());
        return static_cast<int>(std::max<long long>(0, left.count()));
    }

    void Show(ScrivelControl& control) {
        if (!Terminal || !Dirty)
            return;
        // A few redraws a second are enough to watch, and spare a slow line.
        const auto now = std::chrono::steady_clock::now();
        if (!Last.empty() && now - Drawn < std::chrono::milliseconds(RedrawMs))
            return;
        Dirty = false;
        const ScrivelControl::CaptureProgress progress = control.GetCaptureProgress();
        const auto pen = static_cast<std::int32_t>(progress.Pen);
        static const char* const PenNames[] = {"away", "near", "down", "lifted"};
        char line[96];
        std::snprintf(line, sizeof line, "\rCapturing: %zu strokes, %d points, pen %s   ",
                      static_cast<std::size_t>(progress.Strokes), progress.Points,
                      pen >= 0 && pen <= 3 ? PenNames[pen] : "?");
        if (line != Last) {
            std::fputs(line, stderr);
            Last = line;
            Drawn = now;
        }
    }
    // Clears the line, so the summary starts on a clean one.
    void End() {
        if (Terminal && !Last.empty())
            std::fprintf(stderr, "\r%*s\r", static_cast<int>(Last.size()), "");
        Last.clear();
    }

private:
    bool Terminal;
    bool Dirty; // a redraw waits (never without a terminal)
    std::string Last;
    std::chrono::steady_clock::time_point Drawn;
};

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
    std::fprintf(stderr, "Signature: %llu points dropped (signature full at %d points).\n",
                 u(s.PointsDroppedFull), ScrivelControl::MaxPoints);
    std::fprintf(stderr, "Pad stream: %llu bad packets, %llu bytes dropped (byte queue full).\n",
                 u(s.BadPackets), u(s.BytesDropped));
    if (s.InputResyncs > 0)
        std::fprintf(stderr,
                     "Pen events: %llu resynchronisations (the input device's buffer "
                     "overflowed).\n",
                     u(s.InputResyncs));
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


// The capture's events as the tool takes them: the control's delivery
// thread hands each to the callback, which keeps it and wakes the tool's
// wait; the tool's own thread writes them out.
class EventInbox {
public:
    explicit EventInbox(ScrivelControl& control) : Control(control) {}
    void operator()(const CaptureEvent& e) {
        {
            std::lock_guard<std::mutex> lock(Mutex);
            Waiting.push_back(e);
        }
        Control.WakeCaptureWait();
    }
    std::vector<CaptureEvent> Take() {
        std::lock_guard<std::mutex> lock(Mutex);
        std::vector<CaptureEvent> out;
        out.swap(Waiting);
        return out;
    }

private:
    ScrivelControl& Control;
    std::mutex Mutex;
    std::vector<CaptureEvent> Waiting;
};

nlohmann::ordered_json ErrorJson(const PadError& error) {
    nlohmann::ordered_json j;
    j["code"] = "pad";
    j["kind"] = PadErrorKindName(error.Kind);
    j["message"] = error.Text;
    return j;
}

// One event as the bridge protocol writes it.
nlohmann::ordered_json EventJson(const CaptureEvent& e) {
    nlohmann::ordered_json j;
    j["event"] = CaptureEventKindName(e.Kind);
    switch (e.Kind) {
    case CaptureEventKind::Opened:
        j["transport"] = e.Transport;
        j["device"] = e.Device;
        break;
    case CaptureEventKind::OpenFailed:
        j["error"] = ErrorJson(e.Error);
        break;
    case CaptureEventKind::Lost:
        if (e.Error)
            j["error"] = ErrorJson(e.Error);
        break;
    case CaptureEventKind::Points: {
        auto points = nlohmann::ordered_json::array();
        for (const CaptureEventPoint& p : e.Points)
            points.push_back({p.X, p.Y, p.Time, p.Pressure, p.Stroke});
        j["points"] = std::move(points);
        break;
    }
    case CaptureEventKind::StrokeEnded:
        j["stroke"] = e.Stroke;
        j["points"] = e.StrokePoints;
        break;
    default:
        break;
    }
    return j;
}

// One line of --jsonl, flushed at once. Text that is not UTF-8 (a device
// name) is written with the replacement character rather than refused.
bool WriteJsonLine(const nlohmann::ordered_json& j) {
    std::cout << j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
              << '\n';
    return FlushStandardOutput("capture");
}

// Whether a signature file can be made at `path`, tried before the pad
// opens so that a signer's work never meets a bad path at the end: the
// folder must take a new file (one is made there and removed, as the file
// is replaced through one), and the path must not be a folder. "" when it
// can, else the reason.
std::string CannotWrite(const std::string& path) {
    if (path.empty())
        return "the name is empty";
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return "it is a folder";
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty())
        folder = ".";
    std::string probe = (folder / ".scrivel-check-XXXXXX").string();
    const int fd = ::mkstemp(probe.data());
    if (fd < 0)
        return std::strerror(errno);
    ::close(fd);
    ::unlink(probe.c_str());
    return "";
}

int RunCapture(const Args& args) {
    auto known = RecordOptionNames();
    known.insert(known.end(), {"simulate", "speed", "seconds", "transport", "window", "hotspot",
                               "save-info", "save-pressure", "save-time", "to-file", "stats", "jsonl",
                               "until-strokes", "idle-seconds", "wait-for-pad"});
    if (!CheckOptions(args, "capture", known))
        return ExitUsage;
    if (!args.Positional().empty()) {
        PrintError("capture: unexpected argument '" + args.Positional().front() + "'");
        return ExitUsage;
    }
    const bool simulate = args.Has("simulate");
    const auto transport =
        ScrivelSimulator::ParseTransport(args.Get("transport").value_or("serial"));
    if (!transport) {
        PrintError("capture: --transport expects serial, hid, tcp, usb or evdev");
        return ExitUsage;
    }
    if (args.Has("transport") && !simulate) {
        PrintError("capture: --transport chooses the simulated pad's transport; add --simulate "
                   "(a real pad's comes from TabletType in \"Scrivel.ini\")");
        return ExitUsage;
    }
    double speed = 1.0;
    if (auto v = args.Get("speed")) {
        std::istringstream in(*v);
        if (!(in >> speed) || !in.eof() || speed < 0) {
            PrintError("capture: --speed expects a factor of 0 or more, got '" + *v + "'");
            return ExitUsage;
        }
        if (!simulate) {
            PrintError("capture: --speed is the simulated pad's pace; add --simulate");
            return ExitUsage;
        }
    }
    auto seconds = args.GetInt("seconds", 0);
    if (!seconds)
        return ExitUsage;
    if (*seconds < 0 || *seconds > 24 * 3600) {
        PrintError("capture: --seconds must lie between 0 and 86400");
        return ExitUsage;
    }
    const auto untilStrokes = args.GetInt("until-strokes", 0, 0, ScrivelControl::MaxPoints);
    if (!untilStrokes)
        return ExitUsage;
    const auto idleSeconds = args.GetInt("idle-seconds", 0, 0, 24 * 3600);
    if (!idleSeconds)
        return ExitUsage;
    const bool jsonl = args.Has("jsonl");
    auto areas = ParseAreaOptions(args, "capture");
    if (!areas)
        return ExitUsage;
    if (auto path = args.Get("to-file"); path && !IsStandardStream(*path)) {
        const std::string why = CannotWrite(*path);
        if (!why.empty()) {
            PrintError("capture: cannot write the signature file '" + *path + "': " + why);
            return ExitFailed;
        }
    }

    ScrivelControl control; // reads "Scrivel.ini"
    WarnOfConfiguration(control);
    EventInbox inbox(control);
    control.SetEventCallback([&inbox](const CaptureEvent& e) { inbox(e); });
    bool outputOk = true;
    std::uint64_t strokesEnded = 0;
    auto lastActivity = std::chrono::steady_clock::now();
    // Writes the events taken so far (with --jsonl) and counts what ends a
    // capture.
    const auto takeEvents = [&](ProgressLine* progress) {
        for (const CaptureEvent& e : inbox.Take()) {
            if (e.Kind == CaptureEventKind::StrokeEnded)
                ++strokesEnded;
            if (e.Kind == CaptureEventKind::Points || e.Kind == CaptureEventKind::PenDown ||
                e.Kind == CaptureEventKind::PenUp || e.Kind == CaptureEventKind::StrokeEnded) {
                lastActivity = std::chrono::steady_clock::now();
                if (progress != nullptr)
                    progress->Changed();
            }
            if (jsonl && outputOk)
                outputOk = WriteJsonLine(EventJson(e));
        }
    };
    // Before any point arrives: the SK-64 mode cannot be chosen afterwards.
    // The control's signature knows its pad from the start, so the
    // diagnostic log leaves out the points of an enciphered signature from
    // the first one on.
    if (!ApplyRecordOptions(args, control))
        return ExitUsage;
    WarnOfShortKey(control, "capture");
    control.SetSaveSigInfo(args.Has("save-info"));
    control.SetSavePressureData(args.Has("save-pressure"));
    control.SetSaveTimeData(args.Has("save-time"));
    std::optional<ScrivelSimulator> pad;
    if (simulate) {
        pad.emplace(*transport);
        if (!pad->Start()) {
            PrintError(std::string("capture: the simulated ") +
                       ScrivelSimulator::TransportName(*transport) +
                       " pad cannot start (no pseudo-terminal, loopback address or FIFO)");
            return ExitFailed;
        }
        pad->Attach(control);
    }
    // The areas are in place before the first sample can arrive; what had to
    // be left out is said once the pad is open.
    const std::vector<std::string> leftOut = ApplyAreaOptions(control, *areas, "capture");
    // The pad is opened as configured, without the presence check: a pad
    // that does not open is reported below with its settings, and a line
    // without DSR is no reason to refuse a capture.
    control.SetTabletComTest(0);
    const bool waitForPad = args.Has("wait-for-pad");
    if (waitForPad) {
        PadSettings settings = control.GetPadSettings();
        settings.TabletWaitForPad = 1;
        control.SetPadSettings(settings);
    }
    InterruptGuard guard(control);
    control.SetTabletState(1);
    // A pad that is not there yet (--wait-for-pad, or the configuration's
    // TabletWaitForPad) is waited for until it opens or the user gives up;
    // a new reason (it appeared but does not open) is said as it comes.
    if (!control.IsPadOpen() && control.IsWaitingForPad()) {
        std::string said = control.LastOpenError().Text;
        std::cerr << "Waiting for the pad (" << said << "); press Ctrl-C to give up.\n";
        while (!control.IsPadOpen() && control.IsWaitingForPad() && !Interrupted && outputOk) {
            takeEvents(nullptr);
            const std::string now = control.LastOpenError().Text;
            if (!now.empty() && now != said) {
                said = now;
                std::cerr << "Still waiting for the pad: " << said << '\n';
            }
            control.WaitForCaptureEvent(-1);
        }
    }
    if (!control.IsPadOpen()) {
        control.SetTabletState(0);
        control.WaitForEventsDelivered(2000);
        takeEvents(nullptr); // the reason, with --jsonl
        return ReportOpenFailure(control, "capture");
    }

    for (const std::string& line : leftOut)
        std::cerr << line << '\n';
    // Without a time limit the simulated signature ends the capture: once the
    // pen left range for the last time the script takes it out. The capture
    // counts that itself, so no speed can slip past it. A window does not
    // change the count for a script whose pen hovers before it leaves range,
    // as the built-in one does: crossing the window's edge only starts or
    // ends a stroke, and by the hover the pen is lifted either way.
    std::uint64_t exitsWanted = 0;
    if (simulate) {
        const ScrivelSimulator::Script script = ScrivelSimulator::BuiltInScript();
        exitsWanted = control.PenLeftRangeCount() + ScrivelSimulator::ScriptRangeExits(script);
        pad->WaitForHost(std::chrono::seconds(2));
        pad->SetSpeed(speed);
        pad->Play(script);
    }
    const auto start = std::chrono::steady_clock::now();
    lastActivity = start;
    const bool timed = *seconds > 0;
    const auto end = start + std::chrono::seconds(*seconds);
    if (!timed && !simulate && *untilStrokes == 0 && *idleSeconds == 0)
        std::cerr << "Capturing; press Ctrl-C to finish.\n";
    ProgressLine progress;
    // Waits for the capture's events (the callback's wake), the pen leaving
    // range, the pad going away and the signal handler's wake; the deadline,
    // the idle limit and a redraw of the progress line that is due are its
    // only time-outs, so a capture with nothing happening sleeps.
    bool padLost = false;
    bool awayAnnounced = false;
    const auto msUntil = [](std::chrono::steady_clock::time_point t) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(t - std::chrono::steady_clock::now());
        return static_cast<int>(std::max<long long>(0, left.count()));
    };
    for (;;) {
        takeEvents(&progress);
        progress.Show(control);
        if (!outputOk)
            break;
        if (control.PadLost()) {
            // With --wait-for-pad a pad that went is waited for while the
            // control reconnects it; the capture goes on when it is back.
            if (waitForPad && control.IsReconnecting()) {
                if (!awayAnnounced) {
                    awayAnnounced = true;
                    progress.End();
                    std::cerr << "The pad went away (" << control.PadLostReason()
                              << "); waiting for it to come back; press Ctrl-C to finish.\n";
                }
            } else {
                padLost = true;
                progress.End();
                PrintError("capture: the pad went away: " + control.PadLostReason());
                break;
            }
        } else if (awayAnnounced) {
            awayAnnounced = false;
            std::cerr << "The pad is back; the capture goes on.\n";
        }
        if (Interrupted)
            break;
        if (simulate && !timed && *untilStrokes == 0 && *idleSeconds == 0 &&
            control.PenLeftRangeCount() >= exitsWanted)
            break;
        if (*untilStrokes > 0 && strokesEnded >= static_cast<std::uint64_t>(*untilStrokes))
            break;
        int waitMs = -1;
        const auto atMost = [&waitMs](int ms) { waitMs = waitMs < 0 ? ms : std::min(waitMs, ms); };
        if (timed) {
            if (std::chrono::steady_clock::now() >= end)
                break;
            atMost(msUntil(end));
        }
        if (*idleSeconds > 0) {
            const auto idleEnd = lastActivity + std::chrono::seconds(*idleSeconds);
            if (std::chrono::steady_clock::now() >= idleEnd)
                break;
            atMost(msUntil(idleEnd));
        }
        if (const int due = progress.DueInMs(); due >= 0)
            atMost(due);
        control.WaitForCaptureEvent(waitMs);
    }
    progress.End();
    control.SetTabletState(0);
    if (pad)
        pad->Stop();
    // The last events (the stroke the pen ended, the pad's close) before the
    // summary, which is the last line.
    control.WaitForEventsDelivered(2000);
    takeEvents(nullptr);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::vector<std::uint8_t> record;
    control.GetSigRecord(record);
    bool written = true;
    if (auto path = args.Get("to-file")) {
        written = WriteFileOrOutput(
            *path, [&](const std::string& file) { return control.ExportSigFile(file); });
        if (!written)
            PrintError("capture: cannot write the signature file " + OutputName(*path));
    } else if (!jsonl) {
        std::cout << ToHex(record) << '\n';
        written = FlushStandardOutput("capture");
    }
    const std::vector<SigStroke> strokes = control.GetStrokes();
    std::size_t points = 0;
    for (const SigStroke& s : strokes)
        points += s.Points.size();
    if (jsonl) {
        nlohmann::ordered_json summary;
        summary["event"] = "summary";
        summary["record"] = ToHex(record);
        summary["strokes"] = strokes.size();
        summary["points"] = points;
        if (outputOk)
            outputOk = WriteJsonLine(summary);
        // The events and the summary are the record's way out too.
        written = written && outputOk;
    }
    const CaptureStats stats = control.GetCaptureStats();
    // A record that reached neither its file nor standard output is nobody's.
    std::fprintf(stderr, "%s %zu strokes, %zu points in %.1f s%s.\n",
                 written ? "Captured" : "Not captured (the record was not written):",
                 strokes.size(), points, took, Interrupted ? " (interrupted)" : "");
    if (stats.PointsDroppedFull > 0)
        std::fprintf(stderr,
                     "The signature is full: %llu more points were dropped (it holds at "
                     "most %d).\n",
                     static_cast<unsigned long long>(stats.PointsDroppedFull),
                     ScrivelControl::MaxPoints);
    for (std::size_t k = 0; k < strokes.size(); ++k) {
        const auto& pts = strokes[k].Points;
        if (!pts.empty())
            std::fprintf(stderr, "  stroke %zu: %zu points, (%d, %d) to (%d, %d)\n", k + 1,
                         pts.size(), pts.front().X, pts.front().Y, pts.back().X, pts.back().Y);
    }
    if (control.GetSigWindow().Width != 0)
        std::fprintf(stderr, "Outside the window: %zu points.\n",
                     control.GetOutsidePoints().size());
    ReportHotSpots(control, *areas, std::cerr);
    if (args.Has("stats"))
        PrintCaptureStats(stats);
    return written && !padLost ? ExitOk : ExitFailed;
}

const bool registered = Register({
    "capture",
    "capture a signature from the pad or the simulator",
    "usage: scrivel capture [--simulate [--transport serial|hid|tcp|usb|evdev]\n"
    "                       [--speed FACTOR]] [--seconds N] [--window X,Y,W,H[,lcd]]\n"
    "                       [--hotspot KEY,X,Y,W,H[,lcd]]... [--save-info]\n"
    "                       [--save-pressure] [--save-time] [--compression M]\n"
    "                       [--encryption MODE] [KEY OPTION] [--to-file OUT]\n"
    "                       [--stats] [--jsonl] [--until-strokes N]\n"
    "                       [--idle-seconds S] [--wait-for-pad]\n\n"
    "Opens the pad that \"Scrivel.ini\" configures (the file named by SCRIVEL_INI,\n"
    "else /etc/scrivel/Scrivel.ini), captures until N seconds have passed, N\n"
    "strokes have ended, the pen rested S seconds, Ctrl-C (or SIGTERM or\n"
    "SIGHUP) or the pad goes away, and prints the\n"
    "signature record of the points so far as one line of upper-case\n"
    "hexadecimal on standard output; a summary goes to standard error. A pad\n"
    "that goes away (the serial line hangs up, the TCP peer closes the\n"
    "connection, the USB pipe's writer goes, the HID or input device is\n"
    "removed) is reported at once on standard error with the reason. A pad\n"
    "that does not open is reported with the reason and the fix (see 'scrivel\n"
    "doctor'), and each configuration warning goes to standard error as\n"
    "\"scrivel: warning: ...\".\n\n"
    "Options:\n"
    "  --simulate   use the simulated pad (serial unless --transport says\n"
    "               otherwise), which writes the built-in\n"
    "               signature; without --seconds the capture ends with it\n"
    "  --transport T\n"
    "               the simulated pad's transport: serial (a pseudo-terminal,\n"
    "               the default), hid (an in-process HID device: the library's\n"
    "               HID code over a simulated device inside this process, not a\n"
    "               system hidraw node), tcp (a loopback listener from 127.0.2.1\n"
    "               up, port 47289), usb (a FIFO in a temporary folder) or\n"
    "               evdev (a pen tablet as an in-process input event device:\n"
    "               the library's evdev code over a simulated device)\n"
    "  --speed FACTOR\n"
    "               the simulated pad's pace: 1 as written (the default), 4 four\n"
    "               times as fast, 0 as fast as the line takes it\n"
    "  --seconds N  stop after N seconds (0, the default: no time limit)\n"
    "  --until-strokes N\n"
    "               stop once N strokes have ended (0, the default: no limit)\n"
    "  --idle-seconds S\n"
    "               stop once the pen has not written for S seconds (counted\n"
    "               from the start until it first does; 0, the default: never)\n"
    "  --wait-for-pad\n"
    "               a pad that is not there (not plugged in, its address not\n"
    "               answering) is waited for and opened when it appears, as\n"
    "               TabletWaitForPad=1 does (Ctrl-C before it opens gives up,\n"
    "               exit status 1); a pad that goes away during the capture\n"
    "               is waited for while it is reconnected (TabletReconnect=1),\n"
    "               and the capture goes on into the same signature when it\n"
    "               is back, instead of ending\n"
    "  --jsonl      write what happens to standard output as it happens, one\n"
    "               JSON object per line, flushed per line: {\"event\": \"opened\",\n"
    "               \"transport\", \"device\"}, \"openFailed\" and \"lost\" with\n"
    "               \"error\": {\"code\": \"pad\", \"kind\", \"message\"}, \"penDown\",\n"
    "               \"points\" with \"points\": [[x, y, time, pressure, stroke], ...]\n"
    "               (the points added to the strokes, strokes counted from 0),\n"
    "               \"penUp\", \"strokeEnded\" with \"stroke\" and \"points\", \"back\",\n"
    "               \"closed\"; the last line is {\"event\": \"summary\", \"record\":\n"
    "               HEX, \"strokes\": S, \"points\": P}, the record as the signature\n"
    "               string (also with --to-file), in place of the hex line\n"
    "  --stats      also print the capture counters to standard error: points\n"
    "               received, dropped by a full queue, taken and processed, bad\n"
    "               packets, jumps rejected, points dropped by a full signature\n"
    "               (it holds at most 1048576), and the pad-to-signature latency\n" +
        std::string(WindowOptionHelp) + HotSpotOptionHelp +
        "  --save-info  add the information block to the record\n"
        "  --save-pressure\n"
        "               add the pressure of every stored point\n"
        "  --save-time  add the time of every stored point\n"
        "  --to-file OUT\n"
        "               write the record as the signature file OUT (replaced\n"
        "               whole, or left as it was) instead of printing it; a path\n"
        "               whose folder cannot take the file fails at once, with\n"
        "               the reason and exit status 1, before the pad opens\n" +
        RecordOptionsHelp +
        "\nEach hot spot's count goes to standard error as \"Hot spot KEY: N points.\"\n"
        "On a terminal, standard error also shows the strokes, points and pen state\n"
        "while the capture runs.\n\n"
        "Exit status: 0 when the capture ran (whatever it took), ended by time,\n"
        "by the simulated signature or by SIGINT, SIGTERM or SIGHUP; 1 when the\n"
        "pad cannot be opened, went away during the capture (the record of the\n"
        "points so far is still written), or OUT or standard output cannot be\n"
        "written (the summary then says \"Not captured\"); 2 for bad options or\n"
        "an unreadable key file.\n",
    RunCapture,
    {"simulate", "save-info", "save-pressure", "save-time", "stats", "jsonl", "wait-for-pad"},
});

} // namespace
} // namespace Orvane::Cli
