// Signing without a pad, below the widget: the setting and its configuration
// key, pointer samples through the pen state machine (the filter's documented
// trail-off), the mode-3 freeze with a signer still at work, one pointer at a
// time, and a pad open beside it: its pen down refuses a press, a pad closed
// mid-stroke does not, and both writing at once under the shared lock.
#include "CountingControl.h"
#include "lcd/LcdTestSupport.h"
#include "pad/PadTestSupport.h"
#include "pad/TabletInterface.h"
#include "scrivel/ScrivelControl.h"
#include "signature/Signature.h"
#include "sim/BuiltInSignature.h"
#include "sim/PtyPad.h"
#include "support/SignatureStrokes.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace Orvane;
using namespace std::chrono_literals;
using Pointer = ScrivelControl::LocalPointer;

namespace {

using FacadeTest::CountingControl;

// A client as large as the logical range maps each pixel onto the same
// logical unit, so positions read as pad positions.
constexpr std::int32_t W = 2150;
constexpr std::int32_t H = 1400;

using TestSupport::Pt;

std::vector<std::vector<Pt>> Strokes(ScrivelControl& c) {
    return TestSupport::StrokesOf(c.GetSignature());
}

void Line(ScrivelControl& c, Pointer pointer, std::int32_t x0, std::int32_t x1, std::int32_t y) {
    ASSERT_TRUE(c.LocalPenPress(pointer, x0, y, W, H, 300));
    for (std::int32_t x = x0 + 50; x <= x1; x += 50)
        ASSERT_TRUE(c.LocalPenMove(pointer, x, y, W, H, 300));
    ASSERT_TRUE(c.LocalPenRelease(pointer, x1, y, W, H));
}

// Names a configuration file in SCRIVEL_INI while it lives.
class ScopedIni {
public:
    ScopedIni(const std::filesystem::path& path, const std::string& text) {
        std::ofstream(path) << text;
        if (const char* previous = std::getenv("SCRIVEL_INI"))
            Previous = previous;
        setenv("SCRIVEL_INI", path.c_str(), 1);
    }
    ~ScopedIni() {
        if (Previous)
            setenv("SCRIVEL_INI", Previous->c_str(), 1);
        else
            unsetenv("SCRIVEL_INI");
    }

private:
    std::optional<std::string> Previous;
};

TEST(LocalInput, OffUnlessSwitchedOnOrConfigured) {
    {
        ScrivelControl c;
        EXPECT_FALSE(c.GetLocalInput());
        EXPECT_FALSE(c.LocalPenPress(Pointer::Mouse, 100, 100, W, H, 512));
        EXPECT_FALSE(c.LocalPenMove(Pointer::Mouse, 200, 100, W, H, 512));
        EXPECT_FALSE(c.LocalPenRelease(Pointer::Mouse, 200, 100, W, H));
        EXPECT_EQ(c.GetSignature().PenState, Signature::PenAway);
        c.SetLocalInput(true);
        EXPECT_TRUE(c.GetLocalInput());
        c.SetLocalInput(false);
        EXPECT_FALSE(c.GetLocalInput());
        EXPECT_EQ(c.NumberOfTabletPoints(), 0);
    }
    LcdTest::ScratchCwd cwd;
    const struct {
        const char* Text;
        bool On;
    } cases[] = {{"[Tablet]\nLocalInput=1\n", true},
                 {"[Tablet]\nLocalInput=0\n", false},
                 {"[Tablet]\nEnableColor=1\n", false},
                 {"[Other]\nLocalInput=1\n", false}};
    for (const auto& ini : cases) {
        ScopedIni scoped(cwd.File("Scrivel.ini"), ini.Text);
        ScrivelControl c;
        EXPECT_EQ(c.GetLocalInput(), ini.On) << ini.Text;
    }
}

TEST(LocalInput, ASampleRunsThroughThePadsPenStateMachine) {
    PadTest::ManualClock clock(5000);
    CountingControl c;
    c.SetLocalInput(true);
    // The filter's own example: pen down at (100, 100), up at (200, 200).
    ASSERT_TRUE(c.LocalPenPress(Pointer::Mouse, 100, 100, W, H, 700));
    EXPECT_EQ(c.GetSignature().PenState, Signature::PenDown);
    PadTest::ManualClock::Set(5016);
    ASSERT_TRUE(c.LocalPenRelease(Pointer::Mouse, 200, 200, W, H));
    const std::vector<std::vector<Pt>> expected = {{{100, 100, 5000, 700},
                                                    {125, 125, 5016, 0},
                                                    {131, 131, 5016, 0},
                                                    {139, 139, 5016, 0},
                                                    {148, 148, 5016, 0},
                                                    {135, 135, 5016, 0}}};
    EXPECT_EQ(Strokes(c), expected);
    EXPECT_EQ(c.GetSignature().PenState, Signature::PenAway);
    EXPECT_EQ(c.Repaints.load(), 2);
    // Pressure is kept to the pad's range; a release without a contact, or
    // one whose client has no pixels, feeds nothing more.
    c.SetTabletFilterPoints(1);
    ASSERT_TRUE(c.LocalPenPress(Pointer::Tablet, 400, 400, W, H, 5000));
    ASSERT_TRUE(c.LocalPenMove(Pointer::Tablet, 410, 400, W, H, -3));
    EXPECT_FALSE(c.LocalPenMove(Pointer::Tablet, 420, 400, 0, H, 100));
    ASSERT_TRUE(c.LocalPenRelease(Pointer::Tablet, 999, 999, 0, 0));
    EXPECT_FALSE(c.LocalPenRelease(Pointer::Tablet, 410, 400, W, H));
    const auto strokes = Strokes(c);
    ASSERT_EQ(strokes.size(), 2u);
    EXPECT_EQ(strokes[1],
              (std::vector<Pt>{{400, 400, 5016, 1023}, {410, 400, 5016, 0}, {410, 400, 5016, 0}}));
}

TEST(LocalInput, OnePointerAtATime) {
    ScrivelControl c;
    c.SetLocalInput(true);
    c.SetTabletFilterPoints(1);
    ASSERT_TRUE(c.LocalPenPress(Pointer::Touch, 100, 100, W, H, 512));
    EXPECT_FALSE(c.LocalPenPress(Pointer::Mouse, 900, 900, W, H, 512));
    EXPECT_FALSE(c.LocalPenMove(Pointer::Tablet, 900, 900, W, H, 512));
    EXPECT_FALSE(c.LocalPenRelease(Pointer::Mouse, 900, 900, W, H));
    EXPECT_FALSE(c.LocalPenCancel(Pointer::Tablet));
    ASSERT_TRUE(c.LocalPenMove(Pointer::Touch, 150, 100, W, H, 512));
    // A cancelled touch lifts where it was last.
    ASSERT_TRUE(c.LocalPenCancel(Pointer::Touch));
    EXPECT_EQ(Strokes(c).at(0).back().X, 150);
    EXPECT_EQ(c.GetSignature().PenState, Signature::PenAway);

    // The same pointer pressing again lost its release: a new stroke.
    ASSERT_TRUE(c.LocalPenPress(Pointer::Mouse, 300, 300, W, H, 512));
    ASSERT_TRUE(c.LocalPenMove(Pointer::Mouse, 350, 300, W, H, 512));
    ASSERT_TRUE(c.LocalPenPress(Pointer::Mouse, 600, 600, W, H, 512));
    ASSERT_TRUE(c.LocalPenMove(Pointer::Mouse, 650, 600, W, H, 512));
    // Switching off lifts the pointer; its later events feed nothing.
    c.SetLocalInput(false);
    EXPECT_EQ(c.GetSignature().PenState, Signature::PenAway);
    EXPECT_FALSE(c.LocalPenMove(Pointer::Mouse, 700, 600, W, H, 512));
    c.SetLocalInput(true);
    EXPECT_FALSE(c.LocalPenMove(Pointer::Mouse, 700, 600, W, H, 512));
    EXPECT_FALSE(c.LocalPenRelease(Pointer::Mouse, 700, 600, W, H));
    const auto strokes = Strokes(c);
    ASSERT_EQ(strokes.size(), 3u);
    EXPECT_EQ(strokes[1].front().X, 300);
    EXPECT_EQ(strokes[1].back().X, 350);
    EXPECT_EQ(strokes[2].front().X, 600);
    EXPECT_EQ(strokes[2].back().X, 650);
}

TEST(LocalInput, FrozenSignatureTakesNoPressUnlessLocalInputIsStillSigningIt) {
    ScrivelControl c;
    c.SetEncryptionMode(3);
    c.SetKeyString("0123456789ABCDEF");
    c.SetLocalInput(true);
    Line(c, Pointer::Mouse, 100, 400, 300);
    ASSERT_FALSE(c.GetSignature().ChangeDataAllowed());
    // The signer goes on with further strokes: nothing else touched it.
    Line(c, Pointer::Tablet, 100, 400, 600);
    EXPECT_EQ(c.GetSignature().StrokeCount(), 2);
    const std::int32_t points = c.NumberOfTabletPoints();

    // Switched off and on: like a pad closed and opened, the frozen
    // signature refuses.
    c.SetLocalInput(false);
    c.SetLocalInput(true);
    EXPECT_FALSE(c.LocalPenPress(Pointer::Mouse, 100, 900, W, H, 512));
    EXPECT_EQ(c.NumberOfTabletPoints(), points);

    // Another frozen signature in its place (a record read back, whose times
    // are not kept) is refused too.
    ScrivelControl other;
    other.SetEncryptionMode(3);
    other.SetKeyString("0123456789ABCDEF");
    other.SetLocalInput(true);
    Line(other, Pointer::Mouse, 100, 400, 300);
    const std::string record = other.GetSigString();
    ASSERT_FALSE(record.empty());
    other.SetSigString(record);
    ASSERT_GT(other.NumberOfTabletPoints(), 0);
    EXPECT_FALSE(other.LocalPenPress(Pointer::Mouse, 100, 900, W, H, 512));
    EXPECT_FALSE(other.LocalPenMove(Pointer::Mouse, 200, 900, W, H, 512));

    // Cleared, it takes the pen again.
    c.ClearTablet();
    EXPECT_TRUE(c.LocalPenPress(Pointer::Mouse, 100, 900, W, H, 512));
    EXPECT_TRUE(c.LocalPenRelease(Pointer::Mouse, 100, 900, W, H));
}

class LocalInputPadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Pad.Start());
        Pad.SetSpeed(0);
        LcdTest::UseSimulatedPad(Control.GetTabletInterface(), Pad);
        Control.SetLocalInput(true);
        Control.SetTabletState(1);
        ASSERT_TRUE(Pad.WaitForHost(2000ms));
    }
    void TearDown() override { Control.SetTabletState(0); }

    LcdTest::ScratchCwd Cwd;
    Sim::PtyPad Pad;
    ScrivelControl Control;
};

