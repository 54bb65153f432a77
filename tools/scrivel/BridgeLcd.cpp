/*
 * Turns a PNG file or a text into an LcdPicture, 32-bit pixels with no padding between rows. Each
 * function tells success by its return value and leaves the reason of a refusal in `why`. The size
 * is checked against MaxLcdPixels before the pixel buffer is allocated, and the picture is meant
 * to be used only after true is returned.
 */
#include "BridgeLcd.h"

#include <charconv>
#include <cstring>
#include <png.h>

#if SCRIVEL_TOOL_WITH_QT
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QString>
#endif

namespace Orvane::Bridge {

bool DecodeLcdPng(const std::vector<std::uint8_t>& png, LcdPicture& picture, std::string& why) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
        why = std::string("argument 'png' is not a PNG file: ") + image.message;
        png_image_free(&image);
        return false;
    }
    // Just the header has been read here, so an oversized claim is refused before memory is set
    // aside for it. The product is taken in 64 bits: 32767 x 512 is 16776704 and passes, 32767 x
    // 513 is 16809471 and exceeds the 16777216 allowed.
    if (image.width == 0 || image.height == 0 || image.width > 32767 || image.height > 32767 ||
        std::int64_t{image.width} * image.height > MaxLcdPixels) {
        why = "the picture of " + std::to_string(image.width) + " x " +
              std::to_string(image.height) + " pixels is larger than an LCD takes";
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_BGRA;
    picture.Width = static_cast<std::int32_t>(image.width);
    picture.Height = static_cast<std::int32_t>(image.height);
    // PNG_IMAGE_SIZE depends on image.format, so the format has to be set first.
    picture.Bgrx.assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, picture.Bgrx.data(), 0, nullptr)) {
        why = std::string("argument 'png' does not decode: ") + image.message;
        png_image_free(&image);
        return false;
    }
    // Alpha is a threshold, not a blend: 127 turns the pixel white, 128 keeps its colour as it is.
    for (std::size_t i = 0; i + 3 < picture.Bgrx.size(); i += 4)
        if (picture.Bgrx[i + 3] < 128)
            std::memset(&picture.Bgrx[i], 0xFF, 3);
    // No png_image_free on success: png_image_finish_read has released what the image held.
    return true;
}

#if SCRIVEL_TOOL_WITH_QT

bool DrawLcdText(const std::string& text, const std::string& fontText, LcdPicture& picture,
                 std::string& why) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(16);
    if (!fontText.empty()) {
        // The last comma splits the text, so a family name may itself hold commas. "DejaVu
        // Sans,12px" gives the size "12px", which is read as 12 pixels.
        const auto comma = fontText.rfind(',');
        std::string size = comma == std::string::npos ? "" : fontText.substr(comma + 1);
        const bool pixels = size.size() > 2 && size.substr(size.size() - 2) == "px";
        if (pixels)
            size.resize(size.size() - 2);
        double v = 0;
        auto [end, ec] = std::from_chars(size.data(), size.data() + size.size(), v);
        // A text without a comma has an empty size and fails in from_chars. !(v > 0) also refuses
        // NaN, and the bound of 512 is tested before the cast to int. 12.5 is a valid size in
        // points, 12.5px is refused.
        if (comma == 0 || ec != std::errc() || end != size.data() + size.size() || !(v > 0) ||
            v > 512 || (pixels && v != static_cast<int>(v))) {
            why = "argument 'font' must be FAMILY,SIZE with SIZE in points or with 'px' in pixels";
            return false;
        }
        font = QFont(QString::fromStdString(fontText.substr(0, comma)));
        if (pixels)
            font.setPixelSize(static_cast<int>(v));
        else
            font.setPointSizeF(v);
    }
    font.setStyleStrategy(QFont::NoAntialias);
    const QString content = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    const QRect box = QFontMetrics(font).boundingRect(QRect(0, 0, 32767, 32767),
                                                      Qt::AlignLeft | Qt::AlignTop, content);
    if (box.width() <= 0 || box.height() <= 0 ||
        std::int64_t{box.width()} * box.height() > MaxLcdPixels) {
        why = "the text draws " + std::to_string(box.width()) + " x " +
              std::to_string(box.height()) + " pixels, which no LCD takes";
        return false;
    }
    QImage image(box.width(), box.height(), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The painter lives in a block of its own so that it has finished before the pixels are
        // read.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing, false);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRect(0, 0, box.width(), box.height()), Qt::AlignLeft | Qt::AlignTop,
                         content);
    }
    picture.Width = image.width();
    picture.Height = image.height();
    picture.Bgrx.resize(static_cast<std::size_t>(picture.Width) * picture.Height * 4);
    for (int y = 0; y < picture.Height; ++y)
        std::memcpy(&picture.Bgrx[static_cast<std::size_t>(y) * picture.Width * 4],
                    image.constScanLine(y), static_cast<std::size_t>(picture.Width) * 4);
    return true;
}

#else

bool DrawLcdText(const std::string&, const std::string&, LcdPicture&, std::string& why) {
    why = "LCD text is drawn with Qt, and this scrivel was built without it";
    return false;
}

#endif

} // namespace Orvane::Bridge
