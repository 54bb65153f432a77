/*
 * Checks the pass that enciphers a SigFile in 8-byte blocks against the block ciphers run on their
 * own. An encrypt pass yields an 8-byte header, the block count and then the number of pad bytes
 * as little-endian 32-bit integers, followed by the blocks. The tests build such data with
 * Encrypt, alter it with PutInt32 or by resizing, and hand it to a decrypt pass through a second
 * SigFile. Since the pass starts at the read cursor of its input and appends to its output,
 * buffers are rewound or positioned before each call.
 */
#include "storage/BlockCrypt.h"

#include "signature/SigFile.h"
#include "storage/Des.h"
#include "storage/Safer.h"

#include <climits>
#include <gtest/gtest.h>
#include <random>
#include <vector>

using namespace Orvane;

namespace {

using Bytes = std::vector<std::uint8_t>;

const CipherKey Key = {0x01, 0x1F, 0x0A, 0x13, 0x00, 0x1C, 0x07, 0x10};
const BlockCipher Ciphers[] = {BlockCipher::Des, BlockCipher::SaferK64, BlockCipher::SaferSK64};

// The rewind matters because the pass reads from the cursor, which has to stand on the first byte
// again after the write.
void Fill(SigFile& f, const Bytes& bytes) {
    f.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    f.Rewind();
}

// Copies the whole buffer wherever its read cursor stands, so it can be called before or after a
// pass.
Bytes Contents(const SigFile& f) {
    return Bytes(f.GetData(), f.GetData() + f.GetLength());
}

// The caller's generator carries a fixed seed, so a failing length meets the same bytes on the
// next run. Each byte is the low eight bits of one draw.
Bytes Random(std::size_t n, std::mt19937& random) {
    Bytes b(n);
    for (auto& x : b)
        x = static_cast<std::uint8_t>(random());
    return b;
}

// Little-endian: 03 00 00 00 gives 3. The bytes are joined as unsigned values, so a high last byte
// is not shifted into a sign bit. Four bytes must be there from the given offset, as nothing
// checks it.
std::int32_t Int32At(const Bytes& b, std::size_t at) {
    return static_cast<std::int32_t>(std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 |
                                     std::uint32_t(b[at + 2]) << 16 |
                                     std::uint32_t(b[at + 3]) << 24);
}

// The inverse of Int32At. Going through unsigned makes the shifts plain for negative values too:
// -1 becomes FF FF FF FF. It overwrites four existing bytes and does not grow the vector.
void PutInt32(Bytes& b, std::size_t at, std::int32_t value) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i));
}

// One block through the cipher on its own, to compare the pass against.
void EncryptOne(BlockCipher cipher, std::uint8_t* block) {
    // The cipher object is built anew for each block, so nothing can carry over from one block to
    // the next. The block is input and output at once.
    if (cipher == BlockCipher::Des)
        Des(Key.data()).EncryptBlock(block, block);
    else
        Safer(Key.data(), cipher == BlockCipher::SaferSK64).EncryptBlock(block, block);
}

Bytes Encrypt(BlockCipher cipher, const Bytes& plain) {
    SigFile in, out;
    Fill(in, plain);
    // EXPECT rather than ASSERT, since ASSERT returns without a value and so does not compile in a
    // function that returns one. After a failure the caller still gets whatever the output holds.
    EXPECT_TRUE(BlockCryptSigFile(CryptDirection::Encrypt, cipher, Key, in, out));
    return Contents(out);
}

const char* Name(BlockCipher c) {
    switch (c) {
    case BlockCipher::Des:
        return "DES";
    case BlockCipher::SaferK64:
        return "SAFER K-64";
    case BlockCipher::SaferSK64:
        return "SAFER SK-64";
    }
    return "?";
}

} // namespace

TEST(BlockCryptSigFile, HeaderCountsBlocksAndPadBytes) {
    // Blocks are the length divided by 8 and rounded up, and the pad count is what the last block
    // lacks: 17 bytes give 3 blocks and 24 - 17 = 7. A multiple of 8 gets no pad block, and empty
    // input gives the header alone.
    struct Case {
        std::size_t length;
        std::int32_t blocks;
        std::int32_t pad;
    } cases[] = {{0, 0, 0},  {1, 1, 7},  {7, 1, 1},     {8, 1, 0},
                 {16, 2, 0}, {17, 3, 7}, {1000, 125, 0}};
    for (const auto& c : cases) {
        Bytes out = Encrypt(BlockCipher::Des, Bytes(c.length, 0x5A));
        // Stops the test on a wrong size, because Int32At below would read past an output shorter
        // than the header.
        ASSERT_EQ(out.size(), 8 + 8 * static_cast<std::size_t>(c.blocks)) << c.length;
        EXPECT_EQ(Int32At(out, 0), c.blocks) << c.length;
        EXPECT_EQ(Int32At(out, 4), c.pad) << c.length;
    }
}

