// Signing on the widget itself, through Qt's own events on the offscreen
// platform: a mouse line becomes a stroke at the logical positions under the
// pointer and is painted there, a finger writes alone while a second one is
// down, a tablet pen brings its pressure, nothing is taken (and the events
// pass on) while the setting is off, a frozen mode-3 signature refuses, and a
// capture window and a hot spot treat the points as a pad's.
#include "pad/PadTestSupport.h"
#include "scrivel/Scrivel.h"
#include "signature/Signature.h"
#include "support/SignatureStrokes.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QTest>
#include <QtGui/qtestsupport_gui.h>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace Orvane;

namespace {

using TestSupport::Pt;

std::vector<std::vector<Pt>> Strokes(Scrivel& w) {
    return TestSupport::StrokesOf(w.GetSignature());
}

// A parent that counts the mouse presses that reach it.
class Parent : public QWidget {
public:
    int Presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++Presses; }
};

// The widget shown at 640 x 200 inside a parent, the filter at one sample
// so the points are the positions given, and the clock under the test.
class LocalInputWidget : public ::testing::Test {
protected:
    void SetUp() override {
        Host.resize(640, 200);
        Widget = new Scrivel(&Host);
        Widget->setGeometry(0, 0, 640, 200);
        Widget->SetTabletFilterPoints(1);
        Host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Host));
    }

    // Writes a line of client positions with one pointer kind; the last
    // position is also where it lets go.
    void MouseLine(const std::vector<QPoint>& at) {
        PadTest::ManualClock::Set(1000);
        QTest::mousePress(Widget, Qt::LeftButton, {}, at.front());
        for (std::size_t i = 1; i < at.size(); ++i) {
            PadTest::ManualClock::Set(1000 + 10 * static_cast<std::uint32_t>(i));
            QTest::mouseMove(Widget, at[i]);
        }
        QTest::mouseRelease(Widget, Qt::LeftButton, {}, at.back());
    }

    // Sends one tablet event; whether the widget took it.
    bool Tablet(const QPointingDevice* device, QEvent::Type type, QPointF at, qreal pressure,
                Qt::MouseButton button, Qt::MouseButtons buttons) {
        QTabletEvent event(type, device, at, Widget->mapToGlobal(at), pressure, 0, 0, 0, 0, 0,
                           Qt::NoModifier, button, buttons);
        QApplication::sendEvent(Widget, &event);
        return event.isAccepted();
    }

    // Press, two moves and release of a pen with the given pressures.
    void PenLine(const QPointingDevice* device, qreal p0, qreal p1, qreal p2) {
        PadTest::ManualClock::Set(2000);
        Tablet(device, QEvent::TabletPress, {64, 20}, p0, Qt::LeftButton, Qt::LeftButton);
        PadTest::ManualClock::Set(2010);
        Tablet(device, QEvent::TabletMove, {128, 40}, p1, Qt::NoButton, Qt::LeftButton);
        PadTest::ManualClock::Set(2020);
        Tablet(device, QEvent::TabletMove, {192, 60}, p2, Qt::NoButton, Qt::LeftButton);
        Tablet(device, QEvent::TabletRelease, {192, 60}, 0, Qt::LeftButton, Qt::NoButton);
    }

    PadTest::ManualClock Clock{1000};
    Parent Host;
    Scrivel* Widget = nullptr;
};

// 640 x 200 pixels for 2150 x 1400 logical units: these positions fall on
// whole units, (64, 20) -> (215, 140) and so on.
const std::vector<QPoint> ThreePoints = {{64, 20}, {128, 40}, {192, 60}};

std::unique_ptr<QPointingDevice> Pen(QInputDevice::Capabilities caps,
                                     QPointingDevice::PointerType type) {
    return std::make_unique<QPointingDevice>("scrivel test pen", 4711,
                                             QInputDevice::DeviceType::Stylus, type, caps, 1, 2);
}

