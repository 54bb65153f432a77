#pragma once

#include <mutex>
#include <thread>

namespace Orvane {

class Signature;

// Holder of the signature lock, and (with the capture) of the thread that
// runs the signature's capture loop. The lock is re-entrant: the capture's
// sample processing and the record writers call helpers that take it again.
//
// Start and Stop are called from the host's thread only, and never while it
// holds the signature lock (the capture thread takes that lock for every
// sample and must get it to come round to the stop request).
class CaptureThread {
public:
    explicit CaptureThread(Signature* owner) : Owner(owner) {}
    // Waits for a capture thread still held to finish; the owner has stopped
    // it before (see ~Signature).
    virtual ~CaptureThread();
    CaptureThread(const CaptureThread&) = delete;
    CaptureThread& operator=(const CaptureThread&) = delete;

    // Creates a thread that runs the owner's CaptureLoop. False when the
    // platform refused the thread, or when a capture thread is already held
    // (one per signature: two would both empty the same point queue).
    virtual bool Start();
    // Sets the owner's StopRequest and returns once the capture thread has
    // ended (the loop clears Capturing as its last act). Always true; without
    // a thread it only sets the request.
    virtual bool Stop();
    virtual void Lock() { Mutex.lock(); }
    virtual void Unlock() { Mutex.unlock(); }

protected:
    Signature* Owner;
    std::recursive_mutex Mutex;
    std::thread Thread;
};

} // namespace Orvane
