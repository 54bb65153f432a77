/*
 * Reads a graphic command from a buffer that may end anywhere. ParseGraphicCommand checks the
 * record and derives the bitmap size from it; a compressed payload then goes through
 * DecompressGraphic twice, first without a destination to check and measure it, then to fill the
 * allocated rows. No state is kept between calls, so a retry starts again from the command's first
 * byte.
 */
#include "lcd/LCDGraphicDecode.h"

#include "lcd/LCDGraphicBitmap.h"

#include <cstring>

namespace Orvane {

namespace {

std::int16_t GetBigEndian16(const std::uint8_t* p) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] << 8 | p[1]));
}

} // namespace

GraphicDecodeResult DecompressGraphic(const std::uint8_t* src, std::size_t srcLength,
                                      std::uint8_t* dest, std::size_t destLength) {
    GraphicDecodeResult r;
    if (!src)
        srcLength = 0;
    while (r.Produced < destLength) {
        // Cannot wrap: a group is added to Consumed only after it was found to lie wholly within
        // the input.
        const std::size_t left = srcLength - r.Consumed;
        if (left == 0)
            return r;
        const std::uint8_t c = src[r.Consumed];
        const std::size_t n = c & 0x7F;
        // Tested before the group's own bytes are looked for, so a bad control byte is Malformed
        // even at the end of the input. With 4 output bytes left, 0x85 asks for a run of 5 and is
        // refused.
        if (n == 0 || n > destLength - r.Produced) {
            r.Status = GraphicDecodeStatus::Malformed;
            return r;
        }
        if (c & 0x80) {
            if (left < 2)
                return r;
            if (dest)
                std::memset(dest + r.Produced, src[r.Consumed + 1], n);
            r.Consumed += 2;
        } else {
            if (left < n + 1)
                return r;
            if (dest)
                std::memcpy(dest + r.Produced, src + r.Consumed + 1, n);
            r.Consumed += n + 1;
        }
        r.Produced += n;
    }
    r.Status = GraphicDecodeStatus::Complete;
    return r;
}

GraphicDecodeStatus ParseGraphicCommand(const std::uint8_t* bytes, std::size_t length,
                                        LCDGraphicCommand& command, std::size_t maxDataSize) {
    if (!bytes || length < 1)
        return GraphicDecodeStatus::Incomplete;
    const std::uint8_t code = bytes[0];
    // Judged from the first byte alone, so an unknown command is refused at once instead of
    // waiting for a full record.
    if (code != 0x07 && code != 0x08 && code != 0x17 && code != 0x18)
        return GraphicDecodeStatus::Malformed;
    if (length < LCDGraphicRecordSize)
        return GraphicDecodeStatus::Incomplete;

    LCDGraphicCommand c;
    c.Command = code;
    c.Mode = bytes[1];
    c.X = GetBigEndian16(bytes + 2);
    c.Y = GetBigEndian16(bytes + 4);
    c.XSize = GetBigEndian16(bytes + 6);
    c.YSize = GetBigEndian16(bytes + 8);
    if (c.XSize < 0 || c.YSize < 0)
        return GraphicDecodeStatus::Malformed;
    c.BytesPerRow = (c.XSize + 7) / 8;
    const std::size_t size = static_cast<std::size_t>(c.BytesPerRow) * c.YSize;
    // Comes before the payload is examined, so an oversized bitmap is refused rather than reported
    // as Incomplete, and the allocations below stay within the limit.
    if (size > maxDataSize)
        return GraphicDecodeStatus::Malformed;

    const std::uint8_t* payload = bytes + LCDGraphicRecordSize;
    const std::size_t available = length - LCDGraphicRecordSize;
    if (!c.Compressed()) {
        if (available < size)
            return GraphicDecodeStatus::Incomplete;
        c.Data.assign(payload, payload + size);
        c.Length = LCDGraphicRecordSize + size;
    } else {
        GraphicDecodeResult r = DecompressGraphic(payload, available, nullptr, size);
        if (r.Status != GraphicDecodeStatus::Complete)
            return r.Status;
        c.Data.resize(size);
        // Given exactly the bytes the first pass measured, this pass decodes the same groups and
        // fills Data completely.
        DecompressGraphic(payload, r.Consumed, c.Data.data(), size);
        c.Length = LCDGraphicRecordSize + r.Consumed;
    }
    command = std::move(c);
    return GraphicDecodeStatus::Complete;
}

} // namespace Orvane
