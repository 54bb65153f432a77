// LCD commands through a real serial line: the simulated pad on a
// pseudo-terminal answers checksums and capture-mode echoes and records every
// byte it receives; the tablet interface runs its real reader and decoder.
#include "lcd/LCDInterface.h"

#include "LcdTestSupport.h"
#include "pad/TabletInterface.h"
#include "sim/PadWire.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace Orvane;
using namespace std::chrono_literals;
using LcdTest::Hex;
using Bytes = std::vector<std::uint8_t>;

namespace {

class LcdCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Pad.Start());
        LcdTest::UseSimulatedPad(Tablet, Pad);
    }

    void Adjust(const std::function<void(TabletParameters&)>& change) {
        TabletParameters p;
        Tablet.GetTabletParameters(p);
        change(p);
        Tablet.SetTabletParameters(p);
    }
    void SetFaults(const std::function<void(Sim::PadFaults&)>& change) {
        Sim::PadFaults f = Pad.Pad().Faults();
        change(f);
        Pad.Pad().SetFaults(f);
    }
    void OpenPad() {
        ASSERT_TRUE(Tablet.OpenTablet());
        ASSERT_TRUE(Pad.WaitForHost(2000ms));
    }
    Bytes Received() { return Pad.Pad().Received(); }
    std::vector<std::string> Log() { return LcdTest::LogMessages(Cwd.LogPath()); }
    bool Logged(const std::string& line) {
        const auto log = Log();
        return std::find(log.begin(), log.end(), line) != log.end();
    }

    LcdTest::ScratchCwd Cwd;
    Sim::PtyPad Pad;
    TabletInterface Tablet;
    LCDInterface Lcd{&Tablet};
};

Bytes WithQuietByte(Bytes record) {
    record.insert(record.begin(), 0x11);
    return record;
}

TEST(LcdRecordTest, FieldsGoOutHighByteFirst) {
    const LCDWindowedCmdType r{0x0B, 0x00, 0x0102, 0x0304, 0x0506, -2};
    const auto wire = r.Serialise();
    EXPECT_EQ(Hex(Bytes(wire.begin(), wire.end())), "0B 00 01 02 03 04 05 06 FF FE");
}

// Each row runs one operation on a closed pad, which it opens for the one
// command and closes again; the pad must have seen one quiet byte and then
// exactly the record, and confirmed it.
struct RecordCase {
    const char* Name;
    std::function<bool(LCDInterface&)> Run;
    Bytes Record;
};

TEST_F(LcdCommandTest, RecordsOnTheWire) {
    const RecordCase cases[] = {
        {"set_window",
         [](LCDInterface& l) { return l.LCDSetWindow(0, 0, 240, 64); },
         {0x0B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x00, 0x40}},
        {"refresh_width_rounded_up_to_8",
         [](LCDInterface& l) { return l.LCDRefresh(1, 0, 0, 237, 64); },
         {0x12, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x00, 0x40}},
        {"clear_refreshes_whole_lcd",
         [](LCDInterface& l) { return l.LCDClear(); },
         {0x12, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x00, 0x40}},
        {"refresh_mode_keeps_low_8_bits",
         [](LCDInterface& l) { return l.LCDRefresh(0x1234, 8, 16, 8, 1); },
         {0x12, 0x34, 0x00, 0x08, 0x00, 0x10, 0x00, 0x08, 0x00, 0x01}},
        {"refresh_width_rounding_wraps_at_16_bits",
         [](LCDInterface& l) { return l.LCDRefresh(0, 0, 0, 32767, 1); },
         {0x12, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x01}},
        {"refresh_negative_width_truncates_toward_zero",
         [](LCDInterface& l) { return l.LCDRefresh(0, 0, 0, -3, 1); },
         {0x12, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}},
        {"set_window_negative_fields",
         [](LCDInterface& l) { return l.LCDSetWindow(-1, -256, 1, 2); },
         {0x0B, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00, 0x02}},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Pad.Pad().ClearReceived();
        const std::uint32_t answered = Pad.Pad().RecordsAnswered();
        EXPECT_TRUE(c.Run(Lcd));
        EXPECT_EQ(Hex(Received()), Hex(WithQuietByte(c.Record)));
        EXPECT_EQ(Pad.Pad().RecordsAnswered(), answered + 1);
        EXPECT_FALSE(Tablet.IsOpen()) << "a closed pad is closed again";
    }
}

