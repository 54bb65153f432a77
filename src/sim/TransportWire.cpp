/*
 * Builds the bytes that HID, USB pipe and TCP pads put on the wire. The functions keep no state
 * and bring out-of-range coordinates and report lengths into range instead of failing. Pipe and
 * TCP points share one packing of x and y, whose free low byte takes the pen flags, while the HID
 * side wraps a ready byte stream into reports of fixed length.
 */
#include "sim/TransportWire.h"

#include "sim/PadWire.h"

#include <algorithm>

namespace Orvane::Sim {

namespace {

// A short item with its value in `size` bytes (1 or 2), little-endian.
void Item(std::vector<std::uint8_t>& out, std::uint8_t prefix, std::uint32_t value,
          std::size_t size = 1) {
    // The size is or-ed into the low two bits of the prefix, which must be clear. Prefix 0x04 with
    // 0xFF00 gives 06 00 FF.
    if (value > 0xFF)
        size = 2;
    out.push_back(static_cast<std::uint8_t>(prefix | size));
    for (std::size_t i = 0; i < size; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Maps v from the range from..to onto 0..size without clamping: 300 in 100..500 with size 320
// gives 200 * 320 / 400 = 160. The 64-bit product cannot overflow, and an empty range gives 0
// instead of a division by zero.
std::int64_t Scale(std::int32_t v, std::int32_t from, std::int32_t to, std::int32_t size) {
    const std::int64_t span = static_cast<std::int64_t>(to) - from;
    if (span == 0)
        return 0;
    return (static_cast<std::int64_t>(v) - from) * size / span;
}

void PutLittleEndian(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

// Packs twelve bits of each coordinate into the upper three bytes and leaves the lowest byte 0 for
// flags. x 0x123 and y 0x456 give 0x56341200, which is 00 12 34 56 in little-endian order.
std::uint32_t PositionBytes(std::int32_t x, std::int32_t y) {
    const auto ux = static_cast<std::uint32_t>(std::clamp(x, 0, MaxWireCoordinate));
    const auto uy = static_cast<std::uint32_t>(std::clamp(y, 0, MaxWireCoordinate));
    return (ux >> 4) << 8 | ((ux & 15) << 4 | uy >> 8) << 16 | (uy & 255) << 24;
}

} // namespace

std::vector<std::uint8_t> HidPadReportDescriptor(std::int32_t reportLength, std::uint8_t reportId) {
    // The report length counts the ID byte, which the descriptor's count must leave out.
    const auto dataBytes = static_cast<std::uint32_t>(std::max(reportLength - 1, 1));
    std::vector<std::uint8_t> d;
    Item(d, 0x04, 0xFF00); // Usage Page: vendor defined
    Item(d, 0x08, 0x01);   // Usage
    Item(d, 0xA0, 0x01);   // Collection: application
    if (reportId != 0)
        Item(d, 0x84, reportId); // Report ID
    Item(d, 0x14, 0);            // Logical Minimum
    Item(d, 0x24, 255, 2);       // Logical Maximum (one byte would read as -1)
    Item(d, 0x74, 8);            // Report Size
    Item(d, 0x94, dataBytes);    // Report Count
    Item(d, 0x08, 0x02);         // Usage
    Item(d, 0x80, 0x02);         // Input: data, variable, absolute
    Item(d, 0x94, dataBytes);    // Report Count
    Item(d, 0x08, 0x03);         // Usage
    Item(d, 0x90, 0x02);         // Output: data, variable, absolute
    d.push_back(0xC0);           // End Collection
    return d;
}

// Without a report ID the ID byte is not sent, so a length of 8 means 8 bytes with an ID and 7
// without.
std::size_t HidWireReportLength(std::int32_t reportLength, std::uint8_t reportId) {
    const auto length = static_cast<std::size_t>(std::max(reportLength, 2));
    return reportId != 0 ? length : length - 1;
}

std::vector<std::uint8_t> HidInputReports(const std::vector<std::uint8_t>& stream,
                                          std::int32_t reportLength, std::uint8_t reportId) {
    // At least 3 keeps the capacity at 1 or more; with 0 the division below would fail and the
    // loop would not advance.
    const std::int32_t length = std::max(reportLength, 3);
    // Two bytes go to the ID and the count, and a long report carries at most 31 bytes of data. At
    // length 64, a stream of 70 bytes becomes reports of 31, 31 and 8, the rest of each filled
    // with zeros.
    const std::size_t capacity =
        static_cast<std::size_t>(std::min(length - 2, length == 8 ? 15 : 31));
    const std::size_t wire = HidWireReportLength(length, reportId);
    std::vector<std::uint8_t> out;
    out.reserve((stream.size() / capacity + 1) * wire);
    for (std::size_t done = 0; done < stream.size(); done += capacity) {
        const std::size_t take = std::min(capacity, stream.size() - done);
        const std::size_t start = out.size();
        out.resize(start + wire, 0);
        std::uint8_t* report = out.data() + start;
        if (reportId != 0)
            *report++ = reportId;
        report[0] = static_cast<std::uint8_t>(take);
        std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(done), take, report + 1);
    }
    return out;
}

// The flags take the place of the empty low byte. A touching pen in range at x 0x123, y 0x456
// gives 0C 12 34 56.
PipeReport PipePointReport(const PenSample& s) {
    const std::uint32_t position = PositionBytes(s.X, s.Y);
    return {static_cast<std::uint8_t>((s.Touching ? 0x08 : 0) | (s.InRange ? 0x04 : 0)),
            static_cast<std::uint8_t>(position >> 8), static_cast<std::uint8_t>(position >> 16),
            static_cast<std::uint8_t>(position >> 24)};
}

// The code sits in the top three bits, which point reports leave clear: code 5 gives 0xA0.
PipeReport PipeDataReport(std::uint8_t code, std::uint8_t d0, std::uint8_t d1, std::uint8_t d2) {
    return {static_cast<std::uint8_t>((code & 7) << 5), d0, d1, d2};
}

void MapToLogical(const LogicalMapping& m, std::int32_t& x, std::int32_t& y) {
    const std::int64_t lx = Scale(x, m.Window.X0, m.Window.X1, m.XSize);
    const std::int64_t ly = Scale(y, m.Window.Y0, m.Window.Y1, m.YSize);
    // Points outside the window stick to its edge. The size itself is a possible result, not just
    // size - 1.
    x = static_cast<std::int32_t>(std::clamp<std::int64_t>(lx, 0, m.XSize));
    y = static_cast<std::int32_t>(std::clamp<std::int64_t>(ly, 0, m.YSize));
}

TcpRecord TcpRecordOf(std::uint32_t tag, std::uint32_t word) {
    TcpRecord r{};
    PutLittleEndian(r.data(), tag);
    PutLittleEndian(r.data() + 4, word);
    return r;
}

TcpRecord TcpPointRecord(const PenSample& s, const LogicalMapping& mapping) {
    // Clamped as a raw position before mapping; PositionBytes then clamps the mapped result again,
    // so a logical size beyond the wire limit is cut there.
    std::int32_t x = std::clamp(s.X, 0, MaxWireCoordinate);
    std::int32_t y = std::clamp(s.Y, 0, MaxWireCoordinate);
    MapToLogical(mapping, x, y);
    const std::uint32_t flags = (s.Touching ? 0x08u : 0u) | (s.InRange ? 0x04u : 0u);
    return TcpRecordOf(0, flags | PositionBytes(x, y));
}

} // namespace Orvane::Sim
