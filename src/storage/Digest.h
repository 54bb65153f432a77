#pragma once

#include "storage/Md5.h"

#include <array>
#include <cstdint>

namespace Orvane {

class SigFile;

// The 32-bit check values of the storage: the envelope's check value, which
// is also the signature receipt, and the key receipt.

// Folds a 16-byte digest into 32 bits: the XOR of its four 32-bit words, each
// read big-endian.
std::uint32_t FoldDigest(const Md5Digest& digest);

// The folded MD5 of the last piece of the file's contents, cutting them into
// pieces of 512 bytes from the start: all of the data up to 512 bytes, the
// final L - 512 * floor((L - 1) / 512) bytes of a longer one. (The digest was
// always restarted for every piece, so only the last one counts; stored check
// values depend on that.) An empty file gives the folded MD5 of no bytes.
//
// Reads the bytes in place: the read cursor and the error flag stay as they
// are.
std::uint32_t SigFileDigest(const SigFile& file);

// The key receipt: the first min(keyLength, 16) bytes of the key, zero-padded
// to 16 bytes and folded as they are, without hashing. A key length of zero
// or below gives 0.
std::uint32_t FoldKey(const std::array<std::uint8_t, 64>& key, std::int32_t keyLength);

} // namespace Orvane
