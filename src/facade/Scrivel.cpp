#include "scrivel/Scrivel.h"

#include "storage/SigString.h"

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

void Scrivel::SetSigString(const QString& sigString) {
    Orvane::SetSigString(GetSignature(),
                         std::u16string_view(reinterpret_cast<const char16_t*>(sigString.utf16()),
                                             static_cast<std::size_t>(sigString.size())));
    RequestRepaint();
}

bool Scrivel::ExportSigFile(const QString& fileName) {
    return ScrivelControl::ExportSigFile(fileName.toStdString());
}

bool Scrivel::ImportSigFile(const QString& fileName) {
    return ScrivelControl::ImportSigFile(fileName.toStdString());
}

void Scrivel::SetTimeStamp(const QString& timeStamp) {
    ScrivelControl::SetTimeStamp(timeStamp.toStdString());
}

void Scrivel::SetAnnotate(const QString& annotate) {
    ScrivelControl::SetAnnotate(annotate.toStdString());
}

void Scrivel::SetKeyString(const QString& keyString) {
    ScrivelControl::SetKeyString(keyString.toStdString());
}

void Scrivel::SetAutoKeyData(const QString& keyData) {
    ScrivelControl::SetAutoKeyData(keyData.toStdString());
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
