#include "signature/CaptureThread.h"

#include "signature/Signature.h"

#include <system_error>

namespace Orvane {

CaptureThread::~CaptureThread() {
    // The owner stops a running capture before its fields go; what can be
    // left here is a thread past its last write of Capturing, which touches
    // nothing of the owner any more.
    if (!Thread.joinable())
        return;
    if (Thread.get_id() == std::this_thread::get_id())
        Thread.detach();
    else
        Thread.join();
}

bool CaptureThread::Start() {
    if (Thread.joinable())
        return false;
    try {
        Thread = std::thread([owner = Owner] { owner->CaptureLoop(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

bool CaptureThread::Stop() {
    Owner->StopRequest.store(1, std::memory_order_release);
    if (!Thread.joinable())
        return true;
    // Only a running loop is woken: without one the owner's tablet may be
    // gone already (a signature may outlive the pad it last knew).
    Owner->WakeCaptureLoop();
    if (Thread.get_id() == std::this_thread::get_id()) {
        // Asked from inside the loop itself: the loop sees the request after
        // this pass and ends on its own; it cannot wait for itself.
        Thread.detach();
        return true;
    }
    // Joining waits for the very end of the thread, after its last write of
    // Capturing, which is stronger than watching the flag.
    Thread.join();
    return true;
}

} // namespace Orvane
