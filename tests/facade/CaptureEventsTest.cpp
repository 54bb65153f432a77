// The control's capture events: a signature written on a simulated pad
// arrives as events in order whose points are exactly the strokes'; the
// queue merges points for a slow callback and loses nothing that matters;
// a callback that throws, one that is replaced or cleared meanwhile, and one
// that destroys the control each have their defined outcome.
#include "facade/EventQueue.h"
#include "scrivel/ScrivelControl.h"
#include "scrivel/ScrivelSimulator.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace Orvane;
using namespace std::chrono_literals;

namespace {

// Every event a callback was given, in order, for a test thread to wait on.
class Recorder {
public:
    // Runs on whichever thread delivers the event. The lock ends before the notification, so a
    // woken waiter need not block on it again.
    void operator()(const CaptureEvent& e) {
        {
            std::lock_guard<std::mutex> lock(Mutex);
            Events.push_back(e);
        }
        Changed.notify_all();
    }
    // The returned function holds a pointer to this recorder, which therefore must outlive
    // whatever may still call it.
    CaptureEventCallback Callback() {
        return [this](const CaptureEvent& e) { (*this)(e); };
    }
    // Waits until pred accepts the events so far and returns its last answer, which is false if
    // the timeout passes first. pred runs with Mutex held, so it must not call Taken, which locks
    // the same mutex.
    template <typename Pred>
    bool WaitUntil(Pred pred, std::chrono::milliseconds timeout = 30s) {
        std::unique_lock<std::mutex> lock(Mutex);
        return Changed.wait_for(lock, timeout, [&] { return pred(Events); });
    }
    // Gives a copy, so a test can inspect it while further events arrive.
    std::vector<CaptureEvent> Taken() {
        std::lock_guard<std::mutex> lock(Mutex);
        return Events;
    }

private:
    std::mutex Mutex;
    std::condition_variable Changed;
    std::vector<CaptureEvent> Events;
};

std::size_t CountOf(const std::vector<CaptureEvent>& events, CaptureEventKind kind) {
    std::size_t n = 0;
    for (const CaptureEvent& e : events)
        n += e.Kind == kind ? 1 : 0;
    return n;
}

// The points of the strokes as the events carry them.
std::vector<CaptureEventPoint> StrokePoints(const std::vector<SigStroke>& strokes) {
    // The index of a stroke becomes the Stroke number of its points, which fixes the numbering the
    // events are compared with: from 0, without gaps.
    std::vector<CaptureEventPoint> out;
    for (std::size_t k = 0; k < strokes.size(); ++k)
        for (const SigPoint& p : strokes[k].Points)
            out.push_back({p.X, p.Y, static_cast<std::int32_t>(p.Time), p.Pressure,
                           static_cast<std::int32_t>(k)});
    return out;
}

// What every capture's events must show: the points in order are the
// strokes'; each stroke is ended once, after its last point, with its
// count; pen down and up alternate, starting with down.
void ExpectEventsMatchStrokes(const std::vector<CaptureEvent>& events,
                              const std::vector<SigStroke>& strokes) {
    // Gathers the points of all the events, so the comparison at the end does not depend on how
    // they were split or merged into batches. An ASSERT in here leaves this helper but not the
    // test that called it.
    std::vector<CaptureEventPoint> points;
    // The number of the last stroke ended; -1 means none yet, so that the first end must be stroke
    // 0 and points of stroke 0 are accepted before it.
    std::int32_t ended = -1;
    bool down = false;
    for (const CaptureEvent& e : events) {
        switch (e.Kind) {
        case CaptureEventKind::Points:
            ASSERT_FALSE(e.Points.empty());
            // Points may belong to a stroke still open, but not to one whose end was already told:
            // after the end of stroke 1, a point needs Stroke 2 or more.
            for (const CaptureEventPoint& p : e.Points)
                EXPECT_GT(p.Stroke, ended) << "a point of a stroke already ended";
            points.insert(points.end(), e.Points.begin(), e.Points.end());
            break;
        case CaptureEventKind::StrokeEnded:
            EXPECT_EQ(e.Stroke, ended + 1) << "strokes end in order, each once";
            ended = e.Stroke;
            // Guards the index used in the next check; a stroke number past the list ends the
            // helper here.
            ASSERT_LT(static_cast<std::size_t>(e.Stroke), strokes.size());
            EXPECT_EQ(static_cast<std::size_t>(e.StrokePoints),
                      strokes[static_cast<std::size_t>(e.Stroke)].Points.size());
            break;
        case CaptureEventKind::PenDown:
            EXPECT_FALSE(down);
            down = true;
            break;
        case CaptureEventKind::PenUp:
            EXPECT_TRUE(down);
            down = false;
            break;
        default:
            break;
        }
    }
    EXPECT_EQ(points, StrokePoints(strokes));
    // Numbers start at 0, so the last one ended plus 1 is the count of strokes: a stroke without
    // its end event shows here.
    EXPECT_EQ(static_cast<std::size_t>(ended + 1), strokes.size());
    EXPECT_FALSE(down);
}

// One way to run the pad test; Name becomes the suffix of the test's name, so it must hold just
// letters, digits and underscores.
struct PadCase {
    const char* Name;
    ScrivelSimulator::Transport Transport;
    bool Window; // a window that keeps part of the signature out
};

class CaptureEventsOverAPad : public ::testing::TestWithParam<PadCase> {};

// Plays the built-in signature over the chosen transport and compares the events received with the
// strokes the control holds at the end. The pad is attached before the tablet state is set to 1,
// and playing waits until the pad has its host.
TEST_P(CaptureEventsOverAPad, ArriveInOrderWithThePointsTheStrokesHold) {
    const PadCase& c = GetParam();
    Recorder recorder; // outlives the control, whose thread calls it
    ScrivelControl control;
    control.SetEventCallback(recorder.Callback());
    ScrivelSimulator pad(c.Transport);
    if (!pad.Start()) {
        GTEST_SKIP() << "the simulated pad cannot start here";
    }
    pad.Attach(control);
    // Half the logical width and the full height: the part of the signature beyond the middle
    // falls outside, which the last check relies on.
    if (c.Window)
        control.SetSigWindow(0, 0, 0, control.GetTabletLogicalXSize() / 2,
                             control.GetTabletLogicalYSize());
    control.SetTabletState(1);
    ASSERT_TRUE(control.IsPadOpen());
    ASSERT_TRUE(pad.WaitForHost(5s));
    pad.SetSpeed(0);
    const auto script = ScrivelSimulator::BuiltInScript(pad.ScriptWindow());
    // Taken before Play, because the count may rise as soon as the script runs. It is the present
    // count plus the exits in the script, so earlier exits do no harm.
    const std::uint64_t wanted =
        control.PenLeftRangeCount() + ScrivelSimulator::ScriptRangeExits(script);
    pad.Play(script);
    const auto end = std::chrono::steady_clock::now() + 30s;
    // Each wait is limited to 1000 and its result is not used: the loop looks at the count again
    // after any wake-up and gives up after 30 seconds.
    while (control.PenLeftRangeCount() < wanted && std::chrono::steady_clock::now() < end)
        control.WaitForCaptureEvent(1000);
    ASSERT_EQ(control.PenLeftRangeCount(), wanted);
    const std::vector<SigStroke> strokes = control.GetStrokes();
    ASSERT_FALSE(strokes.empty());
    // The last events are on their way once the pen has left.
    ASSERT_TRUE(recorder.WaitUntil([&](const auto& events) {
        // The strokes can be complete before the callback has been given its last events, so the
        // test waits for as many ends as there are strokes and for the ups to equal the downs.
        return CountOf(events, CaptureEventKind::StrokeEnded) == strokes.size() &&
               CountOf(events, CaptureEventKind::PenUp) ==
                   CountOf(events, CaptureEventKind::PenDown);
    }));
    // Other kinds of event that this may bring are ignored by the comparison.
    control.SetTabletState(0);
    ExpectEventsMatchStrokes(recorder.Taken(), strokes);
    if (c.Window) {
        EXPECT_FALSE(control.GetOutsidePoints().empty()) << "the window kept nothing out";
    }
}

// Covers serial with and without the window, TCP without it and the USB pipe with it.
INSTANTIATE_TEST_SUITE_P(
    Pads, CaptureEventsOverAPad,
    ::testing::Values(PadCase{"Serial", ScrivelSimulator::Transport::Serial, false},
                      PadCase{"SerialWindow", ScrivelSimulator::Transport::Serial, true},
                      PadCase{"Tcp", ScrivelSimulator::Transport::Tcp, false},
                      PadCase{"UsbWindow", ScrivelSimulator::Transport::UsbPipe, true}),
    [](const auto& info) { return std::string(info.param.Name); });

// Writes one stroke with the mouse: press, moves, release.
void WriteStroke(ScrivelControl& control, double y) {
    using P = ScrivelControl::LocalPointer;
    // Each stroke is a press at x = 100, 29 moves from 110 to 390 and a release at 400. The moves
    // add x % 30 to y, in turn 20, 0 and 10, so the line is not straight.
    ASSERT_TRUE(control.LocalPenPress(P::Mouse, 100, y, 1000, 600, 500));
    for (int x = 110; x < 400; x += 10)
        ASSERT_TRUE(control.LocalPenMove(P::Mouse, x, y + (x % 30), 1000, 600, 500));
    ASSERT_TRUE(control.LocalPenRelease(P::Mouse, 400, y, 1000, 600));
}

// Local mouse input takes the place of the pad, and the events must satisfy the same comparison.
// The callback also notes whether it ever ran on the thread that writes the strokes.
TEST(CaptureEvents, SigningWithoutAPadTellsTheSameEventsOnTheDeliveryThread) {
    Recorder recorder;
    // Written by the callback and read by the test, hence atomic. It and the recorder are declared
    // before the control, so they are destroyed after it.
    std::atomic<bool> onHostThread{false};
    const auto host = std::this_thread::get_id();
    ScrivelControl control;
    control.SetLocalInput(true);
    control.SetEventCallback([&](const CaptureEvent& e) {
        if (std::this_thread::get_id() == host)
            onHostThread = true;
        recorder(e);
    });
    WriteStroke(control, 100);
    WriteStroke(control, 300);
    ASSERT_TRUE(recorder.WaitUntil([](const auto& events) {
        return CountOf(events, CaptureEventKind::PenUp) == 2;
    }));
    ExpectEventsMatchStrokes(recorder.Taken(), control.GetStrokes());
    EXPECT_FALSE(onHostThread);
}

// Both strokes must arrive whole although the callback throws on each call.
TEST(CaptureEvents, ACallbackThatThrowsDoesNotStopTheDelivery) {
    Recorder recorder;
    int calls = 0; // the delivery thread's only
    ScrivelControl control;
    control.SetLocalInput(true);
    control.SetEventCallback([&](const CaptureEvent& e) {
        // Records before throwing, so the event counts as delivered whatever happens to the
        // exception.
        recorder(e);
        // Odd calls throw a standard exception and even calls an int, which a handler for
        // std::exception alone would let through.
        if (++calls % 2 == 1)
            throw std::runtime_error("the host's callback failed");
        throw 42; // not even an exception class
    });
    WriteStroke(control, 100);
    WriteStroke(control, 300);
    ASSERT_TRUE(recorder.WaitUntil([](const auto& events) {
        return CountOf(events, CaptureEventKind::PenUp) == 2;
    }));
    ExpectEventsMatchStrokes(recorder.Taken(), control.GetStrokes());
}

TEST(CaptureEvents, AClearedOrReplacedCallbackIsNotCalledOnceTheCallReturns) {
    std::atomic<bool> cleared{false};
    std::atomic<int> lateCalls{0};
    std::atomic<int> calls{0};
    std::atomic<int> selfCleared{0};
    Recorder second;
    ScrivelControl control;
    control.SetLocalInput(true);
    // Counts a call as late when it starts after `cleared` was set, which happens once
    // SetEventCallback has returned.
    control.SetEventCallback([&](const CaptureEvent&) {
        ++calls;
        if (cleared)
            ++lateCalls;
        std::this_thread::sleep_for(1ms); // a slow host: the clear meets a delivery
    });
    // Strokes are written on a second thread, so that this one can replace the callback while
    // events are still being made.
    std::thread writer([&] {
        for (int i = 0; i < 20; ++i)
            WriteStroke(control, 50 + i * 20);
    });
    // Makes sure the first callback is really in use before it is replaced.
    while (calls < 5)
        std::this_thread::yield();
    control.SetEventCallback(second.Callback());
    // Must follow the replacement: set any earlier, it would count calls that are still allowed.
    cleared = true;
    writer.join();
    EXPECT_EQ(lateCalls, 0);
    // The new callback takes over where the old one stopped, and a callback
    // that clears itself from inside is not called again.
    ASSERT_TRUE(second.WaitUntil([](const auto& events) {
        return !events.empty() && events.back().Kind == CaptureEventKind::PenUp;
    }));
    // The callback replaces itself while it is running, so SetEventCallback cannot wait here for
    // the running call to end without blocking itself.
    control.SetEventCallback([&](const CaptureEvent&) {
        ++selfCleared;
        control.SetEventCallback(nullptr);
    });
    WriteStroke(control, 500);
    // That no further call comes cannot be waited for as a condition, so the test allows 100 ms
    // for one to show up.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(selfCleared, 1);
}

// Deletes the control from its own callback at the first batch of points, while the pad is still
// playing, and checks that no event follows.
TEST(CaptureEvents, TheHostMayDestroyTheControlInsideTheCallback) {
    ScrivelSimulator pad;
    if (!pad.Start()) {
        GTEST_SKIP() << "no pseudo-terminal";
    }
    // Held by a plain pointer because the callback, not the end of the test's scope, ends its
    // life.
    auto* control = new ScrivelControl;
    std::mutex m;
    std::condition_variable cv;
    bool destroyed = false;
    int after = 0;
    control->SetEventCallback([&](const CaptureEvent& e) {
        // Held during the deletion too, so the waiting test cannot see `destroyed` before the
        // destructor has finished.
        std::lock_guard<std::mutex> lock(m);
        if (destroyed) {
            ++after;
            return;
        }
        if (e.Kind == CaptureEventKind::Points) {
            delete control; // stops the capture and closes the pad, here
            destroyed = true;
            cv.notify_all();
        }
    });
    pad.Attach(*control);
    control->SetTabletState(1);
    ASSERT_TRUE(pad.WaitForHost(5s));
    pad.SetSpeed(0);
    pad.Play(ScrivelSimulator::BuiltInScript(pad.ScriptWindow()));
    {
        // wait_for releases m while it sleeps, which lets the callback take it; the block then
        // ends the lock before the rest is played.
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, 30s, [&] { return destroyed; }));
    }
    pad.WaitUntilPlayed(30s); // the rest of the signature reaches nobody
    std::this_thread::sleep_for(50ms);
    // `after` is shared with the callback, so it is read under the same mutex.
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(after, 0);
}

