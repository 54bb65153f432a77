// How the simulated pad answers the host and how it misbehaves on request.
#include "sim/PadSimulator.h"

#include "SimTestSupport.h"
#include "sim/PadScript.h"

#include <gtest/gtest.h>

using namespace Orvane;
using namespace Orvane::Sim;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The answer comes back from the call itself, so no thread or wait is involved; the pad's time
// moves only with the `now` a test passes in.
Bytes Send(PadSimulator& pad, const Bytes& bytes, std::uint32_t now = 0) {
    return pad.Receive(bytes.data(), bytes.size(), now);
}

// Pressure rises by one per sample, so each sample needs a pressure report as well as a point
// report: 10 bytes. The byte counts in the stream tests rest on this.
std::vector<PenSample> Line(int n) {
    std::vector<PenSample> out;
    for (int i = 0; i < n; ++i) {
        PenSample s;
        s.X = 600 + i * 7;
        s.Y = 400 + i * 3;
        s.Pressure = 200 + i;
        s.Touching = true;
        s.Time = std::uint32_t(i * 10);
        out.push_back(s);
    }
    return out;
}

Bytes Flatten(const std::vector<WireChunk>& chunks) {
    Bytes out;
    for (const auto& c : chunks)
        out.insert(out.end(), c.Bytes.begin(), c.Bytes.end());
    return out;
}

} // namespace

// Name becomes the suffix of the test's name, so it must be unique and hold only letters, digits
// and underscores.
struct Conversation {
    const char* Name;
    Bytes HostSends;
    Bytes PadAnswers;
};

class LcdPadAnswers : public ::testing::TestWithParam<Conversation> {};

TEST_P(LcdPadAnswers, AsAnLcdPadDoes) {
    const Conversation& c = GetParam();
    PadSimulator pad;
    EXPECT_EQ(Send(pad, c.HostSends), c.PadAnswers);
    EXPECT_EQ(pad.Received(), c.HostSends);
}

