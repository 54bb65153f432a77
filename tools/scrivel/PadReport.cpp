/*
 * Puts a control's configuration warnings and its reason for not opening a pad on standard error.
 * ReportOpenFailure belongs after the failed attempt, while the control still holds that error.
 */
#include "PadReport.h"

#include "Cli.h"
#include "scrivel/ScrivelControl.h"

namespace Orvane::Cli {

void WarnOfConfiguration(const ScrivelControl& control) {
    for (const std::string& warning : control.ConfigurationWarnings())
        PrintError("warning: " + warning);
}

int ReportOpenFailure(const ScrivelControl& control, const std::string& verb) {
    const PadError why = control.LastOpenError();
    // A control with no error recorded still gets a general message.
    const std::string text = why ? why.Text : std::string("the pad did not open");
    PrintError((verb.empty() ? std::string() : verb + ": ") + text);
    return ExitFailed;
}

} // namespace Orvane::Cli
