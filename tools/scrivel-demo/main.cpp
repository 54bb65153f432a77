// scrivel-demo: the signature widget in a window, with the buttons a host
// application would give it.
#include "DemoOptions.h"
#include "DemoWindow.h"

#include <QApplication>
#include <QStringList>
#include <QTimer>

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    Orvane::Demo::DemoOptions options;
    int exitCode = 0;
    // Before the application: --help works without a display.
    if (!Orvane::Demo::ParseDemoOptions(arguments, options, exitCode))
        return exitCode;

    QApplication app(argc, argv);
    Orvane::Demo::DemoWindow window(options);
    window.show();
    if (!options.AutoShot.isEmpty())
        window.StartAutoRun();
    return app.exec();
}
