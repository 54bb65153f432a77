#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Orvane {

// The receiving side of graphic commands, as a pad (or the pad simulator)
// reads them from its input. Every length is checked against the bytes at
// hand and the output is bounded by the caller, so any input, hostile or cut
// short, gives one of these outcomes.
enum class GraphicDecodeStatus {
    Complete,   // the output is full (or the command whole)
    Incomplete, // the input ended first: wait for more bytes
    Malformed,  // an empty group, a group past the end of the output, a bad record
};

struct GraphicDecodeResult {
    GraphicDecodeStatus Status = GraphicDecodeStatus::Incomplete;
    std::size_t Consumed = 0; // input bytes of the whole groups decoded
    std::size_t Produced = 0; // output bytes written
};

// Expands compressed groups from `src` into `dest` until exactly `destLength`
// bytes are produced. A group that would overfill the output, or that holds
// no bytes (control byte 0x00 or 0x80, which the encoder never writes), is
// malformed. Bytes after the last group needed are left alone. A group cut
// off by the end of the input is not decoded. With `dest` null nothing is
// written: the input is only checked and measured.
GraphicDecodeResult DecompressGraphic(const std::uint8_t* src, std::size_t srcLength,
                                      std::uint8_t* dest, std::size_t destLength);

// One graphic command read back: its record fields and its bitmap bits.
struct LCDGraphicCommand {
    std::uint8_t Command = 0; // 0x07, 0x08, 0x17 or 0x18
    std::uint8_t Mode = 0;
    std::int16_t X = 0;
    std::int16_t Y = 0;
    std::int16_t XSize = 0;
    std::int16_t YSize = 0;
    std::int32_t BytesPerRow = 0;   // (XSize + 7) / 8
    std::vector<std::uint8_t> Data; // BytesPerRow * YSize bytes, rows top first
    std::size_t Length = 0;         // bytes of the command: record and payload

    bool Compressed() const { return (Command & 0x0F) == 0x08; }
    std::int16_t Dest() const { return (Command & 0x10) ? 1 : 0; }
};

// The largest bitmap ParseGraphicCommand expands unless told otherwise: well
// beyond a 640 x 480 screen (38400 bytes), far below what the 16-bit fields
// could claim.
constexpr std::size_t MaxGraphicDataSize = std::size_t{1} << 20;

// Reads one graphic command from the start of `bytes`. A width that is not a
// multiple of 8 is read as whole bytes per row; a negative width or height, an
// unknown command byte, a bitmap above `maxDataSize` bytes or a malformed
// payload is Malformed. `command` is filled only when the result is Complete,
// and nothing is allocated before the whole payload is at hand, so a caller
// may try again as bytes arrive. Bytes after the command are not part of it.
GraphicDecodeStatus ParseGraphicCommand(const std::uint8_t* bytes, std::size_t length,
                                        LCDGraphicCommand& command,
                                        std::size_t maxDataSize = MaxGraphicDataSize);

} // namespace Orvane
