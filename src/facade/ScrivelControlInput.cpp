// Signing without a pad: the control's part of local input, toolkit-free.
// The Qt widget calls it from its mouse, touch and tablet events.
#include "facade/PadGeometry.h"
#include "pad/TabletPoint.h"
#include "platform/Clock.h"
#include "render/ClientMapping.h"
#include "scrivel/ScrivelControl.h"
#include "signature/Signature.h"

#include <algorithm>

namespace Orvane {

namespace {

// The sample word holds 12 bits per axis.
constexpr std::int32_t LargestSampleValue = 4095;
constexpr std::int32_t LargestPressure = 1023;
constexpr std::int32_t InRange = PointFlagInRange;
constexpr std::int32_t Touching = PointFlagInRange | PointFlagTouching;

PadPosition SamplePosition(const Signature& sig, const RenderGeometry& geometry, std::int32_t w,
                           std::int32_t h, double x, double y) {
    PadPosition p = ClientToPad(sig, geometry, w, h, x, y);
    p.X = std::min(p.X, LargestSampleValue);
    p.Y = std::min(p.Y, LargestSampleValue);
    return p;
}

} // namespace

void ScrivelControl::SetLocalInput(bool on) {
    if (!on && LocalInContact)
        LocalLift(LocalLastX, LocalLastY);
    if (!on)
        // Like closing a pad: a frozen signature refuses the next session.
        LocalMarkValid = false;
    LocalInput = on;
}

ScrivelControl::LocalMark ScrivelControl::LocalSignatureMark() const {
    // The caller holds the signature lock.
    const Signature& sig = *Sig;
    LocalMark mark;
    mark.Strokes = static_cast<std::int64_t>(sig.Strokes.size());
    for (const Stroke& stroke : sig.Strokes)
        mark.Points += static_cast<std::int64_t>(stroke.Points.size());
    mark.Outside = static_cast<std::int64_t>(sig.OutsidePoints.Points.size());
    // The last point of the last stroke the pen wrote, where a change that
    // keeps every count would most likely show.
    const StrokePoint* last = nullptr;
    if (!sig.Strokes.empty() && !sig.Strokes.back().Points.empty())
        last = &sig.Strokes.back().Points.back();
    else if (!sig.OutsidePoints.Points.empty())
        last = &sig.OutsidePoints.Points.back();
    if (last != nullptr) {
        mark.LastX = last->X;
        mark.LastY = last->Y;
        mark.LastTime = last->Time;
    }
    return mark;
}

bool ScrivelControl::LocalPressAllowed() const {
    // The caller holds the signature lock, so no point can arrive between
    // the check and the samples that follow it.
    if (Sig->ChangeDataAllowed())
        return true;
    // A frozen signature that local input wrote itself, unchanged since: the
    // signer is still at it, as a pad's capture goes on while the pad is open.
    return LocalMarkValid && LocalSignatureMark() == LocalLeft;
}

bool ScrivelControl::LocalPenPress(LocalPointer pointer, double x, double y,
                                   std::int32_t clientWidth, std::int32_t clientHeight,
                                   std::int32_t pressure) {
    if (!LocalInput || clientWidth <= 0 || clientHeight <= 0)
        return false;
    if (LocalInContact) {
        if (pointer != LocalContactPointer)
            return false;
        // The same pointer pressing again lost its release on the way (a
        // grab taken away): that contact ends where it was last.
        LocalLift(LocalLastX, LocalLastY);
    }
    // Read before the lock is taken, as the display reads it.
    RenderGeometry geometry;
    if (!TabletGeometry(*Sig, geometry))
        return false;
    {
        SignatureLock lock(*Sig);
        if (!LocalPressAllowed())
            return false;
        Signature& sig = *Sig;
        if (sig.PenState == Signature::PenDown) {
            // The pad's pen is writing: one pen at a time.
            if (sig.Capturing.load() != 0)
                return false;
            // Left down by a pad that was closed mid-stroke; that stroke
            // stays as it is.
        }
        sig.PenState = Signature::PenAway;
        sig.LeadInQueue.Read = sig.LeadInQueue.Write;
        const PadPosition p = SamplePosition(sig, geometry, clientWidth, clientHeight, x, y);
        const std::uint32_t time = TickCount();
        sig.ProcessSample(p.X, p.Y, InRange, time, 0);
        sig.ProcessSample(p.X, p.Y, Touching, time, std::clamp(pressure, 0, LargestPressure));
        LocalInContact = true;
        LocalContactPointer = pointer;
        LocalLastX = p.X;
        LocalLastY = p.Y;
    }
    RequestRepaint();
    return true;
}

bool ScrivelControl::LocalPenMove(LocalPointer pointer, double x, double y,
                                  std::int32_t clientWidth, std::int32_t clientHeight,
                                  std::int32_t pressure) {
    if (!LocalInput || !LocalInContact || pointer != LocalContactPointer || clientWidth <= 0 ||
        clientHeight <= 0)
        return false;
    RenderGeometry geometry;
    if (!TabletGeometry(*Sig, geometry))
        return false;
    {
        SignatureLock lock(*Sig);
        const PadPosition p = SamplePosition(*Sig, geometry, clientWidth, clientHeight, x, y);
        Sig->ProcessSample(p.X, p.Y, Touching, TickCount(),
                           std::clamp(pressure, 0, LargestPressure));
        LocalLastX = p.X;
        LocalLastY = p.Y;
    }
    RequestRepaint();
    return true;
}

bool ScrivelControl::LocalPenRelease(LocalPointer pointer, double x, double y,
                                     std::int32_t clientWidth, std::int32_t clientHeight) {
    if (!LocalInput || !LocalInContact || pointer != LocalContactPointer)
        return false;
    RenderGeometry geometry;
    // Without a usable client the pen lifts where it was last.
    if (clientWidth > 0 && clientHeight > 0 && TabletGeometry(*Sig, geometry)) {
        SignatureLock lock(*Sig);
        const PadPosition p = SamplePosition(*Sig, geometry, clientWidth, clientHeight, x, y);
        LocalLastX = p.X;
        LocalLastY = p.Y;
    }
    LocalLift(LocalLastX, LocalLastY);
    return true;
}

bool ScrivelControl::LocalPenCancel(LocalPointer pointer) {
    if (!LocalInput || !LocalInContact || pointer != LocalContactPointer)
        return false;
    LocalLift(LocalLastX, LocalLastY);
    return true;
}

void ScrivelControl::LocalLift(std::int32_t x, std::int32_t y) {
    {
        SignatureLock lock(*Sig);
        const std::uint32_t time = TickCount();
        Sig->ProcessSample(x, y, InRange, time, 0);
        Sig->ProcessSample(x, y, 0, time, 0);
        LocalInContact = false;
        LocalLeft = LocalSignatureMark();
        LocalMarkValid = true;
    }
    RequestRepaint();
}

} // namespace Orvane
