#pragma once

#include "scrivel/Export.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Files read and written the way the library reads and writes its own: a
// whole input read up to a limit, and a file replaced whole or not at all.
// For hosts that take records, keys and pictures from files or standard
// input and must not hang on a FIFO nobody writes, fill memory from
// /dev/zero, or leave half a file behind on a full disk.
//
// Every function here may be called from any thread; each blocks while it
// reads or writes, and none keeps state between calls.
namespace Orvane::Files {

// Why a bounded read gave no input.
enum class ReadFault : std::uint8_t {
    None,       // read to its end within the limit
    Open,       // the path could not be opened (Errno says why)
    NotRegular, // a directory, FIFO, device or socket: refused unread
    Read,       // a read failed (Errno says why)
    TooLarge,   // more than the limit: reading stopped one byte past it
    Refused,    // there was no memory for the bytes
};

struct SCRIVEL_EXPORT ReadResult {
    ReadFault Fault = ReadFault::None;
    int Errno = 0;
    explicit operator bool() const { return Fault == ReadFault::None; }
};

// A whole regular file into `bytes`, at most `limit` bytes. The path is
// opened without blocking and read only when it names a regular file, so a
// FIFO or a device is refused unread; reading stops one byte past the
// limit, however large the file is. `bytes` is empty unless the result is
// None.
SCRIVEL_EXPORT ReadResult ReadFile(const std::string& path, std::size_t limit, std::string& bytes);
SCRIVEL_EXPORT ReadResult ReadFile(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& bytes);

// Everything of an open descriptor (standard input: a pipe, a terminal or a
// file) up to its end, at most `limit` bytes; waits while its writer keeps
// it open. `bytes` is empty unless the result is None.
SCRIVEL_EXPORT ReadResult ReadDescriptor(int fd, std::size_t limit, std::string& bytes);

// The reason in words, for a message after the input's name: the system's
// text for Open and Read ("No such file or directory"), "not a regular
// file", "larger than 4 KiB" (with the limit given) or "out of memory".
SCRIVEL_EXPORT std::string FaultText(const ReadResult& result, std::size_t limit);

// A size as people write it: "4 KiB", "43 MiB", else "1000 bytes".
SCRIVEL_EXPORT std::string SizeText(std::size_t bytes);

// Replaces the file at `path` with `size` bytes, whole or not at all: they go
// into a new file in the same folder, flushed to the disk, which is then
// renamed over the old one. Another program sees the old file or the new
// one, never a part of either. A file that was there keeps its permission
// bits; a symbolic link is followed; what is not a regular file (/dev/null,
// a FIFO, standard output as /dev/stdout) is written into, every byte
// checked. False, with errno saying why and a file that was there left as it
// was, on any failure (a full disk, a file-size limit, a folder that cannot
// be written). A process that keeps SIGXFSZ at its default is ended by that
// signal at its file-size limit: ignore it to have the write fail instead.
SCRIVEL_EXPORT bool ReplaceFile(const std::string& path, const void* data, std::size_t size);

} // namespace Orvane::Files
