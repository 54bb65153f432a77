#pragma once

#include "DemoOptions.h"
#include "scrivel/PadSettings.h"

#include <QWidget>
#include <chrono>
#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;

namespace Orvane {
class Scrivel;
class ScrivelSimulator;
} // namespace Orvane

namespace Orvane::Demo {

// The demo's window: the signature widget, the buttons that open the pad,
// clear and save the signature, and the choice between the configured pad
// and the simulator. A status line says what the pad is doing.
class DemoWindow : public QWidget {
public:
    explicit DemoWindow(const DemoOptions& options);
    ~DemoWindow() override;

    // Starts the unattended run of --auto once the window is on the screen;
    // the application quits with its outcome.
    void StartAutoRun();

private:
    void Open();
    void Close();
    void Clear();
    void SaveString();
    void SaveFile();
    void SaveImage();
    void UseSimulator(bool on);
    void ShowStatus();
    // Whether the capture has taken everything the simulator wrote (or the
    // --seconds of a real pad are over).
    bool CaptureDone();
    void AutoStep();
    void FinishAutoRun();
    bool SaveShot(const QString& path);
    void Fail(const QString& message);

    DemoOptions Options;
    Scrivel* Widget;
    QPushButton* OpenButton;
    QCheckBox* SimulateBox;
    QLabel* Status;
    QTimer* StatusTimer;
    QTimer* AutoTimer;
    std::unique_ptr<ScrivelSimulator> Simulator;
    // The pad settings "Scrivel.ini" gave, put back when the simulator is
    // switched off.
    PadSettings Configured;
    std::size_t ScriptStrokes = 0;
    bool SeenPen = false;
    std::chrono::steady_clock::time_point OpenedAt;
    std::chrono::steady_clock::time_point Deadline;
};

} // namespace Orvane::Demo
