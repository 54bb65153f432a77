/*
 * Passes points from one producer to one consumer through a ring without a lock. Put advances
 * WritePos and Get advances ReadPos; equal positions mean empty, so one slot stays unused to tell
 * a full ring from an empty one. Reset empties the ring by moving ReadPos up to WritePos.
 */
#include "pad/PointBuffer.h"

namespace Orvane {

void PointBuffer::Reset() {
    const std::int32_t write = WritePos.load(std::memory_order_acquire);
    const std::int32_t read = ReadPos.exchange(write, std::memory_order_acq_rel);
    // Once the writer has wrapped, the difference is negative: write 2 and read Slots - 3 give 5
    // held points.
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
    // A full ring refuses the new point and keeps the older ones.
    if (next == ReadPos.load(std::memory_order_acquire)) {
        Dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    Ring[write] = TabletPoint{word, time, pressure};
    // The release store follows the slot write, so a consumer that sees the new position also sees
    // the whole point.
    WritePos.store(next, std::memory_order_release);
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
    // Advancing only after the copy keeps the producer from reusing the slot while it is being
    // read.
    ReadPos.store(Next(read), std::memory_order_release);
    Taken.store(Taken.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

std::int32_t PointBuffer::Count() const {
    const std::int32_t read = ReadPos.load(std::memory_order_acquire);
    const std::int32_t write = WritePos.load(std::memory_order_acquire);
    return write >= read ? write - read : write - read + Slots;
}

} // namespace Orvane
