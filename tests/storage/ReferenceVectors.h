#pragma once

#include "storage/Md5.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Orvane::TestSupport {

using Block = std::array<std::uint8_t, 8>;

// One known-answer record for a cipher: the encryption of Plain under Key.
struct CipherVector {
    std::string Algorithm; // "DES", "SAFER-K64-13" or "SAFER-SK64-13"
    Block Key{};
    Block Plain{};
    Block Cipher{};
    int Line = 0;
};

struct DigestVector {
    std::vector<std::uint8_t> Message;
    Md5Digest Digest{};
    int Line = 0;
};

// The records of the reference vector file beside the checkout. Found is
// false when the file is absent (tests then skip); Problems lists every line
// that did not parse, so a damaged file fails instead of testing less.
struct ReferenceVectors {
    bool Found = false;
    std::vector<CipherVector> Ciphers;
    std::vector<DigestVector> Digests;
    std::vector<std::string> Problems;

    std::vector<CipherVector> CiphersOf(std::string_view algorithm) const;
};

// Loaded once and shared by the tests.
const ReferenceVectors& LoadReferenceVectors();

// Lower- or upper-case hexadecimal, two digits per byte; throws on anything else.
std::vector<std::uint8_t> FromHex(std::string_view hex);
Block BlockFromHex(std::string_view hex);
std::string ToHex(const std::uint8_t* bytes, std::size_t n);

} // namespace Orvane::TestSupport
