// Graphic commands as a pad reads them: the record, the plain or compressed
// payload, bytes that arrive in pieces, and the pad simulator's reading of
// the same bytes.
#include "FuzzSupport.h"
#include "lcd/CompressGraphic.h"
#include "lcd/LCDGraphicBitmap.h"
#include "lcd/LCDGraphicDecode.h"
#include "sim/PadSimulator.h"
#include "sim/PadWire.h"

#include <cstring>
#include <vector>

namespace {

using namespace Orvane;

// The direct expansion of groups into an output of any size: bounded by both
// ends, and measuring gives what expanding gives.
void CheckDecompress(const std::uint8_t* src, std::size_t length, std::size_t destLength) {
    std::vector<std::uint8_t> dest(destLength + 1, 0xEE);
    const GraphicDecodeResult r = DecompressGraphic(src, length, dest.data(), destLength);
    FUZZ_CHECK(r.Consumed <= length && r.Produced <= destLength);
    FUZZ_CHECK((r.Status == GraphicDecodeStatus::Complete) == (r.Produced == destLength));
    FUZZ_CHECK(dest[destLength] == 0xEE);
    const GraphicDecodeResult m = DecompressGraphic(src, length, nullptr, destLength);
    FUZZ_CHECK(m.Status == r.Status && m.Consumed == r.Consumed && m.Produced == r.Produced);
}

void CheckCommand(const std::uint8_t* bytes, std::size_t length, std::size_t limit) {
    LCDGraphicCommand c;
    const GraphicDecodeStatus status = ParseGraphicCommand(bytes, length, c, limit);
    if (status != GraphicDecodeStatus::Complete)
        return;
    FUZZ_CHECK(c.Length >= LCDGraphicRecordSize && c.Length <= length);
    FUZZ_CHECK(c.XSize >= 0 && c.YSize >= 0);
    FUZZ_CHECK(c.BytesPerRow == (c.XSize + 7) / 8);
    const std::size_t size = static_cast<std::size_t>(c.BytesPerRow) * c.YSize;
    FUZZ_CHECK(c.Data.size() == size && size <= limit);
    const std::uint8_t* payload = bytes + LCDGraphicRecordSize;
    const std::size_t payloadLength = c.Length - LCDGraphicRecordSize;
    if (c.Compressed()) {
        std::vector<std::uint8_t> again(size);
        const GraphicDecodeResult r = DecompressGraphic(payload, payloadLength, again.data(), size);
        FUZZ_CHECK(r.Status == GraphicDecodeStatus::Complete && r.Consumed == payloadLength);
        FUZZ_CHECK(again == c.Data);
    } else {
        FUZZ_CHECK(payloadLength == size);
        FUZZ_CHECK(size == 0 || std::memcmp(payload, c.Data.data(), size) == 0);
    }

    // The command alone reads the same; one byte short, it is waited for.
    LCDGraphicCommand alone;
    FUZZ_CHECK(ParseGraphicCommand(bytes, c.Length, alone, limit) == GraphicDecodeStatus::Complete);
    FUZZ_CHECK(alone.Length == c.Length && alone.Data == c.Data);
    LCDGraphicCommand partial;
    FUZZ_CHECK(ParseGraphicCommand(bytes, c.Length - 1, partial, limit) ==
               GraphicDecodeStatus::Incomplete);

    // The encoder's form of the bitmap expands to it again.
    for (std::int32_t factor : {1, 8, 127}) {
        const std::vector<std::uint8_t> packed = CompressGraphic(factor, c.Data.data(), size);
        FUZZ_CHECK(packed.size() <= CompressGraphicBound(size));
        std::vector<std::uint8_t> unpacked(size);
        const GraphicDecodeResult r =
            DecompressGraphic(packed.data(), packed.size(), unpacked.data(), size);
        FUZZ_CHECK(r.Status == GraphicDecodeStatus::Complete && r.Consumed == packed.size());
        FUZZ_CHECK(unpacked == c.Data);
    }

    // The simulated pad answers the command with its checksum exactly when
    // its last byte arrives.
    Sim::PadSimulator pad;
    FUZZ_CHECK(pad.Receive(bytes, c.Length - 1, 0).empty());
    const std::vector<std::uint8_t> answer = pad.Receive(bytes + c.Length - 1, 1, 0);
    FUZZ_CHECK(answer.size() == 1 && answer[0] == Sim::CommandChecksum(bytes, c.Length));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Bitmap limit, output size of the direct expansion, then the bytes.
    Fuzz::InputReader input(data, size);
    const std::size_t limit = input.Byte() & 1 ? MaxGraphicDataSize : 4096;
    const auto destLength = static_cast<std::uint16_t>(input.Int16());
    CheckCommand(input.Rest(), input.RestSize(), limit);
    CheckDecompress(input.Rest(), input.RestSize(), destLength);
    return 0;
}
