#pragma once

// Shared by the tests that drive the pad road hard or break it: a simulated
// pad on any transport wired to a tablet interface and a capturing
// signature, long scripts, the strokes a script must give, thread counts and
// close timings.
#include "PadTestSupport.h"
#include "pad/TabletInterface.h"
#include "signature/Signature.h"
#include "sim/BuiltInSignature.h"
#include "sim/DirectPad.h"
#include "sim/PadScript.h"
#include "sim/SimulatedPad.h"
#include "sim/TransportWire.h"
#include "support/TestData.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace Orvane::LoadTest {

using namespace std::chrono_literals;
using Sim::PadTransport;

// TCP pads of these tests listen on 127.0.9.x, a range no other suite of the
// project takes, each test on a host number of its own (see each file). A
// second run of the suite on the machine at the same time (another build)
// finds that address taken and moves on to 127.1.9.x, 127.2.9.x, ...: the
// bind itself is the reservation.
inline std::string LoopbackAddress(int host, int run = 0) {
    return "127." + std::to_string(run) + ".9." + std::to_string(host);
}
constexpr int LoopbackRuns = 16;

// Starts `start(address)` on the first address of the host number that is
// free, trying the whole round again for a while (a listener that just
// closed may hold one for a moment); the address taken, or "".
template <typename Start>
std::string StartOnFreeAddress(int host, Start&& start) {
    const auto end = std::chrono::steady_clock::now() + 3s;
    do {
        for (int run = 0; run < LoopbackRuns; ++run)
            if (start(LoopbackAddress(host, run)))
                return LoopbackAddress(host, run);
        std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < end);
    return {};
}

inline std::string TransportLabel(PadTransport t) {
    std::string name = Sim::PadTransportName(t);
    name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    return name;
}

inline int TransportIndex(PadTransport t) {
    return static_cast<int>(
        std::find(std::begin(Sim::AllPadTransports), std::end(Sim::AllPadTransports), t) -
        std::begin(Sim::AllPadTransports));
}

// Compare thread counts, never absolute numbers.
using PadTest::ThreadCount;

// A thread just joined can stay in the task list for a moment.
inline bool ThreadsBackTo(std::size_t count) {
    return PadTest::WaitUntil([&] { return ThreadCount() <= count; }, 5s);
}