TEST_F(LocalInputPadTest, ThePadsPenDownRefusesAPressUntilThePadIsClosed) {
    // The pad's pen comes down and stays down.
    std::vector<Sim::PenSample> script;
    for (std::int32_t i = 0; i < 6; ++i)
        script.push_back(
            {1000 + 20 * i, 1000, static_cast<std::uint32_t>(10 * i), 400, true, i > 0, i == 1});
    Pad.Play(script);
    ASSERT_TRUE(LcdTest::WaitUntil([&] {
        Signature& s = Control.GetSignature();
        SignatureLock lock(s);
        return s.PenState == Signature::PenDown && s.TotalPoints() >= 5;
    }));
    EXPECT_FALSE(Control.LocalPenPress(Pointer::Mouse, 100, 100, W, H, 512));
    const auto padStroke = Strokes(Control).at(0);

    // Closed with its pen still down: the pen state it left is stale, and
    // the pad's stroke stays as it was.
    Control.SetTabletState(0);
    ASSERT_EQ(Control.GetSignature().PenState, Signature::PenDown);
    ASSERT_TRUE(Control.LocalPenPress(Pointer::Mouse, 100, 100, W, H, 512));
    ASSERT_TRUE(Control.LocalPenRelease(Pointer::Mouse, 100, 100, W, H));
    const auto strokes = Strokes(Control);
    ASSERT_EQ(strokes.size(), 2u);
    EXPECT_EQ(strokes[0], padStroke);
    EXPECT_EQ(strokes[1].front().X, 100);
}

