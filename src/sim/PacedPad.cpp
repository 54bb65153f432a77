#include "sim/PacedPad.h"

#include <algorithm>
#include <csignal>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace Orvane::Sim {

namespace {

using Clock = std::chrono::steady_clock;

// At most this much goes out in one write: a pipe takes up to 4096 bytes in
// one piece.
constexpr std::size_t CoalesceLimit = 4096;
// How soon the rest of a chunk is offered again to a transport that gives
// nothing to wait on.
constexpr int RetryMs = 1;

int MillisecondsUntil(Clock::time_point due, Clock::time_point now) {
    if (due <= now)
        return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
    return ms > 60000 ? 60000 : static_cast<int>(ms);
}

} // namespace

PacedPad::PacedPad() : Epoch(Clock::now()) {}

PacedPad::~PacedPad() {
    // Derived classes stop the thread first; this is the last safety net.
    StopThread();
}

bool PacedPad::StartThread() {
    if (Thread.joinable())
        return true;
    WakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (WakeFd < 0)
        return false;
    {
        std::lock_guard<std::mutex> lock(Mutex);
        StopAsked = false;
        Ended = false;
    }
    Ending.reset();
    // A lambda, not a member pointer: a thread state made of a hidden class's
    // member pointer would be exported by the shared library.
    Thread = std::thread([this] { Run(); });
    return true;
}

void PacedPad::StopThread() {
    if (!Thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(Mutex);
        StopAsked = true;
    }
    Wake();
    Thread.join();
    ::close(WakeFd);
    WakeFd = -1;
    {
        // What was queued while the thread ended.
        std::lock_guard<std::mutex> lock(Mutex);
        DropQueued();
    }
    Changed.notify_all();
}

void PacedPad::DropQueued() {
    Busy = false;
    for (const auto& item : Queue)
        Lost += item.Bytes.size() - item.Offset;
    Queue.clear();
    Answers.clear();
}

void PacedPad::Wake() {
    std::uint64_t one = 1;
    if (WakeFd >= 0) [[maybe_unused]]
        auto r = ::write(WakeFd, &one, sizeof one);
}

std::uint32_t PacedPad::Now() const {
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - Epoch).count());
}

void PacedPad::SetSpeed(double factor) {
    std::lock_guard<std::mutex> lock(Mutex);
    Speed = factor;
}

void PacedPad::QueueScript(std::vector<WireChunk> chunks, std::uint64_t opening) {
    const Clock::time_point start = std::max(Clock::now(), QueueEnd);
    const std::uint32_t t0 = chunks.front().Time;
    for (auto& chunk : chunks) {
        Clock::time_point due = start;
        if (Speed > 0)
            due += std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double, std::milli>((chunk.Time - t0) / Speed));
        Queue.push_back({due, std::move(chunk.Bytes), Kind::Script, 0, opening});
        QueueEnd = due;
    }
}

void PacedPad::Play(const std::vector<PenSample>& script) {
    if (script.empty())
        return;
    std::vector<WireChunk> chunks = Encode(script);
    if (chunks.empty())
        return;
    {
        std::lock_guard<std::mutex> lock(Mutex);
        QueueScript(std::move(chunks), 0);
    }
    Wake();
}

bool PacedPad::PlayFor(std::uint64_t opening, const std::vector<PenSample>& script) {
    const auto held = [&] { return HostHere && Opened == opening; };
    {
        // Not encoded for a host that has gone: encoding moves the stream
        // faults' counters on.
        std::lock_guard<std::mutex> lock(Mutex);
        if (!held())
            return false;
    }
    std::vector<WireChunk> chunks = script.empty() ? std::vector<WireChunk>{} : Encode(script);
    {
        std::lock_guard<std::mutex> lock(Mutex);
        if (!held())
            return false;
        if (!chunks.empty())
            QueueScript(std::move(chunks), opening);
    }
    Wake();
    return true;
}

std::uint64_t PacedPad::Openings() const {
    std::lock_guard<std::mutex> lock(Mutex);
    return Opened;
}

