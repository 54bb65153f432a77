#pragma once

// The few cryptographic operations a seal needs, each one call into OpenSSL
// 3's libcrypto (its EVP interface); nothing here computes a primitive
// itself. Keys are raw 32-byte strings as RFC 8037 puts them in a JWK.
// Every function is safe on any thread and keeps no state between calls.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Orvane::SealCrypto {

using Bytes = std::vector<std::uint8_t>;

// 32 secret bytes, wiped (OPENSSL_cleanse) when they go.
struct Secret {
    std::array<std::uint8_t, 32> B{};
    Secret() = default;
    Secret(const Secret& other) : B(other.B) {}
    Secret& operator=(const Secret& other) {
        B = other.B;
        return *this;
    }
    ~Secret();
};
// Wipes a buffer that held secret bytes.
void Wipe(void* data, std::size_t size);
void Wipe(std::string& text);
void Wipe(Bytes& bytes);

enum class Curve { Ed25519, X25519 };

// SHA-256, fed piece by piece.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void Update(const void* data, std::size_t size);
    std::array<std::uint8_t, 32> Final();

private:
    void* Ctx;
};
std::array<std::uint8_t, 32> Sha256Of(const void* data, std::size_t size);
std::string LowerHex(const std::uint8_t* data, std::size_t size);
inline std::string LowerHex(const std::array<std::uint8_t, 32>& d) {
    return LowerHex(d.data(), d.size());
}

// Bytes from the operating system's generator (through RAND_bytes).
bool Random(void* out, std::size_t size);

// A fresh key pair of the curve; false when libcrypto refuses.
bool Generate(Curve curve, Secret& privateKey, std::array<std::uint8_t, 32>& publicKey);
// The public key of a private key.
bool PublicOf(Curve curve, const Secret& privateKey, std::array<std::uint8_t, 32>& publicKey);

bool Ed25519Sign(const Secret& privateKey, std::string_view message,
                 std::array<std::uint8_t, 64>& signature);
bool Ed25519Verify(const std::array<std::uint8_t, 32>& publicKey, std::string_view message,
                   const std::uint8_t* signature, std::size_t size);

// The X25519 shared secret; false for a peer key that gives the all-zero
// secret (a point of small order), which libcrypto refuses.
bool X25519(const Secret& privateKey, const std::array<std::uint8_t, 32>& peer, Secret& shared);

// The Concat KDF of JWA (RFC 7518 section 4.6.2) for one 256-bit key: the
// single-step KDF of NIST SP 800-56A with SHA-256 (libcrypto's "SSKDF"),
// over Z and the other info AlgorithmID || PartyUInfo || PartyVInfo ||
// SuppPubInfo, each of the first three as a 32-bit big-endian length and its
// bytes, the last the key length in bits.
bool ConcatKdf(const Secret& z, std::string_view algorithm, const Bytes& apu, const Bytes& apv,
               Secret& key);

// AES key wrap (RFC 3394) of a 32-byte key under a 256-bit key: 40 bytes.
bool AesKeyWrap(const Secret& kek, const Secret& key, Bytes& wrapped);
// False when the integrity check of the wrap fails (a wrong key or damaged
// bytes), or for a length other than 40.
bool AesKeyUnwrap(const Secret& kek, const Bytes& wrapped, Secret& key);

// AES-256-GCM with a 96-bit IV and a 128-bit tag.
bool AesGcmSeal(const Secret& key, const std::array<std::uint8_t, 12>& iv, std::string_view aad,
                std::string_view plain, Bytes& cipher, std::array<std::uint8_t, 16>& tag);
// False, with `plain` empty, when the tag does not check.
bool AesGcmOpen(const Secret& key, const Bytes& iv, std::string_view aad, const Bytes& cipher,
                const Bytes& tag, std::string& plain);

} // namespace Orvane::SealCrypto
