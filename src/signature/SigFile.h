#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace Orvane {

// The growable byte buffer every serialised form of a signature passes
// through. It has an append end and a read cursor, and a sticky error flag:
// readers make a run of reads and test the flag once afterwards.
//
// Capacity grows in steps of 1024 bytes. After a Write the read cursor stands
// at the end, so a reader must Rewind (or Seek) before reading back.
class SigFile {
public:
    SigFile() = default;
    ~SigFile() = default;
    SigFile(const SigFile&) = delete;
    SigFile& operator=(const SigFile&) = delete;

    // Appends n bytes; returns n, or 0 (error flag set, content unchanged) when
    // n is negative or the buffer cannot grow.
    std::int32_t Write(const void* bytes, std::int32_t n);
    // Copies up to n bytes from the read cursor and returns the count copied.
    // At the end of the data it returns 0 and sets the error flag; a short
    // read does not.
    std::int32_t Read(void* destination, std::int32_t n);
    // Read of a single byte, for parsers that walk the data byte by byte: the
    // byte, or -1 (error flag set) at the end of the data.
    int ReadByte() {
        if (Position >= Length) {
            Error = 1;
            return -1;
        }
        return Data[Position++];
    }

    // Makes room for n more bytes in one step, so that a writer who knows
    // what is coming does not grow the buffer once per piece. Content, cursor
    // and error flag stay; capacity stays a multiple of 1024. False when the
    // room cannot be had.
    bool Reserve(std::int32_t n);

    std::int32_t GetLength() const { return Length; }
    std::int32_t GetCapacity() const { return Capacity; }
    std::int32_t GetPosition() const { return Position; }
    bool GetError() const { return Error != 0; }
    const std::uint8_t* GetData() const { return Data.get(); }

    void Rewind() {
        Position = 0;
        Error = 0;
    }
    // Moves the read cursor by d, clamped to the data; clears the error flag.
    void Seek(std::int32_t d);

    // Appends the whole file; false (error flag set, nothing appended) when it
    // cannot be opened, is no regular file (a FIFO, a device, a directory),
    // cannot be read to its end or is too large to hold.
    bool ReadFromFile(const std::string& path);
    // Replaces the file with all bytes, whole or not at all (ReplaceFile). False,
    // with the error flag set, when the bytes could not all be written and
    // flushed; a file that was there is then left as it was.
    bool WriteToFile(const std::string& path);

private:
    bool Grow(std::int64_t needed);

    std::int32_t Position = 0;
    std::int32_t Error = 0;
    std::int32_t Length = 0;
    std::int32_t Capacity = 0;
    std::unique_ptr<std::uint8_t[]> Data;
};

} // namespace Orvane
