#pragma once

#include "scrivel/ScrivelControl.h"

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

    // Whether the widget's QTimer is running (it follows IsDisplayTimerEnabled).
    bool IsDisplayTimerActive() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void RequestRepaint() override;
    void SetDisplayTimerEnabled(bool on) override;

private:
    QTimer* DisplayTimer;
};

} // namespace Orvane
