#pragma once

#include <string>

namespace Orvane::Cli {

// What every verb writes to standard output goes through std::cout, and
// main() installs this before any verb runs: std::cout then writes through
// a buffer of its own straight to descriptor 1 and keeps the reason of the
// first write that failed (after which the rest is dropped); on a terminal
// each write goes out at once, elsewhere in large pieces. SIGPIPE and
// SIGXFSZ are ignored, so that a reader that went away (EPIPE) or a
// file-size limit (EFBIG) is a write error the tool reports, not the
// tool's silent end, and a file being replaced is never left half made.
void InstallStandardOutput();

// Flushes standard output. True when everything written so far got there;
// otherwise prints "scrivel: VERB: cannot write to standard output: REASON"
// (once, however often it is called) and returns false, and the verb ends
// with exit status 1.
bool FlushStandardOutput(const std::string& verb);

} // namespace Orvane::Cli
