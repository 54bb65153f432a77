#include "sim/PtyPad.h"

#include "sim/PadScript.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace Orvane::Sim {

namespace {

using Clock = std::chrono::steady_clock;

// While no host holds the line the master reports a hang-up without end, so
// the pad looks for a host again at this rate instead of spinning.
constexpr int HostCheckPeriodMs = 5;

// How long the bytes sent before a HangUpAfterBytes fault get to arrive.
constexpr auto FaultLinger = std::chrono::milliseconds(50);

} // namespace

PtyPad::PtyPad() = default;

PtyPad::~PtyPad() {
    Stop();
}

bool PtyPad::Start() {
    if (ThreadRunning())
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
    Master = master;
    Slave = name;
    {
        std::lock_guard<std::mutex> lock(HostMutex);
        HungUp = false;
        HostAway = true;
    }
    CheckHost();
    if (!StartThread()) {
        ::close(Master);
        Master = -1;
        return false;
    }
    return true;
}

void PtyPad::Stop() {
    StopThread();
}

void PtyPad::OnStopped() {
    {
        // Marked before the close, so whoever sees the line drop also sees this.
        std::lock_guard<std::mutex> lock(HostMutex);
        HungUp = true;
        HostAway = true;
    }
    ::close(Master);
    Master = -1;
    HostChanged.notify_all();
}

bool PtyPad::HostConnected() const {
    std::lock_guard<std::mutex> lock(HostMutex);
    return !HostAway && !HungUp;
}

bool PtyPad::WaitForHost(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(HostMutex);
    return HostChanged.wait_for(lock, timeout, [&] { return !HostAway || HungUp; }) && !HungUp;
}

bool PtyPad::IsHungUp() const {
    std::lock_guard<std::mutex> lock(HostMutex);
    return HungUp;
}

bool PtyPad::IsHostAway() const {
    std::lock_guard<std::mutex> lock(HostMutex);
    return HostAway;
}

void PtyPad::SetHostAway(bool away) {
    {
        std::lock_guard<std::mutex> lock(HostMutex);
        if (HostAway == away)
            return;
        HostAway = away;
    }
    if (away)
        HostLeft();
    else
        HostArrived();
    HostChanged.notify_all();
}

void PtyPad::CheckHost() {
    pollfd p{Master, 0, 0};
    if (::poll(&p, 1, 0) < 0)
        return;
    SetHostAway((p.revents & POLLHUP) != 0);
}

std::vector<WireChunk> PtyPad::Encode(const std::vector<PenSample>& script) {
    return Pad().EncodeScript(script);
}

void PtyPad::ReadHost() {
    std::uint8_t buffer[4096];
    for (;;) {
        ssize_t n = ::read(Master, buffer, sizeof buffer);
        if (n > 0) {
            QueueAnswer(Pad().Receive(buffer, static_cast<std::size_t>(n), Now()));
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

std::int64_t PtyPad::Deliver(const std::uint8_t* bytes, std::size_t n, bool answer) {
    std::size_t len = n;
    bool last = false;
    if (const std::int64_t cut = Pad().Faults().HangUpAfterBytes; !answer && cut >= 0) {
        const std::uint64_t limit = static_cast<std::uint64_t>(cut);
        const std::uint64_t left = limit > PenBytesSent ? limit - PenBytesSent : 0;
        if (left <= len) {
            len = static_cast<std::size_t>(left);
            last = true;
        }
    }
    for (;;) {
        if (IsHostAway()) {
            CheckHost();
            if (IsHostAway())
                return -1;
        }
        const ssize_t w = len ? ::write(Master, bytes, len) : 0;
        if (w < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN)
                return 0; // the line is full: wait for POLLOUT
            SetHostAway(true);
            return -1;
        }
        if (!answer)
            PenBytesSent += static_cast<std::uint64_t>(w);
        if (last && static_cast<std::size_t>(w) >= len)
            EndAfter(FaultLinger);
        return w;
    }
}

void PtyPad::AddPollFds(std::vector<pollfd>& fds, bool blocked) {
    // While no host is there the master would report the hang-up on every
    // wait: it is looked at after each (HostCheckMs) instead.
    Polled = !IsHostAway();
    if (Polled)
        fds.push_back({Master, static_cast<short>(POLLIN | (blocked ? POLLOUT : 0)), 0});
}

void PtyPad::OnPolled(const pollfd* fds, std::size_t n) {
    if (!Polled || n < 1) {
        CheckHost();
        return;
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR))
        ReadHost();
    if (fds[0].revents & POLLHUP)
        SetHostAway(true);
}

int PtyPad::HostCheckMs() const {
    return IsHostAway() ? HostCheckPeriodMs : -1;
}

std::optional<Clock::time_point> PtyPad::NextStreamDue() {
    if (!Pad().Faults().StreamContinuously)
        return std::nullopt;
    return NextStream;
}

std::vector<std::uint8_t> PtyPad::StreamPiece(Clock::time_point now) {
    NextStream = now + std::chrono::milliseconds(PadReportPeriodMs);
    return Pad().StreamChunk();
}

} // namespace Orvane::Sim
