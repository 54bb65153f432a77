#pragma once

namespace Orvane {

// The diagnostic log "Tavrin.log" in the process's working directory, one per
// process. Lines are "%012ld: %s\n" with the 32-bit millisecond clock printed
// as a signed number; each goes out in one write and is flushed at once, so
// lines of different threads never mix. Only OpenTablet and CloseTablet open
// and close it; while it is closed messages are dropped.

// Writes one line with the text as it stands (never used as a format).
void LogMessage(const char* text);
// Formats the message into a 512-byte buffer first, but only while the log
// is open, so a closed log costs callers nothing.
void LogFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Closes a log that is still open, then opens "Tavrin.log" for appending when
// enableLogging is set: a new file gets mode 0600, an existing one loses
// group and other access, and a symbolic link in its place is not followed
// (one line on standard error says so). A file that cannot be opened leaves
// the log closed.
void OpenTabletLog(bool enableLogging);
void CloseTabletLog();
bool TabletLogIsOpen();

} // namespace Orvane