TEST_F(LcdCommandTest, SetWindowOnOpenPadLogsItsSteps) {
    OpenPad();
    EXPECT_TRUE(Lcd.LCDSetWindow(0, 0, 240, 64));
    EXPECT_EQ(Sim::CommandChecksum(Received().data() + 1, 10), 0x3B);
    EXPECT_TRUE(Tablet.IsOpen()) << "an open pad stays open";
    const std::vector<std::string> expected = {"LCDSetWindow Entry",
                                               "LCDSendCommand Entry, BytesInBuffer = 0",
                                               "LCDSendCommand Exit OK", "LCDSetWindow Exit"};
    EXPECT_EQ(Log(), expected);
}

TEST_F(LcdCommandTest, RefreshOnOpenPadEstablishesTheCaptureModeAgain) {
    OpenPad();
    Lcd.CaptureMode = 2;
    EXPECT_TRUE(Lcd.LCDRefresh(0, 0, 0, 240, 64));
    EXPECT_EQ(Hex(Received()), "11 12 00 00 00 00 00 00 F0 00 40 11 14");
    EXPECT_EQ(Pad.Pad().CaptureMode(), 0x14);
    const std::vector<std::string> expected = {
        "LCDRefresh Entry",        "LCDSendCommand Entry, BytesInBuffer = 0",
        "LCDSendCommand Exit OK",  "LCDSetupTablet Entry",
        "LCDSetupTablet Exit, OK", "LCDRefresh Exit"};
    EXPECT_EQ(Log(), expected);
}

TEST_F(LcdCommandTest, ChecksumCoversThePayload) {
    OpenPad();
    // A plain graphic record of 16 x 2 pixels carries 4 bitmap bytes.
    const LCDWindowedCmdType record{0x07, 0x00, 0, 0, 16, 2};
    const Bytes payload = {0xAA, 0x55, 0xF0, 0x0F};
    EXPECT_TRUE(Lcd.LCDSendCommand(record, payload));
    EXPECT_EQ(Hex(Received()), "11 07 00 00 00 00 00 00 10 00 02 AA 55 F0 0F");
}

TEST_F(LcdCommandTest, WrongChecksumFailsWithoutRetry) {
    OpenPad();
    SetFaults([](Sim::PadFaults& f) { f.ReplyOffset = 1; });
    EXPECT_FALSE(Lcd.LCDSetWindow(0, 0, 240, 64));
    EXPECT_TRUE(Logged("LCDSendCommand Exit received the wrong response"));
    EXPECT_EQ(Received().size(), 11u) << "nothing is sent again after the record";
}

// Capture-mode setup: the quiet byte, a pause of at least 30 ms, then the
// mode byte, whose echo the pad must send.
struct SetupCase {
    const char* Name;
    std::int32_t Mode;
    std::uint8_t ReplyOffset;
    bool Silent;
    const char* Wire;
    bool Result;
    std::vector<std::string> Log;
};

