#include "platform/Futex.h"

#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Orvane {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "the kernel waits on the atomic's own 32 bits");

namespace {

std::uint32_t* Address(const std::atomic<std::uint32_t>& word) {
    return reinterpret_cast<std::uint32_t*>(const_cast<std::atomic<std::uint32_t>*>(&word));
}

} // namespace

void FutexWait(const std::atomic<std::uint32_t>& word, std::uint32_t expected, int timeoutMs) {
    timespec relative{};
    timespec* limit = nullptr;
    if (timeoutMs >= 0) {
        relative.tv_sec = timeoutMs / 1000;
        relative.tv_nsec = static_cast<long>(timeoutMs % 1000) * 1000000L;
        limit = &relative;
    }
    ::syscall(SYS_futex, Address(word), FUTEX_WAIT_PRIVATE, expected, limit, nullptr, 0);
}

void FutexWakeAll(const std::atomic<std::uint32_t>& word) {
    ::syscall(SYS_futex, Address(word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

} // namespace Orvane
