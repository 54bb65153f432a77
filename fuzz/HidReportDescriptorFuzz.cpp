// A HID device's report descriptor, as the HID transport reads it to size
// its reports. Any bytes give a refusal or lengths within the documented
// bounds; items that say nothing about report sizes (local items, long
// items, main items other than Input and Output) change nothing when added
// after a descriptor that parsed.
#include "FuzzSupport.h"
#include "pad/HidReportDescriptor.h"

#include <vector>

namespace {

using namespace Orvane;

// The byte count of the largest report the parser admits, identifier included.
constexpr std::int32_t MaxLength = (std::int32_t{1} << 27) + 1;

bool SameLayout(const HidReportLayout& a, const HidReportLayout& b) {
    return a.InputReportLength == b.InputReportLength &&
           a.OutputReportLength == b.OutputReportLength && a.NumberedReports == b.NumberedReports;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    HidReportLayout layout;
    const bool parsed = ParseHidReportDescriptor(data, size, layout);
    if (size == 0)
        FUZZ_CHECK(!parsed);
    if (!parsed)
        return 0;
    FUZZ_CHECK(layout.InputReportLength >= 2 && layout.InputReportLength <= MaxLength);
    FUZZ_CHECK(layout.OutputReportLength == 0 ||
               (layout.OutputReportLength >= 2 && layout.OutputReportLength <= MaxLength));

    // Usage (local), Collection and End Collection (main), a long item.
    static const std::vector<std::uint8_t> neutral = {0x09, 0x30, 0x0A, 0x01, 0x02, 0xA1, 0x01,
                                                      0xC0, 0xFE, 0x02, 0x10, 0xAA, 0xBB};
    std::vector<std::uint8_t> longer(data, data + size);
    longer.insert(longer.end(), neutral.begin(), neutral.end());
    HidReportLayout again;
    FUZZ_CHECK(ParseHidReportDescriptor(longer.data(), longer.size(), again));
    FUZZ_CHECK(SameLayout(layout, again));
    return 0;
}
