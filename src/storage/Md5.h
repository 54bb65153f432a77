#pragma once

#include "storage/Md5State.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace Orvane {

// MD5 message digest (RFC 1321) over the plain Md5State record, so that a
// running digest can live inside a Signature and be copied with it.
//
// Md5Init starts a computation, Md5Update hashes any number of bytes in any
// number of calls, and Md5Final pads the message and writes the 16-byte
// digest. After Md5Final the state holds nothing useful until the next
// Md5Init; finishing it again gives a digest of no further meaning.

using Md5Digest = std::array<std::uint8_t, 16>;

void Md5Init(Md5State& state);
void Md5Update(Md5State& state, const void* data, std::size_t length);
Md5Digest Md5Final(Md5State& state);

// The digest of one message in one call.
Md5Digest Md5Hash(const void* data, std::size_t length);

} // namespace Orvane
