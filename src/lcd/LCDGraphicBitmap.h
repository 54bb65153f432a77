#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Orvane {

// A 1-bit picture laid on the LCD's 8-pixel byte grid, as the graphic command
// carries it. Row y (0 at the top) occupies the BytesPerRow bytes from
// y * BytesPerRow; within a byte the most significant bit is the leftmost
// pixel, and bit position 0 of a row is LCD column AlignedX, so local column x
// sits at bit position BitOffset + x. A set bit is a dark pixel.
//
// A bitmap the command cannot describe is refused: a negative X (the grid
// arithmetic truncates toward zero and would put columns left of the LCD), a
// width or height of 0 or less, or a padded width that does not fit the
// 16-bit width field (above 32767). A refused bitmap keeps X, Y, XSize and
// YSize as given, has no Data, every derived field 0, ignores SetPixel and
// builds no command.
//
// DataSize is 32 bits wide: the wire carries only the padded width and the
// height, and BytesPerRow * YSize passes 32767 on large screens (640 x 480
// needs 38400 bytes).
class LCDGraphicBitmap {
public:
    LCDGraphicBitmap(std::int16_t x, std::int16_t y, std::int16_t xSize, std::int16_t ySize);
    ~LCDGraphicBitmap() = default;
    LCDGraphicBitmap(const LCDGraphicBitmap&) = delete;
    LCDGraphicBitmap& operator=(const LCDGraphicBitmap&) = delete;

    // Darkens local pixel (x, y). Ignored outside 0 <= x < PixelLimitX and
    // 0 <= y < PixelLimitY, and for x whose bit position falls past the end of
    // its row (x >= PaddedWidth - BitOffset), which would otherwise darken a
    // pixel at the start of the next row.
    void SetPixel(std::int16_t x, std::int16_t y);

    bool IsValid() const { return Data != nullptr; }

    // The diagnostic line that records a new bitmap, for the caller's log.
    std::string NewLogLine() const;

    std::unique_ptr<std::uint8_t[]> Data;
    std::int32_t DataSize = 0;
    std::int16_t BytesPerRow = 0;
    std::int16_t PaddedWidth = 0;
    std::int16_t AlignedX = 0;
    std::int16_t BitOffset = 0;
    std::int32_t PixelLimitX = 0;
    std::int32_t PixelLimitY = 0;
    std::int16_t X = 0;
    std::int16_t Y = 0;
    std::int16_t XSize = 0;
    std::int16_t YSize = 0;
};

// The command record that precedes every graphic payload: command, mode, then
// AlignedX, Y, PaddedWidth and YSize as big-endian 16-bit fields.
constexpr std::size_t LCDGraphicRecordSize = 10;

// The whole graphic command for the bitmap: record and payload, ready to
// send. The command is 0x07 when dest is 0 and 0x17 otherwise,
// plus 1 when the payload is compressed with the given factor; mode goes out
// as its low 8 bits. Empty for a refused bitmap.
std::vector<std::uint8_t> BuildGraphicCommand(std::int16_t dest, std::int16_t mode,
                                              const LCDGraphicBitmap& bitmap, bool compress,
                                              std::int32_t factor);

} // namespace Orvane
