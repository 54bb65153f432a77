#pragma once

#include <string>

namespace Orvane::Cli {

// The manual page scrivel(1) in roff, made from the registered verbs: each
// verb's summary and its whole help text, so the page says what --help says.
std::string ManPage(const std::string& version);

// Text for roff: backslashes and minus signs escaped, and a line that would
// start with a control character made literal.
std::string RoffEscape(const std::string& text);

} // namespace Orvane::Cli
