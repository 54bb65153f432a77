#include "sim/FifoPad.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace Orvane::Sim {

namespace {

// How often the pad looks for a host while none has the FIFO open.
constexpr int HostCheckPeriodMs = 5;
// The most written at once: writes up to the pipe's atomic size go in whole,
// so reports never tear.
constexpr std::size_t WriteChunk = 4096;

} // namespace

FifoPad::FifoPad(std::filesystem::path path) : FifoPath(std::move(path)) {}

FifoPad::~FifoPad() {
    Stop();
}

bool FifoPad::Start() {
    if (ThreadRunning())
        return true;
    struct stat st {};
    if (::stat(FifoPath.c_str(), &st) == 0) {
        if (!S_ISFIFO(st.st_mode))
            return false;
    } else {
        if (::mkfifo(FifoPath.c_str(), 0600) != 0)
            return false;
        Made = true;
    }
    return StartThread();
}

void FifoPad::Stop() {
    // The FIFO goes before its writer, as a device node goes with its
    // device: a host that opens the path again meanwhile finds nothing, or
    // the FIFO whose writer it then sees leave, never a FIFO that no writer
    // will ever come to.
    if (Made) {
        ::unlink(FifoPath.c_str());
        Made = false;
    }
    StopThread();
}

bool FifoPad::WaitForHost(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!HostConnected()) {
        if (!ThreadRunning() || std::chrono::steady_clock::now() > end)
            return false;
        // The pad's thread finds the host within HostCheckPeriodMs.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void FifoPad::SendReport(std::uint8_t code, std::uint8_t d0, std::uint8_t d1, std::uint8_t d2) {
    const PipeReport r = PipeDataReport(code, d0, d1, d2);
    SendBytes({r.begin(), r.end()});
}

std::vector<WireChunk> FifoPad::Encode(const std::vector<PenSample>& script) {
    std::vector<WireChunk> chunks;
    chunks.reserve(script.size());
    for (const PenSample& s : script) {
        const PipeReport r = PipePointReport(s);
        chunks.push_back({s.Time, {r.begin(), r.end()}});
    }
    return chunks;
}

bool FifoPad::LookForHost() {
    if (Writer.load() >= 0)
        return true;
    // Opening for writing without waiting fails (ENXIO) while nobody has
    // the FIFO open for reading: no host.
    const int fd = ::open(FifoPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Counted before it shows: whoever sees HostConnected sees this opening.
    HostArrived();
    Writer.store(fd);
    return true;
}

void FifoPad::HostEndGone() {
    const int old = Writer.load();
    if (old < 0)
        return;
    // What the wait or the write saw may be over already: the host may have
    // opened the FIFO again, sharing the old write end's pipe. Its reader
    // would take the old end closing as the pad's writer leaving (a reader
    // that opened while a writer was there hears of the last one going), so
    // the new end opens before the old one closes: while a host reads, the
    // FIFO never has no writer. Without a host the open fails at once.
    const int fresh = ::open(FifoPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    HostLeft();
    if (fresh >= 0)
        HostArrived();
    Writer.store(fresh);
    ::close(old);
}

void FifoPad::LoseHost() {
    const int fd = Writer.exchange(-1);
    if (fd < 0)
        return;
    // With the last end closed, the FIFO lets go of what was left in it.
    ::close(fd);
    HostLeft();
}

std::int64_t FifoPad::Deliver(const std::uint8_t* bytes, std::size_t n, bool) {
    if (!LookForHost())
        return -1;
    for (;;) {
        const ssize_t w = ::write(Writer.load(), bytes, std::min(n, WriteChunk));
        if (w >= 0)
            return w;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN)
            return 0;
        HostEndGone(); // EPIPE: the host closed its end
        return -1;
    }
}

void FifoPad::AddPollFds(std::vector<pollfd>& fds, bool blocked) {
    const int fd = Writer.load();
    Polled = fd >= 0;
    // Asking for nothing still reports POLLERR once the host has gone.
    if (Polled)
        fds.push_back({fd, static_cast<short>(blocked ? POLLOUT : 0), 0});
}

void FifoPad::OnPolled(const pollfd* fds, std::size_t n) {
    if (Polled && n >= 1 && (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)))
        HostEndGone();
    LookForHost();
}

int FifoPad::HostCheckMs() const {
    return Writer.load() >= 0 ? -1 : HostCheckPeriodMs;
}

void FifoPad::OnStopped() {
    LoseHost();
}

} // namespace Orvane::Sim