// --- The queue itself, with a callback held up ---

struct HeldCallback {
    // A callback that records an event and then blocks until Go, so that a test can fill the queue
    // behind it. Release stays true, so later calls pass straight through.
    std::mutex M;
    std::condition_variable Cv;
    bool Release = false;
    Recorder Seen;
    CaptureEventCallback Callback() {
        return [this](const CaptureEvent& e) {
            // Recorded before blocking, so a test can wait on Seen to learn that the callback has
            // been entered.
            Seen(e);
            std::unique_lock<std::mutex> lock(M);
            // The limit keeps a test that fails before Go from blocking the delivery for good.
            Cv.wait_for(lock, 30s, [&] { return Release; });
        };
    }
    void Go() {
        {
            std::lock_guard<std::mutex> lock(M);
            Release = true;
        }
        Cv.notify_all();
    }
};

CaptureEvent Kind(CaptureEventKind kind) {
    CaptureEvent e;
    e.Kind = kind;
    return e;
}

// n points numbered from first, with X, Y and time equal to the number and pressure and stroke 0,
// so that order and gaps can be read from X: (3, 3) gives 3, 4, 5.
CaptureEvent PointsEvent(std::int32_t first, std::int32_t n) {
    CaptureEvent e = Kind(CaptureEventKind::Points);
    for (std::int32_t i = first; i < first + n; ++i)
        e.Points.push_back({i, i, i, 0, 0});
    return e;
}

