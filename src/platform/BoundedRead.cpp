#include "platform/BoundedRead.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace Orvane {

namespace {

constexpr std::size_t Piece = 16 * 1024;

// Appends pieces to a container; false (Refused) when it cannot grow.
template <class Bytes>
bool Append(Bytes& bytes, const std::uint8_t* data, std::size_t n) {
    try {
        bytes.insert(bytes.end(), data, data + n);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

template <class Bytes>
ReadResult ReadInto(int fd, std::size_t limit, Bytes& bytes) {
    bytes.clear();
    const ReadResult result = ReadBounded(
        fd, limit, [&](const std::uint8_t* data, std::size_t n) { return Append(bytes, data, n); });
    if (!result)
        Bytes().swap(bytes);
    return result;
}

template <class Bytes>
ReadResult ReadFileInto(const std::string& path, std::size_t limit, Bytes& bytes) {
    bytes.clear();
    ReadResult result;
    const int fd = OpenRegularFile(path, result);
    if (fd < 0)
        return result;
    // A file that says it is too large is refused unread; one that grows
    // while it is read is stopped by the read itself.
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_size > 0) {
        if (static_cast<std::uint64_t>(info.st_size) > limit) {
            ::close(fd);
            return {ReadFault::TooLarge, 0};
        }
        try {
            bytes.reserve(static_cast<std::size_t>(info.st_size));
        } catch (const std::exception&) {
            ::close(fd);
            return {ReadFault::Refused, ENOMEM};
        }
    }
    result = ReadInto(fd, limit, bytes);
    ::close(fd);
    return result;
}

} // namespace

std::string SizeText(std::size_t bytes) {
    constexpr std::size_t KiB = 1024, MiB = KiB * KiB;
    if (bytes >= MiB && bytes % MiB == 0)
        return std::to_string(bytes / MiB) + " MiB";
    if (bytes >= KiB && bytes % KiB == 0)
        return std::to_string(bytes / KiB) + " KiB";
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::string ReadFaultText(const ReadResult& result, std::size_t limit) {
    switch (result.Fault) {
    case ReadFault::None:
        return "read";
    case ReadFault::Open:
    case ReadFault::Read:
        return std::strerror(result.Errno);
    case ReadFault::NotRegular:
        return "not a regular file";
    case ReadFault::TooLarge:
        return "larger than " + SizeText(limit);
    case ReadFault::Refused:
        return "out of memory";
    }
    return "cannot be read";
}

int OpenRegularFile(const std::string& path, ReadResult& result) {
    // Not blocking: the open of a FIFO without a writer would wait for one.
    // No controlling terminal either, should the path name a terminal.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        result = {ReadFault::Open, errno};
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        result = {ReadFault::Open, errno};
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        result = {ReadFault::NotRegular, 0};
        ::close(fd);
        return -1;
    }
    result = {};
    return fd;
}

ReadResult ReadBounded(int fd, std::size_t limit,
                       const std::function<bool(const std::uint8_t*, std::size_t)>& sink) {
    std::uint8_t piece[Piece];
    std::size_t total = 0;
    for (;;) {
        // Never ask for more than one byte past the limit: that byte alone
        // tells an input at the limit from one beyond it.
        const std::size_t room = limit - total + 1;
        const std::size_t want = room == 0 ? Piece : std::min(Piece, room);
        const ssize_t got = ::read(fd, piece, want);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, -1) >= 0 || errno == EINTR)
                    continue;
            }
            return {ReadFault::Read, errno};
        }
        if (got == 0)
            return {};
        const auto n = static_cast<std::size_t>(got);
        if (n > limit - total)
            return {ReadFault::TooLarge, 0};
        total += n;
        if (!sink(piece, n))
            return {ReadFault::Refused, ENOMEM};
    }
}

ReadResult ReadAll(int fd, std::size_t limit, std::string& bytes) {
    return ReadInto(fd, limit, bytes);
}

ReadResult ReadRegularFile(const std::string& path, std::size_t limit,
                           std::vector<std::uint8_t>& bytes) {
    return ReadFileInto(path, limit, bytes);
}

ReadResult ReadRegularFile(const std::string& path, std::size_t limit, std::string& bytes) {
    return ReadFileInto(path, limit, bytes);
}

} // namespace Orvane
