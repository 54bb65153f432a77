#pragma once

#include <cstddef>
#include <cstdint>

namespace Orvane {

// Single DES (FIPS 46-3) on one 8-byte block at a time, the electronic
// codebook use that the encrypted envelope makes of it.
//
// The key and the blocks are 8 bytes, read as big-endian 64-bit values. The
// low bit of each key byte is the parity bit, which DES ignores; keys are not
// checked for parity or weakness, since stored records may use any key.
class Des {
public:
    Des() = default;
    explicit Des(const std::uint8_t* key) { SetKey(key); }

    // Builds the sixteen round subkeys from the 8-byte key.
    void SetKey(const std::uint8_t* key);

    // in and out are 8 bytes each and may be the same buffer.
    void EncryptBlock(const std::uint8_t* in, std::uint8_t* out) const;
    void DecryptBlock(const std::uint8_t* in, std::uint8_t* out) const;

    // count consecutive blocks in electronic-codebook use; in and out may be
    // the same buffer.
    void EncryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t count) const;
    void DecryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t count) const;

private:
    // Two words per round: the round's eight 6-bit subkey groups, laid out
    // so each lines up with the bits of the rotated half block it meets.
    std::uint32_t Subkeys[32] = {};
};

} // namespace Orvane
