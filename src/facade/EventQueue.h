#pragma once

#include "scrivel/CaptureEvents.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace Orvane {

// The control's capture events on their way to the host: any thread posts
// (the capture thread, a transport's reader, the host's thread), one
// delivery thread of the queue's own hands them on, in the order they were
// posted, to an observer (the toolkit layer) and to the host's callback.
//
// Posting never blocks for longer than a short lock and never calls out. The
// queue is bounded in what a slow callback can pile up:
// - a Points event posted while the last waiting event is a Points event is
//   merged into it (the points in order), so the host gets fewer, larger
//   batches and not one point is lost;
// - at most MaxWaiting events wait besides; past that a PenDown and the
//   PenUp that answers it are both left out (counted in DroppedPenEvents),
//   so pen down and up still alternate. Points, StrokeEnded and the pad's
//   own events (Opened, OpenFailed, Lost, Back, Closed) are never left out.
// Events posted while neither an observer nor a callback is set are not
// kept.
//
// A callback or observer that throws is caught; the exception is logged
// and delivery goes on with the next event.
class EventQueue {
public:
    static constexpr std::size_t MaxWaiting = 1 << 16;

    EventQueue();
    // Stop() if it was not called.
    ~EventQueue();
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    // Any thread. Never blocks beyond a short lock.
    void Post(CaptureEvent&& event);
    // The sink form of Post, for the pad interface and the signature. It
    // stays valid after the queue is gone (it then drops the event).
    std::function<void(CaptureEvent&&)> Sink();

    // Replaces the host's callback (an empty one clears it). Outside the
    // delivery thread this returns only once a delivery to the old callback
    // that is under way has returned, so whatever the old callback uses may
    // go; on the delivery thread (from inside a callback) it swaps at once.
    // The delivery thread starts with the first event kept.
    void SetCallback(CaptureEventCallback callback);
    // The same for the toolkit layer's observer, which sees each event
    // before the callback does.
    void SetObserver(CaptureEventCallback observer);

    // Ends delivery for good: what waits is dropped, later posts are
    // dropped, and a delivery under way on another thread is waited for. On
    // the delivery thread (a callback that destroys the control) the thread
    // is left to end by itself once the callback returns, touching nothing
    // but the queue's shared state.
    void Stop();
    // Blocks until every event posted (and kept) before the call has been
    // delivered, or timeoutMs milliseconds passed (negative: no limit);
    // true when they were. False at once on the delivery thread, which
    // cannot wait for itself, and after Stop.
    bool WaitDelivered(int timeoutMs);
    // Whether the calling thread is the delivery thread.
    bool OnDeliveryThread() const;

    // PenDown/PenUp pairs left out because MaxWaiting events waited.
    std::uint64_t DroppedPenEvents() const;
    // Events waiting now (a merged batch counts once). Any thread.
    std::size_t Waiting() const;

    // The shared state the queue, its sinks and its delivery thread hold
    // (defined in the source file).
    struct State;

private:
    std::shared_ptr<State> Shared;
};

} // namespace Orvane