// A record is answered with the low byte of the sum of its bytes: for set-window 0x0B + 0xF0 +
// 0x40 = 0x13B, so 0x3B. A graphic record adds a payload sized by its width and height, one bit
// per pixel. The compressed one is summed as sent: its first ten bytes give 0x33, and 0x83 + 0x00
// + 0x01 + 0xFF brings that to 0x1B6, so 0xB6. Summing the expanded payload would give 0x32.
INSTANTIATE_TEST_SUITE_P(
    Cases, LcdPadAnswers,
    ::testing::Values(
        Conversation{"quiet_check_gets_no_answer", {0x11}, {}},
        Conversation{
            "capture_modes_are_echoed", {0x11, 0x04, 0x11, 0x14, 0x09}, {0x04, 0x14, 0x09}},
        Conversation{"set_window_record_gets_its_sum",
                     {0x0B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x00, 0x40},
                     {0x3B}},
        Conversation{
            "refresh_record", {0x12, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x00, 0x40}, {0x43}},
        Conversation{"record_bytes_that_look_like_commands_belong_to_it",
                     {0x12, 0x11, 0x04, 0x14, 0x09, 0x0B, 0x00, 0x08, 0x00, 0x01},
                     {0x58}},
        Conversation{
            "plain_graphic_waits_for_its_payload",
            {0x07, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00},
            {0x1A}},
        Conversation{
            "compressed_graphic_expands_runs_and_literals",
            // 16 x 2 pixels: 4 bytes, sent as a run of 3 and a literal of 1.
            {0x18, 0x01, 0x00, 0x08, 0x00, 0x00, 0x00, 0x10, 0x00, 0x02, 0x83, 0x00, 0x01, 0xFF},
            {0xB6}},
        Conversation{"zero_sized_graphic_needs_no_payload",
                     {0x17, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
                     {0x17}},
        Conversation{"two_records_back_to_back",
                     {0x0B, 0, 0, 0, 0, 0, 0, 0xF0, 0, 0x40, 0x12, 0, 0, 0, 0, 0, 0, 0xF0, 0, 0x40},
                     {0x3B, 0x42}},
        Conversation{"command_string_bytes_get_no_answer_by_default", {'A', 'B', 0x00}, {}}),
    [](const auto& info) { return std::string(info.param.Name); });

// The reads hold 3, 4 and 3 of the record's 10 bytes, so only the last one completes it, and the
// sum covers all three.
TEST(PadSimulator, ARecordSplitAcrossReadsIsAnsweredOnceWhole) {
    PadSimulator pad;
    EXPECT_TRUE(Send(pad, {0x0B, 0x00, 0x00}).empty());
    EXPECT_TRUE(Send(pad, {0x00, 0x00, 0x00, 0x00}, 10).empty());
    EXPECT_EQ(Send(pad, {0xF0, 0x00, 0x40}, 20), Bytes{0x3B});
    EXPECT_EQ(pad.RecordsAnswered(), 1u);
}

// Without the time-out, 0x14 would count as the fourth byte of the open record and get no answer.
TEST(PadSimulator, ARecordLeftUnfinishedIsAbandoned) {
    PadSimulator pad;
    EXPECT_TRUE(Send(pad, {0x0B, 0x00, 0x00}, 100).empty());
    // After the host fell silent, a capture-mode byte is a command again.
    EXPECT_EQ(Send(pad, {0x14}, 100 + PadSimulator::RecordTimeoutMs + 1), Bytes{0x14});
    EXPECT_EQ(pad.CaptureMode(), 0x14);
}

TEST(PadSimulator, RecordsEveryByteWithItsArrivalTime) {
    PadSimulator pad;
    Send(pad, {0x11}, 5);
    Send(pad, {0x14, 'x'}, 40);
    auto log = pad.ReceivedLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].Value, 0x11);
    EXPECT_EQ(log[0].Time, 5u);
    EXPECT_EQ(log[2].Value, 'x');
    EXPECT_EQ(log[2].Time, 40u);
    // Three bytes are already logged, so even a zero wait succeeds; a fourth is not coming, and 1
    // ms keeps the failing wait short.
    EXPECT_TRUE(pad.WaitForReceived(3, std::chrono::milliseconds(0)));
    EXPECT_FALSE(pad.WaitForReceived(4, std::chrono::milliseconds(1)));
    pad.ClearReceived();
    EXPECT_TRUE(pad.Received().empty());
}

TEST(PadSimulator, CommandStringsAreAnsweredByTheHandler) {
    PadSimulator pad;
    // An empty return means no answer, so 'S' and 'N' pass in silence and only '?' draws a reply.
    pad.SetOtherByteHandler([](std::uint8_t b) { return b == '?' ? Bytes{'O', 'K'} : Bytes{}; });
    EXPECT_EQ(Send(pad, {'S', 'N', '?'}), (Bytes{'O', 'K'}));
}

TEST(PadSimulator, AnswersCanBeWrongOrWithheld) {
    PadSimulator pad;
    PadFaults f;
    // The offset is added to echoes and sums alike: 0x14 becomes 0x15, and 0x3B becomes 0x3C.
    f.ReplyOffset = 1;
    pad.SetFaults(f);
    EXPECT_EQ(Send(pad, {0x14}), Bytes{0x15});
    EXPECT_EQ(Send(pad, {0x0B, 0, 0, 0, 0, 0, 0, 0xF0, 0, 0x40}), Bytes{0x3C});
    f = {};
    f.Silent = true;
    pad.SetFaults(f);
    EXPECT_TRUE(Send(pad, {0x14}).empty());
    EXPECT_TRUE(Send(pad, {0x0B, 0, 0, 0, 0, 0, 0, 0xF0, 0, 0x40}).empty());
    // Two single commands and two 10-byte records make 22.
    EXPECT_EQ(pad.Received().size(), 22u); // still heard
}