TEST_F(LcdCommandTest, CaptureModeSetup) {
    LcdTest::FastClock clock(4); // the silent row waits 2000 ms on this clock
    const SetupCase cases[] = {
        {"mode_1_echoed",
         1,
         0,
         false,
         "11 04",
         true,
         {"LCDSetupTablet Entry", "LCDSetupTablet Exit, OK"}},
        {"mode_2_echoed",
         2,
         0,
         false,
         "11 14",
         true,
         {"LCDSetupTablet Entry", "LCDSetupTablet Exit, OK"}},
        {"mode_3_echoed",
         3,
         0,
         false,
         "11 09",
         true,
         {"LCDSetupTablet Entry", "LCDSetupTablet Exit, OK"}},
        {"mode_2_wrong_echo",
         2,
         1,
         false,
         "11 14",
         false,
         {"LCDSetupTablet Entry",
          "LCDTabletSetup1 received the wrong response from command 14, is 15",
          "LCDSetupTablet Exit, OK"}},
        {"mode_3_no_echo",
         3,
         0,
         true,
         "11 09",
         false,
         {"LCDSetupTablet Entry", "LCDTabletSetup1 timed out from command 09",
          "LCDSetupTablet Exit, OK"}},
        {"mode_7_sends_nothing",
         7,
         0,
         false,
         "",
         false,
         {"LCDSetupTablet Entry", "LCDSetupTablet Exit, bad command"}},
        {"mode_0_sends_nothing",
         0,
         0,
         false,
         "",
         false,
         {"LCDSetupTablet Entry", "LCDSetupTablet Exit, bad command"}},
    };
    OpenPad();
    for (const SetupCase& c : cases) {
        SCOPED_TRACE(c.Name);
        SetFaults([&](Sim::PadFaults& f) {
            f.ReplyOffset = c.ReplyOffset;
            f.Silent = c.Silent;
        });
        Pad.Pad().ClearReceived();
        const std::size_t logBefore = Log().size();

        EXPECT_EQ(Lcd.SetLCDCaptureMode(c.Mode), c.Result);
        EXPECT_EQ(Lcd.GetLCDCaptureMode(), c.Mode) << "any mode is stored and reported back";
        EXPECT_EQ(Hex(Received()), c.Wire);
        const auto log = Log();
        EXPECT_EQ(std::vector<std::string>(log.begin() + logBefore, log.end()), c.Log);
        const auto times = Pad.Pad().ReceivedLog();
        if (times.size() == 2) {
            EXPECT_GE(times[1].Time - times[0].Time, 30u);
        }
    }
}

TEST_F(LcdCommandTest, CaptureModeOnClosedPadIsOnlyStored) {
    EXPECT_FALSE(Lcd.SetLCDCaptureMode(2));
    EXPECT_EQ(Lcd.GetLCDCaptureMode(), 2);
    OpenPad();
    // Opening does not send it; a refresh on the open pad does.
    EXPECT_TRUE(Received().empty());
    EXPECT_TRUE(Lcd.LCDRefresh(0, 0, 0, 8, 1));
    EXPECT_EQ(Pad.Pad().CaptureMode(), 0x14);
}

// The quiet check: 0x11 and a pause of LCDWriteDelay ms, repeated while pad
// bytes keep arriving, at most LCDRetryCount times.
struct QuietCase {
    const char* Name;
    std::int32_t RetryCount;
    bool Streaming;
    std::size_t QuietBytes;
};

TEST_F(LcdCommandTest, QuietCheckRounds) {
    const QuietCase cases[] = {
        {"quiet_pad_one_round", 3, false, 1},
        {"streaming_pad_every_round", 3, true, 3},
        {"no_rounds", 0, true, 0},
        {"one_round_default", 1, true, 1},
    };
    for (const QuietCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Adjust([&](TabletParameters& p) {
            p.LCDRetryCount = c.RetryCount;
            p.LCDWriteDelay = 40;
        });
        SetFaults([&](Sim::PadFaults& f) { f.StreamContinuously = c.Streaming; });
        OpenPad();
        Pad.Pad().ClearReceived();
        Lcd.LCDSetWindow(0, 0, 240, 64);
        Tablet.CloseTablet();

        const auto log = Pad.Pad().ReceivedLog();
        ASSERT_EQ(log.size(), c.QuietBytes + 10);
        for (std::size_t i = 0; i < c.QuietBytes; ++i)
            EXPECT_EQ(log[i].Value, 0x11);
        EXPECT_EQ(log[c.QuietBytes].Value, 0x0B);
        // Each round is the 30 ms after a single-byte write plus the delay
        // (less up to 10: the pad stamps bytes when its busy thread reads them).
        for (std::size_t i = 1; i <= c.QuietBytes; ++i)
            EXPECT_GE(log[i].Time - log[i - 1].Time, 60u);
    }
}

TEST_F(LcdCommandTest, NegativeWriteDelayDoesNotSleepForWeeks) {
    Adjust([](TabletParameters& p) { p.LCDWriteDelay = -1; });
    EXPECT_TRUE(Lcd.LCDSetWindow(0, 0, 240, 64));
}

