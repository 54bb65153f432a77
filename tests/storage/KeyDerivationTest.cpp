/*
 * Checks how key bytes are made from hexadecimal text or an MD5 digest, written back as text, and
 * masked into a cipher key. The buffer and its length travel separately: bytes beyond the length
 * stay in the buffer and can still reach the cipher. File hashing is compared with Md5Hash over
 * the same bytes, and on failure must leave the caller's state and digest as they were.
 */
#include "storage/KeyDerivation.h"

#include "support/TestData.h"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace Orvane;

namespace {

// The result is read up to the NUL, so size must be at least 1 to give KeyToHexText room to write
// it.
std::string HexOf(const KeyBytes& key, std::int32_t length, std::size_t size = 128) {
    std::vector<char> buffer(size + 1, '#');
    KeyToHexText(key, length, buffer.data(), size);
    return std::string(buffer.data());
}

} // namespace

TEST(KeyFromHexText, EitherCaseGivesTheSameBytesAndReadsBackUpperCase) {
    const std::string upper = "0123456789ABCDEFFEDCBA9876543210";
    std::string lower = upper;
    for (auto& c : lower)
        c = static_cast<char>(std::tolower(c));

    KeyBytes a{}, b{};
    EXPECT_EQ(KeyFromHexText(upper, a), 16);
    EXPECT_EQ(KeyFromHexText(lower, b), 16);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a[0], 0x01);
    EXPECT_EQ(a[7], 0xEF);
    EXPECT_EQ(HexOf(b, 16), upper);
}

TEST(KeyFromHexText, LongTextStopsAt64Bytes) {
    std::string text(130, '7');
    KeyBytes key{};
    EXPECT_EQ(KeyFromHexText(text, key), 64);
    for (auto b : key)
        EXPECT_EQ(b, 0x77);
    // The control's 128-byte buffer holds 127 digits and the NUL.
    EXPECT_EQ(HexOf(key, 64), std::string(127, '7'));
}

TEST(KeyFromHexText, ShorterKeyLeavesTheLaterBytesThatReachTheCipher) {
    KeyBytes key{};
    ASSERT_EQ(KeyFromHexText("00112233445566778899AABBCCDDEEFF", key), 16);
    EXPECT_EQ(KeyFromHexText("A1B2", key), 2);
    EXPECT_EQ(HexOf(key, 2), "A1B2");
    CipherKey c = GetCipherKey(key);
    // Bytes 2 to 7 are left over from the first key: 0x22 & 0x1F is 0x02, 0x33 & 0x1F is 0x13.
    const CipherKey expected = {0xA1 & 0x1F, 0xB2 & 0x1F, 0x02, 0x13, 0x04, 0x15, 0x06, 0x17};
    EXPECT_EQ(c, expected);

    // Empty text sets length 0 and changes no byte.
    KeyBytes before = key;
    EXPECT_EQ(KeyFromHexText("", key), 0);
    EXPECT_EQ(key, before);
    EXPECT_EQ(HexOf(key, 0), "");
}

// Text that is not hexadecimal converts as it always has; stored keys made
// from such text must keep working.
TEST(KeyFromHexText, OtherCharactersAndOddLengthsConvertAsTheyAlwaysHave) {
    struct Case {
        const char* text;
        std::int16_t length;
        std::uint8_t first;
        // In "ABC" the lone C pairs with the NUL: 12 * 16 is 0xC0, and ORing in 0xC9 gives 0xC9.
        std::uint8_t second;
    } cases[] = {
        {"A", 1, 0xE9, 0}, // missing digit is the NUL: (10 * 16) | (-55 & 0xFF)
        {"ABC", 2, 0xAB, 0xC9},
        {"GZ", 1, 0x23, 0}, // 'G' is 16: no high bits left; 'Z' is 35, all ORed in
        {"gz", 1, 0x23, 0}, // letters are upper-cased first
        {"0 ", 1, 0xE9, 0}, // ' ' - 55 = -23
    };
    for (const auto& c : cases) {
        KeyBytes key{};
        EXPECT_EQ(KeyFromHexText(c.text, key), c.length) << c.text;
        EXPECT_EQ(key[0], c.first) << c.text;
        EXPECT_EQ(key[1], c.second) << c.text;
    }
}

TEST(KeyToHexText, StopsAtTheBufferSize) {
    KeyBytes key{};
    key[0] = 0xAB;
    key[1] = 0x01;
    // Four bytes hold three digits and the NUL, so the second byte's text is cut after its first
    // digit.
    EXPECT_EQ(HexOf(key, 2, 4), "AB0");
    EXPECT_EQ(HexOf(key, 2, 1), "");
    EXPECT_EQ(HexOf(key, -1), "");
    char untouched = '#';
    // Called directly because size 0 leaves no room for the NUL that HexOf relies on.
    KeyToHexText(key, 2, &untouched, 0);
    EXPECT_EQ(untouched, '#');
}

TEST(GetCipherKey, MasksEachOfTheFirstEightBytes) {
    KeyBytes key;
    key.fill(0xFF);
    CipherKey c = GetCipherKey(key);
    for (auto b : c)
        EXPECT_EQ(b, 0x1F);
}

TEST(SetKeyFromDigest, DigestBecomesASixteenByteKey) {
    KeyBytes key;
    key.fill(0x55);
    std::int16_t length = 3;
    Md5Digest d = Md5Hash("abc", 3);
    SetKeyFromDigest(d, key, length);
    EXPECT_EQ(length, 16);
    EXPECT_TRUE(std::equal(d.begin(), d.end(), key.begin()));
    EXPECT_EQ(key[16], 0x55);
}

TEST(HashKeyFile, DigestOfTheWholeFile) {
    TestSupport::ScratchDir dir;
    std::vector<char> contents(1300);
    for (std::size_t i = 0; i < contents.size(); ++i)
        contents[i] = static_cast<char>(i * 7);
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is hashed.
    std::ofstream(dir / "key.bin", std::ios::binary).write(contents.data(), contents.size());
    std::ofstream(dir / "empty.bin", std::ios::binary);

    // Passed in without Md5Init and reused for the second file, so HashKeyFile has to start the
    // state itself each time.
    Md5State scratch;
    Md5Digest digest{};
    ASSERT_TRUE(HashKeyFile((dir / "key.bin").string(), scratch, digest));
    EXPECT_EQ(digest, Md5Hash(contents.data(), contents.size()));
    ASSERT_TRUE(HashKeyFile((dir / "empty.bin").string(), scratch, digest));
    EXPECT_EQ(digest, Md5Hash(nullptr, 0));
}

TEST(HashKeyFile, PathsThatAreNoRegularFileChangeNothing) {
    TestSupport::ScratchDir dir;
    // A plain blocking open of a FIFO for reading waits for a writer, and none comes here, so it
    // would hang the test.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    const std::string paths[] = {(dir / "missing").string(), dir.path().string(),
                                 (dir / "fifo").string(), ""};
    Md5Digest untouched;
    untouched.fill(0xEE);
    for (const auto& path : paths) {
        Md5State scratch;
        Md5Init(scratch);
        // Buffered input makes this state differ from a fresh one, so a reset before the path is
        // rejected would show in the memcmp.
        Md5Update(scratch, "kept", 4);
        const Md5State before = scratch;
        Md5Digest digest = untouched;
        EXPECT_FALSE(HashKeyFile(path, scratch, digest)) << path;
        EXPECT_EQ(digest, untouched) << path;
        EXPECT_EQ(std::memcmp(&scratch, &before, sizeof scratch), 0) << path;
    }
}
