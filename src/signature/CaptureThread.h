#pragma once

#include <mutex>

namespace Orvane {

class Signature;

// Holder of the signature lock, and (with the capture) of the thread that
// runs the signature's capture loop. The lock is re-entrant: the capture's
// sample processing and the record writers call helpers that take it again.
class CaptureThread {
public:
    explicit CaptureThread(Signature* owner) : Owner(owner) {}
    virtual ~CaptureThread() = default;
    CaptureThread(const CaptureThread&) = delete;
    CaptureThread& operator=(const CaptureThread&) = delete;

    virtual void Lock() { Mutex.lock(); }
    virtual void Unlock() { Mutex.unlock(); }

protected:
    Signature* Owner;
    std::recursive_mutex Mutex;
};

} // namespace Orvane
