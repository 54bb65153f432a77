#include "DemoWindow.h"

#include "scrivel/Files.h"
#include "scrivel/Scrivel.h"
#include "scrivel/ScrivelSimulator.h"

#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QCheckBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <cstdio>

namespace Orvane::Demo {

namespace {

// The widget keeps the pad's logical aspect (2150 x 1400 by default) at a
// fifth of its size.
constexpr int WidgetScale = 5;
constexpr int PollMs = 20;

} // namespace

DemoWindow::DemoWindow(const DemoOptions& options)
    : Options(options), Widget(new Scrivel(this)), OpenButton(new QPushButton("Open", this)),
      SimulateBox(new QCheckBox("Simulated pad", this)), Status(new QLabel(this)),
      StatusTimer(new QTimer(this)), AutoTimer(new QTimer(this)) {
    setWindowTitle("Scrivel demo");
    Configured = Widget->GetPadSettings();
    Widget->setMinimumSize(std::max(200, Widget->GetTabletLogicalXSize() / WidgetScale),
                           std::max(100, Widget->GetTabletLogicalYSize() / WidgetScale));

    auto* clear = new QPushButton("Clear", this);
    auto* saveString = new QPushButton("Save string", this);
    auto* saveFile = new QPushButton("Save file", this);
    auto* saveImage = new QPushButton("Save image", this);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {OpenButton, clear, saveString, saveFile, saveImage})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(SimulateBox);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Widget, 1);
    layout->addLayout(buttons);
    layout->addWidget(Status);

    connect(OpenButton, &QPushButton::clicked, this, [this] {
        if (Widget->GetTabletState() == 0)
            Open();
        else
            Close();
    });
    connect(clear, &QPushButton::clicked, this, [this] { Clear(); });
    connect(saveString, &QPushButton::clicked, this, [this] { SaveString(); });
    connect(saveFile, &QPushButton::clicked, this, [this] { SaveFile(); });
    connect(saveImage, &QPushButton::clicked, this, [this] { SaveImage(); });
    connect(SimulateBox, &QCheckBox::toggled, this, [this](bool on) { UseSimulator(on); });
    connect(StatusTimer, &QTimer::timeout, this, [this] { ShowStatus(); });
    connect(AutoTimer, &QTimer::timeout, this, [this] { AutoStep(); });
    StatusTimer->start(200);
    SimulateBox->setChecked(Options.Simulate);
    ShowStatus();
}

// The simulator is a member and is destroyed before the base class deletes the child widgets, so
// the widget has to let go of the pad here.
DemoWindow::~DemoWindow() {
    // The pad closes before the simulator behind it goes away.
    Widget->SetTabletState(0);
}

void DemoWindow::UseSimulator(bool on) {
    if (Widget->GetTabletState() != 0)
        Close();
    if (on) {
        if (!Simulator) {
            Simulator = std::make_unique<ScrivelSimulator>();
            if (!Simulator->Start()) {
                Simulator.reset();
                SimulateBox->setChecked(false);
                Fail("This system gives no pseudo-terminal for the simulated pad.");
                return;
            }
        }
        Simulator->Attach(*Widget);
    } else {
        Widget->SetPadSettings(Configured);
        Simulator.reset();
    }
    ShowStatus();
}

void DemoWindow::Open() {
    Widget->SetTabletState(1);
    OpenedAt = std::chrono::steady_clock::now();
    // SeenPen and ScriptStrokes belong to one opening; CaptureDone must not judge this one by
    // values left from the last.
    SeenPen = false;
    ScriptStrokes = 0;
    OpenButton->setText("Close");
    if (Simulator) {
        Simulator->SetSpeed(Options.Speed);
        if (Options.Script.isEmpty()) {
            ScriptStrokes = Simulator->PlayBuiltInSignature();
        } else {
            std::string error;
            ScriptStrokes = Simulator->PlayRecording(Options.Script.toStdString(), &error);
            // A stroke count of 0 is how a recording that cannot be played shows itself.
            if (ScriptStrokes == 0)
                Fail("Cannot play " + Options.Script + ": " + QString::fromStdString(error));
        }
    }
    ShowStatus();
}

void DemoWindow::Close() {
    Widget->SetTabletState(0);
    OpenButton->setText("Open");
    ShowStatus();
}

void DemoWindow::Clear() {
    Widget->ClearTablet();
    ShowStatus();
}

void DemoWindow::SaveString() {
    const QString path = QFileDialog::getSaveFileName(this, "Save the signature string",
                                                      "signature.hex", "Signature strings (*.hex)");
    if (path.isEmpty())
        return;
    const std::string hex = Widget->GetSigString();
    const std::string text = hex + "\n";
    if (hex.empty() || !Files::ReplaceFile(path.toStdString(), text.data(), text.size()))
        Fail("Cannot write the signature string to " + path + ".");
}

void DemoWindow::SaveFile() {
    const QString path = QFileDialog::getSaveFileName(this, "Save the signature file",
                                                      "signature.sig", "Signature files (*.sig)");
    if (!path.isEmpty() && !Widget->ExportSigFile(path))
        Fail("Cannot write the signature file " + path + ".");
}

void DemoWindow::SaveImage() {
    const QString path = QFileDialog::getSaveFileName(this, "Save the signature image",
                                                      "signature.bmp", "BMP images (*.bmp)");
    if (path.isEmpty())
        return;
    // The image has the widget's size on the screen.
    Widget->SetImageXSize(Widget->width());
    Widget->SetImageYSize(Widget->height());
    if (!Widget->WriteImageFile(path))
        Fail("Cannot write the image " + path + ".");
}

