#include "storage/BlockCrypt.h"

#include "signature/SigFile.h"
#include "storage/Des.h"
#include "storage/Safer.h"

#include <cstring>
#include <limits>

namespace Orvane {

namespace {

constexpr std::int32_t BlockSize = 8;
constexpr std::int32_t HeaderSize = 8;
// Blocks go through a buffer of this many at a time, to and from the files.
constexpr std::int32_t BlocksPerChunk = 64;

void PutInt32(std::uint8_t* p, std::int32_t value) {
    auto v = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::int32_t GetInt32(const std::uint8_t* p) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | p[i];
    return static_cast<std::int32_t>(v);
}

// What the pass does once the header is settled: `blocks` blocks from the
// input's read cursor (the last one `lastBytes` long when enciphering, the
// plain bytes it yields when deciphering) go through the cipher to the
// output.
template <class Cipher>
bool CryptBlocks(const Cipher& cipher, CryptDirection direction, std::int64_t blocks,
                 std::int32_t lastBytes, SigFile& input, SigFile& output) {
    std::uint8_t chunk[BlocksPerChunk * BlockSize];
    const bool encrypt = direction == CryptDirection::Encrypt;
    while (blocks > 0) {
        const std::int32_t n =
            blocks < BlocksPerChunk ? static_cast<std::int32_t>(blocks) : BlocksPerChunk;
        const bool last = n == blocks;
        std::int32_t inBytes = n * BlockSize;
        std::int32_t outBytes = n * BlockSize;
        if (last && encrypt)
            inBytes -= BlockSize - lastBytes;
        if (last && !encrypt)
            outBytes -= BlockSize - lastBytes;

        // A short last block is enciphered with zeros at its end.
        std::memset(chunk + (n - 1) * BlockSize, 0, BlockSize);
        if (input.Read(chunk, inBytes) != inBytes)
            return false;
        for (std::int32_t i = 0; i < n; ++i) {
            std::uint8_t* block = chunk + i * BlockSize;
            if (encrypt)
                cipher.EncryptBlock(block, block);
            else
                cipher.DecryptBlock(block, block);
        }
        if (output.Write(chunk, outBytes) != outBytes)
            return false;
        blocks -= n;
    }
    return true;
}

} // namespace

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

    const std::int64_t available =
        static_cast<std::int64_t>(input.GetLength()) - input.GetPosition();
    std::int64_t blocks = 0;
    std::int32_t pad = 0;
    std::int64_t produced = 0;

    if (direction == CryptDirection::Encrypt) {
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
        if (blocks < 0 || pad < 0 || pad >= BlockSize || (blocks == 0 && pad != 0))
            return false;
        if (available - HeaderSize != blocks * BlockSize)
            return false;
        produced = blocks * BlockSize - pad;
    }
    // The output must be able to hold the result; refusing here keeps a
    // too-large pass from stopping half-way.
    if (static_cast<std::int64_t>(output.GetLength()) + produced >
        std::numeric_limits<std::int32_t>::max() - 1024)
        return false;

    if (direction == CryptDirection::Encrypt) {
        std::uint8_t header[HeaderSize];
        PutInt32(header, static_cast<std::int32_t>(blocks));
        PutInt32(header + 4, pad);
        if (output.Write(header, HeaderSize) != HeaderSize)
            return false;
    } else {
        input.Seek(HeaderSize);
    }
    if (blocks == 0)
        return true;

    const std::int32_t lastBytes = BlockSize - pad;
    switch (cipher) {
    case BlockCipher::Des:
        return CryptBlocks(Des(key.data()), direction, blocks, lastBytes, input, output);
    case BlockCipher::SaferK64:
        return CryptBlocks(Safer(key.data(), false), direction, blocks, lastBytes, input, output);
    case BlockCipher::SaferSK64:
        return CryptBlocks(Safer(key.data(), true), direction, blocks, lastBytes, input, output);
    }
    return false;
}

} // namespace Orvane
