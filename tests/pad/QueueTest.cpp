/*
 * Exercises the two rings that pass pad data between threads: ByteQueue for raw bytes and
 * PointBuffer for decoded entries. Single-threaded cases pin down capacity, order, wrapping and
 * what an empty or full ring does. The cases around Wait run it on a second thread and treat a 30
 * ms timeout as proof that it sleeps. For both rings a final stress case runs a producer against a
 * consumer and checks that the data arrives complete and in order. The rings are created on the
 * heap.
 */
#include "pad/ByteQueue.h"
#include "pad/PointBuffer.h"
#include "pad/TabletPoint.h"

#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

namespace Orvane {
namespace {

// Values wrap at 256, so a long block repeats the pattern from 0 to 255.
std::vector<std::uint8_t> Sequence(std::int32_t n, std::uint8_t first = 0) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(first + i);
    return bytes;
}

TEST(ByteQueueTest, PutBlockStopsAtTheLimitAndKeepsTheHead) {
    auto q = std::make_unique<ByteQueue>();
    const auto fill = Sequence(ByteQueue::PutBlockLimit - 8);
    EXPECT_EQ(q->PutBlock(fill.data(), static_cast<std::int32_t>(fill.size())),
              ByteQueue::PutBlockLimit - 8);
    const auto block = Sequence(20, 100);
    // Only 8 of the 20 bytes fit. The result is the number of bytes now held, not the number
    // taken, which is why the call on a full queue returns the limit again.
    EXPECT_EQ(q->PutBlock(block.data(), 20), ByteQueue::PutBlockLimit);
    EXPECT_EQ(q->Count(), ByteQueue::PutBlockLimit);
    // A full queue takes nothing more.
    EXPECT_EQ(q->PutBlock(block.data(), 20), ByteQueue::PutBlockLimit);

    std::vector<std::uint8_t> out(ByteQueue::PutBlockLimit);
    EXPECT_EQ(q->GetBlock(out.data(), ByteQueue::Size), ByteQueue::PutBlockLimit);
    // The accepted bytes are the first 8 of the block, 100 to 107; the tail was dropped.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[fill.size() + i], 100 + i);
    EXPECT_EQ(q->Count(), 0);
}

TEST(ByteQueueTest, BytesKeepTheirOrderAcrossTheWrap) {
    auto q = std::make_unique<ByteQueue>();
    std::uint8_t next = 0;
    std::uint8_t expected = 0;
    // 20000 in, 20000 out, twice: the second round wraps the ring.
    for (int round = 0; round < 3; ++round) {
        const auto block = Sequence(20000, next);
        // Continues the pattern across rounds: 20000 leaves 32 when divided by 256, so the second
        // block starts at 32. The expected counter wraps in the same way.
        next = static_cast<std::uint8_t>(next + 20000);
        ASSERT_EQ(q->PutBlock(block.data(), 20000), 20000);
        for (int i = 0; i < 19999; ++i)
            ASSERT_EQ(q->Get(), expected++);
        std::uint8_t last = 0;
        // One byte is left, so asking for 5 must return 1; the target has room for just that one.
        ASSERT_EQ(q->GetBlock(&last, 5), 1);
        ASSERT_EQ(last, expected++);
        EXPECT_EQ(q->Count(), 0);
    }
}

TEST(ByteQueueTest, SingleByteIntoAFullRingIsDropped) {
    auto q = std::make_unique<ByteQueue>();
    const auto fill = Sequence(ByteQueue::PutBlockLimit);
    q->PutBlock(fill.data(), static_cast<std::int32_t>(fill.size()));
    // PutBlock stops short of the ring's end, but Put may go on into that reserve. Twenty calls
    // are enough to use it up, and those beyond it are dropped.
    for (int i = 0; i < 20; ++i)
        q->Put(0xEE);
    // The last slot stays free: a full ring would read as empty.
    EXPECT_EQ(q->Count(), ByteQueue::Size - 1);
    // The oldest byte is still the 0 that opened the sequence, so the overflow overwrote nothing
    // there.
    EXPECT_EQ(q->Get(), 0);
}

TEST(ByteQueueTest, GetOnEmptyGivesZeroAndLeavesTheRing) {
    auto q = std::make_unique<ByteQueue>();
    EXPECT_EQ(q->Get(), 0);
    EXPECT_EQ(q->Count(), 0);
    q->Put(7);
    EXPECT_EQ(q->Get(), 7);
}

TEST(ByteQueueTest, WaitReturnsAtOnceWhenBytesAreHeld) {
    auto q = std::make_unique<ByteQueue>();
    q->Put(1);
    q->Put(2);
    EXPECT_EQ(q->Wait(), 2);
}

TEST(ByteQueueTest, EmptyingGetResetsTheEventSoWaitBlocksUntilPut) {
    auto q = std::make_unique<ByteQueue>();
    q->Put(9);
    EXPECT_EQ(q->Get(), 9);
    auto waiter = std::async(std::launch::async, [&] { return q->Wait(); });
    // EXPECT rather than ASSERT matters here: leaving early would destroy the future, whose
    // destructor waits for the task, and the Put that releases it would never run.
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(30)), std::future_status::timeout);
    q->Put(5);
    EXPECT_EQ(waiter.get(), 1);
}

