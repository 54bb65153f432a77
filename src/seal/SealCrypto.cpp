/*
 * Wraps OpenSSL's EVP calls for key pairs, signatures, key agreement, key derivation, key wrap,
 * authenticated encryption and hashing. The pieces fit together through Secret: X25519 fills one
 * with a shared secret, ConcatKdf turns that into a 256-bit key, and such a key can serve
 * AesKeyWrap as the wrapping key or AesGcmSeal as the content key. AesKeyUnwrap and AesGcmOpen run
 * the same steps backwards and give out their result only once the integrity check has passed. The
 * bool functions chain their libcrypto calls with &&, so the first refusal stops the work and
 * returns false, and output arguments count only when the result is true.
 */
#include "seal/SealCrypto.h"

#include <cstring>
#include <memory>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

namespace Orvane::SealCrypto {
namespace {

// Stateless deleters for unique_ptr: early returns and broken && chains below still release what
// libcrypto allocated, and the smart pointers need no room for a deleter.
struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
};
struct KdfFree {
    void operator()(EVP_KDF* p) const { EVP_KDF_free(p); }
};
struct KdfCtxFree {
    void operator()(EVP_KDF_CTX* p) const { EVP_KDF_CTX_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// Any value other than Ed25519 maps to X25519, so a new Curve member needs its own case here.
int NidOf(Curve c) {
    return c == Curve::Ed25519 ? EVP_PKEY_ED25519 : EVP_PKEY_X25519;
}

// Null when libcrypto refuses the bytes; the callers test for that before using the key.
Pkey PrivateKey(Curve c, const Secret& s) {
    return Pkey(EVP_PKEY_new_raw_private_key(NidOf(c), nullptr, s.B.data(), s.B.size()));
}
Pkey PublicKey(Curve c, const std::array<std::uint8_t, 32>& p) {
    return Pkey(EVP_PKEY_new_raw_public_key(NidOf(c), nullptr, p.data(), p.size()));
}

// n goes in as the room available and comes back as the bytes written, so a key whose raw form is
// not exactly 32 bytes is refused.
bool RawPublic(EVP_PKEY* key, std::array<std::uint8_t, 32>& out) {
    std::size_t n = out.size();
    return EVP_PKEY_get_raw_public_key(key, out.data(), &n) == 1 && n == out.size();
}

// A 32-bit big-endian length at `at`; returns the position after it.
std::size_t PutLength(Bytes& out, std::size_t at, std::size_t n) {
    // The highest byte goes first: 256 is written as 0, 0, 1, 0 with the shifts 24, 16, 8 and 0.
    for (int shift = 24; shift >= 0; shift -= 8)
        out[at++] = static_cast<std::uint8_t>((n >> shift) & 0xFF);
    return at;
}

// Writes length and bytes into a buffer the caller has already sized, with no growth or bounds
// check. Returns the position for the next field: 7 bytes put at 0 end at 11.
std::size_t PutBytes(Bytes& out, std::size_t at, const std::uint8_t* data, std::size_t n) {
    at = PutLength(out, at, n);
    // An empty vector or view may hand over a null pointer, which memcpy must not get even for
    // zero bytes; the zero length is still written.
    if (n != 0)
        std::memcpy(out.data() + at, data, n);
    return at + n;
}

} // namespace

// OPENSSL_cleanse rather than memset, since a compiler may drop a plain memset on an object about
// to die.
Secret::~Secret() {
    OPENSSL_cleanse(B.data(), B.size());
}
void Wipe(void* data, std::size_t size) {
    if (data != nullptr && size != 0)
        OPENSSL_cleanse(data, size);
}
// Overwrites the characters in place; the string keeps its length.
void Wipe(std::string& text) {
    Wipe(text.data(), text.size());
}
void Wipe(Bytes& bytes) {
    Wipe(bytes.data(), bytes.size());
}

// The context is held as void*, so the class declaration needs no OpenSSL header; each use casts
// it back.
Sha256::Sha256() : Ctx(EVP_MD_CTX_new()) {
    if (Ctx != nullptr)
        EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(Ctx), EVP_sha256(), nullptr);
}
Sha256::~Sha256() {
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(Ctx));
}
// The size test lets a null pointer through when there is nothing to hash, and skipping an empty
// piece does not change the digest.
void Sha256::Update(const void* data, std::size_t size) {
    if (Ctx != nullptr && size != 0)
        EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(Ctx), data, size);
}
// Ends the hash: the context is not started again, so one object gives one digest and takes no
// Update afterwards.
std::array<std::uint8_t, 32> Sha256::Final() {
    std::array<std::uint8_t, 32> d{};
    unsigned int n = 0;
    if (Ctx != nullptr)
        EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(Ctx), d.data(), &n);
    return d;
}
std::array<std::uint8_t, 32> Sha256Of(const void* data, std::size_t size) {
    Sha256 h;
    h.Update(data, size);
    return h.Final();
}

