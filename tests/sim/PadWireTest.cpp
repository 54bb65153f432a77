// The pad's wire format and the scripts it plays, checked against the
// documented byte layout by an independent reader (SimTestSupport.h).
#include "sim/PadWire.h"

#include "SimTestSupport.h"
#include "sim/BuiltInSignature.h"
#include "sim/PadScript.h"
#include "sim/PadSimulator.h"
#include "support/TestData.h"

#include <gtest/gtest.h>

using namespace Orvane;
using namespace Orvane::Sim;

namespace {

// Joins the chunks in order and drops their times, so the reader gets one unbroken stream and has
// to find the report boundaries by itself.
std::vector<std::uint8_t> Flatten(const std::vector<WireChunk>& chunks) {
    std::vector<std::uint8_t> out;
    for (const auto& c : chunks)
        out.insert(out.end(), c.Bytes.begin(), c.Bytes.end());
    return out;
}

// Time and StartsStroke keep their defaults; a test that depends on them sets them afterwards.
PenSample Pen(std::int32_t x, std::int32_t y, std::int32_t p, bool touching, bool inRange = true) {
    PenSample s;
    s.X = x;
    s.Y = y;
    s.Pressure = p;
    s.Touching = touching;
    s.InRange = inRange;
    return s;
}

} // namespace

// In the status byte, bit 7 marks the start of a report, bit 6 is in range, bits 4..2 hold the
// report code and bit 0 is touching. Each coordinate follows as its low seven bits, then its high
// five.
TEST(PadWire, PacketsFollowTheDocumentedBitLayout) {
    // X = 2 * 128 + 5 = 261, Y = 4 * 128 + 3 = 515, touching and in range.
    EXPECT_EQ(PointPacket(Pen(261, 515, 0, true)), (Packet{0xC1, 0x05, 0x02, 0x03, 0x04}));
    // Out of range clears 0x40 and no contact clears 0x01, which leaves the start mark alone; the
    // position still travels.
    EXPECT_EQ(PointPacket(Pen(261, 515, 0, false, false)), (Packet{0x80, 0x05, 0x02, 0x03, 0x04}));
    // Pressure 1023 travels as 0x7F and 0x07, code 7 in bits 4..2.
    EXPECT_EQ(PressurePacket(1023, false, false), (Packet{0x9C, 0x00, 0x00, 0x7F, 0x07}));
    // A status-command report carrying D2 = 0x06.
    EXPECT_EQ(ReportPacket(ReportStatusCommand, 0x00, 0x00, 0x06),
              (Packet{0x8C, 0x00, 0x00, 0x06, 0x00}));
    // Values a pad cannot send are clamped, never spilled into other bits.
    EXPECT_EQ(PointPacket(Pen(-5, 5000, 0, false)), (Packet{0xC0, 0x00, 0x00, 0x7F, 0x1F}));
    // 5000 is cut to 1023 before it is split, and the two flags add 0x40 and 0x01 to the status
    // above: 0x9C | 0x41 = 0xDD.
    EXPECT_EQ(PressurePacket(5000, true, true), (Packet{0xDD, 0x00, 0x00, 0x7F, 0x07}));
}

TEST(PadWire, NonPointReportsCarryTheirThreeDataBytes) {
    // Data bytes are eight bits wide, but a byte after the status has room for seven. Values with
    // the top bit set, 0xFF and 0x80, show that this bit is carried elsewhere in the report. 0x12,
    // 0x34, 0x56 arrives as X = 0x123 and Y = 0x456.
    for (auto [d0, d1, d2] : {std::tuple{0x12, 0x34, 0x56}, std::tuple{0xFF, 0xFF, 0xFF},
                              std::tuple{0x00, 0x0F, 0x80}}) {
        auto reports = SimTest::FrameReports([&] {
            Packet p = ReportPacket(ReportSerialNumber, d0, d1, d2);
            return std::vector<std::uint8_t>(p.begin(), p.end());
        }());
        // FrameReports drops a report with bit 7 set in a later byte, so a data bit leaking there
        // shows up as a count of 0.
        ASSERT_EQ(reports.size(), 1u);
        // D0 = X >> 4, D1 = (X & 15) << 4 | Y >> 8, D2 = Y & 255.
        EXPECT_EQ(reports[0].X >> 4, d0);
        EXPECT_EQ(((reports[0].X & 15) << 4) | (reports[0].Y >> 8), d1);
        EXPECT_EQ(reports[0].Y & 255, d2);
        EXPECT_EQ((reports[0].Status >> 2) & 7, ReportSerialNumber);
    }
}

TEST(PadWire, EncodedScriptsDecodeBackToTheirSamples) {
    std::vector<std::vector<PenSample>> scripts = {BuiltInScript()};
    auto files = TestSupport::SignatureFiles();
    // Every ninth recording joins the built-in script. With no recordings the built-in one is
    // still checked, and a file that does not load is passed over.
    for (std::size_t i = 0; i < files.size(); i += 9)
        if (auto rec = LoadRecordedSignature(files[i]))
            scripts.push_back(ScriptFromRecording(*rec));
    for (const auto& script : scripts) {
        PadSimulator pad;
        auto chunks = pad.EncodeScript(script);
        ASSERT_EQ(chunks.size(), script.size());
        // No pressure equals -1, so the first sample has to bring a pressure report even when its
        // pressure is 0.
        std::int32_t last = -1;
        for (std::size_t i = 0; i < script.size(); ++i) {
            EXPECT_EQ(chunks[i].Time, script[i].Time);
            // A pressure report goes first exactly when the pressure changed.
            std::size_t expected = script[i].Pressure != last ? 10 : 5;
            EXPECT_EQ(chunks[i].Bytes.size(), expected) << i;
            last = script[i].Pressure;
        }
        std::vector<std::uint8_t> bytes = Flatten(chunks);
        // Chunks are 5 or 10 bytes long, so status bytes stay on multiples of five across the
        // whole stream.
        for (std::size_t i = 0; i < bytes.size(); ++i)
            EXPECT_EQ((bytes[i] & 0x80) != 0, i % 5 == 0) << "byte " << i;
        // The decoder carries the last pressure forward, so this also shows that leaving out an
        // unchanged pressure loses nothing.
        auto decoded = SimTest::DecodeSamples(bytes);
        ASSERT_EQ(decoded.size(), script.size());
        for (std::size_t i = 0; i < script.size(); ++i)
            ASSERT_EQ(decoded[i], SimTest::Expected(script[i])) << "sample " << i;
    }
}