void PacedPad::HostArrived() {
    std::lock_guard<std::mutex> lock(Mutex);
    ++Opened;
    HostHere = true;
}

void PacedPad::HostLeft() {
    {
        std::lock_guard<std::mutex> lock(Mutex);
        HostHere = false;
        const auto played = std::remove_if(Queue.begin(), Queue.end(), [&](const Outgoing& item) {
            if (item.For == 0)
                return false;
            Lost += item.Bytes.size() - item.Offset;
            return true;
        });
        Queue.erase(played, Queue.end());
        Answers.clear();
        // The next opening's signature starts when it is played, not after
        // the end of the one dropped.
        QueueEnd = Queue.empty() ? Clock::time_point{} : Queue.back().Due;
    }
    DropCurrent.store(true);
    Changed.notify_all();
}

void PacedPad::SendBytes(std::vector<std::uint8_t> bytes) {
    {
        std::lock_guard<std::mutex> lock(Mutex);
        const Clock::time_point due = std::max(Clock::now(), QueueEnd);
        Queue.push_back({due, std::move(bytes), Kind::Bytes, 0});
        QueueEnd = due;
    }
    Wake();
}

void PacedPad::QueueAnswer(std::vector<std::uint8_t> bytes) {
    if (bytes.empty())
        return;
    const auto delay = std::chrono::milliseconds(Simulator.Faults().ReplyDelayMs);
    {
        std::lock_guard<std::mutex> lock(Mutex);
        Answers.push_back({Clock::now() + delay, std::move(bytes), Kind::Answer, 0});
    }
    Wake();
}

bool PacedPad::WaitUntilPlayed(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(Mutex);
    const auto played = [&] { return Queue.empty() && !Busy; };
    return Changed.wait_for(lock, timeout, [&] { return played() || Ended; }) && played();
}

std::uint64_t PacedPad::BytesSent() const {
    std::lock_guard<std::mutex> lock(Mutex);
    return Sent;
}

std::uint64_t PacedPad::BytesLost() const {
    std::lock_guard<std::mutex> lock(Mutex);
    return Lost;
}

Clock::time_point PacedPad::LastScriptWrite() const {
    std::lock_guard<std::mutex> lock(Mutex);
    return LastWrite;
}

bool PacedPad::TakeDue(Clock::time_point now) {
    bool idle = false;
    {
        std::lock_guard<std::mutex> lock(Mutex);
        bool answer = !Answers.empty() && Answers.front().Due <= now;
        const bool queued = !Queue.empty() && Queue.front().Due <= now;
        if (answer && queued)
            answer = Answers.front().Due <= Queue.front().Due;
        if (answer) {
            Current = std::move(Answers.front());
            Answers.pop_front();
            return true;
        }
        if (queued) {
            Current = std::move(Queue.front());
            Queue.pop_front();
            Busy = true;
            // Samples that are all due go out together, as over a link that
            // is faster than the pen: whole chunks only, so reports keep
            // their boundaries.
            while (Current->What == Kind::Script && !Queue.empty() &&
                   Queue.front().What == Kind::Script && Queue.front().For == Current->For &&
                   Queue.front().Due <= now &&
                   Current->Bytes.size() + Queue.front().Bytes.size() <= CoalesceLimit) {
                const auto& next = Queue.front().Bytes;
                Current->Bytes.insert(Current->Bytes.end(), next.begin(), next.end());
                Queue.pop_front();
            }
            return true;
        }
        idle = Queue.empty();
    }
    // Asked without the lock: the transport may look at the pad's faults,
    // whose handler may queue bytes.
    if (const auto due = idle ? NextStreamDue() : std::nullopt; due && *due <= now) {
        Current = Outgoing{now, StreamPiece(now), Kind::Bytes, 0};
        return true;
    }
    return false;
}

