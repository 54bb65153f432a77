#pragma once

#include "sim/PadWire.h"
#include "sim/RecordedSignature.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace Orvane::SimTest {

// A pen report read back from the wire by the documented layout, with the
// pressure of the last pressure report before it.
struct WireSample {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    bool InRange = false;
    bool Touching = false;
    std::int32_t Pressure = 0;

    bool operator==(const WireSample&) const = default;
};

struct WireReport {
    std::uint8_t Status = 0;
    std::int32_t X = 0; // the first 12-bit value
    std::int32_t Y = 0; // the second one
};

// Frames a byte stream into reports: a report starts at a byte with bit 7 set
// and holds the next four bytes; a report broken by another status byte is
// dropped, as are bytes outside any report.
inline std::vector<WireReport> FrameReports(const std::vector<std::uint8_t>& bytes) {
    std::vector<WireReport> out;
    for (std::size_t i = 0; i < bytes.size();) {
        if (!(bytes[i] & 0x80) || i + 5 > bytes.size()) {
            ++i;
            continue;
        }
        bool whole = true;
        for (std::size_t k = 1; k < 5; ++k)
            if (bytes[i + k] & 0x80)
                whole = false;
        if (!whole) {
            ++i;
            continue;
        }
        WireReport r;
        r.Status = bytes[i];
        r.X = ((bytes[i + 2] & 0x1F) << 7) | (bytes[i + 1] & 0x7F);
        r.Y = ((bytes[i + 4] & 0x1F) << 7) | (bytes[i + 3] & 0x7F);
        out.push_back(r);
        i += 5;
    }
    return out;
}

inline std::vector<WireSample> DecodeSamples(const std::vector<std::uint8_t>& bytes) {
    std::vector<WireSample> out;
    std::int32_t pressure = 0;
    for (const WireReport& r : FrameReports(bytes)) {
        int code = (r.Status >> 2) & 7;
        if (code == 7) {
            pressure = (((r.Y >> 7) & 7) << 7) | (r.Y & 0x7F);
        } else if (code == 0 || code == 1 || code == 4) {
            out.push_back({r.X, r.Y, (r.Status & 0x40) != 0, (r.Status & 0x01) != 0, pressure});
        }
    }
    return out;
}

inline WireSample Expected(const Sim::PenSample& s) {
    return {s.X, s.Y, s.InRange, s.Touching, s.Pressure};
}

// Polls until the condition holds or the limit passes, for states of threads
// that offer nothing to wait on.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(2000)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

} // namespace Orvane::SimTest
