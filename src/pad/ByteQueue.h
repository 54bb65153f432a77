#pragma once

#include "platform/Event.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace Orvane {

// The 32768-byte ring that carries raw pad bytes from a transport's reader
// thread to the decoder thread. Every position change happens under the
// queue's mutex; a manual-reset event tells the consumer that data is there,
// so the decoder sleeps in Wait while the pad is silent.
//
// Producers add bytes through PutBlock, which stops at 32758 held bytes and
// drops the rest of the block, so unread bytes are never overwritten.
class ByteQueue {
public:
    static constexpr std::int32_t Size = 32768;
    static constexpr std::int32_t PutBlockLimit = 32758;

    ByteQueue() = default;
    virtual ~ByteQueue() = default;
    ByteQueue(const ByteQueue&) = delete;
    ByteQueue& operator=(const ByteQueue&) = delete;

    // Empties the ring (both positions to the start).
    virtual void Reset();
    // Appends bytes until 32758 are held and drops the rest; returns the
    // number of bytes held afterwards.
    virtual std::int32_t PutBlock(const std::uint8_t* bytes, std::int32_t length);
    // Appends one byte and signals the consumer. A byte that finds the ring
    // completely full (32767 held) is dropped instead of wiping the ring.
    virtual void Put(std::uint8_t byte);
    // Takes the oldest byte; only valid while Count() is above 0 (an empty
    // ring gives 0). Resets the event when the ring is left empty.
    virtual std::uint8_t Get();
    virtual std::int32_t Count();
    // Returns Count() at once when bytes are held; otherwise blocks until a
    // Put or a Wake and returns Count() then (0 when released by Wake).
    virtual std::int32_t Wait();
    // Releases a thread blocked in Wait (or the next one to call it).
    virtual void Wake();

    // Takes up to max bytes at once under one lock, as that many Gets would;
    // returns how many were taken.
    std::int32_t GetBlock(std::uint8_t* out, std::int32_t max);
    // As GetBlock, for a consumer that handles the bytes one by one later
    // (the decoder drains a burst per lock this way): the bytes still count
    // in Count() until the consumer reports them handled with Unhandled, so
    // everyone else sees the queue as if it took them one at a time.
    std::int32_t GetBatch(std::uint8_t* out, std::int32_t max);
    // Bytes PutBlock and Put refused because the ring was full, since
    // construction (a relaxed counter, for diagnostics).
    std::uint64_t DroppedCount() const { return Dropped.load(std::memory_order_relaxed); }

    // How many bytes of the last GetBatch the consumer has yet to handle.
    // Only the consumer calls it.
    void Unhandled(std::int32_t n) { TakenUnhandled.store(n, std::memory_order_release); }

private:
    std::int32_t TakeLocked(std::uint8_t* out, std::int32_t max);
    std::int32_t HeldLocked() const {
        return WritePos >= ReadPos ? WritePos - ReadPos : WritePos - ReadPos + Size;
    }

    std::mutex Mutex;
    ManualResetEvent DataAvailable;
    std::array<std::uint8_t, Size> Ring{};
    std::int32_t WritePos = 0;
    std::int32_t ReadPos = 0;
    std::atomic<std::uint64_t> Dropped{0};
    // Written per byte by the decoder: kept off the line the producer locks.
    alignas(64) std::atomic<std::int32_t> TakenUnhandled{0};
};

} // namespace Orvane
