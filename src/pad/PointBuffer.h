#pragma once

#include "pad/TabletPoint.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace Orvane {

// A fixed ring of 5000 points between exactly one producer thread and one
// consumer, without a lock. The producer fills a slot completely before it
// publishes the advanced write position (release); the consumer reads a slot
// only after it has seen that position (acquire), and hands the slot back the
// same way through the read position.
//
// Overrun policy: the ring holds at most 4999 entries (a full ring would read
// as empty). A Put into a full ring drops the NEW entry and counts it in
// DroppedCount; what is already queued is kept in order. The queued points
// are the older, earlier part of a stroke, and a reply queue is reset before
// each use, so keeping them loses less than overwriting them would. Callers
// that care (diagnostics, tests) read DroppedCount; it only ever grows.
//
// Reset is called by the consumer, or while no producer runs; it moves only
// the read position, so it is safe against a concurrent Put.
//
// Waiting: a consumer that finds too little waits in WaitFor instead of
// polling. It says it sleeps (a counter) before it looks a last time; a Put
// that finds a sleeper bumps a sequence word and wakes it through the
// kernel. Both sides make those two steps in one total order (sequentially
// consistent), so either the consumer sees the entry or the producer sees
// the sleeper: no wake is lost, and while no consumer sleeps a Put costs one
// more load and makes no system call.
class PointBuffer {
public:
    static constexpr std::int32_t Slots = 5000;

    PointBuffer() = default;
    PointBuffer(const PointBuffer&) = delete;
    PointBuffer& operator=(const PointBuffer&) = delete;

    // Discards every entry held.
    void Reset();
    // Queues {word, 0, 0}; false when the ring was full and the entry dropped.
    bool Put(std::uint32_t word);
    bool Put(std::uint32_t word, std::uint32_t time, std::int32_t pressure);
    // Takes the oldest entry. Only valid while Count() is above 0; an empty
    // ring gives 0 (or a zero point) and stays as it was.
    std::uint32_t Get();
    void Get(TabletPoint& point);
    std::int32_t Count() const;
    // Consumer: returns at once when `count` entries are held, or `stop`
    // (when given) is set; otherwise sleeps until a Put, a Wake or timeoutMs
    // milliseconds (negative: without limit). One sleep: the result is
    // whether `count` entries are held now, and a caller that wants more
    // than one sleep looks again. `stop` is to be set before the Wake that
    // is to release the wait.
    bool WaitFor(std::int32_t count, int timeoutMs,
                 const std::atomic<std::uint8_t>* stop = nullptr) const;
    // Releases a WaitFor now, or the next one already past its last look.
    // Any thread.
    void Wake() const;
    // Entries refused because the ring was full, since construction.
    std::uint32_t DroppedCount() const { return Dropped.load(std::memory_order_relaxed); }
    // Counts since construction, for diagnostics: every Put (taken or
    // dropped), every Get that took an entry, and the entries a Reset threw
    // away. Each is written by one side only, as a relaxed load and store
    // that orders nothing, so they cost the ring's two threads nothing they
    // would notice. Read while both are quiet,
    // PutCount == DroppedCount + TakenCount + DiscardedCount + Count.
    std::uint64_t PutCount() const { return Puts.load(std::memory_order_relaxed); }
    std::uint64_t TakenCount() const { return Taken.load(std::memory_order_relaxed); }
    std::uint64_t DiscardedCount() const { return Discarded.load(std::memory_order_relaxed); }

private:
    static constexpr std::int32_t Next(std::int32_t pos) { return pos + 1 == Slots ? 0 : pos + 1; }

    std::array<TabletPoint, Slots> Ring{};
    std::atomic<std::int32_t> WritePos{0};
    std::atomic<std::int32_t> ReadPos{0};
    std::atomic<std::uint32_t> Dropped{0};
    // The producer's and the consumer's counters on lines of their own, so
    // counting does not make the two threads fight over one.
    alignas(64) std::atomic<std::uint64_t> Puts{0};
    alignas(64) std::atomic<std::uint64_t> Taken{0};
    std::atomic<std::uint64_t> Discarded{0};
    // The consumer's sleep (see WaitFor).
    alignas(64) mutable std::atomic<std::uint32_t> WakeSeq{0};
    mutable std::atomic<std::uint32_t> Sleepers{0};
};

} // namespace Orvane