// A pad that never answers: each call gives up after its documented wait,
// measured on the library's own clock, and not noticeably later.
TEST_F(LcdCommandTest, SilentPadCallsEndAfterTheirWait) {
    LcdTest::FastClock clock(4);
    Adjust([](TabletParameters& p) { p.LCDWriteDelay = 0; });
    OpenPad();
    SetFaults([](Sim::PadFaults& f) { f.Silent = true; });

    struct Call {
        const char* Name;
        std::function<bool()> Run;
        std::uint32_t Wait;  // documented wait on the library's clock
        std::uint32_t Fixed; // real sleeps before the wait, in ms
    };
    std::vector<std::uint8_t> response;
    const Call calls[] = {
        {"set_window", [&] { return Lcd.LCDSetWindow(0, 0, 240, 64); }, 2000, 30},
        {"capture_mode", [&] { return Lcd.SetLCDCaptureMode(1); }, 2000, 90},
        {"command_string", [&] { return Lcd.LCDSendCmdString("VER?", 2, response, 300) != 0; }, 300,
         0},
    };
    for (const Call& c : calls) {
        SCOPED_TRACE(c.Name);
        const std::uint32_t start = TickCount();
        EXPECT_FALSE(c.Run());
        const std::uint32_t elapsed = TickCount() - start;
        EXPECT_GE(elapsed, c.Wait);
        // It ends: the bound only catches a call that waits for a reply
        // that never comes (the fixed sleeps run at real speed, four clock
        // ms each), with room for a loaded machine.
        EXPECT_LT(elapsed, 4 * (c.Wait + c.Fixed) + 20000);
    }
    EXPECT_TRUE(Logged("LCDSendCommand Exit timedout"));
    EXPECT_TRUE(Logged("LCDTabletSetup1 timed out from command 04"));
}

// Command strings: raw bytes out, no quiet byte and no resync, and the
// replies of the pad's answer handler back.
struct CmdStringCase {
    const char* Name;
    std::string Command;
    std::int16_t ReturnCount;
    Bytes Answer;
    std::int32_t Result;
    Bytes Response;
};

TEST_F(LcdCommandTest, CommandStrings) {
    const Bytes abc = {'a', 'b', 'c'};
    Bytes many(300);
    for (std::size_t i = 0; i < many.size(); ++i)
        many[i] = static_cast<std::uint8_t>('A' + i % 26);
    const CmdStringCase cases[] = {
        {"no_reply_wanted", "VER?", 0, abc, 0, {}},
        {"negative_count_waits_for_nothing", "VER?", -5, abc, 0, {}},
        {"all_replies", "VER?", 3, abc, 3, abc},
        {"fewer_than_the_pad_sent", "VER?", 2, abc, 2, {'a', 'b'}},
        {"zero_bytes_are_bytes", "VER?", 3, {'a', 0, 'b'}, 3, {'a', 0, 'b'}},
        {"too_few_replies", "VER?", 4, abc, 0, {}},
        {"no_command_text", "", 1, abc, 0, {}},
        {"more_than_256_reads_256", "VER?", 300, many, 256,
         Bytes(many.begin(), many.begin() + 256)},
    };
    OpenPad();
    Bytes answer;
    Pad.Pad().SetOtherByteHandler(
        [&answer](std::uint8_t b) { return b == '?' ? answer : std::vector<std::uint8_t>{}; });
    for (const CmdStringCase& c : cases) {
        SCOPED_TRACE(c.Name);
        answer = c.Answer;
        Pad.Pad().ClearReceived();
        std::vector<std::uint8_t> response = {0xEE};
        EXPECT_EQ(Lcd.LCDSendCmdString(c.Command, c.ReturnCount, response, 200), c.Result);
        EXPECT_EQ(Hex(response), Hex(c.Response));
        Pad.Pad().WaitForReceived(c.Command.size(), 1000ms);
        EXPECT_EQ(Received(), Bytes(c.Command.begin(), c.Command.end()));
        // Replies of this row that were not read must not reach the next row.
        const std::int32_t sent = c.Command.empty() ? 0 : std::int32_t(c.Answer.size());
        EXPECT_TRUE(LcdTest::WaitUntil([&] { return Tablet.QueuedReplies() + c.Result >= sent; }));
    }
}

TEST_F(LcdCommandTest, CommandStringWithoutReplyReturnsAtOnce) {
    LcdTest::FastClock clock(4);
    OpenPad();
    std::vector<std::uint8_t> response;
    const std::uint32_t start = TickCount();
    EXPECT_EQ(Lcd.LCDSendCmdString("VER?", 0, response, 5000), 0);
    EXPECT_LT(TickCount() - start, 200u);
}

} // namespace
