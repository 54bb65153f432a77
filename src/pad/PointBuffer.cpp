/*
 * Carries tablet points from a producer to a consumer through two positions in a ring, and lets
 * the consumer sleep on a futex while too few are held. Put moves WritePos, Get and Reset move
 * ReadPos, and each side reads the other's position to tell a full ring from an empty one.
 */
#include "pad/PointBuffer.h"

#include "platform/Futex.h"

namespace Orvane {

void PointBuffer::Reset() {
    const std::int32_t write = WritePos.load(std::memory_order_acquire);
    // Only what was queued at the load above goes; an entry published between the two lines stays.
    const std::int32_t read = ReadPos.exchange(write, std::memory_order_acq_rel);
    // Past the wrap the difference is negative: write 3 and read 4998 give -4995 + 5000 = 5
    // entries.
    const std::int32_t held = write >= read ? write - read : write - read + Slots;
    Discarded.fetch_add(static_cast<std::uint64_t>(held), std::memory_order_relaxed);
}

bool PointBuffer::Put(std::uint32_t word) {
    return Put(word, 0, 0);
}

bool PointBuffer::Put(std::uint32_t word, std::uint32_t time, std::int32_t pressure) {
    // Only the producer writes it: no read-modify-write needed.
    Puts.store(Puts.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    const std::int32_t write = WritePos.load(std::memory_order_relaxed);
    const std::int32_t next = Next(write);
    // One slot stays free: with read 0 and write 4999, next is 0 and the ring is full.
    if (next == ReadPos.load(std::memory_order_acquire)) {
        Dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    Ring[write] = TabletPoint{word, time, pressure};
    // Sequentially consistent, as is the consumer's "I sleep" (see WaitFor).
    WritePos.store(next, std::memory_order_seq_cst);
    if (Sleepers.load(std::memory_order_seq_cst) != 0)
        Wake();
    return true;
}

std::uint32_t PointBuffer::Get() {
    TabletPoint point;
    Get(point);
    return point.Word;
}

void PointBuffer::Get(TabletPoint& point) {
    const std::int32_t read = ReadPos.load(std::memory_order_relaxed);
    if (read == WritePos.load(std::memory_order_acquire)) {
        point = TabletPoint{};
        return;
    }
    point = Ring[read];
    ReadPos.store(Next(read), std::memory_order_release);
    Taken.store(Taken.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

std::int32_t PointBuffer::Count() const {
    const std::int32_t read = ReadPos.load(std::memory_order_acquire);
    const std::int32_t write = WritePos.load(std::memory_order_acquire);
    return write >= read ? write - read : write - read + Slots;
}

} // namespace Orvane

namespace Orvane {

bool PointBuffer::WaitFor(std::int32_t count, int timeoutMs,
                          const std::atomic<std::uint8_t>* stop) const {
    const auto stopped = [stop] {
        return stop != nullptr && stop->load(std::memory_order_acquire) != 0;
    };
    if (Count() >= count || stopped())
        return Count() >= count;
    // The word is read before the last look: a Put or Wake after it changes
    // the word, and the kernel then does not let the thread sleep.
    const std::uint32_t seq = WakeSeq.load(std::memory_order_acquire);
    Sleepers.fetch_add(1, std::memory_order_seq_cst);
    // Count is not used here because its loads are only acquire; this look must be ordered after
    // the Sleepers increment.
    const std::int32_t write = WritePos.load(std::memory_order_seq_cst);
    const std::int32_t read = ReadPos.load(std::memory_order_seq_cst);
    const std::int32_t held = write >= read ? write - read : write - read + Slots;
    if (held < count && !stopped())
        FutexWait(WakeSeq, seq, timeoutMs);
    Sleepers.fetch_sub(1, std::memory_order_relaxed);
    // Counted afresh, since a wake, a timeout and a stop all end up here.
    return Count() >= count;
}

void PointBuffer::Wake() const {
    WakeSeq.fetch_add(1, std::memory_order_release);
    FutexWakeAll(WakeSeq);
}

} // namespace Orvane