std::string LowerHex(const std::uint8_t* data, std::size_t size) {
    static const char Digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * size);
    // The high half of a byte comes first: 0xAF becomes "af", and a 32-byte digest becomes 64
    // characters.
    for (std::size_t i = 0; i < size; ++i) {
        out += Digits[data[i] >> 4];
        out += Digits[data[i] & 15];
    }
    return out;
}

// Only a return of 1 means the buffer was filled; after false its contents must not be used as key
// or IV.
bool Random(void* out, std::size_t size) {
    return RAND_bytes(static_cast<unsigned char*>(out), static_cast<int>(size)) == 1;
}

bool Generate(Curve curve, Secret& privateKey, std::array<std::uint8_t, 32>& publicKey) {
    PkeyCtx ctx(EVP_PKEY_CTX_new_id(NidOf(curve), nullptr));
    EVP_PKEY* raw = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1)
        return false;
    // Takes ownership right after key generation, so the key is freed whichever of the checks
    // below fails.
    Pkey key(raw);
    std::size_t n = privateKey.B.size();
    // The private half is written before the public one is read, so a false result can leave
    // privateKey already changed.
    return EVP_PKEY_get_raw_private_key(key.get(), privateKey.B.data(), &n) == 1 &&
           n == privateKey.B.size() && RawPublic(key.get(), publicKey);
}

// Loading the private bytes makes libcrypto work out the matching public key, which is then read
// back.
bool PublicOf(Curve curve, const Secret& privateKey, std::array<std::uint8_t, 32>& publicKey) {
    Pkey key = PrivateKey(curve, privateKey);
    return key && RawPublic(key.get(), publicKey);
}

bool Ed25519Sign(const Secret& privateKey, std::string_view message,
                 std::array<std::uint8_t, 64>& signature) {
    Pkey key = PrivateKey(Curve::Ed25519, privateKey);
    MdCtx ctx(EVP_MD_CTX_new());
    std::size_t n = signature.size();
    // The digest argument is null because Ed25519 does its own hashing inside the signature
    // scheme. For the same reason the message goes in whole through the one-shot call, not piece
    // by piece.
    return key && ctx && EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
           EVP_DigestSign(ctx.get(), signature.data(), &n,
                          reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1 &&
           n == signature.size();
}

bool Ed25519Verify(const std::array<std::uint8_t, 32>& publicKey, std::string_view message,
                   const std::uint8_t* signature, std::size_t size) {
    // The signature arrives as a pointer and a length, unlike the fixed array Ed25519Sign fills,
    // so the length is settled before anything reads it.
    if (size != 64)
        return false;
    Pkey key = PublicKey(Curve::Ed25519, publicKey);
    MdCtx ctx(EVP_MD_CTX_new());
    // Verification gives 1 for a match, 0 for a mismatch and may give a negative value for an
    // error; comparing with 1 turns both of the latter into false.
    return key && ctx &&
           EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
           EVP_DigestVerify(ctx.get(), signature, size,
                            reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

bool X25519(const Secret& privateKey, const std::array<std::uint8_t, 32>& peer, Secret& shared) {
    Pkey mine = PrivateKey(Curve::X25519, privateKey);
    Pkey theirs = PublicKey(Curve::X25519, peer);
    if (!mine || !theirs)
        return false;
    PkeyCtx ctx(EVP_PKEY_CTX_new(mine.get(), nullptr));
    std::size_t n = shared.B.size();
    // The derivation has to be initialised with our key before the peer can be set, and the peer
    // set before deriving. The result is raw curve output, meant to go through a KDF such as
    // ConcatKdf before use as a key.
    return ctx && EVP_PKEY_derive_init(ctx.get()) == 1 &&
           EVP_PKEY_derive_set_peer(ctx.get(), theirs.get()) == 1 &&
           EVP_PKEY_derive(ctx.get(), shared.B.data(), &n) == 1 && n == shared.B.size();
}

bool ConcatKdf(const Secret& z, std::string_view algorithm, const Bytes& apu, const Bytes& apv,
               Secret& key) {
    // The 16 is four 4-byte numbers: three field lengths and the final key length. With fields of
    // 7, 5 and 3 bytes the buffer is 31 bytes, and the writes below fill it exactly.
    Bytes info(16 + algorithm.size() + apu.size() + apv.size());
    std::size_t at = PutBytes(info, 0, reinterpret_cast<const std::uint8_t*>(algorithm.data()),
                              algorithm.size());
    at = PutBytes(info, at, apu.data(), apu.size());
    at = PutBytes(info, at, apv.data(), apv.size());
    // Counted in bits: 32 bytes give 256. This number is the value itself, with no length in
    // front.
    PutLength(info, at, key.B.size() * 8);

    std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_SSKDF, nullptr));
    if (!kdf)
        return false;
    std::unique_ptr<EVP_KDF_CTX, KdfCtxFree> ctx(EVP_KDF_CTX_new(kdf.get()));
    if (!ctx)
        return false;
    char digest[] = "SHA256";
    // The parameters borrow their pointers, so digest, info and z must outlive the derive call.
    // OSSL_PARAM has no const pointers, hence the cast and the writable digest array; a size of 0
    // makes libcrypto measure the string.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(z.B.data()),
                                          z.B.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info.data(), info.size()),
        OSSL_PARAM_construct_end(),
    };
    return EVP_KDF_derive(ctx.get(), key.B.data(), key.B.size(), params) == 1;
}

