#pragma once

// Waiting on the Qt event loop, and counting the paints a widget gets, for
// the widget tests on the offscreen platform.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <chrono>
#include <functional>
#include <thread>

namespace Orvane::WidgetTest {

// Runs the event loop until the condition holds or the limit passes.
inline bool ProcessUntil(const std::function<bool()>& condition, int limitMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs the event loop for a while, for checks that nothing more happens.
inline void ProcessFor(int ms) {
    ProcessUntil([] { return false; }, ms);
}

// An event filter that counts the paint events of what it is installed on.
class PaintCounter : public QObject {
public:
    int Paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++Paints;
        return false;
    }
};

} // namespace Orvane::WidgetTest