void DemoWindow::ShowStatus() {
    QString pad = Simulator ? "simulated pad on " + QString::fromStdString(Simulator->DevicePath())
                            : QString("the pad of \"Scrivel.ini\"");
    QString state = "closed";
    if (Widget->GetTabletState() != 0) {
        const auto pen = static_cast<std::int32_t>(Widget->GetCaptureProgress().Pen);
        static const char* const PenNames[] = {"away", "near", "down", "lifted"};
        state = QString("open, pen ") + (pen >= 0 && pen <= 3 ? PenNames[pen] : "?");
    }
    Status->setText(
        QString("%1: %2; %3 points").arg(pad, state).arg(Widget->NumberOfTabletPoints()));
}

// Nobody can answer a message box in an unattended run, so there the message goes to stderr and
// the event loop is asked to end with 1. That request returns at once, so callers must still leave
// their own work.
void DemoWindow::Fail(const QString& message) {
    if (!Options.AutoShot.isEmpty()) {
        std::fprintf(stderr, "scrivel-demo: %s\n", message.toLocal8Bit().constData());
        Widget->SetTabletState(0);
        QApplication::exit(1);
        return;
    }
    QMessageBox::warning(this, "Scrivel demo", message);
}

// --- The unattended run ---

void DemoWindow::StartAutoRun() {
    // This first limit covers only the wait for the window to appear; AutoStep sets a new one when
    // it opens the pad.
    Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    AutoTimer->start(PollMs);
}

bool DemoWindow::CaptureDone() {
    const auto now = std::chrono::steady_clock::now();
    if (!Simulator)
        return now - OpenedAt >= std::chrono::seconds(Options.Seconds);
    // All the strokes arrived or, since a stroke may be cut short, the
    // simulator wrote everything and the pen, once seen near, went away.
    const bool played = Simulator->WaitUntilPlayed(std::chrono::milliseconds(0));
    const ScrivelControl::CaptureProgress progress = Widget->GetCaptureProgress();
    const bool away = progress.Pen == ScrivelControl::PenState::Away;
    SeenPen = SeenPen || !away;
    return away &&
           (static_cast<std::size_t>(progress.Strokes) >= ScriptStrokes || (played && SeenPen));
}

void DemoWindow::AutoStep() {
    if (Widget->GetTabletState() == 0) {
        // Waiting for the window to be on the screen before anything is shot.
        QWindow* window = windowHandle();
        if (window == nullptr || !window->isExposed()) {
            if (std::chrono::steady_clock::now() > Deadline) {
                AutoTimer->stop();
                Fail("the window never appeared on the screen");
            }
            return;
        }
        if (!Options.BlankShot.isEmpty() && !SaveShot(Options.BlankShot)) {
            AutoTimer->stop();
            Fail("cannot save the screenshot " + Options.BlankShot);
            return;
        }
        Open();
        // The simulated signature plays in its own time; a real pad gets --seconds.
        const double playSeconds = Options.Speed > 0 ? 30.0 / Options.Speed : 0;
        // At speed 1 and 10 seconds this allows 30 + 20 + 10 = 60 seconds, at speed 4 it is 37.5,
        // and at speed 0 the play time drops out, leaving 30.
        Deadline = std::chrono::steady_clock::now() +
                   std::chrono::milliseconds(static_cast<long>(playSeconds * 1000) + 20000 +
                                             Options.Seconds * 1000L);
        return;
    }
    if (CaptureDone()) {
        // Stopped before finishing, since FinishAutoRun closes the pad and a further tick would
        // take the closed state for the start of a run and open it again.
        AutoTimer->stop();
        FinishAutoRun();
    } else if (std::chrono::steady_clock::now() > Deadline) {
        AutoTimer->stop();
        Fail("the capture did not finish in time");
    }
}

void DemoWindow::FinishAutoRun() {
    Close();
    // Paint the captured strokes now, so the screen holds them when it is shot.
    Widget->repaint();
    if (!SaveShot(Options.AutoShot)) {
        Fail("cannot save the screenshot " + Options.AutoShot);
        return;
    }
    const QPoint at = Widget->mapTo(this, QPoint(0, 0));
    const ScrivelControl::CaptureProgress captured = Widget->GetCaptureProgress();
    const std::int32_t strokes = captured.Strokes;
    std::printf("widget %d %d %d %d\n", at.x(), at.y(), Widget->width(), Widget->height());
    std::printf("captured %d strokes %d points\n", strokes, captured.Points);
    std::fflush(stdout);
    const bool whole = !Simulator || strokes == static_cast<std::int32_t>(ScriptStrokes);
    if (!whole)
        std::fprintf(stderr, "scrivel-demo: captured %d of %zu strokes\n", strokes, ScriptStrokes);
    QApplication::exit(whole ? 0 : 1);
}

bool DemoWindow::SaveShot(const QString& path) {
    // What the screen shows of the window, not a fresh painting of it.
    QScreen* screen = windowHandle() ? windowHandle()->screen() : QApplication::primaryScreen();
    if (screen == nullptr)
        return false;
    const QPixmap shot = screen->grabWindow(winId());
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    return !shot.isNull() && shot.save(&buffer, "PNG") &&
           Files::ReplaceFile(path.toStdString(), bytes.constData(),
                              static_cast<std::size_t>(bytes.size()));
}

} // namespace Orvane::Demo
