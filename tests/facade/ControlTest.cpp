// The headless control: lifecycle and tablet state through the simulated pad
// on a pseudo-terminal, the presence check, teardown with the pad open, and
// the property surface with its conversions.
#include "CountingControl.h"
#include "lcd/LCDInterface.h"
#include "lcd/LcdTestSupport.h"
#include "pad/SerialTablet.h"
#include "pad/TabletInterface.h"
#include "scrivel/ScrivelControl.h"
#include "signature/Signature.h"
#include "sim/BuiltInSignature.h"
#include "sim/PadScript.h"
#include "sim/PtyPad.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace Orvane;
using namespace std::chrono_literals;
using LcdTest::WaitUntil;

namespace {

// A control whose toolkit hooks only count what they are asked.
// Also keeps each switch of the display timer.
class CountingControl : public FacadeTest::CountingControl {
public:
    // The switches in the order they came. Comparing the whole list also catches a repeated
    // switch, which the final state alone would hide.
    std::vector<bool> TimerCalls;

protected:
    // Only records the call. IsDisplayTimerEnabled still follows the tablet state in the tests
    // below, so that answer does not depend on what this hook does.
    void SetDisplayTimerEnabled(bool on) override { TimerCalls.push_back(on); }
};

// A serial port with a DSR line, which a pseudo-terminal lacks: the line is
// the pseudo-terminal's, the modem status the test's.
class DsrPort : public SerialPort {
public:
    explicit DsrPort(bool dsr) : Dsr(dsr) {}
    // Both answers need an open port, as with a real line. HasModemLines is what lets the presence
    // check believe a DSR that is off; without it the check could only say that it cannot tell.
    bool IsDsrOn() override { return IsOpen() && Dsr; }
    bool HasModemLines() override { return IsOpen(); }

private:
    bool Dsr;
};

// Replaces the serial transport alone and passes the other kinds on to MakeTransport. The flag is
// captured by value because the interface calls the factory after this function has returned.
TransportFactory SerialWithDsr(bool dsr) {
    return [dsr](std::int32_t kind) -> std::unique_ptr<Transport> {
        if (kind == TransportSerial)
            return std::make_unique<SerialTablet>(std::make_unique<DsrPort>(dsr));
        return MakeTransport(kind);
    };
}

// Reads the parameters, changes two of them and writes all of them back, so that the other
// settings stay as they were. snprintf cuts a path that is too long for the field and still ends
// it with a zero. The type is written here directly because SetTabletType cannot clear bits that
// are already in the word.
void PointAtPath(ScrivelControl& c, const std::string& path) {
    TabletParameters p;
    c.GetTabletInterface().GetTabletParameters(p);
    std::snprintf(p.TabletPortPath, sizeof p.TabletPortPath, "%s", path.c_str());
    p.TabletType = 0;
    c.GetTabletInterface().SetTabletParameters(p);
}

class ControlPadTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can count on a started
    // pad.
    void SetUp() override {
        ASSERT_TRUE(Pad.Start());
        Pad.SetSpeed(0);
        LcdTest::UseSimulatedPad(Control.GetTabletInterface(), Pad);
    }

    // Plays the built-in signature and waits until the capture took all of it
    // (the script ends with the pen out of range).
    void CaptureBuiltIn() {
        const auto script = Sim::BuiltInScript();
        const std::size_t strokes = Sim::ScriptStrokeCount(script);
        ASSERT_TRUE(Pad.WaitForHost(2000ms));
        // Counted before the script plays, so that the wait also works when strokes from an
        // earlier capture are still there: a second run waits for twice the script's strokes.
        const std::size_t before = Control.GetSignature().StrokeCount();
        Pad.Play(script);
        ASSERT_TRUE(WaitUntil(
            [&] {
                // The capture thread adds points while this polls, so the strokes are read under
                // the lock. The count alone is not enough: the last stroke counts from the moment
                // it begins, and only PenAway tells that its points are all in.
                Signature& s = Control.GetSignature();
                SignatureLock lock(s);
                return s.Strokes.size() >= before + strokes && s.PenState == Signature::PenAway;
            },
            10s));
    }

    // The order matters. Members are destroyed in reverse, so the control goes first and closes
    // its end while the pad still runs, and the scratch directory outlives both.
    LcdTest::ScratchCwd Cwd;
    Sim::PtyPad Pad;
    CountingControl Control;
};

