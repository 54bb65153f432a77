#include "scrivel/Scrivel.h"

#include "facade/PadGeometry.h"
#include "render/DisplayPaint.h"
#include "render/ImageFile.h"
#include "render/SignatureDrawing.h"
#include "storage/SigString.h"

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QTimer>
#include <QTouchEvent>
#include <algorithm>
#include <bit>
#include <cmath>
#include <span>
#include <vector>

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
    connect(DisplayTimer, &QTimer::timeout, this, [this] {
        OnTimedEvent();
        RefreshProperties();
    });
    // The delivery thread queues each event to the GUI thread; the widget
    // as context drops what is still queued when it goes.
    SetEventObserver([this](const CaptureEvent& event) {
        QMetaObject::invokeMethod(
            this, [this, event] { EmitEvent(event); }, Qt::QueuedConnection);
    });
    // The control paints every pixel itself, through Qt's backing store, so
    // nothing needs erasing before a paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    // Signing without a pad: touches come as touch events, which the widget
    // passes on while local input is off.
    setAttribute(Qt::WA_AcceptTouchEvents);
}

Scrivel::~Scrivel() {
    // No event may be queued to a widget past this point; one being handed
    // over now finishes first.
    SetEventObserver(nullptr);
    DisplayTimer->stop();
}

int Scrivel::NumberOfStrokes() {
    return GetCaptureProgress().Strokes;
}

void Scrivel::EmitEvent(const CaptureEvent& e) {
    // A slot may delete the widget; nothing of it is touched afterwards.
    const QPointer<Scrivel> self(this);
    const auto text = [](const std::string& s) {
        return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
    };
    switch (e.Kind) {
    case CaptureEventKind::Opened:
        emit opened(text(e.Transport), text(e.Device));
        break;
    case CaptureEventKind::OpenFailed:
        emit openFailed(static_cast<int>(e.Error.Kind), text(e.Error.Text));
        break;
    case CaptureEventKind::PenDown:
        emit penDown();
        break;
    case CaptureEventKind::Points:
        emit pointsAdded(static_cast<int>(e.Points.size()));
        break;
    case CaptureEventKind::PenUp:
        emit penUp();
        break;
    case CaptureEventKind::StrokeEnded:
        emit strokeEnded(e.Stroke, e.StrokePoints);
        break;
    case CaptureEventKind::Lost:
        emit padLost(text(e.Error.Text));
        break;
    case CaptureEventKind::Back:
        emit padBack();
        break;
    case CaptureEventKind::Closed:
        emit closed();
        break;
    }
    if (self)
        RefreshProperties();
}

void Scrivel::RefreshProperties() {
    const bool open = IsPadOpen();
    if (open != ShownPadOpen) {
        ShownPadOpen = open;
        emit padOpenChanged(open);
    }
    const bool lost = PadLost();
    if (lost != ShownPadLost) {
        ShownPadLost = lost;
        emit padLostChanged(lost);
    }
    const bool waiting = IsWaitingForPad();
    if (waiting != ShownWaiting) {
        ShownWaiting = waiting;
        emit waitingForPadChanged(waiting);
    }
    const CaptureProgress progress = GetCaptureProgress();
    if (progress.Points != ShownPoints) {
        ShownPoints = progress.Points;
        emit numberOfPointsChanged(ShownPoints);
    }
    if (progress.Strokes != ShownStrokes) {
        ShownStrokes = progress.Strokes;
        emit numberOfStrokesChanged(ShownStrokes);
    }
}

