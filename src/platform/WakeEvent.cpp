#include "platform/WakeEvent.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace Orvane {

bool WakeEvent::Open() {
    Close();
    Fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return Fd >= 0;
}

void WakeEvent::Close() {
    if (Fd >= 0)
        ::close(Fd);
    Fd = -1;
}

void WakeEvent::Signal() const {
    const std::uint64_t one = 1;
    // Fails only when the counter is about to overflow, that is when
    // signals are already pending.
    [[maybe_unused]] auto r = ::write(Fd, &one, sizeof one);
}

void WakeEvent::Clear() const {
    std::uint64_t count = 0;
    [[maybe_unused]] auto r = ::read(Fd, &count, sizeof count);
}

bool WakeEvent::Wait(int timeoutMs) const {
    pollfd w{Fd, POLLIN, 0};
    return ::poll(&w, 1, timeoutMs) > 0 && (w.revents & POLLIN) != 0;
}

} // namespace Orvane
