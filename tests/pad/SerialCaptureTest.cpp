// Capture end to end over a serial line: the simulated pad on a
// pseudo-terminal, the tablet interface opening its slave as TabletType 0,
// the real serial transport, decoder and capture threads.
#include "PadTestSupport.h"
#include "pad/TabletInterface.h"
#include "signature/Signature.h"
#include "sim/BuiltInSignature.h"
#include "sim/PadScript.h"
#include "sim/PtyPad.h"
#include "support/TestData.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>

using namespace Orvane;
using namespace std::chrono_literals;

namespace {

// The default pad window and logical size, as the decoder maps them.
StrokePoint Mapped(const Sim::PenSample& s) {
    std::int32_t x = std::clamp((s.X - 500) * 2150 / 2150, 0, 2150);
    std::int32_t y = std::clamp((s.Y - 350) * 1400 / 1750, 0, 1400);
    return {x, y, 0, s.Pressure};
}

class SerialCapture {
public:
    explicit SerialCapture(bool start = true) {
        if (start)
            Ok = Start();
    }
    ~SerialCapture() {
        Sig.StopCapture();
        Tablet.CloseTablet();
        Pad.Stop();
    }

    bool Start() {
        if (!Pad.Start())
            return false;
        TabletParameters p;
        Tablet.GetTabletParameters(p);
        p.TabletType = 0;
        std::snprintf(p.TabletPortPath, sizeof p.TabletPortPath, "%s", Pad.SlavePath().c_str());
        Tablet.SetTabletParameters(p);
        if (!Tablet.OpenTablet() || !Sig.StartCapture(&Tablet))
            return false;
        Pad.SetSpeed(0);
        return Pad.WaitForHost(2000ms);
    }

    // Plays a script and waits until the capture has seen its last report:
    // the script ends out of range, which brings the pen state back to away
    // only once every stroke was taken.
    bool PlayAndWait(const std::vector<Sim::PenSample>& script, std::size_t strokes) {
        Pad.Play(script);
        return PadTest::WaitUntil(
            [&] {
                SignatureLock lock(Sig);
                return Sig.Strokes.size() >= strokes && Sig.PenState == Signature::PenAway;
            },
            10s);
    }

    std::vector<Stroke> Strokes() {
        SignatureLock lock(Sig);
        return Sig.Strokes;
    }

    bool Ok = false;
    Sim::PtyPad Pad;
    TabletInterface Tablet;
    Signature Sig;
};

void ExpectWithinTheLogicalRange(const std::vector<Stroke>& strokes) {
    for (std::size_t k = 0; k < strokes.size(); ++k)
        for (const auto& p : strokes[k].Points)
            ASSERT_TRUE(p.X >= 0 && p.X <= 2150 && p.Y >= 0 && p.Y <= 1400)
                << "stroke " << k << " point (" << p.X << ", " << p.Y << ")";
}

// Checks the captured strokes against the script: one stroke per stroke of
// the script; the first stroke opens with the oldest of the four hover
// reports the capture keeps as lead-in, every later one with its first ink
// report, pressure included.
void ExpectStrokesOfScript(const std::vector<Stroke>& strokes,
                           const std::vector<Sim::PenSample>& script) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < script.size(); ++i)
        if (script[i].Touching && (i == 0 || !script[i - 1].Touching))
            starts.push_back(i);
    ASSERT_EQ(strokes.size(), starts.size());
    ExpectWithinTheLogicalRange(strokes);
    for (std::size_t k = 0; k < strokes.size(); ++k) {
        ASSERT_FALSE(strokes[k].Points.empty()) << "stroke " << k;
        const StrokePoint& got = strokes[k].Points.front();
        const StrokePoint want = Mapped(script[k == 0 ? starts[0] - 4 : starts[k]]);
        EXPECT_EQ(got.X, want.X) << "stroke " << k;
        EXPECT_EQ(got.Y, want.Y) << "stroke " << k;
        if (k > 0) {
            EXPECT_EQ(got.Pressure, want.Pressure) << "stroke " << k;
        }
    }
}