TEST(PadSimulator, StreamFaultsHitTheCountedBytes) {
    const auto script = Line(20);
    PadSimulator clean;
    const Bytes good = Flatten(clean.EncodeScript(script));

    PadSimulator dropping;
    PadFaults drop;
    // Counting starts at 1 and includes the dropped bytes themselves, so bytes 7, 14, 21 and so on
    // go: 28 of the 200.
    drop.DropEveryNthByte = 7;
    dropping.SetFaults(drop);
    Bytes dropped = Flatten(dropping.EncodeScript(script));
    Bytes expected;
    for (std::size_t i = 0; i < good.size(); ++i)
        if ((i + 1) % 7 != 0)
            expected.push_back(good[i]);
    EXPECT_EQ(dropped, expected);

    PadSimulator corrupting;
    PadFaults corrupt;
    // The fault flips bit 7, which turns a status byte into data or data into status. The length
    // stays the same, but the reader drops the broken reports.
    corrupt.CorruptEveryNthByte = 9;
    corrupting.SetFaults(corrupt);
    Bytes corrupted = Flatten(corrupting.EncodeScript(script));
    ASSERT_EQ(corrupted.size(), good.size());
    for (std::size_t i = 0; i < good.size(); ++i)
        EXPECT_EQ(corrupted[i], (i + 1) % 9 == 0 ? good[i] ^ 0x80 : good[i]) << i;
    EXPECT_NE(SimTest::DecodeSamples(corrupted), SimTest::DecodeSamples(good));

    // The byte count runs on across scripts.
    PadSimulator twice;
    twice.SetFaults(drop);
    // This half is 100 bytes, two past a multiple of 7, so the next drop must hit the fifth byte
    // of the second half. A count that restarted would hit the seventh.
    Bytes first =
        Flatten(twice.EncodeScript(std::vector<PenSample>(script.begin(), script.begin() + 10)));
    Bytes second =
        Flatten(twice.EncodeScript(std::vector<PenSample>(script.begin() + 10, script.end())));
    first.insert(first.end(), second.begin(), second.end());
    EXPECT_EQ(first, expected);
}

TEST(PadSimulator, GarbageGoesBetweenReportsAndLeavesThemWhole) {
    const auto script = Line(12);
    PadSimulator pad;
    PadFaults f;
    f.GarbageEveryNthPacket = 3;
    f.Garbage = {0x00, 0x55, 0xFF};
    pad.SetFaults(f);
    auto chunks = pad.EncodeScript(script);
    Bytes bytes = Flatten(chunks);
    // 12 samples, 12 pressure changes: 24 reports, garbage before every third.
    EXPECT_EQ(bytes.size(), 24u * 5 + 8u * 3);
    // Chunk 0 holds reports 1 and 2, so the third report, with the garbage before it, opens chunk
    // 1.
    EXPECT_EQ(chunks[1].Bytes.front(), 0x00);
    // 0x00 and 0x55 have bit 7 clear and are skipped. 0xFF looks like a status byte, but a real
    // one follows at once, so the reader drops it and starts again there.
    auto decoded = SimTest::DecodeSamples(bytes);
    ASSERT_EQ(decoded.size(), script.size());
    for (std::size_t i = 0; i < script.size(); ++i)
        EXPECT_EQ(decoded[i], SimTest::Expected(script[i]));
}

TEST(PadSimulator, StreamingReportsAHoveringPen) {
    PadSimulator pad;
    auto first = pad.StreamChunk();
    auto second = pad.StreamChunk();
    EXPECT_EQ(first.size(), 10u); // the first report of a pad sets its pressure
    EXPECT_EQ(second.size(), 5u);
    // A point report carries its own range and touch bits, so the second chunk can be decoded
    // without the first.
    auto decoded = SimTest::DecodeSamples(second);
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_TRUE(decoded[0].InRange);
    EXPECT_FALSE(decoded[0].Touching);
}
