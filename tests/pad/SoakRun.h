#pragma once

// The soak run shared by the default suite and the long soak: `samples`
// points over one transport, through the decoder (where there is one) and
// the capture, while the host thread draws the signature, writes its record
// and string, and sends LCD traffic. Nothing may go missing on the way in
// or out, and the signature must be exactly what the capture makes of the
// script.
//
// The pad plays in segments of SoakSegmentSamples, each as fast as the host
// takes it, the next as soon as the capture has processed the last. A
// segment fits the point queue and, as a byte stream, the byte queue whole,
// so even a host that holds the signature lock through a whole segment
// cannot make the design drop anything: every count is exact.
#include "LoadTestSupport.h"
#include "lcd/LCDGraphicBitmap.h"
#include "lcd/LCDInterface.h"
#include "render/SignatureDrawing.h"
#include "signature/SigFile.h"
#include "storage/SigKeys.h"
#include "storage/SigRecord.h"
#include "storage/SigString.h"

#include <cstdio>

namespace Orvane::LoadTest {

constexpr std::size_t SoakSegmentSamples = 2000;
// Every this many segments, with the pad quiet, whole LCD commands with
// their replies (on the pads that answer).
constexpr std::size_t SoakLcdCommandEvery = 10;

struct SoakHostWork {
    std::size_t Draws = 0;
    std::size_t Records = 0;
    std::size_t Strings = 0;
    std::size_t CommandStrings = 0;
    double LongestDrawMs = 0;
};

inline void RunSoak(PadTransport transport, std::size_t samples, int tcpHost) {
    const auto script = LongScript(samples);
    const ReferenceCapture want = CaptureDirectly(script);
    const bool answers = transport == PadTransport::Serial || transport == PadTransport::Hid;

    const std::size_t threads = ThreadCount();
    const auto started = std::chrono::steady_clock::now();
    SoakHostWork work;
    double closeMs = 0;
    {
        PadRig rig(transport, tcpHost);
        ASSERT_TRUE(rig.Open()) << rig.Pad->Where();
        LCDInterface lcd(&rig.Tablet);
        Sim::PadSimulator& pad = rig.Pad->Pad();
        const RenderGeometry geometry;

        // One piece of host work per call, in turn.
        std::size_t turn = 0;
        std::vector<std::uint8_t> sentToPad;
        const auto hostStep = [&] {
            switch (turn++ % 5) {
            case 0: {
                const double ms = MillisecondsOf(
                    [&] { ASSERT_TRUE(DrawSignature(rig.Sig, geometry, 0, 0, 400, 130, 0, 1)); });
                work.LongestDrawMs = std::max(work.LongestDrawMs, ms);
                ++work.Draws;
                break;
            }
            case 1: {
                SigFile record;
                ASSERT_TRUE(WriteSigFile(rig.Sig, {}, record));
                ++work.Records;
                break;
            }
            case 2:
                GetSigString(rig.Sig, {});
                ++work.Strings;
                break;
            case 3: {
                // What a host's property calls do meanwhile: the pad's
                // parameters read and stored again (the decoder maps with
                // them), a text of the record changed, the counters read.
                TabletParameters p;
                rig.Tablet.GetTabletParameters(p);
                rig.Tablet.SetTabletParameters(p);
                char stamp[32];
                std::snprintf(stamp, sizeof stamp, "soak step %zu", turn);
                SetTimeStamp(rig.Sig, stamp);
                const CaptureStats s = rig.Stats();
                EXPECT_LE(s.PointsTaken, s.PointsReceived);
                break;
            }
            default: {
                if (transport == PadTransport::UsbPipe || transport == PadTransport::Evdev)
                    // receive-only (the pen has no LCD)
                    break;
                // Bytes the pad takes as a command string it has no answer
                // for: no resync, so the pen stream is left alone.
                char text[16];
                const int n = std::snprintf(text, sizeof text, "SOAK%zu;", work.CommandStrings);
                std::vector<std::uint8_t> response;
                EXPECT_EQ(lcd.LCDSendCmdString({text, static_cast<std::size_t>(n)}, 0, response, 0),
                          0);
                sentToPad.insert(sentToPad.end(), text, text + n);
                ++work.CommandStrings;
                break;
            }
            }
        };

        for (std::size_t from = 0, segment = 0; from < script.size();
             from += SoakSegmentSamples, ++segment) {
            const std::size_t to = std::min(script.size(), from + SoakSegmentSamples);
            pad.ClearReceived();
            sentToPad.clear();
            rig.Pad->Play(
                {script.begin() + static_cast<long>(from), script.begin() + static_cast<long>(to)});
            do {
                hostStep();
                ASSERT_FALSE(::testing::Test::HasFatalFailure());
            } while (rig.Sig.SamplesProcessed.load() < to);
            ASSERT_TRUE(rig.WaitProcessed(to)) << "segment " << segment;
            // Every byte the host sent arrived, in order.
            ASSERT_TRUE(pad.WaitForReceived(sentToPad.size(), 5s)) << "segment " << segment;
            ASSERT_EQ(pad.Received(), sentToPad) << "segment " << segment;

            if (answers && segment % SoakLcdCommandEvery == SoakLcdCommandEvery - 1) {
                const std::uint32_t answered = pad.RecordsAnswered();
                EXPECT_TRUE(lcd.SetLCDCaptureMode(LCDCaptureMode2)) << "segment " << segment;
                EXPECT_TRUE(lcd.LCDSetWindow(0, 0, 240, 64)) << "segment " << segment;
                LCDGraphicBitmap picture(8, 4, 64, 16);
                for (std::int16_t i = 0; i < 16; ++i)
                    picture.SetPixel(static_cast<std::int16_t>(i * 3), i);
                EXPECT_TRUE(lcd.LCDSendGraphic(0, 1, picture)) << "segment " << segment;
                EXPECT_EQ(pad.RecordsAnswered(), answered + 2);
                EXPECT_EQ(pad.CaptureMode(), 0x14);
            }
        }

        const CaptureStats live = rig.Stats();
        EXPECT_EQ(live.PointsQueued, 0);
        closeMs = MillisecondsOf([&] {
            EXPECT_TRUE(rig.Tablet.CloseTablet());
            rig.Sig.StopCapture();
        });

        const CaptureStats s = rig.Stats();
        EXPECT_EQ(s.PointsReceived, script.size());
        EXPECT_EQ(s.PointsTaken, script.size());
        EXPECT_EQ(s.SamplesProcessed, script.size());
        EXPECT_EQ(s.PointsDropped, 0u);
        EXPECT_EQ(s.PointsDiscarded, 0u);
        EXPECT_EQ(s.PointsQueued, 0);
        EXPECT_EQ(s.NonPointWords, 0u);
        EXPECT_EQ(s.BadPackets, 0u);
        EXPECT_EQ(s.BytesDropped, 0u);
        EXPECT_EQ(s.JumpRejections, want.JumpCount);

        const std::vector<Stroke> got = StrokesOf(rig.Sig);
        EXPECT_EQ(StrokeDifference(got, want.Strokes, rig.Pad->CarriesPressure()), "");
        // The record of the whole signature reads back into the same strokes.
        Signature copy;
        ASSERT_TRUE(SetSigString(copy, {}, GetSigString(rig.Sig, {})));
        std::vector<Stroke> positions = got;
        for (Stroke& k : positions)
            for (StrokePoint& p : k.Points)
                p.Pressure = 0; // the record keeps no pressure unless asked to
        EXPECT_EQ(StrokeDifference(StrokesOf(copy), positions, false), "");
    }
    EXPECT_TRUE(ThreadsBackTo(threads));
    EXPECT_GT(work.Draws, 0u);
    EXPECT_GT(work.Records, 0u);
    EXPECT_LT(closeMs, 1000.0); // a bound against a hang, not a speed target

    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ::testing::Test::RecordProperty("seconds", std::to_string(seconds));
    ::testing::Test::RecordProperty("close_ms", std::to_string(closeMs));
    ::testing::Test::RecordProperty("longest_draw_ms", std::to_string(work.LongestDrawMs));
    std::printf("%s: %zu points in %.2f s; host drew %zu times (longest %.1f ms), wrote %zu "
                "records and %zu strings, sent %zu command strings; close %.1f ms\n",
                Sim::PadTransportName(transport), script.size(), seconds, work.Draws,
                work.LongestDrawMs, work.Records, work.Strings, work.CommandStrings, closeMs);
}

} // namespace Orvane::LoadTest