TEST(ControlTest, NewControlDefaults) {
    CountingControl c;
    EXPECT_EQ(c.GetTabletState(), 0);
    EXPECT_EQ(c.NumberOfTabletPoints(), 0);
    EXPECT_FALSE(c.IsDisplayTimerEnabled());
    EXPECT_TRUE(c.TimerCalls.empty());
    EXPECT_EQ(c.GetDisplayInterval(), 50);
    EXPECT_EQ(c.GetEnableColor(), 0);
    EXPECT_EQ(c.GetImagePenWidth(), 1);
    EXPECT_EQ(c.GetDisplayPenWidth(), 1);
    EXPECT_EQ(c.GetTabletFilterPoints(), 4);
    EXPECT_EQ(c.GetTabletTimingAdvance(), 4);
    EXPECT_FLOAT_EQ(c.GetAntiAliasLineScale(), 0.7f);
    EXPECT_FLOAT_EQ(c.GetAntiAliasSpotSize(), 1.0f);
    EXPECT_EQ(c.GetLCDCaptureMode(), 1);
    // The pad settings are the interface's, defaults and configuration file.
    EXPECT_EQ(c.GetTabletXStart(), 500);
    EXPECT_EQ(c.GetTabletLogicalXSize(), 2150);
    EXPECT_EQ(c.GetTabletBaudRate(), 19200);
    EXPECT_EQ(c.GetTabletType(), 0);
    EXPECT_EQ(c.GetTabletComTest(), 0);

    // The settings that start at zero share one loop. One that gets another default has to move
    // out of this list to a check of its own.
    const std::int32_t zeros[] = {c.GetSigCompressionMode(),
                                  c.GetEncryptionMode(),
                                  c.GetImageXSize(),
                                  c.GetImageYSize(),
                                  c.GetImageTimeStampPosX(),
                                  c.GetImageTimeStampPosY(),
                                  c.GetImageTimeStampSize(),
                                  c.GetImageAnnotatePosX(),
                                  c.GetImageAnnotatePosY(),
                                  c.GetImageAnnotateSize(),
                                  c.GetDisplayTimeStampPosX(),
                                  c.GetDisplayTimeStampPosY(),
                                  c.GetDisplayTimeStampSize(),
                                  c.GetDisplayAnnotatePosX(),
                                  c.GetDisplayAnnotatePosY(),
                                  c.GetDisplayAnnotateSize(),
                                  c.GetJustifyX(),
                                  c.GetJustifyY(),
                                  c.GetJustifyMode(),
                                  c.GetImageFileFormat(),
                                  c.GetDisplayMode()};
    for (std::int32_t v : zeros)
        EXPECT_EQ(v, 0);
    const bool falses[] = {c.GetSaveSigInfo(),     c.GetSavePressureData(),
                           c.GetSaveTimeData(),    c.GetImageTimeStamp(),
                           c.GetImageAnnotate(),   c.GetDisplayTimeStamp(),
                           c.GetDisplayAnnotate(), c.GetDisplayWindowRes(),
                           c.GetDisplayRotate(),   c.GetDisplayRotateSave()};
    for (bool v : falses)
        EXPECT_FALSE(v);
}

TEST(ControlTest, EnableColorComesFromTheConfigurationFile) {
    LcdTest::ScratchCwd cwd;
    const auto ini = cwd.File("Scrivel.ini");
    // The stream is a temporary that closes at the end of the statement, so the text is in the
    // file before the control reads it.
    std::ofstream(ini) << "[Tablet]\nEnableColor=3\n";
    const char* previous = std::getenv("SCRIVEL_INI");
    // Copied, because the setenv below may invalidate the pointer that getenv returned.
    const std::string saved = previous ? previous : "";
    setenv("SCRIVEL_INI", ini.c_str(), 1);
    {
        // Built only after the variable is set, since the colour is there right after construction
        // with no further call.
        ScrivelControl c;
        EXPECT_EQ(c.GetEnableColor(), 3);
    }
    // Other tests may run in the same process, so the variable goes back to what it was. One that
    // was not set is removed rather than left as an empty string.
    if (previous)
        setenv("SCRIVEL_INI", saved.c_str(), 1);
    else
        unsetenv("SCRIVEL_INI");
}

