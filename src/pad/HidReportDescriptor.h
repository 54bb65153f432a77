#pragma once

#include <cstddef>
#include <cstdint>

namespace Orvane {

// What the HID transport needs to know of a device's reports, as its report
// descriptor states them.
struct HidReportLayout {
    // Length in bytes of the longest input and output report, each counting
    // one report-identifier byte, also for a device that does not number its
    // reports (the transport then puts a 0 there itself). 0 when the device
    // has no report of that direction.
    std::int32_t InputReportLength = 0;
    std::int32_t OutputReportLength = 0;
    // True when the descriptor declares report identifiers: reads then start
    // with the identifier, otherwise they start with the first data byte.
    bool NumberedReports = false;
};

// Reads the layout out of a report descriptor, the byte string a device
// gives through HIDIOCGRDESC: its main Input and Output items with the
// Report Size, Report Count and Report ID in force (Push and Pop included),
// summed per report identifier. Local items and long items are skipped.
//
// False, with `out` unspecified, for a descriptor that is cut inside an item,
// pops more than it pushed, nests Push deeper than 16, names report
// identifier 0, or declares no input report at all. Absurd sizes are capped
// so the lengths stay within 32 bits; the caller decides what it accepts.
bool ParseHidReportDescriptor(const std::uint8_t* data, std::size_t size, HidReportLayout& out);

} // namespace Orvane
