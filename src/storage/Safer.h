#pragma once

#include <cstddef>
#include <cstdint>

namespace Orvane {

// The SAFER K-64 block cipher with a 64-bit key, in its first form or with the
// strengthened key schedule (SAFER SK-64), on 8-byte blocks.
//
// Thirteen rounds: the most that the published key schedule allows, since its
// bias bytes are read from a 256-byte table at an index that grows with the
// round. The blocks and the key are taken as bytes, first byte first.
class Safer {
public:
    static constexpr int Rounds = 13;
    // Two subkeys per round and one for the output transformation.
    static constexpr int SubkeyCount = 2 * Rounds + 1;

    Safer() = default;
    Safer(const std::uint8_t* key, bool strengthened) { SetKey(key, strengthened); }

    // Builds the subkeys from the 8-byte key: the SAFER K-64 schedule, or the
    // SAFER SK-64 schedule when strengthened is true.
    void SetKey(const std::uint8_t* key, bool strengthened);

    // in and out are 8 bytes each and may be the same buffer.
    void EncryptBlock(const std::uint8_t* in, std::uint8_t* out) const;
    void DecryptBlock(const std::uint8_t* in, std::uint8_t* out) const;

    // count consecutive blocks in electronic-codebook use, with the same
    // result as one call per block; in and out may be the same buffer.
    void EncryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t count) const;
    void DecryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t count) const;

private:
    void EncryptPair(const std::uint8_t* in, std::uint8_t* out) const;
    void DecryptPair(const std::uint8_t* in, std::uint8_t* out) const;

    // The schedule as the published one lays it out: the round count, then
    // the subkeys one after the other.
    std::uint8_t Schedule[1 + 8 * SubkeyCount] = {};
    // The same subkey bytes prepared for working on two blocks at once, one
    // in each 32-bit half of a 64-bit word (see Safer.cpp).
    std::uint64_t PairEncrypt[8 * SubkeyCount] = {};
    std::uint64_t PairDecrypt[8 * SubkeyCount] = {};
};

} // namespace Orvane
