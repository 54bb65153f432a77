#include "scrivel/Scrivel.h"

#include "render/DisplayPaint.h"
#include "render/ImageFile.h"
#include "render/SignatureDrawing.h"

#include <QByteArray>
#include <QColor>
#include <QMetaObject>
#include <QPainter>
#include <QTimer>
#include <bit>
#include <span>

namespace Orvane {

namespace {

// An RGB32 pixel is the 32-bit value 0xffRRGGBB in the machine's byte order,
// which on a little-endian machine is the byte layout the drawing writes:
// blue, green, red, then the fourth byte.
static_assert(std::endian::native == std::endian::little);

std::span<std::uint8_t> ImageBytes(QImage& image) {
    return {image.bits(), static_cast<std::size_t>(image.sizeInBytes())};
}

} // namespace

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
    const int w = width();
    const int h = height();
    if (w <= 0 || h <= 0)
        return;
    const std::int32_t enableColor = GetEnableColor();
    const DisplayColours colours{palette().color(backgroundRole()).rgb(),
                                 palette().color(foregroundRole()).rgb()};
    QPainter painter(this);
    // A widget too large for a drawing is not worth an image of its size.
    QImage image;
    if (std::int64_t{w} * h <= MaxRasterPixels)
        image = QImage(w, h, QImage::Format_RGB32);
    if (!image.isNull() && PaintDisplay(GetSignature(), w, h, GetDisplayPenWidth(), enableColor,
                                        colours, ImageBytes(image), image.bytesPerLine())) {
        painter.drawImage(0, 0, image);
        return;
    }
    // Nothing could be drawn: the area shows no ink rather than old pixels.
    painter.fillRect(rect(),
                     enableColor != 0 ? QColor::fromRgb(colours.Background) : QColor(Qt::white));
}

QImage Scrivel::GetSigImage() {
    const std::int32_t w = GetImageXSize();
    const std::int32_t h = GetImageYSize();
    if (w <= 0 || h <= 0 || std::int64_t{w} * h > MaxRasterPixels)
        return {};
    QImage image(w, h, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    // A bitmap made for this widget's surface carries its resolution.
    image.setDotsPerMeterX(PixelsPerMetre(logicalDpiX()));
    image.setDotsPerMeterY(PixelsPerMetre(logicalDpiY()));
    if (!DrawSigImage(GetSignature(), w, h, GetImagePenWidth(), ImageBytes(image),
                      image.bytesPerLine()))
        return {};
    return image;
}

bool Scrivel::WriteImageFile(const QString& fileName) {
    const QByteArray name = fileName.toUtf8();
    return ScrivelControl::WriteImageFile(std::string(name.constData(), name.size()), logicalDpiX(),
                                          logicalDpiY());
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