TEST(EventQueue, ASlowCallbackGetsMergedPointsAndEveryOtherEventInOrder) {
    HeldCallback held;
    EventQueue queue;
    queue.SetCallback(held.Callback());
    auto sink = queue.Sink();
    sink(Kind(CaptureEventKind::Opened)); // the callback holds on to this one
    // Opened must have left the queue for the callback before more is sent, or it would still
    // count in Waiting below.
    ASSERT_TRUE(held.Seen.WaitUntil([](const auto& e) { return !e.empty(); }));
    sink(Kind(CaptureEventKind::PenDown));
    // 100 events of 3 points carry X from 0 to 299 without a gap; with nothing between them they
    // are expected to merge into one event.
    for (int i = 0; i < 100; ++i)
        sink(PointsEvent(i * 3, 3));
    sink(Kind(CaptureEventKind::Lost));
    sink(Kind(CaptureEventKind::Back));
    // Lost and Back lie between these points and the earlier ones, so merging across them would
    // break the order.
    sink(PointsEvent(300, 2));
    CaptureEvent ended = Kind(CaptureEventKind::StrokeEnded);
    ended.Stroke = 0;
    ended.StrokePoints = 302;
    sink(std::move(ended));
    sink(Kind(CaptureEventKind::PenUp));
    sink(Kind(CaptureEventKind::Closed));
    // PenDown, the 300 merged points, Lost, Back, the 2 later points, StrokeEnded, PenUp and
    // Closed make 8; Opened is already with the callback.
    EXPECT_EQ(queue.Waiting(), 8u);
    held.Go();
    ASSERT_TRUE(held.Seen.WaitUntil([](const auto& e) {
        return !e.empty() && e.back().Kind == CaptureEventKind::Closed;
    }));
    const auto seen = held.Seen.Taken();
    using K = CaptureEventKind;
    const std::vector<K> kinds{K::Opened, K::PenDown,     K::Points, K::Lost, K::Back,
                               K::Points, K::StrokeEnded, K::PenUp,  K::Closed};
    ASSERT_EQ(seen.size(), kinds.size());
    for (std::size_t i = 0; i < kinds.size(); ++i)
        EXPECT_EQ(seen[i].Kind, kinds[i]) << i;
    ASSERT_EQ(seen[2].Points.size(), 300u);
    // Each X must equal its position, which shows that merging kept both the number and the order
    // of the points.
    for (std::int32_t i = 0; i < 300; ++i)
        EXPECT_EQ(seen[2].Points[static_cast<std::size_t>(i)].X, i);
    EXPECT_EQ(seen[5].Points.size(), 2u);
}

