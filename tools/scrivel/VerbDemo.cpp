// scrivel demo: the whole road of a signature without hardware. The simulated
// pad serves a pseudo-terminal, the library opens it as a serial pad
// (TabletType 0, TabletPortPath the pseudo-terminal), and the built-in
// signature is written on it.
#include "Cli.h"
#include "pad/TabletInterface.h"
#include "signature/SigFile.h"
#include "signature/Signature.h"
#include "sim/BuiltInSignature.h"
#include "sim/PadScript.h"
#include "sim/PtyPad.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <thread>

namespace Orvane::Cli {
namespace {

// The record writer belongs to the storage code; a build without it still
// shows the strokes.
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

int RunDemo(const Args& args) {
    auto unknown = args.Unknown({"speed"});
    if (!unknown.empty()) {
        PrintError("demo: unknown option --" + unknown.front());
        return ExitUsage;
    }
    double speed = 1.0;
    if (auto v = args.Get("speed")) {
        std::istringstream in(*v);
        if (!(in >> speed) || speed < 0) {
            PrintError("demo: --speed expects a factor of 0 or more, got '" + *v + "'");
            return ExitUsage;
        }
    }

    Sim::PtyPad pad;
    if (!pad.Start()) {
        PrintError("demo: this system gives no pseudo-terminal for the simulated pad");
        return ExitFailed;
    }
    TabletInterface tablet;
    TabletParameters p;
    tablet.GetTabletParameters(p);
    p.TabletType = 0;
    std::snprintf(p.TabletPortPath, sizeof p.TabletPortPath, "%s", pad.SlavePath().c_str());
    tablet.SetTabletParameters(p);
    std::cout << "Simulated serial pad on " << pad.SlavePath() << '\n';
    if (!tablet.OpenTablet()) {
        PrintError("demo: the library could not open the simulated pad");
        return ExitFailed;
    }

    Signature sig;
    sig.StartCapture(&tablet);
    const std::vector<Sim::PenSample> script = Sim::BuiltInScript();
    const std::size_t strokes = Sim::ScriptStrokeCount(script);
    std::cout << "Writing the built-in signature (" << strokes << " strokes, " << script.back().Time
              << " ms of pen time)...\n";
    pad.SetSpeed(speed);
    pad.Play(script);

    // The script ends with the pen out of range: once the capture is back
    // to "away" after the last stroke, everything has been taken.
    const double seconds = speed > 0 ? script.back().Time / 1000.0 / speed : 0;
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(static_cast<long>(seconds * 1000) + 5000);
    for (;;) {
        {
            SignatureLock lock(sig);
            if (sig.Strokes.size() >= strokes && sig.PenState == Signature::PenAway)
                break;
        }
        if (std::chrono::steady_clock::now() > deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    sig.StopCapture();
    tablet.CloseTablet();
    pad.Stop();

    std::cout << "Captured " << sig.StrokeCount() << " strokes, " << sig.TotalPoints()
              << " points (logical 0.." << p.TabletLogicalXSize << " x 0.." << p.TabletLogicalYSize
              << "):\n";
    for (std::size_t k = 0; k < sig.Strokes.size(); ++k) {
        const auto& points = sig.Strokes[k].Points;
        std::cout << "stroke " << k + 1 << ": " << points.size() << " points\n ";
        int column = 1;
        for (const auto& pt : points) {
            std::string item = " " + std::to_string(pt.X) + "," + std::to_string(pt.Y) + "@" +
                               std::to_string(pt.Pressure);
            if (column + item.size() > 100) {
                std::cout << "\n ";
                column = 1;
            }
            std::cout << item;
            column += static_cast<int>(item.size());
        }
        std::cout << '\n';
    }
    std::string hex;
    if (RecordHex(sig, hex))
        std::cout << "Record (" << hex.size() / 2 << " bytes):\n" << hex << '\n';
    else
        std::cout << "This build has no signature record writer: strokes and points only.\n";
    return sig.StrokeCount() == static_cast<std::int32_t>(strokes) ? ExitOk : ExitFailed;
}

const bool registered = Register({
    "demo",
    "capture the built-in signature from the simulated pad",
    "usage: scrivel demo [--speed FACTOR]\n\n"
    "Starts the simulated serial pad on a pseudo-terminal, opens it through the\n"
    "library as a serial pad (TabletType 0, TabletPortPath the pseudo-terminal),\n"
    "writes the built-in signature on it and prints the captured strokes with\n"
    "their points (x,y@pressure in logical coordinates) and the signature record\n"
    "as hexadecimal text.\n\n"
    "  --speed FACTOR  replay pace: 1 as written (the default), 4 four times as\n"
    "                  fast, 0 as fast as the line takes it\n\n"
    "Exit status: 0 when every stroke of the signature was captured; 1 when the\n"
    "simulated pad cannot start or the capture missed strokes; 2 for bad options.\n",
    RunDemo,
    {},
});

} // namespace
} // namespace Orvane::Cli
