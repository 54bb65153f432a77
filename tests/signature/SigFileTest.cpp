/*
 * Checks a growable byte buffer whose reads and writes share one cursor, and its copying to and
 * from files. Write leaves the cursor behind the last byte, so a test calls Rewind or Seek before
 * it reads the bytes back. A read that finds nothing left sets an error flag, which Rewind and
 * Seek clear. ReadFromFile appends to what is held but leaves the cursor at 0.
 */
#include "signature/SigFile.h"

#include "support/TestData.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <numeric>
#include <vector>

using namespace Orvane;

TEST(SigFile, ReadOnEmptyBufferSetsStickyErrorUntilRewind) {
    SigFile f;
    EXPECT_EQ(f.GetLength(), 0);
    char c;
    EXPECT_EQ(f.Read(&c, 1), 0);
    EXPECT_TRUE(f.GetError());
    f.Rewind();
    EXPECT_FALSE(f.GetError());
}

// Capacity is the length rounded up to a multiple of 1024: 1024 bytes still fit one step, 1025
// need two, and 3000 take three, 3072. An empty write allocates nothing.
TEST(SigFile, CapacityGrowsInStepsOf1024) {
    std::vector<std::uint8_t> bytes(1025, 0xAB);
    struct Case {
        int n;
        int capacity;
    } cases[] = {{0, 0}, {1, 1024}, {1024, 1024}, {1025, 2048}, {3000, 3072}};
    for (const auto& c : cases) {
        SigFile f;
        std::vector<std::uint8_t> data(c.n, 1);
        EXPECT_EQ(f.Write(data.data(), c.n), c.n);
        EXPECT_EQ(f.GetCapacity(), c.capacity) << c.n;
        EXPECT_EQ(f.GetLength(), c.n);
        EXPECT_EQ(f.GetPosition(), c.n);
    }
    SigFile f;
    f.Write(bytes.data(), 1000);
    // 1000 + 100 passes 1024, so this second write is the one that forces the buffer to grow.
    f.Write(bytes.data(), 100); // growth keeps what was held
    EXPECT_EQ(f.GetCapacity(), 2048);
    EXPECT_EQ(f.GetLength(), 1100);
    EXPECT_EQ(f.GetData()[1099], 0xAB);
}

TEST(SigFile, ReadsAfterRewindInPieces) {
    SigFile f;
    std::uint8_t src[10];
    std::iota(src, src + 10, 0);
    f.Write(src, 10);
    std::uint8_t dst[16] = {};
    EXPECT_EQ(f.Read(dst, 1), 0); // cursor stands at the end after a write
    EXPECT_TRUE(f.GetError());
    f.Rewind();
    EXPECT_EQ(f.Read(dst, 4), 4);
    // Six of the ten bytes are left, so the count returned is 6, not the 10 asked for.
    EXPECT_EQ(f.Read(dst + 4, 10), 6);
    EXPECT_FALSE(f.GetError()); // a short read does not set it
    EXPECT_EQ(f.Read(dst, 10), 0);
    EXPECT_TRUE(f.GetError());
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(dst[i], i);
}

TEST(SigFile, SeekClampsAndClearsError) {
    SigFile f;
    std::uint8_t src[10] = {};
    f.Write(src, 10);
    f.Rewind();
    f.Read(src, 5);
    // Seek counts from the cursor, not from the start: 5 - 100 is held at 0, and the next call's 0
    // + 100 at the length, 10.
    f.Seek(-100);
    EXPECT_EQ(f.GetPosition(), 0);
    f.Seek(100);
    EXPECT_EQ(f.GetPosition(), 10);
    // Reading at the end raises the flag that the following Seek has to clear.
    f.Read(src, 1);
    EXPECT_TRUE(f.GetError());
    f.Seek(-1);
    EXPECT_FALSE(f.GetError());
    EXPECT_EQ(f.GetPosition(), 9);
}

TEST(SigFile, NegativeCountsAreRefused) {
    SigFile f;
    std::uint8_t b[4] = {};
    EXPECT_EQ(f.Write(b, -1), 0);
    EXPECT_TRUE(f.GetError());
    EXPECT_EQ(f.GetLength(), 0);
    f.Rewind();
    f.Write(b, 4);
    f.Rewind();
    // The cursor must stay at 0 and not step back to -3.
    EXPECT_EQ(f.Read(b, -3), 0);
    EXPECT_EQ(f.GetPosition(), 0);
}

TEST(SigFile, FileRoundTrip) {
    TestSupport::ScratchDir dir;
    std::vector<std::uint8_t> bytes(1300);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7);
    {
        // The inner scope closes the stream, so the bytes are on file before ReadFromFile opens
        // it.
        std::ofstream out(dir / "in.bin", std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    SigFile f;
    ASSERT_TRUE(f.ReadFromFile((dir / "in.bin").string()));
    EXPECT_EQ(f.GetLength(), 1300);
    EXPECT_EQ(f.GetCapacity(), 2048);
    EXPECT_EQ(f.GetPosition(), 0);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), f.GetData()));

    ASSERT_TRUE(f.WriteToFile((dir / "out.bin").string()));
    SigFile g;
    ASSERT_TRUE(g.ReadFromFile((dir / "out.bin").string()));
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), g.GetData()));
}

// A file of megabytes behind bytes already held: all of it, in order, with
// the capacity its pieces appended one by one would leave (and in a time
// linear in its size, which the record benchmark watches).
TEST(SigFile, LargeFileAppendsWholeBehindTheBytesHeld) {
    TestSupport::ScratchDir dir;
    std::vector<std::uint8_t> bytes((std::size_t{8} << 20) + 300);
    // The product alone repeats every 256 bytes; the shifted term changes the pattern from one
    // 4096-byte block to the next, so neighbouring blocks that were swapped or repeated show up.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 131 + (i >> 12));
    {
        std::ofstream out(dir / "large.bin", std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    SigFile f;
    const std::uint8_t held[3] = {9, 8, 7};
    f.Write(held, 3);
    ASSERT_TRUE(f.ReadFromFile((dir / "large.bin").string()));
    const auto length = static_cast<std::int32_t>(bytes.size() + 3);
    EXPECT_EQ(f.GetLength(), length);
    // Rounds up to whole steps: 8388911 bytes give 8193 steps, 8389632.
    EXPECT_EQ(f.GetCapacity(), (length + 1023) / 1024 * 1024);
    EXPECT_EQ(f.GetPosition(), 0);
    EXPECT_FALSE(f.GetError());
    EXPECT_TRUE(std::equal(held, held + 3, f.GetData()));
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), f.GetData() + 3));
}

TEST(SigFile, EmptyAndMissingFiles) {
    TestSupport::ScratchDir dir;
    std::ofstream(dir / "empty.bin").close();
    SigFile f;
    std::uint8_t b[3] = {1, 2, 3};
    f.Write(b, 3);
    // An empty file is a success that adds nothing, yet the cursor still goes from 3 back to 0.
    ASSERT_TRUE(f.ReadFromFile((dir / "empty.bin").string()));
    EXPECT_EQ(f.GetLength(), 3);
    EXPECT_EQ(f.GetPosition(), 0);

    SigFile g;
    EXPECT_FALSE(g.ReadFromFile((dir / "missing.bin").string()));
    EXPECT_TRUE(g.GetError());
    EXPECT_FALSE(g.WriteToFile((dir / "no-such-dir" / "x.bin").string()));
    EXPECT_TRUE(g.GetError());
}