TEST(ByteQueueTest, WakeReleasesABlockedWaitWithZeroOnce) {
    auto q = std::make_unique<ByteQueue>();
    auto waiter = std::async(std::launch::async, [&] { return q->Wait(); });
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(30)), std::future_status::timeout);
    q->Wake();
    // Zero is how a caller tells a wake from the arrival of bytes.
    EXPECT_EQ(waiter.get(), 0);

    // The wake was taken: the next Wait sleeps again instead of spinning.
    auto again = std::async(std::launch::async, [&] { return q->Wait(); });
    EXPECT_EQ(again.wait_for(std::chrono::milliseconds(30)), std::future_status::timeout);
    q->Put(3);
    EXPECT_EQ(again.get(), 1);
}

TEST(ByteQueueTest, WakeBeforeWaitIsNotLost) {
    auto q = std::make_unique<ByteQueue>();
    // Nobody is waiting yet, so the wake has to be remembered, or the Wait below would sleep for
    // good.
    q->Wake();
    EXPECT_EQ(q->Wait(), 0);
}

TEST(ByteQueueTest, BatchedBytesCountUntilHandled) {
    auto q = std::make_unique<ByteQueue>();
    const auto block = Sequence(10);
    q->PutBlock(block.data(), 10);
    std::uint8_t out[6];
    ASSERT_EQ(q->GetBatch(out, 6), 6);
    EXPECT_EQ(out[5], 5);
    // Count adds the batch still being worked on to what the ring holds: 4 in the ring and 6
    // taken. Unhandled sets how many of the batch remain, so 2 gives 4 + 2 = 6, and 0 leaves the
    // ring's 4.
    EXPECT_EQ(q->Count(), 10); // taken, not yet handled
    q->Unhandled(2);
    EXPECT_EQ(q->Count(), 6);
    q->Unhandled(0);
    EXPECT_EQ(q->Count(), 4);
    // The ring itself is what limits producers and what Wait reports.
    EXPECT_EQ(q->Wait(), 4);
    q->Reset();
    EXPECT_EQ(q->Count(), 0);
}

TEST(ByteQueueTest, ResetEmptiesTheRing) {
    auto q = std::make_unique<ByteQueue>();
    const auto block = Sequence(100);
    q->PutBlock(block.data(), 100);
    q->Reset();
    EXPECT_EQ(q->Count(), 0);
    // A byte put after the reset must come out first, with nothing of the old hundred ahead of it.
    q->Put(42);
    EXPECT_EQ(q->Get(), 42);
}

// One reader thread, one consumer, as between a transport and the decoder:
// every byte arrives once and in order, and the consumer sleeps in Wait.
TEST(ByteQueueTest, ProducerAndConsumerThreadsLoseNothing) {
    auto q = std::make_unique<ByteQueue>();
    constexpr std::int64_t Total = 1 << 20;
    std::thread producer([&] {
        std::int64_t sent = 0;
        std::uint8_t chunk[700];
        while (sent < Total) {
            // The last chunk is shorter: 1048576 bytes make 1497 chunks of 700 and one of 676.
            const auto n =
                static_cast<std::int32_t>(std::min<std::int64_t>(sizeof chunk, Total - sent));
            for (std::int32_t i = 0; i < n; ++i)
                chunk[i] = static_cast<std::uint8_t>((sent + i) * 7);
            // Only the consumer lowers the count, so a block that fits now is
            // taken whole.
            while (q->Count() + n > ByteQueue::PutBlockLimit)
                std::this_thread::yield();
            q->PutBlock(chunk, n);
            sent += n;
        }
    });
    std::int64_t received = 0;
    // Mismatches are collected in a flag, since a failed ASSERT would return with the producer
    // still joinable and end the program. Multiplying by 7 gives neighbouring bytes different
    // values, so a lost or swapped byte shows up.
    bool inOrder = true;
    std::uint8_t buffer[300];
    while (received < Total) {
        if (q->Wait() == 0)
            continue;
        // The 300-byte buffer is smaller than the producer's chunks, so reads and writes end at
        // different places in the ring.
        const std::int32_t n = q->GetBlock(buffer, sizeof buffer);
        for (std::int32_t i = 0; i < n; ++i)
            inOrder &= buffer[i] == static_cast<std::uint8_t>((received + i) * 7);
        received += n;
    }
    producer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(received, Total);
}