// Three ink reports in the bottom right corner of the pad window, with the
// hover around them that a pad reports.
std::vector<Sim::PenSample> CornerStroke() {
    std::vector<Sim::PenSample> ink;
    for (int i = 0; i < 3; ++i) {
        Sim::PenSample s;
        s.X = 2620 + 5 * i;
        s.Y = 2060 + 3 * i;
        s.Pressure = 400;
        s.Touching = true;
        s.StartsStroke = i == 0;
        s.Time = std::uint32_t(10 * i);
        ink.push_back(s);
    }
    return Sim::ScriptFromSamples(ink);
}

} // namespace

class CaptureRecorded : public ::testing::TestWithParam<std::filesystem::path> {};

TEST_P(CaptureRecorded, EveryStrokeArrivesWhereThePenWrote) {
    auto recording = Sim::LoadRecordedSignature(GetParam());
    ASSERT_TRUE(recording) << GetParam();
    auto script = Sim::ScriptFromRecording(*recording);

    SerialCapture capture;
    ASSERT_TRUE(capture.Ok);
    ASSERT_TRUE(capture.PlayAndWait(script, recording->Strokes().size()));
    auto strokes = capture.Strokes();
    EXPECT_EQ(strokes.size(), recording->Strokes().size());
    ExpectStrokesOfScript(strokes, script);
}

// The project's signatures: a tick, a name whose clock steps back, initials
// with a one-sample dot, faint hatching of many strokes, a long page. When
// the recorded signatures lie beside the checkout, some of them too: short
// and long ones, the one with the most strokes, and ones with pressure
// dropping to 0 inside strokes and unusual button values.
std::vector<std::filesystem::path> CaptureFiles() {
    std::vector<std::filesystem::path> files;
    for (const char* name : {"TICK.TXT", "NAME.TXT", "INITIALS.TXT", "HATCH.TXT", "LONG.TXT"})
        files.push_back(TestSupport::CorpusDir() / name);
    if (const auto dir = TestSupport::SignatureDataDir(); !dir.empty())
        for (const char* name :
             {"U1S1.TXT", "U17S20.TXT", "U17S26.TXT", "U25S3.TXT", "U26S32.TXT", "U40S1.TXT"})
            if (std::filesystem::exists(dir / name))
                files.push_back(dir / name);
    return files;
}

INSTANTIATE_TEST_SUITE_P(Signatures, CaptureRecorded, ::testing::ValuesIn(CaptureFiles()),
                         [](const auto& info) { return info.param.stem().string(); });

TEST(SerialCaptureTest, TheBuiltInSignatureIsCapturedWhole) {
    SerialCapture capture;
    ASSERT_TRUE(capture.Ok);
    auto script = Sim::BuiltInScript();
    ASSERT_TRUE(capture.PlayAndWait(script, 4));
    ExpectStrokesOfScript(capture.Strokes(), script);
    // Every ink report became a point: strokes are never shorter than that.
    for (const auto& s : capture.Strokes())
        EXPECT_GE(s.Points.size(), 4u);
}

TEST(SerialCaptureTest, GarbageBetweenReportsLeavesThePointsAsTheyWere) {
    auto script = Sim::BuiltInScript();
    std::vector<Stroke> clean;
    {
        SerialCapture capture;
        ASSERT_TRUE(capture.Ok);
        ASSERT_TRUE(capture.PlayAndWait(script, 4));
        clean = capture.Strokes();
    }
    SerialCapture capture;
    ASSERT_TRUE(capture.Ok);
    Sim::PadFaults f;
    f.GarbageEveryNthPacket = 3;
    // Stray data bytes while idle and a lone status byte: the framing takes
    // them as reply bytes and starts the next report afresh.
    f.Garbage = {0x00, 0x55, 0x7F, 0xFF};
    capture.Pad.Pad().SetFaults(f);
    ASSERT_TRUE(capture.PlayAndWait(script, 4));
    auto noisy = capture.Strokes();
    ASSERT_EQ(noisy.size(), clean.size());
    for (std::size_t k = 0; k < clean.size(); ++k) {
        ASSERT_EQ(noisy[k].Points.size(), clean[k].Points.size()) << "stroke " << k;
        for (std::size_t i = 0; i < clean[k].Points.size(); ++i) {
            EXPECT_EQ(noisy[k].Points[i].X, clean[k].Points[i].X);
            EXPECT_EQ(noisy[k].Points[i].Y, clean[k].Points[i].Y);
            EXPECT_EQ(noisy[k].Points[i].Pressure, clean[k].Points[i].Pressure);
        }
    }
    EXPECT_GT(capture.Tablet.QueuedReplies(), 0); // where the garbage went
}

