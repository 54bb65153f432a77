#include "storage/Des.h"

#include "storage/ReferenceVectors.h"

#include <gtest/gtest.h>
#include <random>

using namespace Orvane;
using Orvane::TestSupport::Block;
using Orvane::TestSupport::BlockFromHex;
using Orvane::TestSupport::ToHex;

namespace {

std::string Hex(const Block& b) {
    return ToHex(b.data(), b.size());
}

Block Encrypt(const Block& key, const Block& plain) {
    Block out;
    Des(key.data()).EncryptBlock(plain.data(), out.data());
    return out;
}

Block Decrypt(const Block& key, const Block& cipher) {
    Block out;
    Des(key.data()).DecryptBlock(cipher.data(), out.data());
    return out;
}

Block RandomBlock(std::mt19937_64& random) {
    Block b;
    for (auto& x : b)
        x = static_cast<std::uint8_t>(random());
    return b;
}

} // namespace

// A few of the reference records, so the cipher is checked without the
// vector file: the all-zero (weak) key, the textbook key of the FIPS
// worked examples, and a key whose bytes are all below 0x20 as the cipher
// keys of the signature are.
TEST(Des, KnownAnswers) {
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher;
    } cases[] = {
        {"0000000000000000", "0000000000000000", "8ca64de9c1b123a7"},
        {"133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
        {"0a1b0c1d0e1f0001", "4e6f772069732074", "6ad5b7d0091ec683"},
        {"ffffffffffffffff", "ffffffffffffffff", "7359b2163e4edc58"},
    };
    for (const auto& c : cases) {
        Block key = BlockFromHex(c.key);
        EXPECT_EQ(Hex(Encrypt(key, BlockFromHex(c.plain))), c.cipher) << c.key;
        EXPECT_EQ(Hex(Decrypt(key, BlockFromHex(c.cipher))), c.plain) << c.key;
    }
}

TEST(Des, ReferenceVectorFile) {
    const auto& v = TestSupport::LoadReferenceVectors();
    ASSERT_TRUE(v.Found) << "tests/data/crypto/vectors.txt is missing";
    EXPECT_TRUE(v.Problems.empty()) << v.Problems.front();
    auto records = v.CiphersOf("DES");
    ASSERT_FALSE(records.empty());
    for (const auto& r : records) {
        EXPECT_EQ(Hex(Encrypt(r.Key, r.Plain)), Hex(r.Cipher)) << "line " << r.Line;
        EXPECT_EQ(Hex(Decrypt(r.Key, r.Cipher)), Hex(r.Plain)) << "line " << r.Line;
    }
}

// Two properties of DES itself that any slip in the tables or the key
// schedule breaks for most keys: the parity bits play no part, and
// complementing key and plaintext complements the ciphertext.
TEST(Des, ParityBitsIgnoredAndComplementationHolds) {
    std::mt19937_64 random(46);
    for (int i = 0; i < 200; ++i) {
        Block key = RandomBlock(random);
        Block plain = RandomBlock(random);
        Block cipher = Encrypt(key, plain);

        Block otherParity = key;
        for (auto& b : otherParity)
            b ^= static_cast<std::uint8_t>(random() & 1);
        EXPECT_EQ(Encrypt(otherParity, plain), cipher);

        Block notKey = key, notPlain = plain, notCipher = cipher;
        for (int j = 0; j < 8; ++j) {
            notKey[j] = static_cast<std::uint8_t>(~key[j]);
            notPlain[j] = static_cast<std::uint8_t>(~plain[j]);
            notCipher[j] = static_cast<std::uint8_t>(~cipher[j]);
        }
        EXPECT_EQ(Encrypt(notKey, notPlain), notCipher);
    }
}

TEST(Des, DecryptUndoesEncryptInPlace) {
    std::mt19937_64 random(1);
    for (int i = 0; i < 500; ++i) {
        Block key = RandomBlock(random);
        Block plain = RandomBlock(random);
        Des des(key.data());
        Block b = plain;
        des.EncryptBlock(b.data(), b.data());
        EXPECT_NE(b, plain);
        des.DecryptBlock(b.data(), b.data());
        EXPECT_EQ(b, plain);
    }
}