TEST(PadScript, RecordingsBecomeScriptsWithHoverAroundEveryStroke) {
    auto files = TestSupport::SignatureFiles();
    if (files.empty())
        GTEST_SKIP() << "recorded signatures not present";
    for (const auto& file : files) {
        auto rec = LoadRecordedSignature(file);
        ASSERT_TRUE(rec) << file;
        auto script = ScriptFromRecording(*rec);
        EXPECT_EQ(ScriptStrokeCount(script), rec->Strokes().size()) << file;
        // A default window is the frame for every recording; samples may overshoot it by up to 20
        // units on each side.
        PadWindow w;
        for (std::size_t i = 0; i < script.size(); ++i) {
            const PenSample& s = script[i];
            EXPECT_TRUE(s.X >= w.X0 - 20 && s.X <= w.X1 + 20 && s.Y >= w.Y0 - 20 &&
                        s.Y <= w.Y1 + 20)
                << file << " sample " << i;
            // Equal times are allowed, steps backwards are not.
            if (i > 0) {
                EXPECT_GE(s.Time, script[i - 1].Time) << file;
            }
        }
        // Out of range at both ends, and more hover reports before the first
        // stroke than the capture keeps as lead-in.
        EXPECT_FALSE(script.front().InRange);
        EXPECT_FALSE(script.back().InRange);
        std::size_t firstInk = 0;
        while (!script[firstInk].Touching)
            ++firstInk;
        // Walks back from the first ink sample and stops at the first one out of range, so only
        // the unbroken hover just before the pen lands is counted.
        std::size_t hover = 0;
        for (std::size_t i = firstInk; i > 0 && script[i - 1].InRange; --i)
            ++hover;
        EXPECT_GE(hover, 5u) << file;
    }
}

TEST(PadScript, StrokesJoinedWithoutAGapAreLiftedBetween) {
    std::vector<PenSample> samples = {Pen(1000, 1000, 300, true), Pen(1010, 1000, 310, true),
                                      Pen(1200, 1100, 320, true), Pen(1210, 1100, 330, true)};
    // All four samples touch, so nothing but StartsStroke on sample 2 tells that a second stroke
    // begins there.
    samples[0].StartsStroke = samples[2].StartsStroke = true;
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i].Time = std::uint32_t(i * 10);
    auto script = ScriptFromSamples(samples);
    EXPECT_EQ(ScriptStrokeCount(script), 2u);
    // The ink samples keep their positions and pressures.
    std::vector<PenSample> ink;
    for (const auto& s : script)
        if (s.Touching)
            ink.push_back(s);
    // Samples added for hovering do not touch and were filtered out above, so an equal count means
    // no ink was lost or doubled.
    ASSERT_EQ(ink.size(), samples.size());
    for (std::size_t i = 0; i < ink.size(); ++i) {
        EXPECT_EQ(ink[i].X, samples[i].X);
        EXPECT_EQ(ink[i].Pressure, samples[i].Pressure);
    }
    // No samples give no script at all, not even the entry into range and the exit.
    EXPECT_TRUE(ScriptFromSamples({}).empty());
    // A pen that only hovers draws nothing but still enters and leaves range.
    auto hover = ScriptFromSamples({Pen(900, 900, 0, false)});
    EXPECT_EQ(ScriptStrokeCount(hover), 0u);
    EXPECT_FALSE(hover.front().InRange);
}

TEST(BuiltInSignature, IsTheSameEveryTimeAndFitsThePad) {
    auto a = BuiltInScript();
    auto b = BuiltInScript();
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        ASSERT_TRUE(a[i].X == b[i].X && a[i].Y == b[i].Y && a[i].Pressure == b[i].Pressure);
    EXPECT_EQ(ScriptStrokeCount(a), BuiltInSignature().Strokes().size());
    EXPECT_EQ(BuiltInSignature().Strokes().size(), 4u);
    // The minima start above what a pad can send (pressure ends at 1023) and the maxima at 0, so
    // real samples replace them.
    std::int32_t minX = 1 << 30, maxX = 0, minP = 1024, maxP = 0;
    for (const auto& s : a) {
        minX = std::min(minX, s.X);
        maxX = std::max(maxX, s.X);
        // Position is taken from hover samples too, pressure from ink alone: a hover sample with
        // pressure 0 would fail the minP check below.
        if (s.Touching) {
            minP = std::min(minP, s.Pressure);
            maxP = std::max(maxP, s.Pressure);
        }
    }
    // 480 to 2670 is the span 500 to 2650 with the same margin of 20 that recordings are allowed.
    EXPECT_GE(minX, 480);
    EXPECT_LE(maxX, 2670);
    EXPECT_GT(maxX - minX, 2000); // it uses the width of the pad
    EXPECT_GT(minP, 0);
    EXPECT_GT(maxP - minP, 400); // pressure swells and eases
}
