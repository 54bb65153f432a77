/*
 * Reduces an MD5 digest or the start of a key to 32 bits by XORing four big-endian words.
 */
#include "storage/Digest.h"

#include "signature/SigFile.h"

#include <algorithm>
#include <cstring>

namespace Orvane {

namespace {

constexpr std::int32_t DigestPiece = 512;

} // namespace

std::uint32_t FoldDigest(const Md5Digest& digest) {
    std::uint32_t folded = 0;
    for (int word = 0; word < 4; ++word) {
        const std::uint8_t* d = digest.data() + 4 * word;
        folded ^= std::uint32_t(d[0]) << 24 | std::uint32_t(d[1]) << 16 | std::uint32_t(d[2]) << 8 |
                  std::uint32_t(d[3]);
    }
    return folded;
}

std::uint32_t SigFileDigest(const SigFile& file) {
    const std::int32_t length = file.GetLength();
    if (length <= 0)
        return FoldDigest(Md5Hash(nullptr, 0));
    // Length 1300 starts at 1024 and hashes 276 bytes. Subtracting 1 first makes length 1024 start
    // at 512, so the last piece is a full one, not an empty one.
    const std::int32_t start = DigestPiece * ((length - 1) / DigestPiece);
    return FoldDigest(Md5Hash(file.GetData() + start, static_cast<std::size_t>(length - start)));
}

std::uint32_t FoldKey(const std::array<std::uint8_t, 64>& key, std::int32_t keyLength) {
    // Zero-filled, so a short key is padded.
    Md5Digest block{};
    if (keyLength > 0)
        std::memcpy(block.data(), key.data(),
                    static_cast<std::size_t>(std::min<std::int32_t>(keyLength, 16)));
    return FoldDigest(block);
}

} // namespace Orvane