template <typename F>
double MillisecondsOf(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// The built-in signature over and over until the script holds `samples`
// samples, times running on. Each copy sits a few raw units away from the
// one before, so copies that went missing or changed places would show.
inline std::vector<Sim::PenSample> LongScript(std::size_t samples) {
    const std::vector<Sim::PenSample> one = Sim::BuiltInScript();
    std::vector<Sim::PenSample> script;
    script.reserve(samples);
    std::uint32_t offset = 0;
    for (int copy = 0; script.size() < samples; ++copy) {
        for (Sim::PenSample s : one) {
            if (script.size() == samples)
                break;
            s.X += (copy % 7) * 3;
            s.Y += (copy % 5) * 3;
            s.Time += offset;
            script.push_back(s);
        }
        offset = script.back().Time + Sim::PadReportPeriodMs;
    }
    return script;
}

struct ReferenceCapture {
    std::vector<Stroke> Strokes;
    std::int32_t JumpCount = 0;
};

// What the capture makes of a script when every sample reaches the point
// queue as the transports would queue it, with nothing in between.
inline ReferenceCapture CaptureDirectly(const std::vector<Sim::PenSample>& script,
                                        std::int32_t jumpLimit = 32767) {
    TabletInterface tablet;
    Sim::DirectPad pad;
    EXPECT_TRUE(pad.Attach(tablet));
    EXPECT_TRUE(tablet.OpenTablet());
    Signature sig;
    sig.JumpLimit = jumpLimit;
    EXPECT_TRUE(sig.StartCapture(&tablet));
    for (const Sim::PenSample& s : script) {
        std::int32_t x = std::clamp(s.X, 0, Sim::MaxWireCoordinate);
        std::int32_t y = std::clamp(s.Y, 0, Sim::MaxWireCoordinate);
        Sim::MapToLogical({}, x, y);
        const auto status =
            static_cast<std::uint8_t>((s.Touching ? 0x01 : 0) | (s.InRange ? 0x40 : 0));
        if (tablet.QueuedPoints() >= 4000) {
            EXPECT_TRUE(PadTest::WaitUntil([&] { return tablet.QueuedPoints() < 2000; }));
        }
        EXPECT_TRUE(pad.SendPoint(PackTabletPoint(status, x, y), 0,
                                  std::clamp(s.Pressure, 0, Sim::MaxWirePressure)));
    }
    EXPECT_TRUE(
        PadTest::WaitUntil([&] { return sig.SamplesProcessed.load() == script.size(); }, 30s));
    sig.StopCapture();
    SignatureLock lock(sig);
    return {sig.Strokes, sig.JumpCount};
}

inline std::vector<Stroke> StrokesOf(Signature& sig) {
    SignatureLock lock(sig);
    return sig.Strokes;
}

// Empty when both hold the same points (pressure compared only where the
// transport carries it); otherwise where they first differ.
inline std::string StrokeDifference(const std::vector<Stroke>& got, const std::vector<Stroke>& want,
                                    bool pressure) {
    std::ostringstream why;
    if (got.size() != want.size()) {
        why << got.size() << " strokes, want " << want.size();
        return why.str();
    }
    for (std::size_t k = 0; k < want.size(); ++k) {
        const auto& g = got[k].Points;
        const auto& w = want[k].Points;
        if (g.size() != w.size()) {
            why << "stroke " << k << ": " << g.size() << " points, want " << w.size();
            return why.str();
        }
        for (std::size_t i = 0; i < w.size(); ++i)
            if (g[i].X != w[i].X || g[i].Y != w[i].Y ||
                (pressure ? g[i].Pressure != w[i].Pressure : g[i].Pressure != 0)) {
                why << "stroke " << k << " point " << i << ": (" << g[i].X << ", " << g[i].Y
                    << ") @" << g[i].Pressure << ", want (" << w[i].X << ", " << w[i].Y << ") @"
                    << w[i].Pressure;
                return why.str();
            }
    }
    return {};
}

// A simulated pad on one transport, a tablet interface pointed at it and a
// signature capturing from it. Members go in reverse: the signature stops
// its capture, the tablet interface closes the pad, then the pad stops.
class PadRig {
public:
    PadRig(PadTransport transport, int tcpHost) : Transport(transport), TcpHost(tcpHost) {
        Pad = Make(LoopbackAddress(tcpHost));
    }
    ~PadRig() {
        Sig.StopCapture();
        Tablet.CloseTablet();
        Pad->Stop();
    }
    PadRig(const PadRig&) = delete;
    PadRig& operator=(const PadRig&) = delete;

    // Starts the pad and points the tablet at it. An address that another
    // run on this machine still holds is tried again for a while.
    bool StartPad() {
        bool started = false;
        if (Transport == PadTransport::Tcp) {
            started = !StartOnFreeAddress(TcpHost, [&](const std::string& address) {
                           Pad = Make(address);
                           return Pad->Start();
                       }).empty();
        } else {
            const auto end = std::chrono::steady_clock::now() + 3s;
            while (!(started = Pad->Start()) && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(20ms);
        }
        if (started)
            Pad->Attach(Tablet);
        return started;
    }
    bool Open(double speed = 0) { return StartPad() && Connect(speed); }
    // Opens the tablet on the pad started before and starts the capture.
    bool Connect(double speed = 0) {
        if (!Tablet.OpenTablet() || !Sig.StartCapture(&Tablet))
            return false;
        Pad->SetSpeed(speed);
        return Pad->WaitForHost(2s);
    }
    CaptureStats Stats() {
        CaptureStats stats;
        Tablet.ReadCaptureStats(stats);
        Sig.ReadCaptureStats(stats);
        return stats;
    }
    bool WaitProcessed(std::uint64_t samples, std::chrono::milliseconds limit = 10s) {
        return PadTest::WaitUntil([&] { return Sig.SamplesProcessed.load() >= samples; }, limit);
    }

    TestSupport::ScratchDir Scratch;
    PadTransport Transport;
    int TcpHost;
    std::unique_ptr<Sim::SimulatedPad> Pad;
    TabletInterface Tablet;
    Signature Sig;

private:
    std::unique_ptr<Sim::SimulatedPad> Make(const std::string& address) {
        Sim::SimulatedPadOptions options;
        options.TcpAddress = address;
        options.PipeFolder = Scratch.path();
        return Sim::SimulatedPad::Create(Transport, options);
    }
};

// Opens and closes one tablet on a started pad `cycles` times, each close
// timed against a bound of one second (a hang, not a speed), then checks
// that no thread is left and the pad still captures.
inline void RunOpenCloseCycles(PadTransport transport, std::size_t cycles, int tcpHost) {
    PadRig rig(transport, tcpHost);
    ASSERT_TRUE(rig.StartPad());
    const std::size_t threads = ThreadCount();
    double longestOpen = 0;
    double longestClose = 0;
    double total = 0;
    for (std::size_t i = 0; i < cycles; ++i) {
        bool opened = false;
        longestOpen =
            std::max(longestOpen, MillisecondsOf([&] { opened = rig.Tablet.OpenTablet(); }));
        ASSERT_TRUE(opened) << "cycle " << i;
        const double ms = MillisecondsOf([&] { ASSERT_TRUE(rig.Tablet.CloseTablet()); });
        longestClose = std::max(longestClose, ms);
        total += ms;
        ASSERT_TRUE(ThreadsBackTo(threads)) << "cycle " << i;
    }
    EXPECT_LT(longestClose, 1000.0);
    // Nor may an open stall (a TCP connect that waits for a retransmission).
    EXPECT_LT(longestOpen, 1000.0);
    EXPECT_TRUE(ThreadsBackTo(threads));
    ASSERT_TRUE(rig.Connect());
    const auto script = Sim::BuiltInScript();
    rig.Pad->Play(script);
    EXPECT_TRUE(rig.WaitProcessed(script.size()));
    std::printf("close bound: %s, %zu opens and closes, close %.2f ms on average, %.1f ms at "
                "most; open %.1f ms at most\n",
                Sim::PadTransportName(transport), cycles, total / static_cast<double>(cycles),
                longestClose, longestOpen);
    ::testing::Test::RecordProperty("longest_close_ms", std::to_string(longestClose));
}

} // namespace Orvane::LoadTest