TEST_F(ControlPadTest, StateOpensCapturesAndCloses) {
    // Any value but 1 is ignored while closed, and any value but 0 while open. An ignored value
    // must not touch the timer either, which is why the list of switches is checked along with the
    // state.
    Control.SetTabletState(2);
    EXPECT_EQ(Control.GetTabletState(), 0) << "only 1 opens";
    Control.SetTabletState(0);
    EXPECT_TRUE(Control.TimerCalls.empty()) << "0 from 0 does nothing";

    Control.SetTabletState(1);
    EXPECT_EQ(Control.GetTabletState(), 1);
    EXPECT_TRUE(Control.IsDisplayTimerEnabled());
    EXPECT_EQ(Control.TimerCalls, std::vector<bool>{true});
    EXPECT_EQ(Control.GetTabletInterface().IsOpen(), true);
    EXPECT_EQ(Control.GetSignature().Capturing.load(), 1);
    CaptureBuiltIn();
    const std::int32_t points = Control.NumberOfTabletPoints();
    EXPECT_GT(points, 100);

    // Neither call may open the pad again: the timer list still holds the single switch from the
    // first open.
    Control.SetTabletState(1);
    Control.SetTabletState(5);
    EXPECT_EQ(Control.GetTabletState(), 1) << "only 0 closes";
    EXPECT_EQ(Control.TimerCalls.size(), 1u);

    Control.SetTabletState(0);
    EXPECT_EQ(Control.GetTabletState(), 0);
    EXPECT_FALSE(Control.IsDisplayTimerEnabled());
    EXPECT_EQ(Control.TimerCalls, (std::vector<bool>{true, false}));
    EXPECT_EQ(Control.GetTabletInterface().IsOpen(), false);
    EXPECT_EQ(Control.GetSignature().Capturing.load(), 0);
    EXPECT_EQ(Control.NumberOfTabletPoints(), points) << "strokes survive a close";

    // Reopened, the next signature adds to the strokes already there.
    const std::int32_t strokes = Control.GetSignature().StrokeCount();
    // A close does not clear and neither does an open, so the same script played again doubles the
    // number of strokes.
    Control.SetTabletState(1);
    CaptureBuiltIn();
    EXPECT_EQ(Control.GetSignature().StrokeCount(), 2 * strokes);
    EXPECT_GT(Control.NumberOfTabletPoints(), points);
    Control.SetTabletState(0);
}

TEST_F(ControlPadTest, ClearWhileOpenKeepsCapturing) {
    Control.SetTabletState(1);
    CaptureBuiltIn();
    const std::int32_t strokes = Control.GetSignature().StrokeCount();
    // Taken just before the clear, so that only the repaint of ClearTablet itself is counted.
    const int repaints = Control.Repaints.load();
    Control.ClearTablet();
    EXPECT_EQ(Control.Repaints.load(), repaints + 1);
    // The count can be relied on although the pad is open: CaptureBuiltIn returned with the pen
    // away and the script at its end, so no late point can follow the clear.
    EXPECT_EQ(Control.NumberOfTabletPoints(), 0);
    EXPECT_EQ(Control.GetTabletState(), 1);
    CaptureBuiltIn();
    EXPECT_EQ(Control.GetSignature().StrokeCount(), strokes) << "new strokes from the start";
    Control.SetTabletState(0);
}

TEST_F(ControlPadTest, ConnectQueryWhileOpenKeepsThePadOpen) {
    Control.SetTabletState(1);
    ASSERT_TRUE(Pad.WaitForHost(2000ms));
    // A pseudo-terminal has no DSR line to ask: the pad opened, so it is
    // taken as there, and the three-way answer says it was not asked.
    EXPECT_TRUE(Control.TabletConnectQuery());
    EXPECT_EQ(Control.TabletPresenceQuery(), ScrivelControl::PadPresence::CannotTell);
    EXPECT_EQ(Control.GetTabletInterface().IsOpen(), true);
    // A whole signature after the queries shows that they neither closed the line nor stopped the
    // capture.
    CaptureBuiltIn();
    EXPECT_GT(Control.NumberOfTabletPoints(), 0);
    Control.SetTabletState(0);
}

TEST_F(ControlPadTest, ConnectQueryWhileClosedLeavesItClosed) {
    // The query works without a SetTabletState call and must leave the pad as it found it, so that
    // asking does not hold the device.
    EXPECT_TRUE(Control.TabletConnectQuery());
    EXPECT_EQ(Control.GetTabletInterface().IsOpen(), false);
}

