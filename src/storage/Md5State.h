#pragma once

#include <cstdint>

namespace Orvane {

// The running state of an MD5 digest (RFC 1321): the four chaining words,
// the message length in bits so far, and the bytes of a block not yet
// complete. Plain data, so it can sit inside a Signature and be copied.
struct Md5State {
    std::uint32_t State[4] = {0, 0, 0, 0};
    std::uint64_t BitCount = 0;
    std::uint8_t Buffer[64] = {};
};

} // namespace Orvane
