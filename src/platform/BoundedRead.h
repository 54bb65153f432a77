#pragma once

// Reading an input whole, but never without bound. Every file the library
// and the tool read whole (configuration, key files, records, recordings)
// and the tool's standard input go through here, so that a path naming a
// FIFO nobody writes, a device that never ends (/dev/zero) or a file far
// larger than its format allows costs neither a hang nor the memory it
// would take to hold it.
//
// A path is opened without blocking (a FIFO without a writer would block the
// open itself) and read only when the open file is a regular file. Reading is
// incremental and stops one byte past the limit, so an input that is too
// large is refused after limit + 1 bytes, however large it is.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Orvane {

// Why a bounded read gave no input.
enum class ReadFault : std::uint8_t {
    None,       // read to its end within the limit
    Open,       // the path could not be opened (Errno says why)
    NotRegular, // a directory, FIFO, device or socket: refused unread
    Read,       // a read failed (Errno says why)
    TooLarge,   // more than the limit: reading stopped one byte past it
    Refused,    // the consumer of the bytes refused them (no memory for them)
};

struct ReadResult {
    ReadFault Fault = ReadFault::None;
    int Errno = 0;
    explicit operator bool() const { return Fault == ReadFault::None; }
};

// The reason in words, for a message after the input's name: the system's
// text for Open and Read ("No such file or directory"), "not a regular
// file", "larger than 4 KiB" (with the limit given) or "out of memory".
std::string ReadFaultText(const ReadResult& result, std::size_t limit);

// A size as people write it: "4 KiB", "43 MiB", else "1000 bytes".
std::string SizeText(std::size_t bytes);

// Opens `path` for reading when it names a regular file: the descriptor
// (close-on-exec, not blocking), or -1 with `result` saying why.
int OpenRegularFile(const std::string& path, ReadResult& result);

// Passes the bytes of `fd` to `sink` piece by piece until its end. Stops
// with TooLarge once more than `limit` bytes came (at most limit + 1 are
// read), with Refused when the sink returns false. A descriptor left
// non-blocking by whoever handed it over is waited on, not given up.
ReadResult ReadBounded(int fd, std::size_t limit,
                       const std::function<bool(const std::uint8_t*, std::size_t)>& sink);

// The whole of `fd` (standard input: a pipe, a terminal or a file) into
// `bytes`, at most `limit` bytes. `bytes` is empty unless the result is None.
ReadResult ReadAll(int fd, std::size_t limit, std::string& bytes);

// A whole regular file into `bytes`, at most `limit` bytes. `bytes` is empty
// unless the result is None.
ReadResult ReadRegularFile(const std::string& path, std::size_t limit,
                           std::vector<std::uint8_t>& bytes);
ReadResult ReadRegularFile(const std::string& path, std::size_t limit, std::string& bytes);

} // namespace Orvane