// Every length round-trips under every cipher, and the blocks are the plain
// data zero-padded and enciphered one by one, each on its own.
TEST(BlockCryptSigFile, RoundTripsEveryLengthAsIndependentZeroPaddedBlocks) {
    std::mt19937 random(8);
    std::vector<std::size_t> lengths;
    // 0 to 40 meets every remainder modulo 8 several times. The larger lengths stand on both sides
    // of 512 and one byte past 4096.
    for (std::size_t n = 0; n <= 40; ++n)
        lengths.push_back(n);
    for (std::size_t n : {511, 512, 513, 1000, 4097})
        lengths.push_back(n);

    for (BlockCipher cipher : Ciphers) {
        for (std::size_t n : lengths) {
            const Bytes plain = Random(n, random);
            const Bytes out = Encrypt(cipher, plain);
            Bytes padded = plain;
            // Rounds up to whole blocks: 17 becomes 24, 16 stays 16 and 0 stays 0. The new bytes
            // are zero, as the pass pads.
            padded.resize((n + 7) / 8 * 8, 0);
            ASSERT_EQ(out.size(), 8 + padded.size());
            for (std::size_t at = 0; at < padded.size(); at += 8)
                EncryptOne(cipher, padded.data() + at);
            // Skips the 8 header bytes of the output. The size check before it guarantees that the
            // output is long enough for this comparison. Chaining between blocks would show here
            // from the second block on.
            EXPECT_TRUE(std::equal(padded.begin(), padded.end(), out.begin() + 8))
                << Name(cipher) << ", " << n << " bytes";

            SigFile in, back;
            Fill(in, out);
            ASSERT_TRUE(BlockCryptSigFile(CryptDirection::Decrypt, cipher, Key, in, back))
                << Name(cipher) << ", " << n << " bytes";
            EXPECT_EQ(Contents(back), plain) << Name(cipher) << ", " << n << " bytes";
            // Nothing follows the counted blocks here, so a cursor short of the end would mean
            // that the pass left part of its data unread.
            EXPECT_EQ(in.GetPosition(), in.GetLength());
        }
    }
}

// The pass reads from the read cursor and appends behind what the output
// holds, so the envelope around it can stand in the same buffers.
TEST(BlockCryptSigFile, WorksFromTheReadCursorAndAppends) {
    const Bytes plain = {'s', 'i', 'g', 'n', 'a', 't', 'u', 'r', 'e', '!'};
    Bytes envelope = {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4};
    // Ten bytes take two blocks with 6 pad bytes, so the pass is 8 + 16 = 24 bytes and stands at
    // offset 8 of a 32-byte envelope.
    const Bytes pass = Encrypt(BlockCipher::SaferSK64, plain);
    envelope.insert(envelope.end(), pass.begin(), pass.end());

    SigFile in, out;
    Fill(in, envelope);
    in.Seek(8);
    out.Write("ab", 2);
    ASSERT_TRUE(BlockCryptSigFile(CryptDirection::Decrypt, BlockCipher::SaferSK64, Key, in, out));
    Bytes expected = {'a', 'b'};
    expected.insert(expected.end(), plain.begin(), plain.end());
    EXPECT_EQ(Contents(out), expected);

    // The way back: starting at offset 2 leaves "ab" out of the pass. The result can be compared
    // byte for byte because it depends on nothing but key, cipher and data.
    SigFile plainFile, again;
    Fill(plainFile, expected);
    plainFile.Seek(2);
    ASSERT_TRUE(
        BlockCryptSigFile(CryptDirection::Encrypt, BlockCipher::SaferSK64, Key, plainFile, again));
    EXPECT_EQ(Contents(again), pass);
}

