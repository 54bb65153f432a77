#include "pad/ByteQueue.h"

#include <algorithm>
#include <cstring>

namespace Orvane {

void ByteQueue::Reset() {
    // Called while no producer runs; the lock only keeps the position change
    // ordered for whichever thread reads next.
    std::lock_guard<std::mutex> lock(Mutex);
    WritePos = 0;
    ReadPos = 0;
    TakenUnhandled.store(0, std::memory_order_release);
    DataAvailable.Reset();
}

std::int32_t ByteQueue::PutBlock(const std::uint8_t* bytes, std::int32_t length) {
    // One lock for the whole block; the outcome is that of one Put per byte
    // with the limit checked before each.
    std::int32_t held;
    {
        std::lock_guard<std::mutex> lock(Mutex);
        held = HeldLocked();
        if (bytes == nullptr || length <= 0)
            return held;
        std::int32_t take = std::min(length, std::max(0, PutBlockLimit - held));
        if (take < length)
            Dropped.fetch_add(static_cast<std::uint64_t>(length - take), std::memory_order_relaxed);
        while (take > 0) {
            const std::int32_t run = std::min(take, Size - WritePos);
            std::memcpy(Ring.data() + WritePos, bytes, static_cast<std::size_t>(run));
            bytes += run;
            take -= run;
            held += run;
            WritePos = (WritePos + run) % Size;
        }
        // Signalled under the lock, so a Get that empties the ring cannot
        // reset the event after this and leave it set on an empty ring.
        if (held > 0)
            DataAvailable.Set();
    }
    return held;
}

void ByteQueue::Put(std::uint8_t byte) {
    std::lock_guard<std::mutex> lock(Mutex);
    if (HeldLocked() == Size - 1) {
        Dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    Ring[WritePos] = byte;
    WritePos = WritePos + 1 == Size ? 0 : WritePos + 1;
    DataAvailable.Set();
}

std::uint8_t ByteQueue::Get() {
    std::uint8_t byte = 0;
    std::lock_guard<std::mutex> lock(Mutex);
    TakeLocked(&byte, 1);
    return byte;
}

std::int32_t ByteQueue::GetBlock(std::uint8_t* out, std::int32_t max) {
    std::lock_guard<std::mutex> lock(Mutex);
    return TakeLocked(out, max);
}

std::int32_t ByteQueue::GetBatch(std::uint8_t* out, std::int32_t max) {
    std::lock_guard<std::mutex> lock(Mutex);
    const std::int32_t taken = TakeLocked(out, max);
    TakenUnhandled.store(taken, std::memory_order_release);
    return taken;
}

std::int32_t ByteQueue::TakeLocked(std::uint8_t* out, std::int32_t max) {
    std::int32_t take = std::min(max, HeldLocked());
    const std::int32_t taken = std::max(0, take);
    while (take > 0) {
        const std::int32_t run = std::min(take, Size - ReadPos);
        std::memcpy(out, Ring.data() + ReadPos, static_cast<std::size_t>(run));
        out += run;
        take -= run;
        ReadPos = (ReadPos + run) % Size;
    }
    if (WritePos == ReadPos)
        DataAvailable.Reset();
    return taken;
}

std::int32_t ByteQueue::Count() {
    std::lock_guard<std::mutex> lock(Mutex);
    return HeldLocked() + TakenUnhandled.load(std::memory_order_acquire);
}

std::int32_t ByteQueue::Wait() {
    if (std::int32_t held = Count(); held > 0)
        return held;
    DataAvailable.Wait();
    std::lock_guard<std::mutex> lock(Mutex);
    const std::int32_t held = HeldLocked();
    // Released by Wake on an empty ring: take the wake, so the next Wait
    // sleeps again instead of returning at once for ever.
    if (held == 0)
        DataAvailable.Reset();
    return held;
}

void ByteQueue::Wake() {
    DataAvailable.Set();
}

} // namespace Orvane
