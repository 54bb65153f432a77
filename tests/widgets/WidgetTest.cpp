// The Qt widget on the offscreen platform: a host that captures from the
// simulated pad, the display timer's repaints, repaint requests from another
// thread, and text crossing the boundary as QString.
#include "lcd/LcdTestSupport.h"
#include "pad/TabletInterface.h"
#include "scrivel/Scrivel.h"
#include "signature/Signature.h"
#include "sim/BuiltInSignature.h"
#include "sim/PadScript.h"
#include "sim/PtyPad.h"
#include "widgets/WidgetTestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QPalette>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

using namespace Orvane;
using namespace std::chrono_literals;

namespace {

using WidgetTest::PaintCounter;
using WidgetTest::ProcessFor;
using WidgetTest::ProcessUntil;

// The widget with its repaint requests counted on the way to Qt.
class CountingScrivel : public Scrivel {
public:
    std::atomic<int> Requests{0};

protected:
    void RequestRepaint() override {
        ++Requests;
        Scrivel::RequestRepaint();
    }
};

void PointAtMissingDevice(ScrivelControl& c) {
    TabletParameters p;
    c.GetTabletInterface().GetTabletParameters(p);
    std::snprintf(p.TabletPortPath, sizeof p.TabletPortPath, "/nonexistent/scrivel-tty");
    c.GetTabletInterface().SetTabletParameters(p);
}

TEST(WidgetTest, HostCapturesTheBuiltInSignature) {
    LcdTest::ScratchCwd cwd;
    Sim::PtyPad pad;
    ASSERT_TRUE(pad.Start());
    pad.SetSpeed(0);

    Scrivel widget;
    widget.resize(400, 160);
    LcdTest::UseSimulatedPad(widget.GetTabletInterface(), pad);
    widget.SetTabletState(1);
    ASSERT_TRUE(pad.WaitForHost(2000ms));
    const auto script = Sim::BuiltInScript();
    pad.Play(script);
    ASSERT_TRUE(ProcessUntil([&] {
        Signature& s = widget.GetSignature();
        SignatureLock lock(s);
        return s.Strokes.size() >= Sim::ScriptStrokeCount(script) &&
               s.PenState == Signature::PenAway;
    }));
    EXPECT_GT(widget.NumberOfTabletPoints(), 100);
    widget.SetTabletState(0);
    EXPECT_EQ(widget.GetTabletState(), 0);
}

TEST(WidgetTest, TimerTicksRepaintWhileOpen) {
    CountingScrivel widget;
    PointAtMissingDevice(widget); // state 1 without a pad: the timer still runs
    PaintCounter counter;
    widget.installEventFilter(&counter);
    widget.resize(200, 100);
    widget.show();
    ASSERT_TRUE(ProcessUntil([&] { return counter.Paints > 0; }));
    EXPECT_FALSE(widget.IsDisplayTimerActive());

    widget.SetTabletState(1);
    EXPECT_TRUE(widget.IsDisplayTimerActive());
    const int paints = counter.Paints;
    ASSERT_TRUE(ProcessUntil([&] { return widget.Requests >= 4 && counter.Paints >= paints + 3; }));

    widget.SetTabletState(0);
    EXPECT_FALSE(widget.IsDisplayTimerActive());
    ProcessFor(60); // a repaint queued just before the stop still arrives
    const int requests = widget.Requests;
    const int settled = counter.Paints;
    ProcessFor(200); // four timer periods
    EXPECT_EQ(widget.Requests, requests);
    EXPECT_EQ(counter.Paints, settled);
}

TEST(WidgetTest, RepaintRequestFromAnotherThread) {
    Scrivel widget;
    PaintCounter counter;
    widget.installEventFilter(&counter);
    widget.resize(120, 60);
    widget.show();
    ASSERT_TRUE(ProcessUntil([&] { return counter.Paints > 0; }));
    ProcessFor(20);
    const int paints = counter.Paints;
    std::thread([&] { widget.OnTimedEvent(); }).join();
    EXPECT_TRUE(ProcessUntil([&] { return counter.Paints > paints; }));

    const int before = counter.Paints;
    widget.SetJustifyMode(4);
    EXPECT_TRUE(ProcessUntil([&] { return counter.Paints > before; }));
}

TEST(WidgetTest, EmptySignaturePaintsWhiteWhateverTheBackground) {
    Scrivel widget;
    QPalette palette = widget.palette();
    palette.setColor(widget.backgroundRole(), Qt::blue);
    widget.setPalette(palette);
    widget.resize(64, 32);
    const QImage image = widget.grab().toImage();
    ASSERT_EQ(image.size(), QSize(64, 32));
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(63, 31), QColor(Qt::white));
}

TEST(WidgetTest, CommandStringTextIsUtf8OnTheWire) {
    LcdTest::ScratchCwd cwd;
    Sim::PtyPad pad;
    ASSERT_TRUE(pad.Start());
    Scrivel widget;
    LcdTest::UseSimulatedPad(widget.GetTabletInterface(), pad);
    widget.SetTabletState(1);
    ASSERT_TRUE(pad.WaitForHost(2000ms));
    pad.Pad().SetOtherByteHandler([](std::uint8_t b) {
        return b == '?' ? std::vector<std::uint8_t>{'o', 'k'} : std::vector<std::uint8_t>{};
    });
    pad.Pad().ClearReceived();
    QString result;
    EXPECT_EQ(widget.LCDSendCmdString(QString::fromUtf8("\xC3\xA9?"), 2, result, 1000), 2);
    EXPECT_EQ(result, QStringLiteral("ok"));
    EXPECT_EQ(LcdTest::Hex(pad.Pad().Received()), "C3 A9 3F");
    widget.SetTabletState(0);
}

TEST(WidgetTest, DeletingAnOpenWidgetEndsEveryThread) {
    LcdTest::ScratchCwd cwd;
    Sim::PtyPad pad;
    ASSERT_TRUE(pad.Start());
    auto* widget = new Scrivel;
    LcdTest::UseSimulatedPad(widget->GetTabletInterface(), pad);
    widget->show();
    ProcessFor(20); // Qt starts what it needs for a shown widget first
    const std::size_t baseline = LcdTest::ThreadCount();
    widget->SetTabletState(1);
    ASSERT_TRUE(pad.WaitForHost(2000ms));
    ProcessFor(120); // a few ticks queue repaints
    delete widget;
    ProcessFor(20); // queued requests for the deleted widget are dropped
    EXPECT_EQ(LcdTest::ThreadCount(), baseline);
}

} // namespace

int main(int argc, char** argv) {
    // Test discovery runs the program at build time, outside the test
    // environment; without a display Qt would abort.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
