#pragma once

// The fixed keys of the seal reader's fuzz target and its seeds: the seeds
// are seals made with them, so the target reaches the payload of a seal
// that verifies and the content of one that opens.
#include "seal/Jwk.h"
#include "seal/SealCrypto.h"

#include <string>

namespace Orvane::Fuzz {

inline std::string FixedKey(Seal::KeyUse use, std::uint8_t fill, bool withPrivate) {
    SealJwk::Key key;
    key.Use = use;
    key.D.B.fill(fill);
    SealCrypto::PublicOf(use == Seal::KeyUse::Sign ? SealCrypto::Curve::Ed25519
                                                   : SealCrypto::Curve::X25519,
                         key.D, key.X);
    key.HasPrivate = true;
    key.Kid = SealJwk::Thumbprint(use, key.X);
    return withPrivate ? SealJwk::PrivateText(key) : SealJwk::PublicText(key);
}

inline const std::string& StationKey(bool withPrivate) {
    static const std::string priv = FixedKey(Seal::KeyUse::Sign, 0x5A, true);
    static const std::string pub = FixedKey(Seal::KeyUse::Sign, 0x5A, false);
    return withPrivate ? priv : pub;
}

inline const std::string& RecipientKey(bool withPrivate) {
    static const std::string priv = FixedKey(Seal::KeyUse::Encrypt, 0x3C, true);
    static const std::string pub = FixedKey(Seal::KeyUse::Encrypt, 0x3C, false);
    return withPrivate ? priv : pub;
}

// The document every seed is sealed for.
inline const char* FuzzDocument() {
    return "the fuzzed document";
}

} // namespace Orvane::Fuzz