TEST(EventQueue, PastItsBoundPenDownAndUpGoInPairsAndNothingElseIsLost) {
    HeldCallback held;
    EventQueue queue;
    queue.SetCallback(held.Callback());
    queue.Post(Kind(CaptureEventKind::Opened));
    ASSERT_TRUE(held.Seen.WaitUntil([](const auto& e) { return !e.empty(); }));
    // Pen touches that add no point, until the queue is full and past it.
    const std::size_t pairs = EventQueue::MaxWaiting / 2 + 10;
    for (std::size_t i = 0; i < pairs; ++i) {
        queue.Post(Kind(CaptureEventKind::PenDown));
        queue.Post(Kind(CaptureEventKind::PenUp));
    }
    // Sent when the queue is already full: points and Lost must still get in.
    queue.Post(PointsEvent(0, 5));
    queue.Post(Kind(CaptureEventKind::Lost));
    // Each pair left out counts once: 10 here, although 10 downs and 10 ups are missing.
    EXPECT_EQ(queue.DroppedPenEvents(), 10u);
    held.Go();
    ASSERT_TRUE(held.Seen.WaitUntil([](const auto& e) {
        return !e.empty() && e.back().Kind == CaptureEventKind::Lost;
    }));
    const auto seen = held.Seen.Taken();
    EXPECT_EQ(CountOf(seen, CaptureEventKind::PenDown), pairs - 10);
    EXPECT_EQ(CountOf(seen, CaptureEventKind::PenUp), pairs - 10);
    bool down = false;
    for (const CaptureEvent& e : seen) {
        if (e.Kind == CaptureEventKind::PenDown || e.Kind == CaptureEventKind::PenUp) {
            // A down is right only while the pen is up, and an up only while it is down, so
            // dropping half of a pair would fail here.
            EXPECT_EQ(down, e.Kind == CaptureEventKind::PenUp);
            down = !down;
        }
    }
    // Lost came last, so the points sent just before it must be next to last, all 5 of them.
    EXPECT_EQ(seen[seen.size() - 2].Points.size(), 5u);
}

TEST(EventQueue, NothingIsKeptWithoutACallbackOrAfterStop) {
    Recorder recorder;
    EventQueue queue;
    // No callback is set yet, so the event is not stored for one that comes later.
    queue.Post(Kind(CaptureEventKind::Opened));
    EXPECT_EQ(queue.Waiting(), 0u);
    auto sink = queue.Sink();
    queue.SetCallback(recorder.Callback());
    queue.Stop();
    // The callback is still set, but Stop came first, so this must not reach it.
    sink(Kind(CaptureEventKind::Lost));
    {
        // The sink outlives the queue that made it, and calling it afterwards must do nothing.
        EventQueue gone;
        sink = gone.Sink();
    }
    sink(Kind(CaptureEventKind::Lost)); // its queue is gone: dropped, not a crash
    // Gives an event delivered by mistake time to reach the recorder before it is checked.
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(recorder.Taken().empty());
}

} // namespace
