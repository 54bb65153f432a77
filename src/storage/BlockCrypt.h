#pragma once

#include <array>
#include <cstdint>

namespace Orvane {

class SigFile;

// The 8-byte key the ciphers take.
using CipherKey = std::array<std::uint8_t, 8>;

enum class CryptDirection { Encrypt, Decrypt };

// The ciphers of the enciphering modes, numbered as the modes are.
enum class BlockCipher : std::int32_t {
    Des = 1,       // DES, FIPS 46-3
    SaferK64 = 2,  // SAFER K-64, 13 rounds
    SaferSK64 = 3, // SAFER SK-64 (strengthened key schedule), 13 rounds
};

// The cipher of an encryption mode; false for a mode that enciphers nothing
// (0, or a value outside 0..3).
bool CipherOfMode(std::int32_t mode, BlockCipher& cipher);

// One cipher pass in electronic-codebook use, with its block-count header.
//
// Encrypt: takes the L bytes from the input's read cursor to its end and
// appends to the output the header, B = (L + 7) / 8 and P = 8 * B - L as
// little-endian int32, then the L bytes zero-padded to 8 * B and enciphered
// block by block.
//
// Decrypt: takes, from the input's read cursor, such a header and the B
// blocks, deciphers them and appends the 8 * B - P bytes of plain data to the
// output. Bytes after the B blocks are left unread.
//
// Returns false for a cipher outside the three, when input and output are the
// same buffer, when the result does not fit in memory or in the output, and,
// when deciphering, for data that no encrypt pass produces: a header shorter
// than 8 bytes, B below 0, P outside 0..7 (or above 0 with no block), or fewer
// than 8 * B bytes after the header. Such data is refused before any of it is
// read. On false the output is as it was; on success the input's read cursor
// stands after the last block read (after an encrypt pass: at its end).
bool BlockCryptSigFile(CryptDirection direction, BlockCipher cipher, const CipherKey& key,
                       SigFile& input, SigFile& output);

} // namespace Orvane