TEST_F(LocalInputPadTest, BothSourcesWriteAtOnceUnderTheSharedLock) {
    // A tenth of the recording's five seconds, for the mouse to write in.
    Pad.SetSpeed(10);
    Pad.Play(Sim::BuiltInScript());
    int accepted = 0;
    for (int i = 0; i < 400 && !Pad.WaitUntilPlayed(0ms); ++i) {
        const std::int32_t y = 50 + (i % 25) * 50;
        if (!Control.LocalPenPress(Pointer::Mouse, 100, y, W, H, 512))
            continue;
        ++accepted;
        for (std::int32_t x = 150; x <= 600; x += 50)
            Control.LocalPenMove(Pointer::Mouse, x, y, W, H, 512);
        EXPECT_TRUE(Control.LocalPenRelease(Pointer::Mouse, 600, y, W, H));
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(Pad.WaitUntilPlayed(10s));
    EXPECT_GT(accepted, 0);
    // The pad's points carry the recording's pressures, the mouse's 512 (and
    // 0 where a stroke trails off).
    const auto padPoints = [&] {
        std::int32_t n = 0;
        for (const auto& stroke : Strokes(Control))
            for (const Pt& p : stroke)
                n += p.Pressure != 0 && p.Pressure != 512;
        return n;
    };
    ASSERT_TRUE(LcdTest::WaitUntil([&] { return padPoints() > 100; }));
    Control.SetTabletState(0);
    std::int32_t mousePoints = 0;
    for (const auto& stroke : Strokes(Control))
        for (const Pt& p : stroke)
            mousePoints += p.Pressure == 512;
    EXPECT_GE(mousePoints, accepted);
    // Every accepted press began a stroke of its own.
    EXPECT_GE(Control.GetSignature().StrokeCount(), accepted);
}

} // namespace
