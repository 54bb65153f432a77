/*
 * Turns a run of plain bytes into a header plus enciphered blocks, or back again, between two
 * SigFile buffers. BlockCryptSigFile works out the sizes first, from the bytes left in the input
 * or from the header found there, and refuses bad ones before it allocates. It then fills a
 * private buffer, lets CryptBlocks transform that buffer in place with the chosen cipher, and
 * appends the result to the output as the last step. CipherOfMode lets a caller turn a mode number
 * into a cipher before such a pass.
 */
#include "storage/BlockCrypt.h"

#include "signature/SigFile.h"
#include "storage/Des.h"
#include "storage/Safer.h"

#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace Orvane {

namespace {

constexpr std::int32_t BlockSize = 8;
constexpr std::int32_t HeaderSize = 8;

// Stores the low byte first whatever the machine's own order: 258 becomes 02 01 00 00.
void PutInt32(std::uint8_t* p, std::int32_t value) {
    auto v = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A set top bit in p[3] comes back as a negative number, which the header check has to refuse.
std::int32_t GetInt32(const std::uint8_t* p) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | p[i];
    return static_cast<std::int32_t>(v);
}

// Source and destination are the same pointer, so no second buffer is needed; count is in blocks,
// not bytes.
template <class Cipher>
void CryptBlocks(const Cipher& cipher, CryptDirection direction, std::uint8_t* blocks,
                 std::size_t count) {
    if (direction == CryptDirection::Encrypt)
        cipher.EncryptBlocks(blocks, blocks, count);
    else
        cipher.DecryptBlocks(blocks, blocks, count);
}

} // namespace

// On false, cipher keeps the value it had.
bool CipherOfMode(std::int32_t mode, BlockCipher& cipher) {
    switch (mode) {
    case static_cast<std::int32_t>(BlockCipher::Des):
    case static_cast<std::int32_t>(BlockCipher::SaferK64):
    case static_cast<std::int32_t>(BlockCipher::SaferSK64):
        cipher = static_cast<BlockCipher>(mode);
        return true;
    default:
        return false;
    }
}

bool BlockCryptSigFile(CryptDirection direction, BlockCipher cipher, const CipherKey& key,
                       SigFile& input, SigFile& output) {
    if (&input == &output)
        return false;
    if (cipher != BlockCipher::Des && cipher != BlockCipher::SaferK64 &&
        cipher != BlockCipher::SaferSK64)
        return false;

    // 64-bit arithmetic keeps the rounding up and the header's block count times 8 from
    // overflowing.
    const std::int64_t available =
        static_cast<std::int64_t>(input.GetLength()) - input.GetPosition();
    std::int64_t blocks = 0;
    std::int32_t pad = 0;
    std::int64_t produced = 0;

    if (direction == CryptDirection::Encrypt) {
        // 13 bytes give (13 + 7) / 8 = 2 blocks, a pad of 3 and 8 + 16 = 24 bytes produced; no
        // bytes give a bare header of two zeros.
        blocks = (available + BlockSize - 1) / BlockSize;
        pad = static_cast<std::int32_t>(blocks * BlockSize - available);
        produced = HeaderSize + blocks * BlockSize;
    } else {
        // Settle the whole envelope before reading any of it.
        if (available < HeaderSize)
            return false;
        const std::uint8_t* header = input.GetData() + input.GetPosition();
        blocks = GetInt32(header);
        pad = GetInt32(header + 4);
        // A pad without a block would make the produced length negative.
        if (blocks < 0 || pad < 0 || pad >= BlockSize || (blocks == 0 && pad != 0))
            return false;
        // Bytes after the last block are no part of the pass: a store may have
        // padded the record, and the check value guards the blocks.
        if (available - HeaderSize < blocks * BlockSize)
            return false;
        // The way back for the same example: 2 blocks with a pad of 3 give 13 bytes.
        produced = blocks * BlockSize - pad;
    }
    // The output must be able to hold the result.
    if (static_cast<std::int64_t>(output.GetLength()) + produced >
        std::numeric_limits<std::int32_t>::max() - 1024)
        return false;

    // The whole result is built in one buffer and appended in one piece: the
    // output grows once, and it is left as it was when anything fails.
    const bool encrypt = direction == CryptDirection::Encrypt;
    const std::size_t cipherBytes = static_cast<std::size_t>(blocks) * BlockSize;
    const std::size_t bufferBytes = cipherBytes + (encrypt ? HeaderSize : 0);
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[bufferBytes]);
    if (!buffer)
        return false;
    std::uint8_t* data = buffer.get() + (encrypt ? HeaderSize : 0);

    if (encrypt) {
        PutInt32(buffer.get(), static_cast<std::int32_t>(blocks));
        PutInt32(buffer.get() + 4, pad);
        // A short last block is enciphered with zeros at its end.
        if (blocks > 0)
            std::memset(data + cipherBytes - BlockSize, 0, BlockSize);
        // The read must follow the clearing above: it overwrites all but the pad bytes of the last
        // block.
        const auto plainBytes = static_cast<std::int32_t>(available);
        if (plainBytes > 0 && input.Read(data, plainBytes) != plainBytes)
            return false;
    } else {
        input.Seek(HeaderSize);
        const auto count = static_cast<std::int32_t>(cipherBytes);
        if (count > 0 && input.Read(data, count) != count)
            return false;
    }

    switch (cipher) {
    case BlockCipher::Des:
        CryptBlocks(Des(key.data()), direction, data, cipherBytes / BlockSize);
        break;
    case BlockCipher::SaferK64:
        CryptBlocks(Safer(key.data(), false), direction, data, cipherBytes / BlockSize);
        break;
    case BlockCipher::SaferSK64:
        CryptBlocks(Safer(key.data(), true), direction, data, cipherBytes / BlockSize);
        break;
    }

    // When deciphering, data is the start of the buffer, so writing just this many bytes drops the
    // padding. An empty result succeeds without a write.
    const auto resultBytes = static_cast<std::int32_t>(produced);
    return resultBytes == 0 || output.Write(buffer.get(), resultBytes) == resultBytes;
}

} // namespace Orvane
