/*
 * Lays a 1-bit picture on the LCD's byte grid and serializes it as a graphic command. The
 * constructor fixes the geometry and zeroes the buffer, SetPixel then ORs dark bits into it, and
 * BuildGraphicCommand copies the result behind its record, so pixels set later do not reach a
 * command already built. A constructor that returns early leaves Data null, and both of the others
 * test for that first.
 */
#include "lcd/LCDGraphicBitmap.h"

#include "lcd/CompressGraphic.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace Orvane {

namespace {

void PutBigEndian16(std::uint8_t* p, std::int16_t v) {
    const auto u = static_cast<std::uint16_t>(v);
    p[0] = static_cast<std::uint8_t>(u >> 8);
    p[1] = static_cast<std::uint8_t>(u & 0xFF);
}

} // namespace

LCDGraphicBitmap::LCDGraphicBitmap(std::int16_t x, std::int16_t y, std::int16_t xSize,
                                   std::int16_t ySize)
    : X(x), Y(y), XSize(xSize), YSize(ySize) {
    if (x < 0 || xSize <= 0 || ySize <= 0)
        return;
    // In 32 bits: X + XSize - 1 reaches 65533.
    const std::int32_t bytesPerRow = (std::int32_t{x} + xSize - 1) / 8 - x / 8 + 1;
    // With x = 5 and xSize = 10 the picture covers columns 5 to 14, which touch bytes 0 and 1: 2
    // bytes per row, a padded width of 16 and a BitOffset of 5.
    const std::int32_t paddedWidth = bytesPerRow * 8;
    if (paddedWidth > 32767)
        return;
    // Cannot overflow: the width check leaves at most 4095 bytes per row, times at most 32767
    // rows.
    const std::int32_t dataSize = bytesPerRow * ySize;
    Data.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(dataSize)]());
    if (!Data)
        return;
    DataSize = dataSize;
    BytesPerRow = static_cast<std::int16_t>(bytesPerRow);
    PaddedWidth = static_cast<std::int16_t>(paddedWidth);
    AlignedX = static_cast<std::int16_t>(x / 8 * 8);
    BitOffset = static_cast<std::int16_t>(x - AlignedX);
    PixelLimitX = PaddedWidth;
    PixelLimitY = YSize;
}

void LCDGraphicBitmap::SetPixel(std::int16_t x, std::int16_t y) {
    if (!Data || x < 0 || x >= PixelLimitX || y < 0 || y >= PixelLimitY)
        return;
    const std::int32_t b = BitOffset + x;
    if (b >= PaddedWidth)
        return;
    // With 2 bytes per row and BitOffset 5, pixel (4, 1) has b = 9: byte 2 * 1 + 1 = 3, mask 0x40.
    const std::int32_t i = std::int32_t{BytesPerRow} * y + b / 8;
    if (i < DataSize)
        Data[static_cast<std::size_t>(i)] |= static_cast<std::uint8_t>(0x80u >> (b % 8));
}

std::string LCDGraphicBitmap::NewLogLine() const {
    char line[160];
    std::snprintf(line, sizeof line,
                  "LCDGraphicBitmap:: New with X = %3d, Y = %3d, XS = %3d, YS = %3d, NXS = %3d, "
                  "BSZ = %4d",
                  X, Y, XSize, YSize, PaddedWidth, DataSize);
    return line;
}

std::vector<std::uint8_t> BuildGraphicCommand(std::int16_t dest, std::int16_t mode,
                                              const LCDGraphicBitmap& bitmap, bool compress,
                                              std::int32_t factor) {
    if (!bitmap.IsValid())
        return {};
    const auto* data = bitmap.Data.get();
    const auto size = static_cast<std::size_t>(bitmap.DataSize);
    // The counting pass gives the exact payload size, so the writing pass below fits and its
    // result needs no check.
    const std::size_t payload = compress ? CompressGraphic(factor, data, size, nullptr, 0) : size;
    std::vector<std::uint8_t> command(LCDGraphicRecordSize + payload);
    command[0] = static_cast<std::uint8_t>((dest != 0 ? 0x17 : 0x07) + (compress ? 1 : 0));
    command[1] = static_cast<std::uint8_t>(mode & 0xFF);
    PutBigEndian16(&command[2], bitmap.AlignedX);
    PutBigEndian16(&command[4], bitmap.Y);
    PutBigEndian16(&command[6], bitmap.PaddedWidth);
    PutBigEndian16(&command[8], bitmap.YSize);
    std::uint8_t* out = command.data() + LCDGraphicRecordSize;
    if (compress)
        CompressGraphic(factor, data, size, out, payload);
    else if (size > 0)
        std::memcpy(out, data, size);
    return command;
}

} // namespace Orvane
