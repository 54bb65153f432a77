#pragma once

#include "scrivel/Seal.h"
#include "seal/SealCrypto.h"

#include <array>
#include <cstdint>
#include <string>

namespace Orvane::SealJwk {

// One OKP key of RFC 8037 as read from its JWK text.
struct Key {
    Seal::KeyUse Use = Seal::KeyUse::Sign;
    std::array<std::uint8_t, 32> X{};
    bool HasPrivate = false;
    SealCrypto::Secret D; // wiped when the key goes
    std::string Kid;      // the text's own, else the thumbprint
};

const char* CurveName(Seal::KeyUse use); // "Ed25519" or "X25519"

// Reads a JWK text: "kty" "OKP", "crv" of `use`, "x" of 32 bytes, "d" of 32
// bytes when present (its public key must be "x"). False with `why` (which
// never holds key bytes) otherwise. `wantPrivate` refuses a key without "d".
bool Parse(const std::string& text, Seal::KeyUse use, bool wantPrivate, Key& key, std::string* why);
// The RFC 7638 thumbprint of the public key, base64url.
std::string Thumbprint(Seal::KeyUse use, const std::array<std::uint8_t, 32>& x);
// The JWK text of the public half (no "d").
std::string PublicText(const Key& key);
// The JWK text with "d"; the caller wipes it when done.
std::string PrivateText(const Key& key);
// An OKP public key object of the X25519 curve, as a JWE header's "epk".
std::string EpkJson(const std::array<std::uint8_t, 32>& x);

} // namespace Orvane::SealJwk