bool PacedPad::WriteDue() {
    for (;;) {
        if (DropCurrent.exchange(false) && Current &&
            (Current->For != 0 || Current->Offset > 0 || Current->What == Kind::Answer)) {
            std::lock_guard<std::mutex> lock(Mutex);
            if (Current->What != Kind::Answer)
                Lost += Current->Bytes.size() - Current->Offset;
            Current.reset();
        }
        if (!Current && !TakeDue(Clock::now())) {
            std::lock_guard<std::mutex> lock(Mutex);
            if (Busy) {
                Busy = false;
                Changed.notify_all();
            }
            return false;
        }
        const std::size_t left = Current->Bytes.size() - Current->Offset;
        const std::int64_t n = left ? Deliver(Current->Bytes.data() + Current->Offset, left,
                                              Current->What == Kind::Answer)
                                    : 0;
        std::lock_guard<std::mutex> lock(Mutex);
        if (n < 0) {
            Lost += left;
            Current.reset();
            continue;
        }
        Sent += static_cast<std::uint64_t>(n);
        Current->Offset += static_cast<std::size_t>(n);
        if (Ending)
            return false;
        if (Current->Offset < Current->Bytes.size())
            return true;
        if (Current->What == Kind::Script)
            LastWrite = Clock::now();
        Current.reset();
    }
}

void PacedPad::Linger(Clock::time_point until) {
    // Only a stop cuts it short: the wake-up that came with the bytes just
    // written (a Play that queued them) must not.
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(Mutex);
            if (StopAsked)
                return;
        }
        const int ms = MillisecondsUntil(until, Clock::now());
        if (ms == 0)
            return;
        pollfd wake{WakeFd, POLLIN, 0};
        if (::poll(&wake, 1, ms) > 0) {
            std::uint64_t drained = 0;
            [[maybe_unused]] auto r = ::read(WakeFd, &drained, sizeof drained);
        }
    }
}

void PacedPad::Run() {
    // Writes into a pipe or socket whose reader left would raise SIGPIPE;
    // blocked for this thread they fail with EPIPE instead.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    bool blocked = false;
    std::vector<pollfd> fds;
    for (;;) {
        const Clock::time_point now = Clock::now();
        int timeout = -1;
        const auto consider = [&](Clock::time_point due) {
            const int ms = MillisecondsUntil(due, now);
            timeout = timeout < 0 ? ms : std::min(timeout, ms);
        };
        bool idle = false;
        {
            std::lock_guard<std::mutex> lock(Mutex);
            if (StopAsked)
                break;
            if (!Current) {
                if (!Answers.empty())
                    consider(Answers.front().Due);
                if (!Queue.empty())
                    consider(Queue.front().Due);
                idle = Queue.empty();
            }
        }
        if (idle)
            if (const auto due = NextStreamDue())
                consider(*due);
        if (const int check = HostCheckMs(); check >= 0)
            timeout = timeout < 0 ? check : std::min(timeout, check);
        fds.assign(1, pollfd{WakeFd, POLLIN, 0});
        AddPollFds(fds, blocked);
        // A transport with nothing to wait on for room (the in-process HID
        // device, whose host went away in the middle of a chunk) is offered
        // the rest again shortly; it then takes it or says the host is gone.
        if (blocked && fds.size() == 1)
            timeout = timeout < 0 ? RetryMs : std::min(timeout, RetryMs);
        if (::poll(fds.data(), fds.size(), timeout) > 0 && (fds[0].revents & POLLIN)) {
            std::uint64_t drained = 0;
            [[maybe_unused]] auto r = ::read(WakeFd, &drained, sizeof drained);
        }
        OnPolled(fds.data() + 1, fds.size() - 1);
        blocked = WriteDue();
        if (Ending) {
            Linger(Clock::now() + *Ending);
            break;
        }
    }
    OnStopped();
    {
        std::lock_guard<std::mutex> lock(Mutex);
        // The rest of a chunk cut short goes with the line.
        if (Current && Current->What != Kind::Answer)
            Lost += Current->Bytes.size() - Current->Offset;
        Current.reset();
        Ended = true;
        DropQueued();
    }
    Changed.notify_all();
}

} // namespace Orvane::Sim
