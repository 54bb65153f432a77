#include "facade/EventQueue.h"

#include "platform/Log.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace Orvane {

struct EventQueue::State {
    std::mutex Mutex;
    std::condition_variable Posted;    // the delivery thread waits for an event
    std::condition_variable Delivered; // SetCallback waits for a delivery to return
    std::deque<CaptureEvent> Waiting;
    std::shared_ptr<const CaptureEventCallback> Callback;
    std::shared_ptr<const CaptureEventCallback> Observer;
    // What the delivery under way calls (null while none is), so that a
    // replacement waits for exactly the one it replaces.
    const CaptureEventCallback* DeliveringCallback = nullptr;
    const CaptureEventCallback* DeliveringObserver = nullptr;
    bool Stopped = false;
    std::uint64_t Queued = 0;    // events kept (a merge adds none)
    std::uint64_t DeliveredCount = 0; // events whose delivery returned
    bool SkipPenUp = false; // the PenDown it answers was left out
    std::uint64_t DroppedPen = 0;
    std::thread Thread;
    std::thread::id DeliveryId;
};

namespace {

void Call(const CaptureEventCallback& f, const CaptureEvent& event, const char* who) {
    try {
        f(event);
    } catch (const std::exception& e) {
        LogFormat("capture event %s: the %s threw: %s", CaptureEventKindName(event.Kind), who,
                  e.what());
    } catch (...) {
        LogFormat("capture event %s: the %s threw", CaptureEventKindName(event.Kind), who);
    }
}

// The delivery thread's body. It holds the state by a shared pointer of its
// own, so a callback that destroys the control (and the queue) leaves it
// something to come back to.
void Deliver(const std::shared_ptr<EventQueue::State>& s) {
    std::unique_lock<std::mutex> lock(s->Mutex);
    for (;;) {
        s->Posted.wait(lock, [&] { return s->Stopped || !s->Waiting.empty(); });
        if (s->Stopped)
            return;
        CaptureEvent event = std::move(s->Waiting.front());
        s->Waiting.pop_front();
        std::shared_ptr<const CaptureEventCallback> observer = s->Observer;
        std::shared_ptr<const CaptureEventCallback> callback = s->Callback;
        s->DeliveringObserver = observer.get();
        s->DeliveringCallback = callback.get();
        lock.unlock();
        if (observer)
            Call(*observer, event, "toolkit's observer");
        // A callback the observer's work cleared is not called.
        if (callback) {
            lock.lock();
            const bool current = !s->Stopped && s->Callback == callback;
            lock.unlock();
            if (current)
                Call(*callback, event, "host's callback");
        }
        // Released before the lock is taken again: the last reference to a
        // replaced callback goes here, outside the queue's lock.
        observer.reset();
        callback.reset();
        lock.lock();
        s->DeliveringObserver = nullptr;
        s->DeliveringCallback = nullptr;
        ++s->DeliveredCount;
        s->Delivered.notify_all();
    }
}

// The delivery thread starts with the first event kept, so a control
// whose host never hears of an event runs no thread for it.
void StartDelivery(const std::shared_ptr<EventQueue::State>& shared) {
    EventQueue::State& s = *shared;
    try {
        s.Thread = std::thread([shared] { Deliver(shared); });
        s.DeliveryId = s.Thread.get_id();
    } catch (const std::system_error& e) {
        // The events wait; the next one posted tries again.
        LogFormat("capture events: no delivery thread: %s", e.what());
    }
}

void PostTo(const std::shared_ptr<EventQueue::State>& shared, CaptureEvent&& event) {
    EventQueue::State& s = *shared;
    {
        std::lock_guard<std::mutex> lock(s.Mutex);
        if (s.Stopped || (!s.Callback && !s.Observer))
            return;
        if (event.Kind == CaptureEventKind::Points) {
            if (event.Points.empty())
                return;
            if (!s.Waiting.empty() && s.Waiting.back().Kind == CaptureEventKind::Points) {
                auto& into = s.Waiting.back().Points;
                into.insert(into.end(), event.Points.begin(), event.Points.end());
                return; // the thread has been told of the batch already
            }
        } else if (event.Kind == CaptureEventKind::PenUp && s.SkipPenUp) {
            s.SkipPenUp = false;
            return;
        } else if (event.Kind == CaptureEventKind::PenDown &&
                   s.Waiting.size() >= EventQueue::MaxWaiting) {
            s.SkipPenUp = true;
            ++s.DroppedPen;
            return;
        }
        s.Waiting.push_back(std::move(event));
        ++s.Queued;
        if (!s.Thread.joinable()) {
            StartDelivery(shared);
            return; // the new thread finds the event when it gets the lock
        }
    }
    s.Posted.notify_one();
}

} // namespace