TEST(SerialCaptureTest, CaptureRecoversFromLostAndCorruptedBytes) {
    auto script = Sim::BuiltInScript();
    std::vector<Stroke> clean;
    {
        SerialCapture capture;
        ASSERT_TRUE(capture.Ok);
        ASSERT_TRUE(capture.PlayAndWait(script, 4));
        clean = capture.Strokes();
    }
    for (int fault = 0; fault < 2; ++fault) {
        SerialCapture capture;
        ASSERT_TRUE(capture.Ok);
        Sim::PadFaults f;
        (fault == 0 ? f.DropEveryNthByte : f.CorruptEveryNthByte) = 61;
        capture.Pad.Pad().SetFaults(f);
        capture.Pad.Play(script);
        // A clean stroke in a corner, played after the damaged signature:
        // once it is in the signature, everything before it was taken.
        capture.Pad.Pad().SetFaults({});
        capture.Pad.Play(CornerStroke());
        ASSERT_TRUE(PadTest::WaitUntil(
            [&] {
                SignatureLock lock(capture.Sig);
                return !capture.Sig.Strokes.empty() && !capture.Sig.Strokes.back().Points.empty() &&
                       capture.Sig.Strokes.back().Points.front().X > 2050 &&
                       capture.Sig.PenState == Signature::PenAway;
            },
            10s));
        ExpectWithinTheLogicalRange(capture.Strokes());
        EXPECT_GT(capture.Strokes().size(), 1u) << "the damaged signature left no stroke";

        // With the line clean again, the next signature comes through
        // exactly as on a line that never failed.
        capture.Sig.ClearSignature();
        ASSERT_TRUE(capture.PlayAndWait(script, 4));
        auto again = capture.Strokes();
        ASSERT_EQ(again.size(), clean.size()) << "fault " << fault;
        for (std::size_t k = 0; k < clean.size(); ++k) {
            ASSERT_EQ(again[k].Points.size(), clean[k].Points.size());
            for (std::size_t i = 0; i < clean[k].Points.size(); ++i) {
                EXPECT_EQ(again[k].Points[i].X, clean[k].Points[i].X);
                EXPECT_EQ(again[k].Points[i].Y, clean[k].Points[i].Y);
            }
        }
    }
}

TEST(SerialCaptureTest, ThePadVanishingMidCaptureLeavesCaptureRunningAndCloseWorking) {
    SerialCapture capture;
    ASSERT_TRUE(capture.Ok);
    auto script = Sim::BuiltInScript();
    Sim::PadFaults f;
    f.HangUpAfterBytes = 1503; // inside a report of the second stroke
    capture.Pad.Pad().SetFaults(f);
    capture.Pad.Play(script);
    ASSERT_TRUE(PadTest::WaitUntil([&] { return capture.Pad.IsHungUp(); }, 10s));
    ASSERT_TRUE(PadTest::WaitUntil([&] { return !capture.Strokes().empty(); }));

    EXPECT_EQ(capture.Sig.Capturing.load(), 1);
    EXPECT_TRUE(capture.Tablet.IsOpen());
    const auto before = capture.Strokes();

    EXPECT_TRUE(capture.Tablet.CloseTablet());
    capture.Sig.StopCapture();
    EXPECT_EQ(capture.Sig.Capturing.load(), 0);
    // The strokes taken before the line went are kept; points still on
    // their way when the snapshot was taken may have joined them.
    const auto after = capture.Strokes();
    ExpectWithinTheLogicalRange(after);
    ASSERT_GE(after.size(), before.size());
    for (std::size_t k = 0; k < before.size(); ++k) {
        ASSERT_GE(after[k].Points.size(), before[k].Points.size());
        EXPECT_TRUE(
            std::equal(before[k].Points.begin(), before[k].Points.end(), after[k].Points.begin()))
            << "stroke " << k;
    }
}