// The presence check before opening, with TabletComTest 1 and 0.
struct ComTestCase {
    const char* Name;
    std::int32_t ComTest;
    // How the device looks to the control: DsrOn and DsrOff use the port with a made-up DSR line,
    // MissingDevice a path that does not exist, and Pty the plain pseudo-terminal.
    enum { DsrOn, DsrOff, MissingDevice, Pty } Pad;
    // The state expected after SetTabletState(1). The expected Capturing value is the same number,
    // and the display timer is on only when it is 1.
    std::int32_t State;
};

// With the check on, only a definite no stops the open: DSR off or a missing device gives 0, while
// the pseudo-terminal, which cannot be asked, still gives 1. With the check off the state becomes
// 1 even for a missing device, so state 1 alone does not prove that a line is open.
TEST(ControlTest, ComTestGuardsTheOpen) {
    const ComTestCase cases[] = {
        {"answering_pad", 1, ComTestCase::DsrOn, 1},
        {"pad_with_dsr_off", 1, ComTestCase::DsrOff, 0},
        {"missing_device", 1, ComTestCase::MissingDevice, 0},
        {"pty_has_no_dsr_to_ask", 1, ComTestCase::Pty, 1},
        {"no_check_missing_device", 0, ComTestCase::MissingDevice, 1},
        {"no_check_dsr_off", 0, ComTestCase::DsrOff, 1},
    };
    LcdTest::ScratchCwd cwd;
    Sim::PtyPad pad;
    ASSERT_TRUE(pad.Start());
    for (const ComTestCase& c : cases) {
        SCOPED_TRACE(c.Name);
        CountingControl control;
        TabletInterface& tablet = control.GetTabletInterface();
        switch (c.Pad) {
        case ComTestCase::DsrOn:
        case ComTestCase::DsrOff:
            // The factory has to be in place before the open below, which is when the port it
            // makes is needed.
            ASSERT_TRUE(tablet.SetTransportFactory(SerialWithDsr(c.Pad == ComTestCase::DsrOn)));
            PointAtPath(control, pad.SlavePath());
            break;
        case ComTestCase::MissingDevice:
            PointAtPath(control, "/nonexistent/scrivel-tty");
            break;
        case ComTestCase::Pty:
            PointAtPath(control, pad.SlavePath());
            break;
        }
        control.SetTabletComTest(c.ComTest);
        control.SetTabletState(1);
        EXPECT_EQ(control.GetTabletState(), c.State);
        EXPECT_EQ(control.IsDisplayTimerEnabled(), c.State == 1);
        EXPECT_EQ(control.GetSignature().Capturing.load(), c.State);
        if (c.Pad == ComTestCase::DsrOn) {
            EXPECT_TRUE(control.TabletConnectQuery());
        }
        // Where the open was refused this is 0 from 0 and does nothing; the timer has to be off
        // either way.
        control.SetTabletState(0);
        EXPECT_FALSE(control.IsDisplayTimerEnabled());
    }
}

TEST(ControlTest, DestroyingAnOpenControlLeavesNoThread) {
    LcdTest::ScratchCwd cwd;
    Sim::PtyPad pad;
    ASSERT_TRUE(pad.Start());
    pad.SetSpeed(0);
    // Taken after the pad has started, so that threads of the simulation are part of the baseline
    // and only those of the control make the difference.
    const std::size_t baseline = LcdTest::ThreadCount();
    {
        auto control = std::make_unique<ScrivelControl>();
        LcdTest::UseSimulatedPad(control->GetTabletInterface(), pad);
        control->SetTabletState(1);
        ASSERT_TRUE(pad.WaitForHost(2000ms));
        // Capture, decoder and serial event threads.
        EXPECT_EQ(LcdTest::ThreadCount(), baseline + 3);
        pad.Play(Sim::BuiltInScript());
        // Waits for the first points only. The whole script gives more than 100, so the control
        // may well be destroyed while points are still coming in.
        ASSERT_TRUE(WaitUntil([&] { return control->NumberOfTabletPoints() > 50; }));
        // There is no SetTabletState(0) before this: the destructor alone has to close the pad and
        // end the three threads.
        control.reset();
    }
    EXPECT_EQ(LcdTest::ThreadCount(), baseline);
}