TEST(PointBufferTest, FiveThousandPutsAndGetsComeBackToTheStart) {
    auto q = std::make_unique<PointBuffer>();
    for (std::uint32_t i = 0; i < 5000; ++i) {
        ASSERT_TRUE(q->Put(i, i * 2, static_cast<std::int32_t>(i % 1024)));
        TabletPoint p;
        q->Get(p);
        ASSERT_EQ(p.Word, i);
        ASSERT_EQ(p.Time, i * 2);
        ASSERT_EQ(p.Pressure, static_cast<std::int32_t>(i % 1024));
    }
    EXPECT_EQ(q->Count(), 0);
    // Back at the first slot: a fresh round fills to the same capacity.
    for (std::uint32_t i = 0; i < 4999; ++i)
        ASSERT_TRUE(q->Put(i));
    EXPECT_EQ(q->Count(), 4999);
}

TEST(PointBufferTest, FullRingDropsTheNewEntryAndCountsIt) {
    auto q = std::make_unique<PointBuffer>();
    for (std::uint32_t i = 0; i < 4999; ++i)
        ASSERT_TRUE(q->Put(i));
    // 4999 entries are the capacity; both forms of Put refuse the next one and add to the dropped
    // count.
    EXPECT_FALSE(q->Put(99999));
    EXPECT_FALSE(q->Put(99998, 1, 2));
    EXPECT_EQ(q->Count(), 4999);
    EXPECT_EQ(q->DroppedCount(), 2u);
    // The entries already held come out untouched, oldest first.
    for (std::uint32_t i = 0; i < 4999; ++i)
        ASSERT_EQ(q->Get(), i);
    EXPECT_EQ(q->Count(), 0);
    EXPECT_TRUE(q->Put(7));
    // The dropped count is a running total: neither draining the ring nor a successful Put lowers
    // it.
    EXPECT_EQ(q->DroppedCount(), 2u);
}

TEST(PointBufferTest, PlainPutCarriesNoTimeOrPressureAndResetDiscards) {
    auto q = std::make_unique<PointBuffer>();
    q->Put(0x1234);
    // Filled with ones so that the zeros below must have been written by Get.
    TabletPoint p{1, 1, 1};
    q->Get(p);
    EXPECT_EQ(p.Word, 0x1234u);
    EXPECT_EQ(p.Time, 0u);
    EXPECT_EQ(p.Pressure, 0);

    q->Put(1);
    q->Put(2);
    q->Reset();
    EXPECT_EQ(q->Count(), 0);
    EXPECT_EQ(q->Get(), 0u); // empty: nothing taken, ring unchanged
    q->Put(3);
    EXPECT_EQ(q->Get(), 3u);
}

TEST(PointBufferTest, ReplyWordCarriesTheByteOnTop) {
    // The byte fills the top eight bits, above 0x110103. Reply bytes of 0x00 and 0x86 must both
    // come back unchanged.
    EXPECT_EQ(ReplyWord(0x86), 0x86110103u);
    EXPECT_EQ(ReplyByteOf(ReplyWord(0x86)), 0x86);
    EXPECT_EQ(ReplyByteOf(ReplyWord(0x00)), 0x00);
    EXPECT_EQ(PointFlagsOf(ReplyWord(0xFF)) & PointFlagReply, PointFlagReply);
}

// The decoder and the capture thread: no lock, release/acquire positions.
TEST(PointBufferTest, ProducerAndConsumerThreadsSeeWholeEntriesInOrder) {
    auto q = std::make_unique<PointBuffer>();
    constexpr std::uint32_t Total = 300000;
    std::thread producer([&] {
        for (std::uint32_t i = 0; i < Total;) {
            // A full ring refuses the entry, so i moves on only after success and the same entry
            // is tried again. Time is derived from the word, which lets the consumer notice an
            // entry mixed from two writes.
            if (q->Put(i, i ^ 0x5A5A5A5Au, static_cast<std::int32_t>(i & 1023)))
                ++i;
            else
                std::this_thread::yield();
        }
    });
    std::uint32_t expected = 0;
    bool whole = true;
    while (expected < Total) {
        // Get on an empty ring takes nothing and would look like a wrong entry, so the count is
        // checked first.
        if (q->Count() == 0) {
            std::this_thread::yield();
            continue;
        }
        TabletPoint p;
        q->Get(p);
        whole &= p.Word == expected && p.Time == (expected ^ 0x5A5A5A5Au) &&
                 p.Pressure == static_cast<std::int32_t>(expected & 1023);
        ++expected;
    }
    // The join comes before the checks, so a failing check cannot leave a running thread behind.
    producer.join();
    EXPECT_TRUE(whole);
    EXPECT_EQ(q->Count(), 0);
}

} // namespace
} // namespace Orvane
