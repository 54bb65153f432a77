#pragma once

#include <thread>

namespace Orvane {

// Asks for the platform's time-critical priority for a reader thread, so pen
// data is not held up behind the host's user interface. Real-time scheduling
// is a privilege: without it the request is refused (EPERM) and the thread
// keeps normal priority, which works as well, only with more jitter.
void AskForTimeCriticalPriority(std::thread& thread);

} // namespace Orvane
