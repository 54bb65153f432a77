// The widget's signals and properties: a signature written on the simulated
// pad arrives as Qt signals on the GUI thread, with the property signals
// following the control's state; a widget that goes while events are
// queued to it emits nothing more.
#include "support/TestData.h"
#include "WidgetTestSupport.h"
#include "scrivel/Scrivel.h"
#include "scrivel/ScrivelSimulator.h"

#include <QApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QThread>
#include <gtest/gtest.h>

using namespace Orvane;

namespace {

// The spies are connected before the pad is attached, so nothing emitted from the opening onwards
// is missed. The built-in script is then played, and what the signals reported is compared with
// the strokes and points the widget holds.
TEST(WidgetEvents, APadSignatureArrivesAsSignalsOnTheGuiThread) {
    ScrivelSimulator pad;
    if (!pad.Start()) {
        GTEST_SKIP() << "no pseudo-terminal";
    }
    Scrivel widget;
    QSignalSpy downs(&widget, &Scrivel::penDown);
    QSignalSpy ups(&widget, &Scrivel::penUp);
    QSignalSpy added(&widget, &Scrivel::pointsAdded);
    QSignalSpy ended(&widget, &Scrivel::strokeEnded);
    QSignalSpy state(&widget, &Scrivel::tabletStateChanged);
    QSignalSpy open(&widget, &Scrivel::padOpenChanged);
    QSignalSpy points(&widget, &Scrivel::numberOfPointsChanged);
    bool offThread = false;
    QObject::connect(&widget, &Scrivel::pointsAdded, &widget, [&] {
        offThread = offThread || QThread::currentThread() != qApp->thread();
    });

    pad.Attach(widget);
    widget.setProperty("tabletState", 1);
    ASSERT_TRUE(pad.WaitForHost(std::chrono::seconds(5)));
    pad.SetSpeed(0);
    const auto script = ScrivelSimulator::BuiltInScript(pad.ScriptWindow());
    const auto strokes = static_cast<int>(ScrivelSimulator::ScriptStrokeCount(script));
    pad.Play(script);
    // Pen-down and pen-up counts are also equal at 0 and 0, before anything has arrived, so it is
    // the stroke count that makes this wait last until the script's last stroke has ended.
    ASSERT_TRUE(WidgetTest::ProcessUntil(
        [&] { return ended.count() == strokes && ups.count() == downs.count(); }, 30000));

    const std::vector<SigStroke> got = widget.GetStrokes();
    ASSERT_EQ(static_cast<int>(got.size()), strokes);
    int sum = 0;
    // The first argument is the number of points one signal brings: signals of 3, 5 and 2 must add
    // up to a total of 10. How the points are divided among the signals is left open.
    for (const QList<QVariant>& args : added)
        sum += args.at(0).toInt();
    EXPECT_EQ(sum, widget.NumberOfTabletPoints());
    // strokeEnded gives the stroke's index, counted from 0, and its number of points, so the
    // signals must come in stroke order.
    for (int k = 0; k < strokes; ++k) {
        EXPECT_EQ(ended.at(k).at(0).toInt(), k);
        EXPECT_EQ(ended.at(k).at(1).toInt(), static_cast<int>(got[static_cast<std::size_t>(k)].Points.size()));
    }
    EXPECT_FALSE(offThread);
    EXPECT_EQ(widget.property("numberOfPoints").toInt(), widget.NumberOfTabletPoints());
    EXPECT_EQ(points.last().at(0).toInt(), widget.NumberOfTabletPoints());
    EXPECT_EQ(widget.property("numberOfStrokes").toInt(), strokes);
    EXPECT_TRUE(widget.property("padOpen").toBool());

    // The pad goes: the property says so within a display tick.
    QSignalSpy lost(&widget, &Scrivel::padLostChanged);
    pad.Vanish();
    ASSERT_TRUE(WidgetTest::ProcessUntil([&] { return lost.count() == 1; }, 10000));
    EXPECT_TRUE(lost.at(0).at(0).toBool());
    EXPECT_TRUE(widget.property("padLost").toBool());

    // The checks follow without a turn of the event loop, so both spies must be complete when this
    // call returns. They have counted since before the pad was attached, so the pad's loss may add
    // no signal beyond the two expected.
    widget.SetTabletState(0);
    ASSERT_EQ(state.count(), 2);
    EXPECT_EQ(state.at(0).at(0).toInt(), 1);
    EXPECT_EQ(state.at(1).at(0).toInt(), 0);
    ASSERT_EQ(open.count(), 2);
    EXPECT_FALSE(open.at(1).at(0).toBool());
}

// A pad awaited (TabletWaitForPad 1, nothing at the configured link yet):
// the property says so from the tablet state's change, and turns false when
// the pad appears and opens.
TEST(WidgetEvents, WaitingForAPadIsAProperty) {
    TestSupport::ScratchDir dir;
    const std::filesystem::path link = dir / "pad";
    Scrivel widget;
    PadSettings settings = widget.GetPadSettings();
    settings.TabletWaitForPad = 1;
    settings.TabletPortPath = link.string() + "/"; // a prefix: ".../pad/1"
    widget.SetPadSettings(settings);
    QSignalSpy waiting(&widget, &Scrivel::waitingForPadChanged);
    QSignalSpy opened(&widget, &Scrivel::opened);
    widget.SetTabletState(1);
    ASSERT_TRUE(WidgetTest::ProcessUntil([&] { return waiting.count() == 1; }, 10000));
    EXPECT_TRUE(widget.property("waitingForPad").toBool());
    EXPECT_FALSE(widget.property("padOpen").toBool());

    ScrivelSimulator pad; // a pseudo-terminal for the pad that appears
    if (!pad.Start())
        GTEST_SKIP() << "no pseudo-terminal";
    // The configured path ends in "pad/", so a link named 1 completes it to "pad/1", which leads
    // to the simulator's pseudo-terminal. The directory must exist before the link can be made in
    // it.
    std::filesystem::create_directory(link);
    std::filesystem::create_symlink(pad.DevicePath(), link / "1");
    ASSERT_TRUE(WidgetTest::ProcessUntil([&] { return opened.count() == 1; }, 20000));
    ASSERT_TRUE(WidgetTest::ProcessUntil([&] { return waiting.count() == 2; }, 10000));
    EXPECT_FALSE(widget.property("waitingForPad").toBool());
    EXPECT_TRUE(widget.property("padOpen").toBool());
    widget.SetTabletState(0);
}

TEST(WidgetEvents, ASlotMayDeleteTheWidget) {
    QPointer<Scrivel> widget = new Scrivel;
    widget->SetLocalInput(true);
    int after = 0;
    // The slot destroys the sender while its penDown emission is still on the call stack, so the
    // emitting code must not touch the widget once the slot returns.
    QObject::connect(widget, &Scrivel::penDown, [&] { delete widget.data(); });
    QObject::connect(widget, &Scrivel::pointsAdded, [&] { ++after; });
    using P = ScrivelControl::LocalPointer;
    // The press must return before penDown's slot has run: if the signal were emitted inside this
    // call, the move below would go through a QPointer that is already null.
    ASSERT_TRUE(widget->LocalPenPress(P::Mouse, 100, 100, 1000, 600, 500));
    ASSERT_TRUE(widget->LocalPenMove(P::Mouse, 200, 120, 1000, 600, 500));
    ASSERT_TRUE(WidgetTest::ProcessUntil([&] { return widget.isNull(); }));
    WidgetTest::ProcessFor(100);
    EXPECT_EQ(after, 0);
}

TEST(WidgetEvents, AWidgetThatGoesWithEventsQueuedEmitsNothingMore) {
    int emitted = 0;
    {
        auto* widget = new Scrivel;
        widget->SetLocalInput(true);
        QObject::connect(widget, &Scrivel::pointsAdded, [&] { ++emitted; });
        using P = ScrivelControl::LocalPointer;
        ASSERT_TRUE(widget->LocalPenPress(P::Mouse, 100, 100, 1000, 600, 500));
        for (int x = 110; x < 400; x += 10)
            ASSERT_TRUE(widget->LocalPenMove(P::Mouse, x, 100 + x % 30, 1000, 600, 500));
        ASSERT_TRUE(widget->LocalPenRelease(P::Mouse, 400, 100, 1000, 600));
        delete widget; // before the event loop has run
    }
    // Running the loop after the deletion gives leftover events their chance to arrive. Without it
    // the count would be 0 even if a queued event could still cause an emission.
    WidgetTest::ProcessFor(100);
    EXPECT_EQ(emitted, 0);
}

} // namespace
