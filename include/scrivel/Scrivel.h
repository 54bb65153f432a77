#pragma once

#include "scrivel/ScrivelControl.h"

#include <QImage>
#include <QString>
#include <QWidget>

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