void Scrivel::TabletStateChanged(std::int32_t state) {
    emit tabletStateChanged(state);
    RefreshProperties();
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
    Orvane::SetSigString(GetSignature(), GetSigKeys(),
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

namespace {

// The command's width and height fields are 16 bits wide.
constexpr double LargestSide = 32767;

// How the text is measured and laid out: newlines break lines, and the same
// flags go to measuring and drawing so the picture holds what was measured.
constexpr int TextFlags = Qt::AlignLeft | Qt::AlignTop;

// The LCD shows no grey, and smoothed glyphs keep only a few pixels of
// pure black: most of a stroke would vanish under the blue-is-0 rule. Text
// is therefore drawn, and measured, without smoothing, which can change
// hinted advances, so both use this same font.
QFont LcdFont(const QFont& font) {
    QFont crisp(font);
    crisp.setStyleStrategy(
        static_cast<QFont::StyleStrategy>(font.styleStrategy() | QFont::NoAntialias));
    return crisp;
}

QSizeF MeasureText(const QWidget& surface, const QFont& font, const QString& text) {
    return QFontMetricsF(LcdFont(font), &surface).size(TextFlags, text);
}

std::int32_t WholePixels(qreal v) {
    if (!(v > 0)) // also NaN
        return 0;
    return v >= LargestSide + 1 ? static_cast<std::int32_t>(LargestSide) + 1
                                : static_cast<std::int32_t>(v);
}

int DotsPerMeter(int dpi) {
    return static_cast<int>(std::lround(dpi / 0.0254));
}

// Hands a Format_RGB32 or Format_ARGB32 image to the control, whose pixels
// are the bytes blue, green, red, alpha. Qt keeps each pixel as a native
// 32-bit word 0xAARRGGBB: on a little-endian host that is already the
// order, elsewhere the bytes are laid out afresh.
bool SendPicture(ScrivelControl& control, std::int32_t dest, std::int32_t mode, std::int32_t xPos,
                 std::int32_t yPos, const QImage& image, ScrivelControl::LCDInk ink) {
    const std::int32_t w = image.width();
    const std::int32_t h = image.height();
    if constexpr (std::endian::native == std::endian::little) {
        return control.LCDSendGraphicBits(dest, mode, xPos, yPos, image.constBits(), w, h,
                                          static_cast<std::int32_t>(image.bytesPerLine()), ink);
    } else {
        std::vector<std::uint8_t> bgra(static_cast<std::size_t>(w) * h * 4);
        for (std::int32_t y = 0; y < h; ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            std::uint8_t* out = bgra.data() + static_cast<std::size_t>(y) * w * 4;
            for (std::int32_t x = 0; x < w; ++x, out += 4) {
                out[0] = static_cast<std::uint8_t>(qBlue(line[x]));
                out[1] = static_cast<std::uint8_t>(qGreen(line[x]));
                out[2] = static_cast<std::uint8_t>(qRed(line[x]));
                out[3] = static_cast<std::uint8_t>(qAlpha(line[x]));
            }
        }
        return control.LCDSendGraphicBits(dest, mode, xPos, yPos, bgra.data(), w, h, w * 4, ink);
    }
}

} // namespace

bool Scrivel::LCDSendGraphic(std::int32_t dest, std::int32_t mode, std::int32_t xPos,
                             std::int32_t yPos, const QImage& bitmapData) {
    if (bitmapData.isNull() || bitmapData.width() > LargestSide ||
        bitmapData.height() > LargestSide)
        return false;
    // Straight (not premultiplied) colours with alpha in the fourth byte;
    // an image already in this format is shared, not copied.
    return SendPicture(*this, dest, mode, xPos, yPos,
                       bitmapData.convertToFormat(QImage::Format_ARGB32), LCDInk::Black);
}

bool Scrivel::LCDWriteString(std::int32_t dest, std::int32_t mode, std::int32_t xPos,
                             std::int32_t yPos, const QFont& drawFont, const QString& str) {
    const QSizeF measured = MeasureText(*this, drawFont, str);
    const std::int32_t w = WholePixels(measured.width());
    const std::int32_t h = WholePixels(measured.height());
    // No picture can be made of an empty text, and the command cannot carry
    // one past 16 bits: nothing is sent.
    if (w <= 0 || h <= 0 || w > LargestSide || h > LargestSide)
        return false;

    QImage picture(w, h, QImage::Format_RGB32);
    // Drawn at the resolution it was measured at, so a font sized in points
    // fills exactly the measured box.
    picture.setDotsPerMeterX(DotsPerMeter(logicalDpiX()));
    picture.setDotsPerMeterY(DotsPerMeter(logicalDpiY()));
    picture.fill(Qt::white);
    {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setRenderHint(QPainter::TextAntialiasing, false);
        painter.setFont(LcdFont(drawFont));
        painter.setPen(Qt::black);
        painter.drawText(QRectF(0, 0, w, h), TextFlags, str);
    }
    return SendPicture(*this, dest, mode, xPos, yPos, picture, LCDInk::NoBlue);
}

std::int32_t Scrivel::LCDStringWidth(const QFont& drawFont, const QString& str) {
    return WholePixels(MeasureText(*this, drawFont, str).width());
}

std::int32_t Scrivel::LCDStringHeight(const QFont& drawFont, const QString& str) {
    return WholePixels(MeasureText(*this, drawFont, str).height());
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
    if (!image.isNull() &&
        PaintDisplay(GetSignature(), TabletGeometry(GetSignature()), w, h, GetDisplayPenWidth(),
                     enableColor, colours, ImageBytes(image), image.bytesPerLine())) {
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
    if (!DrawSigImage(GetSignature(), TabletGeometry(GetSignature()), w, h, GetImagePenWidth(),
                      ImageBytes(image), image.bytesPerLine()))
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

// --- Signing without a pad ---

namespace Orvane {

namespace {

constexpr std::int32_t LargestPressure = 1023;

// A device's pressure (0..1) on the pad's scale; pointers without pressure
// write at the default.
std::int32_t PointerPressure(const QPointingDevice* device, qreal pressure) {
    if (device == nullptr || !device->capabilities().testFlag(QInputDevice::Capability::Pressure))
        return ScrivelControl::LocalDefaultPressure;
    if (!(pressure > 0)) // also NaN
        return 0;
    return static_cast<std::int32_t>(std::lround(std::min<qreal>(pressure, 1) * LargestPressure));
}

} // namespace

void Scrivel::mousePressEvent(QMouseEvent* event) {
    if (!GetLocalInput()) {
        QWidget::mousePressEvent(event);
        return;
    }
    if (event->button() == Qt::LeftButton)
        LocalPenPress(LocalPointer::Mouse, event->position().x(), event->position().y(), width(),
                      height(), LocalDefaultPressure);
    event->accept();
}

void Scrivel::mouseMoveEvent(QMouseEvent* event) {
    if (!GetLocalInput()) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // Refused unless the left button is down on this widget.
    LocalPenMove(LocalPointer::Mouse, event->position().x(), event->position().y(), width(),
                 height(), LocalDefaultPressure);
    event->accept();
}

void Scrivel::mouseReleaseEvent(QMouseEvent* event) {
    if (!GetLocalInput()) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    if (event->button() == Qt::LeftButton)
        LocalPenRelease(LocalPointer::Mouse, event->position().x(), event->position().y(), width(),
                        height());
    event->accept();
}

void Scrivel::tabletEvent(QTabletEvent* event) {
    if (!GetLocalInput()) {
        QWidget::tabletEvent(event);
        return;
    }
    // Taken even where it writes nothing, so Qt makes no mouse event of it.
    event->accept();
    // An eraser's tip is not ink.
    if (event->pointerType() == QPointingDevice::PointerType::Eraser)
        return;
    const QPointF at = event->position();
    switch (event->type()) {
    case QEvent::TabletPress:
        if (event->button() == Qt::LeftButton)
            LocalPenPress(LocalPointer::Tablet, at.x(), at.y(), width(), height(),
                          PointerPressure(event->pointingDevice(), event->pressure()));
        break;
    case QEvent::TabletMove:
        LocalPenMove(LocalPointer::Tablet, at.x(), at.y(), width(), height(),
                     PointerPressure(event->pointingDevice(), event->pressure()));
        break;
    case QEvent::TabletRelease:
        if (event->button() == Qt::LeftButton)
            LocalPenRelease(LocalPointer::Tablet, at.x(), at.y(), width(), height());
        break;
    default:
        break;
    }
}

bool Scrivel::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        if (!GetLocalInput())
            break;
        LocalTouch(static_cast<QTouchEvent*>(event));
        // Taken, so the rest of the sequence comes here and Qt makes no
        // mouse events of it.
        event->accept();
        return true;
    default:
        break;
    }
    return QWidget::event(event);
}

void Scrivel::LocalTouch(QTouchEvent* event) {
    if (event->type() == QEvent::TouchCancel) {
        LocalPenCancel(LocalPointer::Touch);
        LocalTouchId = -1;
        return;
    }
    // A new sequence: every finger was up, whatever was left of an earlier
    // one (local input switched off and on meanwhile).
    if (event->type() == QEvent::TouchBegin)
        LocalTouchId = -1;
    for (const QEventPoint& point : event->points()) {
        const QPointF at = point.position();
        if (LocalTouchId == -1) {
            // Only a finger that comes down may start to write; one already
            // down when the first lifted stays out.
            if (point.state() == QEventPoint::Pressed &&
                LocalPenPress(LocalPointer::Touch, at.x(), at.y(), width(), height(),
                              PointerPressure(event->pointingDevice(), point.pressure())))
                LocalTouchId = point.id();
            continue;
        }
        if (point.id() != LocalTouchId)
            continue;
        if (point.state() == QEventPoint::Released) {
            LocalPenRelease(LocalPointer::Touch, at.x(), at.y(), width(), height());
            LocalTouchId = -1;
        } else if (point.state() == QEventPoint::Updated) {
            LocalPenMove(LocalPointer::Touch, at.x(), at.y(), width(), height(),
                         PointerPressure(event->pointingDevice(), point.pressure()));
        }
    }
}

} // namespace Orvane
