#include "pad/ReaderThread.h"

#include "platform/ThreadPriority.h"

#include <system_error>

namespace Orvane {

bool ReaderThread::Start(std::function<void()> body, bool timeCritical) {
    if (Thread.joinable() || !WakeUp.Open())
        return false;
    StopFlag.store(0);
    try {
        Thread = std::thread(std::move(body));
    } catch (const std::system_error&) {
        WakeUp.Close();
        return false;
    }
    if (timeCritical)
        AskForTimeCriticalPriority(Thread);
    return true;
}

void ReaderThread::Stop() {
    if (!Thread.joinable())
        return;
    // 1. Ask the thread to end, 2. wake it where it waits, 3. wait for it;
    // only then may the device it reads go.
    StopFlag.store(1);
    WakeUp.Signal();
    Thread.join();
    WakeUp.Close();
}

} // namespace Orvane
