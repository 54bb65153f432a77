/*
 * Checks the MD5 code against known digests, then against itself. Fixed messages and a loaded
 * vector set go through the one-call Md5Hash and are compared as hex text. The streaming calls,
 * Md5Init, then Md5Update any number of times, then Md5Final, must reach the digest Md5Hash gives
 * for the same bytes.
 */
#include "storage/Md5.h"

#include "storage/ReferenceVectors.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace Orvane;
using Orvane::TestSupport::ToHex;

namespace {

std::string Hex(const Md5Digest& d) {
    return ToHex(d.data(), d.size());
}

// Byte i holds i modulo 256, so up to 256 bytes no value repeats and a lost or swapped byte
// changes the input.
std::vector<std::uint8_t> Counting(std::size_t n) {
    std::vector<std::uint8_t> m(n);
    for (std::size_t i = 0; i < n; ++i)
        m[i] = static_cast<std::uint8_t>(i);
    return m;
}

} // namespace

TEST(Md5, Rfc1321TestSuite) {
    struct Case {
        const char* message;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Hex(Md5Hash(c.message, std::strlen(c.message))), c.digest) << c.message;
}

TEST(Md5, ReferenceVectorFile) {
    const auto& v = TestSupport::LoadReferenceVectors();
    ASSERT_TRUE(v.Found) << "tests/data/crypto/vectors.txt is missing";
    // The streamed text is evaluated only on failure, so front() is not called on an empty list.
    EXPECT_TRUE(v.Problems.empty()) << v.Problems.front();
    // With no digests the loop below would pass without checking anything.
    ASSERT_FALSE(v.Digests.empty());
    for (const auto& d : v.Digests)
        EXPECT_EQ(Hex(Md5Hash(d.Message.data(), d.Message.size())),
                  ToHex(d.Digest.data(), d.Digest.size()))
            << "line " << d.Line << ", " << d.Message.size() << " bytes";
}

// Hashing in pieces must give the one-call digest wherever the pieces end:
// inside the buffered block, on its end, and across the 56-byte padding limit.
TEST(Md5, PiecesGiveTheSameDigestWhereverTheySplit) {
    auto message = Counting(200);
    for (std::size_t n = 0; n <= message.size(); ++n) {
        Md5Digest whole = Md5Hash(message.data(), n);
        // As 3 shares no factor with the 64-byte block, splits 0 to 189 reach every offset within
        // a block; split 0 also makes the first update empty.
        for (std::size_t split = 0; split <= n; split += 3) {
            Md5State s;
            Md5Init(s);
            Md5Update(s, message.data(), split);
            Md5Update(s, message.data() + split, n - split);
            ASSERT_EQ(Md5Final(s), whole) << n << " bytes split at " << split;
        }
    }
}

TEST(Md5, StateIsPlainDataThatCanBeCopiedMidStream) {
    auto message = Counting(150);
    Md5State s;
    Md5Init(s);
    for (std::size_t i = 0; i < 70; ++i)
        Md5Update(s, &message[i], 1);
    // 70 bytes are one full block plus 6 pending, so the copy must carry both the running hash and
    // the partial block.
    Md5State copy = s;
    Md5Update(s, message.data() + 70, 80);
    Md5Update(copy, message.data() + 70, 80);
    const Md5Digest whole = Md5Hash(message.data(), message.size());
    EXPECT_EQ(Md5Final(s), whole);
    EXPECT_EQ(Md5Final(copy), whole);
}

TEST(Md5, MillionRepeatedCharacters) {
    // 1,000,000 bytes are exactly 15,625 blocks, so the padding fills a block of its own.
    std::vector<std::uint8_t> a(1000000, 'a');
    EXPECT_EQ(Hex(Md5Hash(a.data(), a.size())), "7707d6ae4e027c70eea2a935c2296f21");
}
