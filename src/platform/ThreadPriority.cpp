#include "platform/ThreadPriority.h"

#include <algorithm>
#include <pthread.h>
#include <sched.h>

namespace Orvane {

namespace {

// Enough to win over every normal thread, and modest enough to leave the
// kernel's own real-time work ahead of it.
constexpr int ReaderPriority = 10;

} // namespace

void AskForTimeCriticalPriority(std::thread& thread) {
    if (!thread.joinable())
        return;
    sched_param param{};
    param.sched_priority = std::clamp(ReaderPriority, sched_get_priority_min(SCHED_FIFO),
                                      sched_get_priority_max(SCHED_FIFO));
    pthread_setschedparam(thread.native_handle(), SCHED_FIFO, &param);
}

} // namespace Orvane
