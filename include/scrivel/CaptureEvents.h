#pragma once

#include "scrivel/Export.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Orvane {

// Why a pad did not open, or why it went away: a kind a program can act on
// and a text a person can act on (what was tried, and the fix).
enum class PadErrorKind : std::int32_t {
    None = 0,
    NotFound,         // the path, glob or address tried has no device
    PermissionDenied, // the device exists but this user may not open it
    InUse,            // another program holds the device
    Refused,          // the address refused the connection
    TimedOut,         // the address did not answer in time
    NoMatchingDevice, // devices were seen, none of them the configured pad
    BadConfiguration, // a setting cannot work (which key, which file)
    Failed,           // anything else; the text says what
};

// The kind's stable name, as programs and the bridge see it: "none",
// "not-found", "permission-denied", "in-use", "refused", "timed-out",
// "no-matching-device", "bad-configuration", "failed".
SCRIVEL_EXPORT const char* PadErrorKindName(PadErrorKind kind) noexcept;

struct SCRIVEL_EXPORT PadError {
    PadErrorKind Kind = PadErrorKind::None;
    std::string Text;

    explicit operator bool() const noexcept { return Kind != PadErrorKind::None; }
};

// What the control tells its host as it happens.
enum class CaptureEventKind : std::int32_t {
    Opened,      // the pad opened: Transport, Device
    OpenFailed,  // the pad did not open: Error
    PenDown,     // the pen touched the pad
    Points,      // points added to the signature: Points (one or more)
    PenUp,       // the pen left the pad
    StrokeEnded, // a stroke was completed: Stroke, StrokePoints
    Lost,        // the pad went away while open: Error (its reason)
    Back,        // the same pad came back and capture goes on
    Closed,      // the pad was closed (tablet state 0)
};

// The kind's name as the bridge protocol spells it: "opened", "openFailed",
// "penDown", "points", "penUp", "strokeEnded", "lost", "back", "closed".
SCRIVEL_EXPORT const char* CaptureEventKindName(CaptureEventKind kind) noexcept;

// One point as the signature stores it: logical coordinates, the capture
// time in milliseconds, the pressure and the stroke's index (from 0).
struct SCRIVEL_EXPORT CaptureEventPoint {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    std::int32_t Time = 0;
    std::int32_t Pressure = 0;
    std::int32_t Stroke = 0;

    bool operator==(const CaptureEventPoint&) const = default;
};

struct SCRIVEL_EXPORT CaptureEvent {
    CaptureEventKind Kind = CaptureEventKind::Opened;
    std::string Transport;                 // Opened: "serial", "TCP", ...
    std::string Device;                    // Opened: "/dev/ttyUSB0", "127.0.0.1:47289"
    PadError Error;                        // OpenFailed, Lost
    std::vector<CaptureEventPoint> Points; // Points
    std::int32_t Stroke = -1;              // StrokeEnded: the stroke's index
    std::int32_t StrokePoints = 0;         // StrokeEnded: its number of points
};

using CaptureEventCallback = std::function<void(const CaptureEvent&)>;

} // namespace Orvane
