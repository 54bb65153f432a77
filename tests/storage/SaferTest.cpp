/*
 * Checks the SAFER cipher under both key schedules, chosen by one flag. Fixed answers and the
 * shared vector file pin the exact output, while random data checks that decryption reverses
 * encryption and that the many-block calls agree with the single-block ones. The random generators
 * have fixed seeds, so a failing case comes up again on the next run.
 */
#include "storage/Safer.h"

#include "storage/ReferenceVectors.h"

#include <gtest/gtest.h>
#include <random>
#include <vector>

using namespace Orvane;
using Orvane::TestSupport::Block;
using Orvane::TestSupport::BlockFromHex;
using Orvane::TestSupport::ToHex;

namespace {

std::string Hex(const Block& b) {
    return ToHex(b.data(), b.size());
}

// Builds a new cipher object for each call, so no key schedule carries over from one case to the
// next.
Block Encrypt(bool strengthened, const Block& key, const Block& plain) {
    Block out;
    Safer(key.data(), strengthened).EncryptBlock(plain.data(), out.data());
    return out;
}

Block Decrypt(bool strengthened, const Block& key, const Block& cipher) {
    Block out;
    Safer(key.data(), strengthened).DecryptBlock(cipher.data(), out.data());
    return out;
}

} // namespace

TEST(Safer, KnownAnswers) {
    struct Case {
        bool strengthened;
        const char* key;
        const char* plain;
        const char* cipher;
    } cases[] = {
        {false, "0000000000000000", "0000000000000000", "d0d907b59fc8f471"},
        {false, "0807060504030201", "0102030405060708", "24db3eb910ab124e"},
        {false, "0a1b0c1d0e1f0001", "4e6f772069732074", "71ac358b56a9d6df"},
        {true, "0000000000000000", "0000000000000000", "d0d907b59fc8f471"},
        {true, "0807060504030201", "0102030405060708", "3eac8e2cfcd136a1"},
        {true, "0a1b0c1d0e1f0001", "4e6f772069732074", "0b1e4ee52d770442"},
    };
    // Both directions are held to the fixed text, since a round trip alone would pass if
    // encryption and decryption were wrong in matching ways.
    for (const auto& c : cases) {
        Block key = BlockFromHex(c.key);
        EXPECT_EQ(Hex(Encrypt(c.strengthened, key, BlockFromHex(c.plain))), c.cipher)
            << (c.strengthened ? "SK " : "K ") << c.key;
        EXPECT_EQ(Hex(Decrypt(c.strengthened, key, BlockFromHex(c.cipher))), c.plain)
            << (c.strengthened ? "SK " : "K ") << c.key;
    }
}

TEST(Safer, ReferenceVectorFile) {
    const auto& v = TestSupport::LoadReferenceVectors();
    // A missing file fails this test and ends it here, before the record lists are used.
    ASSERT_TRUE(v.Found) << "tests/data/crypto/vectors.txt is missing";
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(v.Problems.empty()) << v.Problems.front();
    for (bool strengthened : {false, true}) {
        auto records = v.CiphersOf(strengthened ? "SAFER-SK64-13" : "SAFER-K64-13");
        // Without this, a file lacking one of the two kinds would pass, as the loop below would
        // have nothing to check.
        ASSERT_FALSE(records.empty());
        for (const auto& r : records) {
            EXPECT_EQ(Hex(Encrypt(strengthened, r.Key, r.Plain)), Hex(r.Cipher))
                << "line " << r.Line;
            EXPECT_EQ(Hex(Decrypt(strengthened, r.Key, r.Cipher)), Hex(r.Plain))
                << "line " << r.Line;
        }
    }
}

// The two schedules agree only where every subkey is the same under both,
// as for the all-zero key; a key with distinct bytes tells them apart.
TEST(Safer, SchedulesDifferExceptForUniformKeys) {
    Block plain = BlockFromHex("0123456789abcdef");
    EXPECT_EQ(Encrypt(false, Block{}, plain), Encrypt(true, Block{}, plain));
    // The same plain block is used again, so a difference in output can come only from the
    // schedules.
    Block key = BlockFromHex("0102030405060708");
    EXPECT_NE(Encrypt(false, key, plain), Encrypt(true, key, plain));
}

TEST(Safer, DecryptUndoesEncryptInPlace) {
    std::mt19937_64 random(64);
    for (bool strengthened : {false, true}) {
        for (int i = 0; i < 500; ++i) {
            Block key, plain;
            for (auto& x : key)
                x = static_cast<std::uint8_t>(random());
            for (auto& x : plain)
                x = static_cast<std::uint8_t>(random());
            // One object serves both directions, so encrypting must not disturb the subkeys that
            // decryption needs.
            Safer safer(key.data(), strengthened);
            Block b = plain;
            // Input and output are the same buffer, so the cipher must not read a plain byte after
            // overwriting it.
            safer.EncryptBlock(b.data(), b.data());
            // Guards against a cipher that does nothing, which the round trip below would accept.
            EXPECT_NE(b, plain);
            safer.DecryptBlock(b.data(), b.data());
            EXPECT_EQ(b, plain);
        }
    }
}

// The many-block path works on two blocks at a time with its own prepared
// subkeys; it must give what one call per block gives, for any count, in
// place, and at the extremes of key and data bytes.
TEST(Safer, ManyBlocksAtOnceMatchOneAtATime) {
    std::mt19937_64 random(2);
    // Fixed keys come first, then 20 random ones; each key runs under both schedules with every
    // count and fill.
    std::vector<Block> keys = {Block{}, BlockFromHex("ffffffffffffffff"),
                               BlockFromHex("1f1f1f1f1f1f1f1f")};
    for (int i = 0; i < 20; ++i) {
        Block k;
        for (auto& x : k)
            x = static_cast<std::uint8_t>(random());
        keys.push_back(k);
    }
    for (bool strengthened : {false, true}) {
        for (const Block& key : keys) {
            Safer safer(key.data(), strengthened);
            // Odd counts leave one block over after the pairs: 7 is three pairs and a single.
            // Count 0 must leave the empty buffer alone.
            for (std::size_t count : {0, 1, 2, 3, 7, 8}) {
                // -1 selects random bytes; the other two values fill the whole buffer with that
                // byte.
                for (int fill : {-1, 0x00, 0xff}) {
                    std::vector<std::uint8_t> data(8 * count);
                    for (auto& x : data)
                        x = static_cast<std::uint8_t>(fill < 0 ? random() : fill);
                    // The single-block results go to their own buffer while the many-block call
                    // works in place on a copy, so data stays unchanged for the decryption half.
                    std::vector<std::uint8_t> one(data.size()), many = data;
                    for (std::size_t b = 0; b < count; ++b)
                        safer.EncryptBlock(&data[8 * b], &one[8 * b]);
                    safer.EncryptBlocks(many.data(), many.data(), count);
                    ASSERT_EQ(many, one) << "encrypt, " << count << " blocks";
                    // Decrypts the original data, not the ciphertext made above. Any 8 bytes are a
                    // valid input block, so this compares the two decryption paths without relying
                    // on encryption.
                    for (std::size_t b = 0; b < count; ++b)
                        safer.DecryptBlock(&data[8 * b], &one[8 * b]);
                    // Restores the input, because the in-place encryption has overwritten it.
                    many = data;
                    safer.DecryptBlocks(many.data(), many.data(), count);
                    ASSERT_EQ(many, one) << "decrypt, " << count << " blocks";
                }
            }
        }
    }
}
