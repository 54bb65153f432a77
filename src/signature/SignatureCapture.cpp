#include "pad/TabletInterface.h"
#include "pad/TabletPoint.h"
#include "platform/Clock.h"
#include "signature/Signature.h"

#include <algorithm>
#include <limits>

namespace Orvane {

namespace {

constexpr std::int32_t LeadInSlots = 16;
constexpr std::int32_t LeadInMask = LeadInSlots - 1;
constexpr std::int32_t FilterSlots = 16;
CaptureEvent EventOf(CaptureEventKind kind) {
    CaptureEvent event;
    event.Kind = kind;
    return event;
}

// The median latency is taken over the points processed this long ago at most.
constexpr std::uint32_t LatencyPeriodMs = 1000;

} // namespace

bool Signature::StartCapture(TabletInterface* tablet) {
    if (!ChangeDataAllowed() || tablet == nullptr)
        return false;
    if (Capturing.load(std::memory_order_acquire) != 0)
        StopCapture();
    {
        SignatureLock lock(*this);
        Tablet = tablet;
        ShowEnvelopeToTablet();
        PenState = PenAway;
    }
    StopRequest.store(0, std::memory_order_release);
    Capturing.store(1, std::memory_order_release);
    if (!Worker->Start()) {
        Tablet = nullptr;
        Capturing.store(0, std::memory_order_release);
        return false;
    }
    return true;
}

void Signature::UseTablet(TabletInterface* tablet) {
    SignatureLock lock(*this);
    Tablet = tablet;
    ShowEnvelopeToTablet();
}

void Signature::ShowEnvelopeToTablet() {
    if (Tablet != nullptr)
        Tablet->WithholdPenLines(EncryptionMode >= EncryptionDes &&
                                 EncryptionMode <= EncryptionSaferSK64);
}

void Signature::StopCapture() {
    if (Capturing.load(std::memory_order_acquire) == 0)
        return;
    Worker->Stop();
}

void Signature::CaptureLoop() {
    // Points gathered for an event are posted once the queue is empty, or
    // after this many samples of a burst that does not let up.
    constexpr int FlushEverySamples = 64;
    int unflushed = 0;
    while (StopRequest.load(std::memory_order_acquire) == 0) {
        TabletPoint point;
        if (!Tablet->TakeTabletPoint(point)) {
            if (unflushed > 0) {
                SignatureLock lock(*this);
                FlushEventPoints();
                unflushed = 0;
            }
            // No timer: a point or the stop request wakes the thread.
            Tablet->WaitForTabletPoint(StopRequest);
            continue;
        }
        if (IsPadLostPoint(point)) {
            // The pad went away here: a stroke in progress ends as if the pen
            // had lifted where it was last seen (in range, so no range exit
            // is counted: the signature goes on when the pad is back).
            SignatureLock lock(*this);
            if (PenState == PenDown)
                ProcessSampleLocked(LastSample.X, LastSample.Y, PointFlagInRange, point.Time,
                                    LastSample.Pressure);
            continue;
        }
        const std::int32_t flags = PointFlagsOf(point.Word);
        // Producers mark words that are not pen positions with these bits;
        // skipping them needs no lock.
        // The counters have this thread as their only writer.
        if ((flags & PointFlagNotPoint) != 0) {
            NonPointWords.store(NonPointWords.load(std::memory_order_relaxed) + 1,
                                std::memory_order_relaxed);
            continue;
        }
        const std::uint64_t left = PenLeftRange.load(std::memory_order_relaxed);
        {
            SignatureLock lock(*this);
            ProcessSampleLocked(PointXOf(point.Word), PointYOf(point.Word), flags, point.Time,
                                point.Pressure);
            if (++unflushed >= FlushEverySamples) {
                FlushEventPoints();
                unflushed = 0;
            }
            NoteLatency(point.Time);
            SamplesProcessed.store(SamplesProcessed.load(std::memory_order_relaxed) + 1,
                                   std::memory_order_relaxed);
        }
        // A host waiting for the end of a signature hears of it at once.
        if (PenLeftRange.load(std::memory_order_relaxed) != left)
            Tablet->HostWake.Signal();
    }
    {
        SignatureLock lock(*this);
        FlushEventPoints();
    }
    Capturing.store(0, std::memory_order_release);
}

void Signature::WakeCaptureLoop() {
    if (Tablet != nullptr)
        Tablet->WakePointReader();
}

void Signature::NoteLatency(std::uint32_t queuedAt) {
    // A point without a time (a TCP pad gives none) cannot be measured.
    if (queuedAt == 0)
        return;
    const std::uint32_t now = TickCount();
    // Differences of the 32-bit clock, so a wrap between the two is harmless;
    // a time ahead of the clock (one injected by a test) counts as 0.
    const auto diff = static_cast<std::int32_t>(now - queuedAt);
    const std::uint32_t ms = diff > 0 ? static_cast<std::uint32_t>(diff) : 0;
    LatencyRing& r = Latencies;
    r.At[r.Next] = now;
    r.Ms[r.Next] = ms;
    r.Next = (r.Next + 1) % CaptureStats::LatencyWindow;
    if (r.Held < CaptureStats::LatencyWindow)
        ++r.Held;
    r.Last = ms;
}

void Signature::ReadCaptureStats(CaptureStats& stats) {
    SignatureLock lock(*this);
    stats.SamplesProcessed = SamplesProcessed.load(std::memory_order_relaxed);
    stats.NonPointWords = NonPointWords.load(std::memory_order_relaxed);
    stats.PointsDroppedFull = PointsDroppedFull.load(std::memory_order_relaxed);
    stats.JumpRejections = JumpCount;
    const LatencyRing& r = Latencies;
    stats.LatencyMeasured = r.Held > 0;
    stats.LastLatencyMs = r.Last;
    std::array<std::uint32_t, CaptureStats::LatencyWindow> recent;
    std::uint32_t n = 0;
    const std::uint32_t now = TickCount();
    for (std::uint32_t i = 0; i < r.Held; ++i)
        if (now - r.At[i] <= LatencyPeriodMs)
            recent[n++] = r.Ms[i];
    stats.LatencySamples = n;
    stats.MedianLatencyMs = 0;
    if (n == 0)
        return;
    const auto mid = recent.begin() + n / 2;
    std::nth_element(recent.begin(), mid, recent.begin() + n);
    std::uint64_t median = *mid;
    if (n % 2 == 0) // the mean of the two middle values; the lower is the largest below mid
        median = (median + *std::max_element(recent.begin(), mid)) / 2;
    stats.MedianLatencyMs = static_cast<std::uint32_t>(median);
}

void Signature::ProcessSample(std::int32_t x, std::int32_t y, std::int32_t flags,
                              std::uint32_t time, std::int32_t pressure) {
    SignatureLock lock(*this);
    ProcessSampleLocked(x, y, flags, time, pressure);
    FlushEventPoints();
}

void Signature::SetEventSink(std::function<void(CaptureEvent&&)> sink) {
    SignatureLock lock(*this);
    EventSink = std::move(sink);
    PendingPoints.clear();
}

void Signature::FlushEventPoints() {
    if (PendingPoints.empty() || !EventSink)
        return;
    CaptureEvent event;
    event.Kind = CaptureEventKind::Points;
    event.Points.swap(PendingPoints);
    EventSink(std::move(event));
}

void Signature::PostEvent(CaptureEvent&& event) {
    if (!EventSink)
        return;
    // Whatever came before this event is told first.
    FlushEventPoints();
    EventSink(std::move(event));
}

void Signature::EndOpenStroke() {
    const std::int32_t k = OpenStroke;
    OpenStroke = -1;
    OpenStrokeEnds = false;
    // A stroke the host removed meanwhile is no longer there to be ended.
    if (k < 0 || static_cast<std::size_t>(k) >= Strokes.size())
        return;
    CaptureEvent event;
    event.Kind = CaptureEventKind::StrokeEnded;
    event.Stroke = k;
    event.StrokePoints = static_cast<std::int32_t>(Strokes[static_cast<std::size_t>(k)].Points.size());
    PostEvent(std::move(event));
}

void Signature::ProcessSampleLocked(std::int32_t x, std::int32_t y, std::int32_t flags,
                                    std::uint32_t time, std::int32_t pressure) {
    TabletSample s{x, y, flags, time, pressure};
    const std::int32_t before = PenState;
    const bool near = (flags & PointFlagInRange) != 0;
    const bool down = (flags & PointFlagTouching) != 0;
    const bool windowSet = SigWindow.Width != 0;
    const bool inNew = SigWindow.Contains(s.X, s.Y);
    const bool inPrev = SigWindow.Contains(LastSample.X, LastSample.Y);
    if (down && !PenTouching) {
        PenTouching = true;
        PostEvent(EventOf(CaptureEventKind::PenDown));
    }

    switch (PenState) {
    case PenNear:
        if (down) {
            LeadInPush(s);
            DrainLeadIn();
            PenState = PenDown;
        } else if (near) {
            LeadInPush(s);
            const std::int32_t keep = TimingAdvanceInUse();
            TabletSample dropped;
            while (LeadInCount() > keep)
                LeadInTake(dropped);
        } else {
            PenState = PenAway;
        }
        break;
    case PenDown:
        if (windowSet && inNew && !inPrev) {
            // Came back into the window without lifting: a new stroke begins here.
            StartStroke(s);
        } else if (windowSet && inPrev && !inNew) {
            EndStroke(s);
            PenState = PenLifted;
        } else {
            if (!down)
                EndStroke(s);
            if (Moved(s))
                AddSample(s);
            PenState = down ? PenDown : PenLifted;
        }
        break;
    case PenLifted:
        if (down) {
            StartStroke(s);
            PenState = PenDown;
        } else if (!near) {
            PenState = PenAway;
        }
        break;
    default:
        // Away, or a value no transition produces: start over from away.
        PenState = (near || down) ? PenNear : PenAway;
        break;
    }
    LastSample = s;
    if (OpenStrokeEnds)
        EndOpenStroke();
    if (!down && PenTouching) {
        PenTouching = false;
        PostEvent(EventOf(CaptureEventKind::PenUp));
    }
    if (before != PenAway && PenState == PenAway)
        PenLeftRange.fetch_add(1, std::memory_order_release);
}

bool Signature::OutsideWindow(const TabletSample& s) const {
    return SigWindow.Width != 0 && !SigWindow.Contains(s.X, s.Y);
}

void Signature::AppendPoint(const TabletSample& s) {
    // The lock is held already; this is AddPoint without taking it again.
    if (Strokes.empty())
        return;
    if (!RoomForPoint()) {
        DropFull();
        return;
    }
    const StrokePoint& p = Strokes.back().Points.emplace_back(s.X, s.Y, s.Time, s.Pressure);
    TallyPoint();
    if (EventSink)
        PendingPoints.push_back({p.X, p.Y, static_cast<std::int32_t>(p.Time), p.Pressure,
                                 static_cast<std::int32_t>(Strokes.size() - 1)});
}

void Signature::AppendOutside(const TabletSample& s) {
    if (OutsidePoints.Points.size() >= static_cast<std::size_t>(MaxPoints)) {
        DropFull();
        return;
    }
    OutsidePoints.Points.emplace_back(s.X, s.Y, s.Time, s.Pressure);
}

void Signature::DropFull() {
    // Under the signature lock, so the writers of this counter take turns.
    PointsDroppedFull.store(PointsDroppedFull.load(std::memory_order_relaxed) + 1,
                            std::memory_order_relaxed);
}

bool Signature::StartStroke(const TabletSample& s) {
    if (OutsideWindow(s)) {
        AppendOutside(s);
        return false;
    }
    // A full signature starts no stroke: it would stay empty.
    if (!RoomForPoint(true)) {
        DropFull();
        return false;
    }
    // Priming every slot with the first point makes the filter start on the
    // pen-down position instead of averaging toward stale samples.
    const std::int32_t n = FilterPointsInUse();
    std::fill_n(FilterRing.begin(), n, s);
    EndOpenStroke();
    Strokes.emplace_back();
    TallyStroke();
    OpenStroke = static_cast<std::int32_t>(Strokes.size() - 1);
    AppendPoint(s);
    return true;
}

void Signature::AddSample(TabletSample& s) {
    if (OutsideWindow(s)) {
        AppendOutside(s);
        return;
    }
    Smooth(s);
    AppendPoint(s);
}

void Signature::EndStroke(TabletSample& s) {
    if (OutsideWindow(s)) {
        AppendOutside(s);
        OpenStrokeEnds = true;
        return;
    }
    // Feeding each average back in walks the stroke's end from the smoothed
    // path toward the pen-up position instead of stopping short of it.
    const std::int32_t n = FilterPointsInUse();
    for (std::int32_t i = 0; i < n; ++i) {
        Smooth(s);
        AppendPoint(s);
    }
    // Told once the sample is through: the pen-up sample itself may still
    // join the stroke.
    OpenStrokeEnds = true;
}

void Signature::Smooth(TabletSample& s) {
    const std::int32_t n = FilterPointsInUse();
    // FilterIndex may be left beyond a filter size that was lowered meanwhile.
    if (FilterIndex < 0 || FilterIndex >= n)
        FilterIndex = 0;
    FilterRing[FilterIndex] = s;
    if (++FilterIndex == n)
        FilterIndex = 0;
    std::int64_t sumX = 0;
    std::int64_t sumY = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        sumX += FilterRing[i].X;
        sumY += FilterRing[i].Y;
    }
    s.X = static_cast<std::int32_t>(sumX / n);
    s.Y = static_cast<std::int32_t>(sumY / n);
}

