/*
 * Walks a HID report descriptor item by item and adds up the bits of its input and output reports.
 * Global items change a running state, Main items charge that state's size times count to the
 * current report identifier, and the largest total per direction becomes a byte length at the end.
 * Order matters, since a Main item sees only the globals set before it.
 */
#include "pad/HidReportDescriptor.h"

#include <algorithm>
#include <array>

namespace Orvane {

namespace {

constexpr std::uint8_t LongItemPrefix = 0xFE;
// An item's prefix byte holds the data size in bits 0-1, the type in bits 2-3 and the tag in bits
// 4-7. 0x75 is thus one data byte, type 1, tag 7: a Report Size.
constexpr int ItemTypeMain = 0;
constexpr int ItemTypeGlobal = 1;
constexpr int MainInput = 8;
constexpr int MainOutput = 9;
constexpr int GlobalReportSize = 7;
constexpr int GlobalReportId = 8;
constexpr int GlobalReportCount = 9;
constexpr int GlobalPush = 10;
constexpr int GlobalPop = 11;
constexpr std::size_t PushDepth = 16;
// Far beyond any real report (the kernel stops at 16 KiB), small enough that
// the byte count plus the identifier byte fits comfortably in 32 bits.
constexpr std::uint64_t MaxReportBits = std::uint64_t{1} << 30;

struct Globals {
    std::uint32_t ReportSize = 0;
    std::uint32_t ReportCount = 0;
    std::uint32_t ReportId = 0;
};

// Rounds up to whole bytes and adds the identifier byte: 63 or 64 bits both give 8 + 1 = 9. No
// bits gives 0, not 1.
std::int32_t LengthOf(const std::array<std::uint64_t, 256>& bits) {
    const std::uint64_t most = *std::max_element(bits.begin(), bits.end());
    if (most == 0)
        return 0;
    return static_cast<std::int32_t>((most + 7) / 8 + 1);
}

} // namespace

bool ParseHidReportDescriptor(const std::uint8_t* data, std::size_t size, HidReportLayout& out) {
    if (data == nullptr)
        return false;
    std::array<std::uint64_t, 256> inputBits{};
    std::array<std::uint64_t, 256> outputBits{};
    std::array<Globals, PushDepth> stack{};
    std::size_t depth = 0;
    Globals g;
    bool numbered = false;

    std::size_t i = 0;
    while (i < size) {
        const std::uint8_t prefix = data[i];
        // Tested first, because the short-item rules would read 0xFE as an item with two data
        // bytes and lose step with the stream.
        if (prefix == LongItemPrefix) {
            if (size - i < 3)
                return false;
            const std::size_t length = data[i + 1];
            if (size - i - 3 < length)
                return false;
            i += 3 + length;
            continue;
        }
        // Size code 3 stands for four bytes. Comparing against what remains, rather than adding to
        // i, cannot wrap.
        const std::size_t n = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (size - i - 1 < n)
            return false;
        std::uint32_t value = 0;
        for (std::size_t k = 0; k < n; ++k)
            value |= static_cast<std::uint32_t>(data[i + 1 + k]) << (8 * k);
        const int type = (prefix >> 2) & 3;
        const int tag = prefix >> 4;
        i += 1 + n;

        if (type == ItemTypeMain && (tag == MainInput || tag == MainOutput)) {
            auto& bits = tag == MainInput ? inputBits : outputBits;
            // The identifier is at most 255, checked where it is set, so the index fits; slot 0
            // collects reports without one.
            std::uint64_t& sum = bits[g.ReportId];
            // Two 32-bit factors cannot overflow 64 bits, and capping both product and sum keeps
            // repeated items from doing so.
            sum = std::min(MaxReportBits,
                           sum + std::min(MaxReportBits, std::uint64_t{g.ReportSize} *
                                                             std::uint64_t{g.ReportCount}));
        } else if (type == ItemTypeGlobal) {
            switch (tag) {
            case GlobalReportSize:
                g.ReportSize = value;
                break;
            case GlobalReportCount:
                g.ReportCount = value;
                break;
            case GlobalReportId:
                if (value == 0 || value > 255)
                    return false;
                g.ReportId = value;
                numbered = true;
                break;
            case GlobalPush:
                if (depth == PushDepth)
                    return false;
                stack[depth++] = g;
                break;
            case GlobalPop:
                if (depth == 0)
                    return false;
                g = stack[--depth];
                break;
            default:
                break;
            }
        }
    }

    out.InputReportLength = LengthOf(inputBits);
    out.OutputReportLength = LengthOf(outputBits);
    out.NumberedReports = numbered;
    return out.InputReportLength > 0;
}

} // namespace Orvane