TEST_F(LocalInputWidget, MouseLineBecomesAStrokeAndIsPaintedUnderThePointer) {
    Widget->SetLocalInput(true);
    MouseLine(ThreePoints);
    const std::vector<std::vector<Pt>> expected = {
        {{215, 140, 1000, 512}, {430, 280, 1010, 512}, {645, 420, 1020, 512}, {645, 420, 1020, 0}}};
    EXPECT_EQ(Strokes(*Widget), expected);
    EXPECT_EQ(Widget->GetSignature().PenState, Signature::PenAway);
    EXPECT_EQ(Host.Presses, 0);

    const QImage shot = Widget->grab().toImage();
    ASSERT_EQ(shot.size(), QSize(640, 200));
    // The darkest grey around a client position.
    const auto ink = [&](int x, int y) {
        int darkest = 255;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                darkest = std::min(darkest, qGray(shot.pixel(x + dx, y + dy)));
        return darkest;
    };
    for (QPoint at :
         {QPoint(64, 20), QPoint(96, 30), QPoint(128, 40), QPoint(160, 50), QPoint(192, 60)})
        EXPECT_LT(ink(at.x(), at.y()), 128) << at.x() << ", " << at.y();
    for (QPoint at : {QPoint(64, 60), QPoint(192, 20), QPoint(500, 150)})
        EXPECT_EQ(ink(at.x(), at.y()), 255) << at.x() << ", " << at.y();
}

TEST_F(LocalInputWidget, AFingerWritesAloneWhileASecondIsDown) {
    Widget->SetLocalInput(true);
    // Registered with Qt by its maker, unregistered when deleted.
    const std::unique_ptr<QPointingDevice> device(QTest::createTouchDevice());
    QPointingDevice* screen = device.get();
    QTest::touchEvent(Widget, screen).press(0, {64, 20}, Widget);
    QTest::touchEvent(Widget, screen).move(0, {128, 40}, Widget).press(1, {500, 150}, Widget);
    QTest::touchEvent(Widget, screen).move(0, {192, 60}, Widget).move(1, {520, 150}, Widget);
    QTest::touchEvent(Widget, screen).release(0, {192, 60}, Widget).stationary(1);
    // The second finger may not take over once the first has lifted.
    QTest::touchEvent(Widget, screen).move(1, {540, 150}, Widget);
    QTest::touchEvent(Widget, screen).release(1, {540, 150}, Widget);
    const auto strokes = Strokes(*Widget);
    ASSERT_EQ(strokes.size(), 1u);
    std::vector<std::pair<int, int>> positions;
    for (const Pt& p : strokes[0]) {
        positions.emplace_back(p.X, p.Y);
        if (p.Pressure != 0) {
            EXPECT_EQ(p.Pressure, ScrivelControl::LocalDefaultPressure);
        }
    }
    EXPECT_EQ(positions,
              (std::vector<std::pair<int, int>>{{215, 140}, {430, 280}, {645, 420}, {645, 420}}));
    EXPECT_EQ(Host.Presses, 0);
}

TEST_F(LocalInputWidget, ATabletPenBringsItsPressure) {
    Widget->SetLocalInput(true);
    const auto pen = Pen(QInputDevice::Capability::Position | QInputDevice::Capability::Pressure,
                         QPointingDevice::PointerType::Pen);
    PenLine(pen.get(), 0.25, 0.5, 0.75);
    const std::vector<std::vector<Pt>> expected = {
        {{215, 140, 2000, 256}, {430, 280, 2010, 512}, {645, 420, 2020, 767}, {645, 420, 2020, 0}}};
    EXPECT_EQ(Strokes(*Widget), expected);

    // A pen without pressure writes at the default; an eraser writes nothing,
    // and every one of their events is taken.
    Widget->ClearTablet();
    const auto plain = Pen(QInputDevice::Capability::Position, QPointingDevice::PointerType::Pen);
    PenLine(plain.get(), 0.1, 0.2, 0.3);
    const auto strokes = Strokes(*Widget);
    ASSERT_EQ(strokes.size(), 1u);
    EXPECT_EQ(strokes[0][1].Pressure, ScrivelControl::LocalDefaultPressure);
    Widget->ClearTablet();
    const auto eraser = Pen(QInputDevice::Capability::Position | QInputDevice::Capability::Pressure,
                            QPointingDevice::PointerType::Eraser);
    EXPECT_TRUE(
        Tablet(eraser.get(), QEvent::TabletPress, {64, 20}, 0.5, Qt::LeftButton, Qt::LeftButton));
    EXPECT_TRUE(
        Tablet(eraser.get(), QEvent::TabletRelease, {64, 20}, 0, Qt::LeftButton, Qt::NoButton));
    EXPECT_EQ(Widget->NumberOfTabletPoints(), 0);
}

