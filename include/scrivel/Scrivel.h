#pragma once

#include "scrivel/Export.h"

#include "scrivel/ScrivelControl.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <QWidget>

class QFont;
class QImage;
class QMouseEvent;
class QPaintEvent;
class QTabletEvent;
class QTimer;
class QTouchEvent;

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
//
// Capture events become Qt signals, emitted on the GUI thread (queued to it
// from the control's delivery thread): opened, openFailed(kind, text) with
// kind a PadErrorKind value, penDown, pointsAdded(count), penUp,
// strokeEnded(index, points), padLost(reason), padBack, closed. The host's
// own SetEventCallback still works beside them (on the delivery thread, as
// the control says). A signal queued when the widget goes is not emitted.
// The properties follow the control's state, each with its NOTIFY signal:
// tabletState (on the change, on the GUI thread), padOpen, padLost,
// waitingForPad, numberOfPoints and numberOfStrokes (looked at with every
// event, every display tick and every change of the tablet state).
class SCRIVEL_EXPORT Scrivel : public QWidget, public ScrivelControl {
    Q_OBJECT
    Q_PROPERTY(int tabletState READ GetTabletState WRITE SetTabletState NOTIFY tabletStateChanged)
    Q_PROPERTY(bool padOpen READ IsPadOpen NOTIFY padOpenChanged)
    Q_PROPERTY(bool padLost READ PadLost NOTIFY padLostChanged)
    Q_PROPERTY(bool waitingForPad READ IsWaitingForPad NOTIFY waitingForPadChanged)
    Q_PROPERTY(int numberOfPoints READ NumberOfTabletPoints NOTIFY numberOfPointsChanged)
    Q_PROPERTY(int numberOfStrokes READ NumberOfStrokes NOTIFY numberOfStrokesChanged)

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
    // Strokes in the signature, empty ones included.
    int NumberOfStrokes();

signals:
    void opened(const QString& transport, const QString& device);
    void openFailed(int kind, const QString& text);
    void penDown();
    void pointsAdded(int count);
    void penUp();
    void strokeEnded(int index, int points);
    void padLost(const QString& reason);
    void padBack();
    void closed();
    void tabletStateChanged(int state);
    void padOpenChanged(bool open);
    void padLostChanged(bool lost);
    void waitingForPadChanged(bool waiting);
    void numberOfPointsChanged(int points);
    void numberOfStrokesChanged(int strokes);

public:

    // A new RGB32 image of ImageXSize x ImageYSize pixels at the widget's
    // resolution: the signature drawn with the stored justification and
    // ImagePenWidth, ink dark on white. A null image when either size is 0
    // or less, or the image is too large to make.
    QImage GetSigImage();

    // The control's WriteImageFile at the widget's logicalDpiX() and
    // logicalDpiY(); the name is passed on as UTF-8.
    using ScrivelControl::WriteImageFile;
    bool WriteImageFile(const QString& fileName);

    // --- Seals (scrivel/Seal.h), with key files and documents named by
    // path. `why` (when given) says what went wrong; it never holds key
    // material. ---

    // The signature sealed for the document with the station's private key
    // file (mode 0600) and enciphered for the recipients' public key files,
    // if any: the seal as one line, or an empty string.
    QString SealSignature(const QString& documentPath, const QString& signingKeyFile,
                          const QStringList& recipientKeyFiles = {}, const QString& station = {},
                          const QString& reason = {}, QString* why = nullptr);
    // The outcome of verifying a seal against the document and the
    // station's public key file: "valid", "signature-invalid",
    // "wrong-document", "unknown-key" or "malformed" (Seal::OutcomeName).
    // An enciphered seal is opened first with recipientKeyFile. An empty
    // string when the public key file or the document cannot be read.
    QString VerifySeal(const QString& seal, const QString& documentPath,
                       const QString& publicKeyFile, const QString& recipientKeyFile = {},
                       QString* why = nullptr);
    // The inner seal of an enciphered one, or an empty string.
    QString OpenSeal(const QString& sealed, const QString& recipientKeyFile, QString* why = nullptr);
    // Shows the signature a seal carries (unverified: VerifySeal proves
    // it), opening an enciphered seal with recipientKeyFile. False, and
    // the signature unchanged, when it does not read.
    using ScrivelControl::LoadSeal;
    bool LoadSeal(const QString& seal, const QString& recipientKeyFile = {}, QString* why = nullptr);

protected:
    // Draws the whole signature afresh at the client size with
    // DisplayPenWidth into an off-screen image and copies that onto the
    // widget: grey shades, or with EnableColor the palette's background and
    // foreground colours (backgroundRole(), foregroundRole()). Afterwards
    // ImageXSize and ImageYSize are the client size.
    void paintEvent(QPaintEvent* event) override;
    void RequestRepaint() override;
    void SetDisplayTimerEnabled(bool on) override;
    void TabletStateChanged(std::int32_t state) override;

    // --- Signing without a pad (SetLocalInput): while it is on, the left
    // mouse button, the first finger of a touch and a tablet pen's tip
    // write on the widget through LocalPenPress, LocalPenMove and
    // LocalPenRelease at the current client size, and the widget takes
    // those events (so Qt makes no mouse events of touches and tablet
    // events). A pen's pressure counts where its device reports pressure,
    // the mouse and fingers without it write at LocalDefaultPressure. A
    // pen's hover is not reported: Qt gives widgets no proximity events,
    // so a pen that leaves could not say so. While it is off the events
    // pass on as they would without this. ---
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void tabletEvent(QTabletEvent* event) override;
    // Touch events reach a widget only through event().
    bool event(QEvent* event) override;
    // --- end of signing without a pad ---

private:
    // On the GUI thread: the event's signal, then the properties' signals.
    void EmitEvent(const CaptureEvent& event);
    void RefreshProperties();

    QTimer* DisplayTimer;
    bool ShownPadOpen = false;
    bool ShownPadLost = false;
    bool ShownWaiting = false;
    int ShownPoints = 0;
    int ShownStrokes = 0;
    // The touch point that writes; -1 while no finger does.
    int LocalTouchId = -1;
    void LocalTouch(QTouchEvent* event);
};

} // namespace Orvane