// Envelopes that no encrypt pass writes are refused before anything is read
// or written, whatever their numbers claim.
TEST(BlockCryptSigFile, RefusesDataNoEncryptPassProduces) {
    std::mt19937 random(17);
    const Bytes valid = Encrypt(BlockCipher::Des, Random(17, random)); // B = 3, P = 7
    ASSERT_EQ(valid.size(), 32u);

    // The filler bytes have no bearing on the outcome; the header numbers are what is judged
    // against the data size. withHeader(4, 7, 24), for instance, claims 32 bytes of blocks where
    // 24 follow.
    auto withHeader = [&](std::int32_t blocks, std::int32_t pad, std::size_t dataBytes) {
        Bytes b(8 + dataBytes, 0x33);
        PutInt32(b, 0, blocks);
        PutInt32(b, 4, pad);
        return b;
    };
    // Times 8, the extreme counts leave the 32-bit range: INT32_MAX would wrap to -8 and INT32_MIN
    // to 0, so a size check in 32 bits could let them through. A pad count of 8 is refused because
    // a full last block is written with 0.
    struct Case {
        const char* what;
        Bytes data;
    } cases[] = {
        {"no header", {}},
        {"half a header", Bytes(valid.begin(), valid.begin() + 4)},
        {"header one byte short", Bytes(valid.begin(), valid.begin() + 7)},
        {"last block missing a byte", Bytes(valid.begin(), valid.end() - 1)},
        {"count above the blocks there", withHeader(4, 7, 24)},
        {"count of blocks far beyond the data", withHeader(INT32_MAX, 0, 24)},
        {"negative count", withHeader(-1, 0, 0)},
        {"most negative count", withHeader(INT32_MIN, 0, 24)},
        {"pad count 8", withHeader(3, 8, 24)},
        {"negative pad count", withHeader(3, -1, 24)},
        {"pad bytes without a block", withHeader(0, 3, 0)},
    };
    for (const auto& c : cases) {
        SigFile in, out;
        Fill(in, c.data);
        // Bytes already in the output show that a refused pass neither appends nor clears.
        out.Write("xyz", 3);
        EXPECT_FALSE(BlockCryptSigFile(CryptDirection::Decrypt, BlockCipher::Des, Key, in, out))
            << c.what;
        EXPECT_EQ(out.GetLength(), 3) << c.what;
    }

    // The unaltered record still deciphers, to 24 - 7 = 17 bytes, so the refusals above come from
    // the alterations.
    SigFile in, out;
    Fill(in, valid);
    EXPECT_TRUE(BlockCryptSigFile(CryptDirection::Decrypt, BlockCipher::Des, Key, in, out));
    EXPECT_EQ(out.GetLength(), 17);
}

// The pass takes the blocks its count gives and leaves what follows unread:
// bytes a store padded the record with, or blocks the count does not claim.
TEST(BlockCryptSigFile, BytesAfterTheCountedBlocksAreLeftUnread) {
    std::mt19937 random(18);
    const Bytes plain = Random(17, random);
    const Bytes valid = Encrypt(BlockCipher::SaferK64, plain); // B = 3, P = 7
    // 8 and 100 leave room for whole further blocks, which must still not be taken, as the count
    // alone decides.
    for (std::size_t extra : {1u, 7u, 8u, 100u}) {
        Bytes padded = valid;
        padded.insert(padded.end(), extra, 0xA5);
        SigFile in, out;
        Fill(in, padded);
        ASSERT_TRUE(BlockCryptSigFile(CryptDirection::Decrypt, BlockCipher::SaferK64, Key, in, out))
            << extra;
        EXPECT_EQ(Contents(out), plain) << extra;
        // The cursor stops at 8 + 3 * 8 = 32, so a caller can go on reading from there.
        EXPECT_EQ(in.GetPosition(), static_cast<std::int32_t>(valid.size())) << extra;
    }
    // A count of 2 over the 3 blocks: 16 - 7 bytes of the first two blocks.
    Bytes fewer = valid;
    // The pad count stays 7, so the bytes dropped are real data of the second block: the pass does
    // not insist that padding is zero.
    PutInt32(fewer, 0, 2);
    SigFile in, out;
    Fill(in, fewer);
    ASSERT_TRUE(BlockCryptSigFile(CryptDirection::Decrypt, BlockCipher::SaferK64, Key, in, out));
    EXPECT_EQ(Contents(out), Bytes(plain.begin(), plain.begin() + 9));
}

TEST(BlockCryptSigFile, RefusesUnknownCiphersAndOneBufferForBoth) {
    for (auto direction : {CryptDirection::Encrypt, CryptDirection::Decrypt}) {
        for (std::int32_t bad : {0, 4, -1}) {
            SigFile in, out;
            Fill(in, Bytes(16, 1));
            EXPECT_FALSE(BlockCryptSigFile(direction, static_cast<BlockCipher>(bad), Key, in, out));
            EXPECT_EQ(out.GetLength(), 0);
        }
        // Eight zero bytes are a valid record of no blocks for decrypting and one plain block for
        // encrypting, so the shared buffer is the one reason left to refuse.
        SigFile both;
        Fill(both, Bytes{0, 0, 0, 0, 0, 0, 0, 0});
        EXPECT_FALSE(BlockCryptSigFile(direction, BlockCipher::Des, Key, both, both));
        EXPECT_EQ(both.GetLength(), 8);
    }
}

TEST(CipherOfMode, OnlyTheThreeEncipheringModesHaveACipher) {
    struct Case {
        std::int32_t mode;
        bool has;
        BlockCipher cipher;
    } cases[] = {{0, false, {}},
                 {1, true, BlockCipher::Des},
                 {2, true, BlockCipher::SaferK64},
                 {3, true, BlockCipher::SaferSK64},
                 {4, false, {}},
                 {-1, false, {}}};
    for (const auto& c : cases) {
        // The output is compared only where a cipher is expected; for the other modes the return
        // value alone counts.
        BlockCipher cipher{};
        EXPECT_EQ(CipherOfMode(c.mode, cipher), c.has) << c.mode;
        if (c.has) {
            EXPECT_EQ(cipher, c.cipher) << c.mode;
        }
    }
}