// --- Property conversions ---

using Setter = std::function<void(ScrivelControl&, std::int32_t)>;
using Getter = std::function<std::int32_t(ScrivelControl&)>;
// One property as a pair of calls on 32-bit values, so that flags, 16-bit and 32-bit settings fit
// the same loops. PAIR builds the calls from the name, so a property needs both a Set and a Get
// with that name; the name itself goes into the failure messages.
struct Pair {
    const char* Name;
    Setter Set;
    Getter Get;
};

// clang-format off
#define PAIR(Name) Pair{#Name, [](ScrivelControl& c, std::int32_t v) { c.Set##Name(v); }, \
                        [](ScrivelControl& c) { return std::int32_t(c.Get##Name()); }}
// clang-format on

std::vector<Pair> SixteenBitPairs() {
    // These keep the low 16 bits and read them back as a signed number, so 40000 comes back as
    // -25536.
    return {PAIR(TabletLogicalXSize),
            PAIR(TabletLogicalYSize),
            PAIR(TabletXStart),
            PAIR(TabletYStart),
            PAIR(TabletXStop),
            PAIR(TabletYStop),
            PAIR(TabletComPort),
            PAIR(TabletTimingAdvance),
            PAIR(ImageTimeStampSize),
            PAIR(ImageAnnotateSize),
            PAIR(DisplayTimeStampSize),
            PAIR(DisplayAnnotateSize),
            PAIR(JustifyX),
            PAIR(JustifyY)};
}

// These come back unchanged over the whole 32-bit range. EncryptionMode fits in only as long as
// the control has no points: with mode 2 or 3 and a stroke, its setter would refuse the next
// value.
std::vector<Pair> ThirtyTwoBitPairs() {
    return {PAIR(TabletBaudRate),       PAIR(TabletRotation),       PAIR(TabletResolution),
            PAIR(TabletFilterPoints),   PAIR(SigCompressionMode),   PAIR(EncryptionMode),
            PAIR(ImageXSize),           PAIR(ImageYSize),           PAIR(ImageTimeStampPosX),
            PAIR(ImageTimeStampPosY),   PAIR(ImageAnnotatePosX),    PAIR(ImageAnnotatePosY),
            PAIR(DisplayTimeStampPosX), PAIR(DisplayTimeStampPosY), PAIR(DisplayAnnotatePosX),
            PAIR(DisplayAnnotatePosY),  PAIR(ImagePenWidth),        PAIR(DisplayPenWidth)};
}

std::vector<Pair> FlagPairs() {
    // Stored as a flag: any value other than 0 reads back as 1.
    return {PAIR(SaveSigInfo),   PAIR(SavePressureData), PAIR(SaveTimeData),   PAIR(ImageTimeStamp),
            PAIR(ImageAnnotate), PAIR(DisplayTimeStamp), PAIR(DisplayAnnotate)};
}

std::vector<Pair> IgnoredPairs() {
    // The setters exist but store nothing, so the getters go on returning 0.
    return {PAIR(DisplayMode), PAIR(DisplayWindowRes), PAIR(DisplayRotate),
            PAIR(DisplayRotateSave)};
}

// Ranged settings store 0 for anything outside 0..10.
std::vector<Pair> RangedPairs() {
    return {PAIR(JustifyMode), PAIR(ImageFileFormat)};
}

#undef PAIR

// The two ends also test the narrowing: the low 16 bits of the smallest value are all zero and
// give 0, those of the largest are all ones and give -1.
constexpr std::int32_t Min32 = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t Max32 = std::numeric_limits<std::int32_t>::max();

TEST(ControlTest, ConversionsOfEveryPair) {
    ScrivelControl c;
    struct Value {
        // What a 16-bit setting reads back for In. The loop over the ranged settings uses the same
        // field for its own expected value.
        std::int32_t In, As16;
    };
    // The expected values differ from the inputs by multiples of 65536: 70000 - 65536 = 4464,
    // 40000 - 65536 = -25536 and -70000 + 65536 = -4464. 32768 is the first value that turns
    // negative.
    const Value values[] = {{70000, 4464},   {40000, -25536}, {-1, -1},
                            {32768, -32768}, {65536, 0},      {Min32, 0},
                            {Max32, -1},     {1234, 1234},    {-70000, -4464}};
    for (const Pair& p : SixteenBitPairs())
        for (const Value& v : values) {
            p.Set(c, v.In);
            EXPECT_EQ(p.Get(c), v.As16) << p.Name << "(" << v.In << ")";
        }
    for (const Pair& p : ThirtyTwoBitPairs())
        for (const Value& v : values) {
            p.Set(c, v.In);
            EXPECT_EQ(p.Get(c), v.In) << p.Name << "(" << v.In << ")";
        }
    // The zeros after 1 and after -1 show that a flag can be cleared again and does not just stay
    // on.
    for (const Pair& p : FlagPairs())
        for (std::int32_t v : {1, 0, 5, -1, 0}) {
            p.Set(c, v);
            EXPECT_EQ(p.Get(c), v != 0 ? 1 : 0) << p.Name << "(" << v << ")";
        }
    for (const Pair& p : IgnoredPairs()) {
        p.Set(c, 1);
        EXPECT_EQ(p.Get(c), 0) << p.Name;
    }
    // 10 is the last value accepted. 11 comes right after 3, so the 0 read back shows that a value
    // out of range replaces the stored one instead of leaving it.
    for (const Pair& p : RangedPairs())
        for (const Value& v : {Value{10, 10}, {3, 3}, {11, 0}, {-1, 0}, {0, 0}, {Max32, 0}}) {
            p.Set(c, v.In);
            EXPECT_EQ(p.Get(c), v.As16) << p.Name << "(" << v.In << ")";
        }
}

TEST(ControlTest, TypeWordAndComTestFlag) {
    ScrivelControl c;
    // Fetches the parameters anew at each call, as an earlier copy would not show what a later
    // setter did.
    const auto word = [&] {
        TabletParameters p;
        c.GetTabletInterface().GetTabletParameters(p);
        return p;
    };
    c.SetTabletType(0x15);
    ASSERT_EQ(word().TabletType, 0x0015);
    // The low four bits are replaced and the higher ones stay: 0x15 keeps its 0x10 and takes the
    // 3, which gives 0x13. The getter returns the low four bits only, hence 3.
    c.SetTabletType(3);
    EXPECT_EQ(word().TabletType, 0x0013);
    EXPECT_EQ(c.GetTabletType(), 3);

    ScrivelControl fresh;
    fresh.SetTabletType(0x21);
    TabletParameters p;
    fresh.GetTabletInterface().GetTabletParameters(p);
    EXPECT_EQ(p.TabletType, 0x0021) << "bits above the low four are OR-ed in";
    EXPECT_EQ(fresh.GetTabletType(), 1);
    // The bit above 16 is dropped, which leaves 2 for the low four bits. The 0x20 from the call
    // before is still set, so the word becomes 0x22.
    fresh.SetTabletType(0x10002);
    fresh.GetTabletInterface().GetTabletParameters(p);
    EXPECT_EQ(p.TabletType, 0x0022) << "truncated to 16 bits";

    c.SetTabletComTest(5);
    EXPECT_EQ(word().TabletComTest, 1);
    EXPECT_EQ(c.GetTabletComTest(), 1);
    c.SetTabletComTest(0);
    EXPECT_EQ(word().TabletComTest, 0);
    EXPECT_EQ(c.GetTabletComTest(), 0);
}

TEST(ControlTest, GroupedSettersAndFloats) {
    ScrivelControl c;
    c.SetDisplayTimeStampData(10, 20, 30);
    EXPECT_EQ(c.GetDisplayTimeStampPosX(), 10);
    EXPECT_EQ(c.GetDisplayTimeStampPosY(), 20);
    EXPECT_EQ(c.GetDisplayTimeStampSize(), 30);
    // Only the size is narrowed to 16 bits, as in its own setter, so 70000 becomes 4464; the
    // positions keep all 32 bits.
    c.SetDisplayAnnotateData(-1, 2, 70000);
    EXPECT_EQ(c.GetDisplayAnnotatePosX(), -1);
    EXPECT_EQ(c.GetDisplayAnnotatePosY(), 2);
    EXPECT_EQ(c.GetDisplayAnnotateSize(), 4464);
    c.SetImageTimeStampData(4, 5, 40000);
    EXPECT_EQ(c.GetImageTimeStampPosX(), 4);
    EXPECT_EQ(c.GetImageTimeStampPosY(), 5);
    EXPECT_EQ(c.GetImageTimeStampSize(), -25536);
    c.SetImageAnnotateData(7, 8, 9);
    EXPECT_EQ(c.GetImageAnnotatePosX(), 7);
    EXPECT_EQ(c.GetImageAnnotatePosY(), 8);
    EXPECT_EQ(c.GetImageAnnotateSize(), 9);
    c.SetAntiAliasSpotSize(2.5f);
    // Neither float is limited to a range: a negative scale is stored and read back as it is.
    c.SetAntiAliasLineScale(-0.25f);
    EXPECT_FLOAT_EQ(c.GetAntiAliasSpotSize(), 2.5f);
    EXPECT_FLOAT_EQ(c.GetAntiAliasLineScale(), -0.25f);
}

TEST(ControlTest, EncryptionModeFrozenUnderModes2And3WithPoints) {
    ScrivelControl c;
    Signature& s = c.GetSignature();
    // Adds a stroke with one point, which is enough for the freeze.
    const auto addPoint = [&] {
        SignatureLock lock(s);
        s.NewStroke();
        s.AddPoint(1, 2, 3, 4);
    };
    for (std::int32_t frozen : {2, 3}) {
        SCOPED_TRACE(frozen);
        c.ClearTablet();
        c.SetEncryptionMode(frozen);
        addPoint();
        // The refused change gives no error; the mode read back is the only sign of it. Clearing
        // the points lifts the freeze, and the same call then works.
        c.SetEncryptionMode(0);
        EXPECT_EQ(c.GetEncryptionMode(), frozen);
        c.ClearTablet();
        c.SetEncryptionMode(0);
        EXPECT_EQ(c.GetEncryptionMode(), 0);
    }
    c.SetEncryptionMode(1);
    addPoint();
    c.SetEncryptionMode(2);
    EXPECT_EQ(c.GetEncryptionMode(), 2) << "mode 1 does not freeze";
}

TEST(ControlTest, OnlyJustificationRepaints) {
    CountingControl c;
    std::vector<Pair> quiet;
    // RangedPairs is left out because JustifyMode repaints. Its other member, ImageFileFormat, is
    // set by hand further down, and JustifyX and JustifyY are filtered out by name.
    for (auto list : {SixteenBitPairs(), ThirtyTwoBitPairs(), FlagPairs(), IgnoredPairs()})
        for (const Pair& p : list)
            if (std::string(p.Name) != "JustifyX" && std::string(p.Name) != "JustifyY")
                quiet.push_back(p);
    for (const Pair& p : quiet)
        p.Set(c, 1);
    c.SetImageFileFormat(2);
    c.SetImageTimeStampData(1, 2, 3);
    c.SetDisplayAnnotateData(1, 2, 3);
    c.SetAntiAliasSpotSize(2.0f);
    EXPECT_EQ(c.Repaints.load(), 0);
    // One repaint for each of the three setters, which makes up the whole count because everything
    // before left it at 0.
    c.SetJustifyX(5);
    c.SetJustifyY(6);
    c.SetJustifyMode(3);
    EXPECT_EQ(c.Repaints.load(), 3);
}

TEST(ControlTest, LcdArgumentsAreNarrowedTo16Bits) {
    LcdTest::ScratchCwd cwd;
    Sim::PtyPad pad;
    ASSERT_TRUE(pad.Start());
    ScrivelControl c;
    LcdTest::UseSimulatedPad(c.GetTabletInterface(), pad);
    // The arguments narrow to 1, 2, 240 and 64. The record carries them as 16-bit values with the
    // high byte first: 00 01, 00 02, 00 F0 and 00 40.
    EXPECT_TRUE(c.LCDSetWindow(65536 + 1, -65536 + 2, 65536 * 3 + 240, 64));
    EXPECT_EQ(LcdTest::Hex(pad.Pad().Received()), "11 0B 00 00 01 00 02 00 F0 00 40");
    // Emptied so that the next comparison sees the bytes of LCDClear alone.
    pad.Pad().ClearReceived();
    c.LCDClear();
    EXPECT_EQ(LcdTest::Hex(pad.Pad().Received()), "11 12 00 00 00 00 00 00 F0 00 40");

    c.SetTabletState(1);
    ASSERT_TRUE(pad.WaitForHost(2000ms));
    pad.Pad().SetOtherByteHandler([](std::uint8_t b) {
        return b == '?' ? std::vector<std::uint8_t>{'o', 'k', 0, 'x'} : std::vector<std::uint8_t>{};
    });
    std::string result = "stale";
    // 65536 + 4 narrows to 4, just the number of bytes in the reply. The call returns all four,
    // counting the zero and the x, although the text holds two. "stale" must be gone from the
    // result.
    EXPECT_EQ(c.LCDSendCmdString("ID?", 65536 + 4, result, 1000), 4);
    EXPECT_EQ(result, "ok") << "the text ends before the first zero byte";
    c.SetLCDCaptureMode(3);
    EXPECT_EQ(c.GetLCDCaptureMode(), 3);
    EXPECT_EQ(pad.Pad().CaptureMode(), 0x09);
    c.SetTabletState(0);
}

// Any 32-bit value in every setter: the capture of a whole signature and the
// LCD records afterwards must still work on what was stored.
TEST(ControlTest, AnyValueInEverySetterIsHarmless) {
    LcdTest::ScratchCwd cwd;
    Sim::PtyPad pad;
    ASSERT_TRUE(pad.Start());
    pad.SetSpeed(0);
    const auto script = Sim::BuiltInScript();
    // Chosen around the edges of 16 bits: -32769 lies just below the signed range, 0x7FFF is its
    // top and 0x8000 lies just above it, while 0xFFFF narrows to -1.
    const std::int32_t values[] = {Min32, -32769, -1, 0, 1, 15, 0x7FFF, 0x8000, 0xFFFF, Max32};
    for (std::int32_t v : values) {
        SCOPED_TRACE(v);
        // A new control for each value, so that bits left in the type word or a frozen encryption
        // mode cannot carry over into the next pass.
        ScrivelControl c;
        LcdTest::UseSimulatedPad(c.GetTabletInterface(), pad);
        for (auto list :
             {SixteenBitPairs(), ThirtyTwoBitPairs(), FlagPairs(), IgnoredPairs(), RangedPairs()})
            for (const Pair& p : list)
                p.Set(c, v);
        c.SetTabletType(v);
        c.SetTabletComTest(v);
        c.SetImageTimeStampData(v, v, v);
        c.SetImageAnnotateData(v, v, v);
        c.SetDisplayTimeStampData(v, v, v);
        c.SetDisplayAnnotateData(v, v, v);
        c.SetAntiAliasSpotSize(static_cast<float>(v));
        c.SetAntiAliasLineScale(static_cast<float>(v));
        c.SetLCDCaptureMode(v);
        // What the line itself needs, so that the pad really opens. The type
        // setter cannot clear bits it OR-ed in, so the word is reset directly.
        TabletParameters p;
        c.GetTabletInterface().GetTabletParameters(p);
        p.TabletType = 0;
        c.GetTabletInterface().SetTabletParameters(p);
        c.SetTabletBaudRate(19200);
        c.SetTabletComTest(0);

        c.SetTabletState(1);
        // The tablet state would not do here, as it becomes 1 even when the device is missing and
        // the check is off.
        ASSERT_EQ(c.GetTabletInterface().IsOpen(), true);
        ASSERT_TRUE(pad.WaitForHost(2000ms));
        pad.Play(script);
        ASSERT_TRUE(pad.WaitUntilPlayed(10s));
        TabletInterface& t = c.GetTabletInterface();
        // Waits for empty queues rather than for a number of strokes, because with such settings
        // the capture need not keep the strokes that the script draws.
        ASSERT_TRUE(WaitUntil([&] { return t.QueuedBytes() == 0 && t.QueuedPoints() == 0; }));
        c.LCDSetWindow(v, v, v, v);
        c.LCDRefresh(v, v, v, v, v);
        std::string result;
        c.LCDSendCmdString("?", v, result, 20);
        c.SetTabletState(0);

        Signature& s = c.GetSignature();
        SignatureLock lock(s);
        // Whatever the settings made of the points, those that were stored have to lie within 0 to
        // 4095 on both axes. How many there are is left open.
        for (const Stroke& stroke : s.Strokes)
            for (const StrokePoint& pt : stroke.Points)
                ASSERT_TRUE(pt.X >= 0 && pt.X <= 4095 && pt.Y >= 0 && pt.Y <= 4095)
                    << pt.X << ", " << pt.Y;
    }
}

} // namespace
