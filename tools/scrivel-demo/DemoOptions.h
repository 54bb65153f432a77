#pragma once

#include <QString>
#include <QStringList>

namespace Orvane::Demo {

// What scrivel-demo was asked to do on its command line.
struct DemoOptions {
    bool Simulate = false;
    double Speed = 1.0;
    // A recorded signature for the simulator to write instead of its own.
    QString Script;
    // Unattended run: open at once, take one signature, save a screenshot of
    // the window here and quit.
    QString AutoShot;
    // With AutoShot: a screenshot of the window before the pad is opened.
    QString BlankShot;
    // With AutoShot and a real pad: how long to capture.
    int Seconds = 10;
};

// Reads the arguments (the program name first). Prints the help or the
// problem and sets `exitCode` (0 after --help, 2 for bad usage) when the
// program should not go on.
bool ParseDemoOptions(const QStringList& arguments, DemoOptions& options, int& exitCode);

} // namespace Orvane::Demo
