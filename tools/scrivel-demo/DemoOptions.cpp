#include "DemoOptions.h"

#include <QCommandLineParser>
#include <cstdio>

namespace Orvane::Demo {

namespace {

// The exit statuses promised here are set in ParseDemoOptions and by the unattended run of
// DemoWindow, so the text has to change with them.
const char* const Description =
    "The Scrivel signature widget in a window. Open starts the capture from the\n"
    "pad that \"Scrivel.ini\" configures (the file named by SCRIVEL_INI, else\n"
    "/etc/scrivel/Scrivel.ini) or, with \"Simulated pad\" ticked, from the\n"
    "simulated serial pad, which then writes its signature. Clear removes the\n"
    "strokes; Save string, Save file and Save image write the signature as a\n"
    "signature string (hex text), a signature file and a BMP image.\n\n"
    "Exit status: 0 when the window was closed or the --auto run captured the\n"
    "whole signature; 1 when the --auto run failed; 2 for a command line that\n"
    "could not be understood.";

void PrintError(const QString& message) {
    std::fprintf(stderr, "scrivel-demo: %s\n", message.toLocal8Bit().constData());
}

} // namespace

bool ParseDemoOptions(const QStringList& arguments, DemoOptions& options, int& exitCode) {
    QCommandLineParser parser;
    parser.setApplicationDescription(Description);
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({"h", "help"}, "Show this help and exit.");
    const QCommandLineOption version("version", "Show the program's version and exit.");
    const QCommandLineOption simulate(
        "simulate", "Start with \"Simulated pad\" ticked: Open captures from the simulator.");
    const QCommandLineOption speed(
        "speed",
        "The simulator's pace: 1 as written (the default), 4 four times as fast, "
        "0 as fast as the line takes it.",
        "FACTOR", "1");
    const QCommandLineOption script(
        "script", "A recorded signature file for the simulator to write instead of its own.",
        "FILE");
    const QCommandLineOption autoShot(
        "auto",
        "Unattended: open the pad at once, wait until the signature is captured (with the "
        "simulator: until it has written it; with a pad: --seconds), save a screenshot of "
        "the window as the PNG file SHOT, print where the widget lies in it and what was "
        "captured, and quit.",
        "SHOT");
    const QCommandLineOption blankShot(
        "blank-shot", "With --auto: also save a screenshot before the pad is opened.", "SHOT");
    const QCommandLineOption seconds(
        "seconds", "With --auto and a pad: capture this long (default 10).", "N", "10");
    parser.addOptions({help, version, simulate, speed, script, autoShot, blankShot, seconds});

    exitCode = 2;
    if (!parser.parse(arguments)) {
        PrintError(parser.errorText());
        return false;
    }
    if (parser.isSet(help)) {
        // No application exists yet to tell the parser the program's name.
        QString text = parser.helpText();
        text.replace("<executable_name>", "scrivel-demo");
        std::fputs(text.toLocal8Bit().constData(), stdout);
        exitCode = 0;
        return false;
    }
    if (parser.isSet(version)) {
        std::fputs("scrivel-demo " SCRIVEL_VERSION "\n", stdout);
        exitCode = std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
        if (exitCode != 0)
            PrintError("cannot write to standard output");
        return false;
    }
    if (!parser.positionalArguments().isEmpty()) {
        PrintError("unexpected argument '" + parser.positionalArguments().front() + "'");
        return false;
    }
    bool ok = false;
    options.Speed = parser.value(speed).toDouble(&ok);
    if (!ok || options.Speed < 0) {
        PrintError("--speed expects a factor of 0 or more, got '" + parser.value(speed) + "'");
        return false;
    }
    options.Seconds = parser.value(seconds).toInt(&ok);
    if (!ok || options.Seconds < 0 || options.Seconds > 24 * 3600) {
        PrintError("--seconds must lie between 0 and 86400");
        return false;
    }
    options.Simulate = parser.isSet(simulate);
    options.Script = parser.value(script);
    options.AutoShot = parser.value(autoShot);
    options.BlankShot = parser.value(blankShot);
    if (!options.BlankShot.isEmpty() && options.AutoShot.isEmpty()) {
        PrintError("--blank-shot needs --auto");
        return false;
    }
    exitCode = 0;
    return true;
}

} // namespace Orvane::Demo