TEST_F(LocalInputWidget, NothingIsTakenWhileTheSettingIsOff) {
    ASSERT_FALSE(Widget->GetLocalInput());
    MouseLine(ThreePoints);
    // The press went on to the parent, as it would to any widget that takes
    // no mouse.
    EXPECT_EQ(Host.Presses, 1);
    // Registered with Qt by its maker, unregistered when deleted.
    const std::unique_ptr<QPointingDevice> device(QTest::createTouchDevice());
    QPointingDevice* screen = device.get();
    QTest::touchEvent(Widget, screen).press(0, {64, 20}, Widget);
    QTest::touchEvent(Widget, screen).move(0, {128, 40}, Widget);
    QTest::touchEvent(Widget, screen).release(0, {128, 40}, Widget);
    const auto pen = Pen(QInputDevice::Capability::Position | QInputDevice::Capability::Pressure,
                         QPointingDevice::PointerType::Pen);
    EXPECT_FALSE(
        Tablet(pen.get(), QEvent::TabletPress, {64, 20}, 0.5, Qt::LeftButton, Qt::LeftButton));
    EXPECT_FALSE(
        Tablet(pen.get(), QEvent::TabletMove, {128, 40}, 0.5, Qt::NoButton, Qt::LeftButton));
    EXPECT_FALSE(
        Tablet(pen.get(), QEvent::TabletRelease, {128, 40}, 0, Qt::LeftButton, Qt::NoButton));
    EXPECT_EQ(Widget->NumberOfTabletPoints(), 0);
    EXPECT_EQ(Widget->GetSignature().PenState, Signature::PenAway);
}

TEST_F(LocalInputWidget, AFrozenModeThreeSignatureRefuses) {
    // A mode-3 record made elsewhere, read into the widget: frozen.
    ScrivelControl maker;
    maker.SetEncryptionMode(3);
    maker.SetKeyString("00112233445566778899AABBCCDDEEFF");
    maker.SetLocalInput(true);
    ASSERT_TRUE(maker.LocalPenPress(ScrivelControl::LocalPointer::Mouse, 100, 100, 640, 200, 512));
    ASSERT_TRUE(maker.LocalPenMove(ScrivelControl::LocalPointer::Mouse, 300, 150, 640, 200, 512));
    ASSERT_TRUE(maker.LocalPenRelease(ScrivelControl::LocalPointer::Mouse, 300, 150, 640, 200));
    Widget->SetEncryptionMode(3);
    Widget->SetKeyString(QStringLiteral("00112233445566778899AABBCCDDEEFF"));
    Widget->SetSigString(QString::fromStdString(maker.GetSigString()));
    const std::int32_t points = Widget->NumberOfTabletPoints();
    ASSERT_GT(points, 0);
    ASSERT_FALSE(Widget->GetSignature().ChangeDataAllowed());

    Widget->SetLocalInput(true);
    MouseLine(ThreePoints);
    const auto pen = Pen(QInputDevice::Capability::Position | QInputDevice::Capability::Pressure,
                         QPointingDevice::PointerType::Pen);
    PenLine(pen.get(), 0.25, 0.5, 0.75);
    EXPECT_EQ(Widget->NumberOfTabletPoints(), points);
    EXPECT_EQ(Widget->GetSignature().StrokeCount(), maker.GetSignature().StrokeCount());
}

TEST_F(LocalInputWidget, ACaptureWindowAndAHotSpotTreatThePointsAsAPads) {
    // 430 x 280 pixels: five logical units to a pixel on both axes.
    Widget->setGeometry(0, 0, 430, 280);
    Widget->SetLocalInput(true);
    // The left half of the pad, in pad coordinates; a hot spot beyond it.
    Widget->SetSigWindow(0, 0, 0, 1075, 1400);
    Widget->KeyPadAddHotSpot(7, 0, 1200, 0, 500, 1400);
    std::vector<QPoint> line;
    for (int x = 100; x <= 300; x += 20)
        line.emplace_back(x, 140);
    MouseLine(line);

    const auto strokes = Strokes(*Widget);
    ASSERT_EQ(strokes.size(), 1u);
    std::vector<int> inside;
    for (const Pt& p : strokes[0]) {
        inside.push_back(p.X);
        EXPECT_EQ(p.Y, 700);
    }
    EXPECT_EQ(inside, (std::vector<int>{500, 600, 700, 800, 900, 1000}));
    std::vector<int> outside;
    {
        Signature& sig = Widget->GetSignature();
        SignatureLock lock(sig);
        for (const StrokePoint& p : sig.OutsidePoints.Points)
            outside.push_back(p.X);
    }
    // Leaving the window ends the stroke there; the pen-up position is kept
    // once more, as for a pad.
    EXPECT_EQ(outside, (std::vector<int>{1100, 1200, 1300, 1400, 1500, 1500}));
    EXPECT_EQ(Widget->NumberOfTabletPoints(), 6);
    EXPECT_EQ(Widget->KeyPadQueryHotSpot(7), 5);
}

} // namespace
