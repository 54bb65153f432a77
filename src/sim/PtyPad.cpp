#include "sim/PtyPad.h"

#include "sim/PadScript.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

namespace Orvane::Sim {

namespace {

using Clock = std::chrono::steady_clock;

// While no host holds the line the master reports a hang-up without end, so
// the pad looks for a host again at this rate instead of spinning.
constexpr auto HostCheckPeriod = std::chrono::milliseconds(5);

// How long the bytes sent before a HangUpAfterBytes fault get to arrive.
constexpr auto FaultLinger = std::chrono::milliseconds(50);

int MillisecondsUntil(Clock::time_point due, Clock::time_point now) {
    if (due <= now)
        return 0;
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
    return ms > 60000 ? 60000 : static_cast<int>(ms);
}

} // namespace

PtyPad::PtyPad() : Epoch(Clock::now()) {}

PtyPad::~PtyPad() {
    Stop();
}

bool PtyPad::Start() {
    if (Thread.joinable())
        return true;
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0)
        return false;
    char name[128] = {};
    if (grantpt(master) != 0 || unlockpt(master) != 0 ||
        ptsname_r(master, name, sizeof name) != 0) {
        ::close(master);
        return false;
    }
    // Open the slave once and give it raw line settings, then let it go: a
    // host that sets nothing still sees every byte unchanged, and the master
    // now reports the hang-up that tells the pad no host is listening yet.
    int slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave >= 0) {
        termios t{};
        if (tcgetattr(slave, &t) == 0) {
            cfmakeraw(&t);
            tcsetattr(slave, TCSANOW, &t);
        }
        ::close(slave);
    }
    int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake < 0) {
        ::close(master);
        return false;
    }
    Master = master;
    WakeFd = wake;
    Slave = name;
    {
        std::lock_guard<std::mutex> lock(Mutex);
        StopAsked = false;
        HungUp = false;
        HostAway = true;
    }
    CheckHost();
    Thread = std::thread(&PtyPad::Run, this);
    return true;
}

void PtyPad::Stop() {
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
}

void PtyPad::Wake() {
    std::uint64_t one = 1;
    if (WakeFd >= 0) [[maybe_unused]]
        auto r = ::write(WakeFd, &one, sizeof one);
}

std::uint32_t PtyPad::Now() const {
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - Epoch).count());
}

void PtyPad::SetSpeed(double factor) {
    std::lock_guard<std::mutex> lock(Mutex);
    Speed = factor;
}

void PtyPad::Play(const std::vector<PenSample>& script) {
    if (script.empty())
        return;
    std::vector<WireChunk> chunks = Simulator.EncodeScript(script);
    {
        std::lock_guard<std::mutex> lock(Mutex);
        Clock::time_point start = std::max(Clock::now(), QueueEnd);
        std::uint32_t t0 = chunks.front().Time;
        for (auto& chunk : chunks) {
            Clock::time_point due = start;
            if (Speed > 0)
                due += std::chrono::duration_cast<Clock::duration>(
                    std::chrono::duration<double, std::milli>((chunk.Time - t0) / Speed));
            Queue.push_back({due, std::move(chunk.Bytes), Kind::Script, 0});
            QueueEnd = due;
        }
    }
    Wake();
}

void PtyPad::SendBytes(std::vector<std::uint8_t> bytes) {
    {
        std::lock_guard<std::mutex> lock(Mutex);
        Clock::time_point due = std::max(Clock::now(), QueueEnd);
        Queue.push_back({due, std::move(bytes), Kind::Script, 0});
        QueueEnd = due;
    }
    Wake();
}

bool PtyPad::WaitUntilPlayed(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(Mutex);
    return Changed.wait_for(lock, timeout, [&] { return (Queue.empty() && !Busy) || HungUp; }) &&
           Queue.empty() && !Busy;
}

bool PtyPad::HostConnected() const {
    std::lock_guard<std::mutex> lock(Mutex);
    return !HostAway && !HungUp;
}

bool PtyPad::WaitForHost(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(Mutex);
    return Changed.wait_for(lock, timeout, [&] { return !HostAway || HungUp; }) && !HungUp;
}

bool PtyPad::IsHungUp() const {
    std::lock_guard<std::mutex> lock(Mutex);
    return HungUp;
}

std::uint64_t PtyPad::BytesSent() const {
    std::lock_guard<std::mutex> lock(Mutex);
    return Sent;
}

std::uint64_t PtyPad::BytesLost() const {
    std::lock_guard<std::mutex> lock(Mutex);
    return Lost;
}

Clock::time_point PtyPad::LastScriptWrite() const {
    std::lock_guard<std::mutex> lock(Mutex);
    return LastWrite;
}

void PtyPad::SetHostAway(bool away) {
    {
        std::lock_guard<std::mutex> lock(Mutex);
        if (HostAway == away)
            return;
        HostAway = away;
    }
    Changed.notify_all();
}

void PtyPad::CheckHost() {
    pollfd p{Master, 0, 0};
    if (::poll(&p, 1, 0) < 0)
        return;
    SetHostAway((p.revents & POLLHUP) != 0);
}

