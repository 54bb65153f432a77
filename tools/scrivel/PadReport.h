#pragma once

#include <string>

namespace Orvane {
class ScrivelControl;
}

namespace Orvane::Cli {

// One line on standard error for each configuration warning of the control
// ("scrivel: warning: ..."); the verbs that open a pad call it once, after
// making the control.
void WarnOfConfiguration(const ScrivelControl& control);

// Prints why the pad did not open ("scrivel: VERB: <reason>", the reason
// being the control's LastOpenError) and gives the exit status for it.
int ReportOpenFailure(const ScrivelControl& control, const std::string& verb);

} // namespace Orvane::Cli
