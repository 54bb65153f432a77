#include "signature/SigFile.h"

#include "platform/AtomicFile.h"
#include "platform/BoundedRead.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace Orvane {

bool SigFile::Grow(std::int64_t needed) {
    if (needed > std::numeric_limits<std::int32_t>::max() - 1024)
        return false;
    if (needed <= Capacity)
        return true;
    // Grow to the next multiple of 1024 in one step: the same capacity as
    // growing 1024 at a time, without copying the data once per step.
    std::int64_t capacity = Capacity;
    while (capacity < needed)
        capacity += 1024;
    std::unique_ptr<std::uint8_t[]> grown(new (std::nothrow)
                                              std::uint8_t[static_cast<std::size_t>(capacity)]);
    if (!grown)
        return false;
    if (Length > 0)
        std::memcpy(grown.get(), Data.get(), static_cast<std::size_t>(Length));
    Data = std::move(grown);
    Capacity = static_cast<std::int32_t>(capacity);
    return true;
}

std::int32_t SigFile::Write(const void* bytes, std::int32_t n) {
    if (n < 0) {
        Error = 1;
        return 0;
    }
    if (n > 0) {
        if (!Grow(static_cast<std::int64_t>(Length) + n)) {
            Error = 1;
            return 0;
        }
        std::memcpy(Data.get() + Length, bytes, static_cast<std::size_t>(n));
        Length += n;
    }
    Position = Length;
    return n;
}

bool SigFile::Reserve(std::int32_t n) {
    return n >= 0 && Grow(static_cast<std::int64_t>(Length) + n);
}

std::int32_t SigFile::Read(void* destination, std::int32_t n) {
    if (Position >= Length) {
        Error = 1;
        return 0;
    }
    if (n <= 0)
        return 0;
    std::int32_t count = Length - Position;
    if (n < count)
        count = n;
    std::memcpy(destination, Data.get() + Position, static_cast<std::size_t>(count));
    Position += count;
    return count;
}

void SigFile::Seek(std::int32_t d) {
    Error = 0;
    std::int64_t p = static_cast<std::int64_t>(Position) + d;
    if (p < 0)
        p = 0;
    if (p > Length)
        p = Length;
    Position = static_cast<std::int32_t>(p);
}

bool SigFile::ReadFromFile(const std::string& path) {
    // The bytes are gathered first and appended in one Write: appended piece
    // by piece, each would grow the buffer by its own 1024 bytes and copy all
    // that came before, which makes a large file take quadratic time. The
    // capacity comes out as the piecewise appends would leave it. Only a
    // regular file is read, and no more of it than the buffer can hold, so a
    // FIFO or an endless device neither hangs the caller nor fills memory.
    const auto room =
        static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() - 1024 - Length);
    std::vector<std::uint8_t> bytes;
    const bool whole =
        static_cast<bool>(ReadRegularFile(path, room, bytes)) &&
        (bytes.empty() || Write(bytes.data(), static_cast<std::int32_t>(bytes.size())) != 0);
    if (!whole)
        Error = 1;
    Position = 0;
    return whole;
}

bool SigFile::WriteToFile(const std::string& path) {
    // Replaced whole or not at all: a caller told that a truncated file holds
    // its signature would lose it, and so would one whose good file a full
    // disk emptied.
    const bool written = ReplaceFile(path, Data.get(), static_cast<std::size_t>(Length));
    if (!written)
        Error = 1;
    return written;
}

} // namespace Orvane
