/*
 * Checks the 32-bit check values made from digests and keys. FoldDigest XORs the four words of an
 * MD5 digest, SigFileDigest applies it to the last piece of a buffer, and FoldKey folds key bytes
 * directly with no hash in between. Expected values come partly from fixed numbers and partly from
 * hashing the tail of the same data separately.
 */
#include "storage/Digest.h"

#include "signature/SigFile.h"
#include "storage/ReferenceVectors.h"

#include <gtest/gtest.h>
#include <vector>

using namespace Orvane;

namespace {

// The hex text must give at most 16 bytes, as the copy has no bounds check; a shorter one would
// leave zeros at the end.
Md5Digest DigestFromHex(const char* hex) {
    auto bytes = TestSupport::FromHex(hex);
    Md5Digest d{};
    std::copy(bytes.begin(), bytes.end(), d.begin());
    return d;
}

// Values wrap after 255, so byte 256 is 0 again.
std::vector<std::uint8_t> Counting(std::size_t n) {
    std::vector<std::uint8_t> m(n);
    for (std::size_t i = 0; i < n; ++i)
        m[i] = static_cast<std::uint8_t>(i);
    return m;
}

} // namespace

TEST(FoldDigest, XorsTheFourBigEndianWords) {
    struct Case {
        const char* digest;
        std::uint32_t folded;
    } cases[] = {
        {"00000000000000000000000000000000", 0},
        {"ff000000000000000000000000000000", 0xff000000}, // first byte is the top byte
        {"00000000000000000000000000000001", 0x00000001},
        {"12345678000000000000000012345678", 0},
        {"d41d8cd98f00b204e9800998ecf8427e", 0x5e65753b}, // MD5 of no bytes
        {"900150983cd24fb0d6963f7d28e17f72", 0x52a45f27}, // MD5 of "abc"
    };
    // For the MD5 of no bytes: d41d8cd9 ^ 8f00b204 = 5b1d3edd, e9800998 ^ ecf8427e = 05784be6, and
    // these two give 5e65753b.
    for (const auto& c : cases)
        EXPECT_EQ(FoldDigest(DigestFromHex(c.digest)), c.folded) << c.digest;
}

// The digest restarts for every 512-byte piece, so only the last piece
// counts: check values already stored were made that way.
TEST(SigFileDigest, CoversOnlyTheLastPieceOf512Bytes) {
    auto data = Counting(1100);
    struct Case {
        std::size_t length;
        std::size_t covered; // bytes at the end that the digest covers
    } cases[] = {{1, 1}, {511, 511}, {512, 512}, {513, 1}, {1000, 488}, {1024, 512}, {1025, 1}};
    for (const auto& c : cases) {
        SigFile f;
        f.Write(data.data(), static_cast<std::int32_t>(c.length));
        // For 1000 bytes the last piece starts at 512 and has 488 bytes. At 1024 the last piece is
        // a full one of 512, not an empty one after it.
        const std::uint8_t* tail = data.data() + c.length - c.covered;
        EXPECT_EQ(SigFileDigest(f), FoldDigest(Md5Hash(tail, c.covered))) << c.length;
    }
    SigFile f;
    f.Write(data.data(), 1000);
    // A fixed number, so a change to Md5Hash or FoldDigest that alters both sides of the
    // comparison above still shows here.
    EXPECT_EQ(SigFileDigest(f), 0x16cbbef1u); // the folded MD5 of bytes 512..999
}

TEST(SigFileDigest, LeavesTheReadCursorAndEmptyFilesAlone) {
    auto data = Counting(700);
    SigFile f;
    f.Write(data.data(), 700);
    f.Rewind();
    f.Seek(5);
    std::uint32_t first = SigFileDigest(f);
    EXPECT_EQ(f.GetPosition(), 5);
    EXPECT_FALSE(f.GetError());
    EXPECT_EQ(SigFileDigest(f), first);

    SigFile empty;
    // With nothing to hash, the result is the folded MD5 of no bytes and not 0.
    EXPECT_EQ(SigFileDigest(empty), FoldDigest(Md5Hash(nullptr, 0)));
}

TEST(FoldKey, FoldsUpToSixteenKeyBytesWithoutHashing) {
    std::array<std::uint8_t, 64> key{};
    for (int i = 0; i < 64; ++i)
        key[i] = static_cast<std::uint8_t>(0xA0 + i);
    EXPECT_EQ(FoldKey(key, 0), 0u);
    EXPECT_EQ(FoldKey(key, -3), 0u);
    // A word that is not full is filled from its top byte and has zeros below, so two bytes give
    // A0A10000.
    EXPECT_EQ(FoldKey(key, 2), 0xA0A10000u);
    // Five bytes make one full word and a second one holding only A4 at the top.
    EXPECT_EQ(FoldKey(key, 5), 0xA0A1A2A3u ^ 0xA4000000u);
    const std::uint32_t all16 = 0xA0A1A2A3u ^ 0xA4A5A6A7u ^ 0xA8A9AAABu ^ 0xACADAEAFu;
    EXPECT_EQ(FoldKey(key, 16), all16);
    EXPECT_EQ(FoldKey(key, 64), all16); // bytes beyond 16 play no part
}