bool AesKeyWrap(const Secret& kek, const Secret& key, Bytes& wrapped) {
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return false;
    // Key wrap is opt-in in the EVP interface, so the flag is set before the cipher is chosen.
    EVP_CIPHER_CTX_set_flags(ctx.get(), EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
    // Wrapping adds 8 bytes, and another 16 leave a spare block for the cipher: 32 + 8 + 16 = 56
    // bytes, cut to 40 once the real length is known.
    wrapped.assign(key.B.size() + 8 + 16, 0);
    int n = 0, tail = 0;
    // The null IV selects the standard initial value, which unwrapping checks; both directions
    // must keep it the same.
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_wrap(), nullptr, kek.B.data(), nullptr) != 1 ||
        EVP_EncryptUpdate(ctx.get(), wrapped.data(), &n, key.B.data(),
                          static_cast<int>(key.B.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), wrapped.data() + n, &tail) != 1) {
        wrapped.clear();
        return false;
    }
    wrapped.resize(static_cast<std::size_t>(n + tail));
    return wrapped.size() == key.B.size() + 8;
}

bool AesKeyUnwrap(const Secret& kek, const Bytes& wrapped, Secret& key) {
    if (wrapped.size() != key.B.size() + 8)
        return false;
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return false;
    EVP_CIPHER_CTX_set_flags(ctx.get(), EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
    // The unwrapped key lands here first, so the caller's key stays untouched unless every check
    // holds. 64 bytes leave ample room for the 32 expected.
    std::array<std::uint8_t, 64> out{};
    int n = 0, tail = 0;
    const bool ok =
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_wrap(), nullptr, kek.B.data(), nullptr) == 1 &&
        EVP_DecryptUpdate(ctx.get(), out.data(), &n, wrapped.data(),
                          static_cast<int>(wrapped.size())) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), out.data() + n, &tail) == 1 &&
        static_cast<std::size_t>(n + tail) == key.B.size();
    if (ok)
        std::copy(out.begin(), out.begin() + key.B.size(), key.B.begin());
    // Runs on success and failure alike, because the buffer may hold key bytes in either case.
    OPENSSL_cleanse(out.data(), out.size());
    return ok;
}

// The same key and IV must never seal two messages, as GCM then loses its protection; choosing a
// fresh IV is up to the caller.
bool AesGcmSeal(const Secret& key, const std::array<std::uint8_t, 12>& iv, std::string_view aad,
                std::string_view plain, Bytes& cipher, std::array<std::uint8_t, 16>& tag) {
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    cipher.assign(plain.size() + 16, 0);
    int n = 0, tail = 0;
    // The order matters: cipher, IV length, then key and IV, then the additional data, then the
    // text. A null output marks the additional data, and the count it leaves in n is overwritten
    // by the text call. The tag exists only after the final step.
    const bool ok =
        ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()),
                            nullptr) == 1 &&
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.B.data(), iv.data()) == 1 &&
        EVP_EncryptUpdate(ctx.get(), nullptr, &n,
                          reinterpret_cast<const unsigned char*>(aad.data()),
                          static_cast<int>(aad.size())) == 1 &&
        EVP_EncryptUpdate(ctx.get(), cipher.data(), &n,
                          reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) == 1 &&
        EVP_EncryptFinal_ex(ctx.get(), cipher.data() + n, &tail) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tag.size()),
                            tag.data()) == 1;
    if (!ok) {
        cipher.clear();
        return false;
    }
    // GCM does not pad: 100 bytes of text use a 116-byte buffer and are cut back to 100.
    cipher.resize(static_cast<std::size_t>(n + tail));
    return true;
}

bool AesGcmOpen(const Secret& key, const Bytes& iv, std::string_view aad, const Bytes& cipher,
                const Bytes& tag, std::string& plain) {
    plain.clear();
    // The calls below read exactly 12 and 16 bytes from these vectors, so other lengths must stop
    // here.
    if (iv.size() != 12 || tag.size() != 16)
        return false;
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    std::string out(cipher.size() + 16, '\0');
    int n = 0, tail = 0;
    // The decrypted text is unverified until the final call compares the tag, so the tag must be
    // set before it and the text stays in out until then.
    const bool ok =
        ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) == 1 &&
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.B.data(), iv.data()) == 1 &&
        EVP_DecryptUpdate(ctx.get(), nullptr, &n,
                          reinterpret_cast<const unsigned char*>(aad.data()),
                          static_cast<int>(aad.size())) == 1 &&
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n,
                          cipher.data(), static_cast<int>(cipher.size())) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16,
                            const_cast<std::uint8_t*>(tag.data())) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + n, &tail) ==
            1;
    if (!ok) {
        // Text whose tag failed is erased, not just dropped, and plain stays empty from the clear
        // above.
        Wipe(out);
        return false;
    }
    out.resize(static_cast<std::size_t>(n + tail));
    plain = std::move(out);
    return true;
}

} // namespace Orvane::SealCrypto
