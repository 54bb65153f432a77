#include "scrivel/Scrivel.h"

#include <QMetaObject>
#include <QPainter>
#include <QTimer>

namespace Orvane {

Scrivel::Scrivel(QWidget* parent) : QWidget(parent), DisplayTimer(new QTimer(this)) {
    DisplayTimer->setInterval(GetDisplayInterval());
    DisplayTimer->setSingleShot(false);
    connect(DisplayTimer, &QTimer::timeout, this, [this] { OnTimedEvent(); });
    // The control paints every pixel itself, through Qt's backing store, so
    // nothing needs erasing before a paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
}

Scrivel::~Scrivel() {
    DisplayTimer->stop();
}

std::int32_t Scrivel::LCDSendCmdString(const QString& cmdStr, std::int32_t returnCount,
                                       QString& result, std::int32_t timeOut) {
    std::string text;
    const std::int32_t received =
        ScrivelControl::LCDSendCmdString(cmdStr.toUtf8().toStdString(), returnCount, text, timeOut);
    result = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    return received;
}

bool Scrivel::IsDisplayTimerActive() const {
    return DisplayTimer->isActive();
}

void Scrivel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(backgroundRole()));
}

void Scrivel::RequestRepaint() {
    // Queued, so a request from any thread becomes an update() on the GUI
    // thread; Qt drops it if the widget is gone by then.
    QMetaObject::invokeMethod(this, "update", Qt::QueuedConnection);
}

void Scrivel::SetDisplayTimerEnabled(bool on) {
    if (on)
        DisplayTimer->start();
    else
        DisplayTimer->stop();
}

} // namespace Orvane