void PtyPad::ReadHost() {
    std::uint8_t buffer[4096];
    for (;;) {
        ssize_t n = ::read(Master, buffer, sizeof buffer);
        if (n > 0) {
            std::vector<std::uint8_t> answer =
                Simulator.Receive(buffer, static_cast<std::size_t>(n), Now());
            if (!answer.empty()) {
                auto delay = std::chrono::milliseconds(Simulator.Faults().ReplyDelayMs);
                std::lock_guard<std::mutex> lock(Mutex);
                Replies.push_back({Clock::now() + delay, std::move(answer), Kind::Reply, 0});
            }
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return;
        SetHostAway(true); // end of file or EIO: the host closed the slave
        return;
    }
}

bool PtyPad::WriteDue() {
    const PadFaults faults = Simulator.Faults();
    for (;;) {
        Clock::time_point now = Clock::now();
        if (!Current) {
            std::lock_guard<std::mutex> lock(Mutex);
            bool reply = !Replies.empty() && Replies.front().Due <= now;
            bool queued = !Queue.empty() && Queue.front().Due <= now;
            if (reply && queued)
                reply = Replies.front().Due <= Queue.front().Due;
            if (reply) {
                Current = std::move(Replies.front());
                Replies.pop_front();
            } else if (queued) {
                Current = std::move(Queue.front());
                Queue.pop_front();
                Busy = true;
            } else if (faults.StreamContinuously && Queue.empty() && now >= NextStream) {
                NextStream = now + std::chrono::milliseconds(PadReportPeriodMs);
                Current = Outgoing{now, {}, Kind::Stream, 0};
            } else {
                if (Busy) {
                    Busy = false;
                    Changed.notify_all();
                }
                return true;
            }
        }
        if (Current->What == Kind::Stream && Current->Bytes.empty())
            Current->Bytes = Simulator.StreamChunk();

        bool away;
        {
            std::lock_guard<std::mutex> lock(Mutex);
            away = HostAway;
        }
        if (away) {
            CheckHost();
            std::lock_guard<std::mutex> lock(Mutex);
            if (HostAway) {
                Lost += Current->Bytes.size() - Current->Offset;
                Current.reset();
                continue;
            }
        }

        const std::uint8_t* p = Current->Bytes.data() + Current->Offset;
        std::size_t len = Current->Bytes.size() - Current->Offset;
        bool pen = Current->What != Kind::Reply;
        bool hangUpAfter = false;
        if (pen && faults.HangUpAfterBytes >= 0) {
            std::uint64_t limit = static_cast<std::uint64_t>(faults.HangUpAfterBytes);
            std::uint64_t left = limit > PenBytesSent ? limit - PenBytesSent : 0;
            if (left <= len) {
                len = static_cast<std::size_t>(left);
                hangUpAfter = true;
            }
        }
        ssize_t n = len ? ::write(Master, p, len) : 0;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN)
                return true; // the line is full: wait for POLLOUT
            SetHostAway(true);
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(Mutex);
            Sent += static_cast<std::uint64_t>(n);
            if (pen)
                PenBytesSent += static_cast<std::uint64_t>(n);
            Current->Offset += static_cast<std::size_t>(n);
            if (hangUpAfter && static_cast<std::size_t>(n) >= len)
                return false;
            if (Current->Offset == Current->Bytes.size()) {
                if (Current->What == Kind::Script)
                    LastWrite = Clock::now();
                Current.reset();
            }
        }
    }
}

void PtyPad::Run() {
    for (;;) {
        Clock::time_point now = Clock::now();
        int timeout = -1;
        bool away;
        {
            std::lock_guard<std::mutex> lock(Mutex);
            if (StopAsked)
                break;
            away = HostAway;
            auto consider = [&](Clock::time_point due) {
                int ms = MillisecondsUntil(due, now);
                timeout = timeout < 0 ? ms : std::min(timeout, ms);
            };
            if (!Current) {
                if (!Replies.empty())
                    consider(Replies.front().Due);
                if (!Queue.empty())
                    consider(Queue.front().Due);
                else if (Simulator.Faults().StreamContinuously)
                    consider(NextStream);
            }
        }
        bool wantWrite = Current.has_value();
        if (away) {
            int wait = static_cast<int>(HostCheckPeriod.count());
            pollfd w{WakeFd, POLLIN, 0};
            ::poll(&w, 1, timeout < 0 ? wait : std::min(timeout, wait));
            CheckHost();
        } else {
            pollfd fds[2] = {{Master, static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0},
                             {WakeFd, POLLIN, 0}};
            int r = ::poll(fds, 2, timeout);
            if (r > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
                ReadHost();
            if (r > 0 && (fds[0].revents & POLLHUP))
                SetHostAway(true);
        }
        std::uint64_t drained = 0;
        [[maybe_unused]] auto r = ::read(WakeFd, &drained, sizeof drained);
        if (!WriteDue()) {
            // The bytes written before the fault are on their way down the
            // line; closing the master at once would discard them unread.
            pollfd w{WakeFd, POLLIN, 0};
            ::poll(&w, 1, int(FaultLinger.count()));
            break;
        }
    }
    {
        // Marked before the close, so whoever sees the line drop also sees this.
        std::lock_guard<std::mutex> lock(Mutex);
        HungUp = true;
        HostAway = true;
        Busy = false;
    }
    ::close(Master);
    Master = -1;
    Current.reset();
    Changed.notify_all();
}

} // namespace Orvane::Sim