bool Signature::Moved(const TabletSample& s) {
    // Widened: positions given directly may span the whole 32-bit range, and
    // so may the limit.
    const std::int64_t dx = static_cast<std::int64_t>(s.X) - LastSample.X;
    const std::int64_t dy = static_cast<std::int64_t>(s.Y) - LastSample.Y;
    const std::int64_t limit = JumpLimit;
    if (dx > limit || dx < -limit || dy > limit || dy < -limit) {
        if (JumpCount < std::numeric_limits<std::int32_t>::max())
            ++JumpCount;
        return false;
    }
    return dx != 0 || dy != 0;
}

std::int32_t Signature::FilterPointsInUse() const {
    return std::clamp<std::int32_t>(TabletFilterPoints, 1, FilterSlots);
}

std::int32_t Signature::TimingAdvanceInUse() const {
    // At most 14 of the 15 records the ring can hold, so a pen-down sample
    // pushed on top never pushes the oldest lead-in record out.
    return std::clamp<std::int32_t>(TabletTimingAdvance, 0, LeadInSlots - 2);
}

std::int32_t Signature::LeadInCount() const {
    // Unsigned, so indices stored from outside cannot overflow; 16 divides 2^32.
    const auto diff = static_cast<std::uint32_t>(LeadInQueue.Write) -
                      static_cast<std::uint32_t>(LeadInQueue.Read);
    return static_cast<std::int32_t>(diff & LeadInMask);
}

void Signature::LeadInPush(const TabletSample& s) {
    auto& q = LeadInQueue;
    q.Write &= LeadInMask;
    q.Read &= LeadInMask;
    q.Slots[q.Write] = s;
    q.Write = (q.Write + 1) & LeadInMask;
    if (q.Write == q.Read)
        q.Read = (q.Read + 1) & LeadInMask;
}

bool Signature::LeadInTake(TabletSample& s) {
    auto& q = LeadInQueue;
    q.Write &= LeadInMask;
    q.Read &= LeadInMask;
    if (q.Read == q.Write)
        return false;
    s = q.Slots[q.Read];
    q.Read = (q.Read + 1) & LeadInMask;
    return true;
}

void Signature::DrainLeadIn() {
    // The oldest records that fall outside a set window go to OutsidePoints
    // until one can start the stroke; the rest follow it through the filter.
    TabletSample r;
    while (LeadInTake(r)) {
        if (StartStroke(r))
            break;
    }
    while (LeadInTake(r))
        AddSample(r);
}

} // namespace Orvane
