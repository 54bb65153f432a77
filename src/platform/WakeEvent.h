#pragma once

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <poll.h>

namespace Orvane {

// The descriptor a reader thread polls beside its device so that another
// thread can release it from poll() at any moment: closing a transport must
// not depend on the pad sending one more byte. An eventfd; Signal never
// blocks, and a signal stays pending until Clear, so one given before the
// reader reaches poll() is not lost.
class WakeEvent {
public:
    WakeEvent() = default;
    ~WakeEvent() { Close(); }
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    // Makes the descriptor (closing one made before); false when the system
    // has none to give.
    bool Open();
    void Close();
    bool IsOpen() const { return Fd >= 0; }
    int Descriptor() const { return Fd; }

    void Signal() const;
    // Takes a pending signal back, so the next poll waits again.
    void Clear() const;
    // Waits up to timeoutMs (-1: without limit) for a signal; true once one is
    // pending. The signal stays pending.
    bool Wait(int timeoutMs) const;

private:
    int Fd = -1;
};

// The wait loop of a reader thread whose device, once gone, stays gone (a
// replugged pad is a new device node). Until stop is set or the event is
// signalled it polls device and event; each time the device is readable,
// take() moves what waits and returns false when the device has gone, and a
// hang-up or error on it counts as gone too, once take() has had what the
// device still holds (a FIFO whose writer left keeps its last reports; at
// most HangUpTakes calls, as a device that hung up may read on for ever).
// gone() then runs once, and the loop only waits for the event: a gone
// device reports on every poll, and must not spin a core.
inline constexpr int HangUpTakes = 256;

template <class Take, class Gone>
void ReadUntilWoken(int device, const WakeEvent& wake, const std::atomic<std::uint8_t>& stop,
                    Take&& take, Gone&& gone) {
    bool isGone = false;
    while (stop.load() == 0) {
        if (isGone) {
            wake.Wait(-1);
            continue;
        }
        pollfd fds[2] = {{device, POLLIN, 0}, {wake.Descriptor(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            // Only EINTR is expected; anything else must not become a busy loop.
            if (errno != EINTR)
                wake.Wait(1);
            continue;
        }
        if (stop.load() != 0 || (fds[1].revents & POLLIN))
            break;
        if (fds[0].revents & POLLIN)
            isGone = !take();
        if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            for (int n = 1; !isGone && (fds[0].revents & POLLIN) && n < HangUpTakes; ++n)
                isGone = !take();
            isGone = true;
        }
        if (isGone)
            gone();
    }
}

} // namespace Orvane
