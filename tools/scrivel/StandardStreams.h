#pragma once

#include "scrivel/Files.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Orvane::Cli {

// "-" in place of a file name means standard input where a file is read and
// standard output where one is written, as in every Unix tool.
inline bool IsStandardStream(const std::string& path) { return path == "-"; }

// Reads the file at `path`, or standard input for "-", up to `limit` bytes.
Files::ReadResult ReadFileOrInput(const std::string& path, std::size_t limit,
                                  std::vector<std::uint8_t>& bytes);
Files::ReadResult ReadFileOrInput(const std::string& path, std::size_t limit, std::string& bytes);

// How a file name reads in messages: "'PATH'", or "standard input" /
// "standard output" for "-".
std::string InputName(const std::string& path);
std::string OutputName(const std::string& path);

// Runs `write` on `path`; for "-", on a file in a private temporary folder
// whose bytes then go to standard output, so that every writer of the
// library (which replaces files whole) serves standard output unchanged.
// False when `write` failed or the temporary file could not be made or
// read; the temporary folder is removed in every case.
bool WriteFileOrOutput(const std::string& path, const std::function<bool(const std::string&)>& write);

// When standard input is a terminal, says on standard error what the tool
// waits for ("scrivel: reading a signature string (hex digits) from the
// terminal (end it with Ctrl-D)"), so it never waits silently.
// Nothing when standard input is a pipe or a file.
void AnnounceTerminalInput(const std::string& what);

} // namespace Orvane::Cli
