/*
 * Turns hexadecimal text or a file's MD5 digest into the bytes of a 64-byte key buffer, and turns
 * that buffer back into text or into the masked key for the cipher. The functions share no state:
 * the caller owns the buffer and its length and carries both between calls. Setting a key
 * overwrites only the leading bytes, so older bytes stay behind them.
 */
#include "storage/KeyDerivation.h"

#include <cstring>
#include <unistd.h>

namespace Orvane {

namespace {

// The value of one text character as a hexadecimal digit, with the result
// for every other character that the conversion has always given. Only ASCII
// letters are upper-cased.
int DigitValue(int c) {
    if (c >= 'a' && c <= 'z')
        c -= 'a' - 'A';
    if (c >= '0' && c <= '9')
        return c - '0';
    // Not limited to 0..15: 'A' gives 10, but 'G' gives 16 and ':' gives 3.
    return c - 55;
}

} // namespace

std::int16_t KeyFromHexText(std::string_view text, KeyBytes& key) {
    const std::size_t length = text.size();
    std::int16_t count = 0;
    for (std::size_t i = 0; 2 * i < length && i < key.size(); ++i) {
        int high = DigitValue(static_cast<unsigned char>(text[2 * i]));
        int low = 2 * i + 1 < length ? DigitValue(static_cast<unsigned char>(text[2 * i + 1]))
                                     : DigitValue(0);
        // An oversized low digit spills into the high half: "0G" gives 0x10. For "A", 0xA0 | 0xC9
        // is 0xE9.
        key[i] = static_cast<std::uint8_t>(((high * 16) & 0xF0) | (low & 0xFF));
        ++count;
    }
    return count;
}

void KeyToHexText(const KeyBytes& key, std::int32_t keyLength, char* buffer, std::size_t size) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    if (size == 0)
        return;
    std::size_t written = 0;
    const std::int32_t bytes = keyLength < 0 ? 0
                               : keyLength > static_cast<std::int32_t>(key.size())
                                   ? static_cast<std::int32_t>(key.size())
                                   : keyLength;
    for (std::int32_t i = 0; i < bytes; ++i) {
        // Keeps one place for the NUL; with size 4, "12AB" is cut to "12A", in mid-byte.
        if (written + 1 >= size)
            break;
        buffer[written++] = Digits[key[i] >> 4];
        if (written + 1 >= size)
            break;
        buffer[written++] = Digits[key[i] & 15];
    }
    buffer[written] = '\0';
}

CipherKey GetCipherKey(const KeyBytes& key) {
    CipherKey cipherKey;
    for (std::size_t i = 0; i < cipherKey.size(); ++i)
        cipherKey[i] = key[i] & 0x1F;
    return cipherKey;
}

void SetKeyFromDigest(const Md5Digest& digest, KeyBytes& key, std::int16_t& keyLength) {
    std::memcpy(key.data(), digest.data(), digest.size());
    keyLength = static_cast<std::int16_t>(digest.size());
}

bool HashKeyFile(const std::string& path, Md5State& scratch, Md5Digest& digest, ReadResult* why) {
    ReadResult result;
    const int fd = OpenRegularFile(path, result);
    if (fd >= 0) {
        Md5Init(scratch);
        result = ReadBounded(fd, MaxKeyFileHashed, [&](const std::uint8_t* bytes, std::size_t n) {
            Md5Update(scratch, bytes, n);
            return true;
        });
        ::close(fd);
    }
    // Set before the failure return, so the caller learns the reason for a refusal too.
    if (why != nullptr)
        *why = result;
    // The key must not become the digest of part of the file.
    if (!result)
        return false;
    digest = Md5Final(scratch);
    return true;
}

} // namespace Orvane