EventQueue::EventQueue() : Shared(std::make_shared<State>()) {}

EventQueue::~EventQueue() {
    Stop();
}

void EventQueue::Post(CaptureEvent&& event) {
    PostTo(Shared, std::move(event));
}

std::function<void(CaptureEvent&&)> EventQueue::Sink() {
    std::weak_ptr<State> weak = Shared;
    return [weak](CaptureEvent&& event) {
        if (std::shared_ptr<State> s = weak.lock())
            PostTo(s, std::move(event));
    };
}

namespace {

// Replaces one of the two slots; returns the old one, to be released by the
// caller outside the lock.
std::shared_ptr<const CaptureEventCallback>
Replace(const std::shared_ptr<EventQueue::State>& shared,
        std::shared_ptr<const CaptureEventCallback> EventQueue::State::*slot,
        const CaptureEventCallback* EventQueue::State::*delivering, CaptureEventCallback f) {
    EventQueue::State& s = *shared;
    std::shared_ptr<const CaptureEventCallback> fresh;
    if (f)
        fresh = std::make_shared<const CaptureEventCallback>(std::move(f));
    std::unique_lock<std::mutex> lock(s.Mutex);
    if (s.Stopped)
        return fresh; // released by the caller: nothing is delivered any more
    std::shared_ptr<const CaptureEventCallback> old = std::move(s.*slot);
    s.*slot = std::move(fresh);
    if (old && std::this_thread::get_id() != s.DeliveryId)
        s.Delivered.wait(lock, [&] { return s.*delivering != old.get(); });
    return old;
}

} // namespace

void EventQueue::SetCallback(CaptureEventCallback callback) {
    Replace(Shared, &State::Callback, &State::DeliveringCallback, std::move(callback));
}

void EventQueue::SetObserver(CaptureEventCallback observer) {
    Replace(Shared, &State::Observer, &State::DeliveringObserver, std::move(observer));
}

void EventQueue::Stop() {
    State& s = *Shared;
    std::shared_ptr<const CaptureEventCallback> callback;
    std::shared_ptr<const CaptureEventCallback> observer;
    std::deque<CaptureEvent> dropped;
    std::thread thread;
    {
        std::unique_lock<std::mutex> lock(s.Mutex);
        s.Stopped = true;
        callback = std::move(s.Callback);
        observer = std::move(s.Observer);
        dropped.swap(s.Waiting);
        thread = std::move(s.Thread);
    }
    s.Posted.notify_all();
    if (!thread.joinable())
        return;
    if (thread.get_id() == std::this_thread::get_id())
        thread.detach(); // the callback that stops us returns into a loop that ends
    else
        thread.join();
}

bool EventQueue::WaitDelivered(int timeoutMs) {
    State& s = *Shared;
    std::unique_lock<std::mutex> lock(s.Mutex);
    if (s.DeliveryId == std::this_thread::get_id() || !s.Thread.joinable())
        return s.Waiting.empty();
    const std::uint64_t target = s.Queued;
    const auto done = [&] { return s.Stopped || s.DeliveredCount >= target; };
    if (timeoutMs < 0)
        s.Delivered.wait(lock, done);
    else
        s.Delivered.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
    return !s.Stopped && s.DeliveredCount >= target;
}

bool EventQueue::OnDeliveryThread() const {
    std::lock_guard<std::mutex> lock(Shared->Mutex);
    return Shared->DeliveryId == std::this_thread::get_id();
}

std::uint64_t EventQueue::DroppedPenEvents() const {
    std::lock_guard<std::mutex> lock(Shared->Mutex);
    return Shared->DroppedPen;
}

std::size_t EventQueue::Waiting() const {
    std::lock_guard<std::mutex> lock(Shared->Mutex);
    return Shared->Waiting.size();
}

} // namespace Orvane
