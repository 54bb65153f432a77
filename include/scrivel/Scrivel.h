#pragma once

#include "scrivel/ScrivelControl.h"

#include <QImage>
#include <QString>
#include <QWidget>

class QFont;
class QImage;
class QPaintEvent;
class QTimer;

namespace Orvane {

// The signature control as a Qt widget: place it in a window, open the pad
// with SetTabletState(1) and the signature is captured while the widget shows
// it. Every operation of ScrivelControl is available on it; the widget adds
// the Qt side: repaint requests become update() calls queued to the GUI
// thread (safe from any thread), and the display timer is a QTimer whose
// every tick asks for one repaint.
//
// Threads: call the control's operations on the GUI thread, where the
// QTimer lives; only a repaint request may come from any thread.
//
// Text crosses the boundary as QString, converted to and from UTF-8.
class Scrivel : public QWidget, public ScrivelControl {
    Q_OBJECT

public:
    explicit Scrivel(QWidget* parent = nullptr);
    // Stops the display timer before the control part stops capture and
    // closes the pad.
    ~Scrivel() override;

    using ScrivelControl::LCDSendCmdString;
    std::int32_t LCDSendCmdString(const QString& cmdStr, std::int32_t returnCount, QString& result,
                                  std::int32_t timeOut);

    // QString forms of the text setters; the getters of ScrivelControl return
    // UTF-8 (QString::fromStdString takes them). A signature string counts
    // characters, so an odd-length QString throws std::out_of_range.
    using ScrivelControl::SetSigString;
    void SetSigString(const QString& sigString);
    using ScrivelControl::ExportSigFile;
    bool ExportSigFile(const QString& fileName);
    using ScrivelControl::ImportSigFile;
    bool ImportSigFile(const QString& fileName);
    using ScrivelControl::SetTimeStamp;
    void SetTimeStamp(const QString& timeStamp);
    using ScrivelControl::SetAnnotate;
    void SetAnnotate(const QString& annotate);
    using ScrivelControl::SetKeyString;
    void SetKeyString(const QString& keyString);
    using ScrivelControl::SetAutoKeyData;
    void SetAutoKeyData(const QString& keyData);

    // --- LCD pictures and text, for the open pad. Coordinates are LCD
    // pixels narrowed to 16 bits; the results are true when the pad
    // confirmed the command (see LCDSendGraphicBits for what is refused). ---

    // Sends the image at its own size: a pixel whose red, green and blue
    // are all 0 is dark whatever its alpha, every other pixel light.
    // Premultiplied images are read with their colours unpremultiplied. A
    // null image sends nothing and gives false.
    bool LCDSendGraphic(std::int32_t dest, std::int32_t mode, std::int32_t xPos, std::int32_t yPos,
                        const QImage& bitmapData);
    // Draws the text with the font, black on white, into a picture of
    // LCDStringWidth x LCDStringHeight pixels with its top-left corner at
    // (0, 0), and sends it: pixels whose blue is 0 are dark. The glyphs are
    // drawn without smoothing (the font's other style choices are kept):
    // grey edge pixels would stay light, and a smoothed glyph of an LCD's
    // usual sizes is mostly grey. Newlines break lines. A text that
    // measures 0 pixels wide or high (an empty one) sends nothing and gives
    // false; so does one wider or higher than 32767 pixels.
    bool LCDWriteString(std::int32_t dest, std::int32_t mode, std::int32_t xPos, std::int32_t yPos,
                        const QFont& drawFont, const QString& str);
    // The size LCDWriteString gives the text, measured on this widget (at
    // its logical DPI, unsmoothed), in whole pixels (fractions cut off).
    std::int32_t LCDStringWidth(const QFont& drawFont, const QString& str);
    std::int32_t LCDStringHeight(const QFont& drawFont, const QString& str);

    // Whether the widget's QTimer is running (it follows IsDisplayTimerEnabled).
    bool IsDisplayTimerActive() const;

    // A new RGB32 image of ImageXSize x ImageYSize pixels at the widget's
    // resolution: the signature drawn with the stored justification and
    // ImagePenWidth, ink dark on white. A null image when either size is 0
    // or less, or the image is too large to make.
    QImage GetSigImage();

    // The control's WriteImageFile at the widget's logicalDpiX() and
    // logicalDpiY(); the name is passed on as UTF-8.
    using ScrivelControl::WriteImageFile;
    bool WriteImageFile(const QString& fileName);

protected:
    // Draws the whole signature afresh at the client size with
    // DisplayPenWidth into an off-screen image and copies that onto the
    // widget: grey shades, or with EnableColor the palette's background and
    // foreground colours (backgroundRole(), foregroundRole()). Afterwards
    // ImageXSize and ImageYSize are the client size.
    void paintEvent(QPaintEvent* event) override;
    void RequestRepaint() override;
    void SetDisplayTimerEnabled(bool on) override;

private:
    QTimer* DisplayTimer;
};

} // namespace Orvane
