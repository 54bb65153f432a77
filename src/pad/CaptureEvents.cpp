/*
 * Gives error and event kinds fixed text names as string literals, which live as long as the
 * program, so a caller never frees them.
 */
#include "scrivel/CaptureEvents.h"

namespace Orvane {

const char* PadErrorKindName(PadErrorKind kind) noexcept
{
    // There is no default case, so a compiler can warn when an enumerator is added without a name
    // here.
    switch (kind) {
    case PadErrorKind::None: return "none";
    case PadErrorKind::NotFound: return "not-found";
    case PadErrorKind::PermissionDenied: return "permission-denied";
    case PadErrorKind::InUse: return "in-use";
    case PadErrorKind::Refused: return "refused";
    case PadErrorKind::TimedOut: return "timed-out";
    case PadErrorKind::NoMatchingDevice: return "no-matching-device";
    case PadErrorKind::BadConfiguration: return "bad-configuration";
    case PadErrorKind::Failed: return "failed";
    }
    // Reached by a value outside the cases above, such as an integer cast to the enum, which then
    // reads as a general failure.
    return "failed";
}

const char* CaptureEventKindName(CaptureEventKind kind) noexcept
{
    switch (kind) {
    case CaptureEventKind::Opened: return "opened";
    case CaptureEventKind::OpenFailed: return "openFailed";
    case CaptureEventKind::PenDown: return "penDown";
    case CaptureEventKind::Points: return "points";
    case CaptureEventKind::PenUp: return "penUp";
    case CaptureEventKind::StrokeEnded: return "strokeEnded";
    case CaptureEventKind::Lost: return "lost";
    case CaptureEventKind::Back: return "back";
    case CaptureEventKind::Closed: return "closed";
    }
    return "closed";
}

} // namespace Orvane
