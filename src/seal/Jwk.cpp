/*
 * Reads and writes Ed25519 and X25519 keys as JSON Web Keys. Parse checks the type, the curve and
 * the public part before it fills the key, then proves a private part against the public one and
 * settles the key's identifier, falling back on Thumbprint. The writers build their text from the
 * same curve names and base64url form that Parse accepts. Temporary copies of the private part are
 * wiped on the way.
 */
#include "seal/Jwk.h"

#include "seal/Base64Url.h"

#include <nlohmann/json.hpp>

namespace Orvane::SealJwk {
namespace {

// Returns false so that a check can report and leave in one statement; a null why drops the text.
bool Fail(std::string* why, const std::string& text) {
    if (why != nullptr)
        *why = text;
    return false;
}

// An empty string passes, so Parse tests for that separately.
bool Printable(const std::string& s) {
    for (const unsigned char c : s)
        if (c < 0x20 || c > 0x7E)
            return false;
    return true;
}

} // namespace

const char* CurveName(Seal::KeyUse use) {
    return use == Seal::KeyUse::Sign ? "Ed25519" : "X25519";
}

bool Parse(const std::string& text, Seal::KeyUse use, bool wantPrivate, Key& key,
           std::string* why) {
    const char* what = use == Seal::KeyUse::Sign ? "signing key" : "encryption key";
    // With exceptions off, malformed text gives a discarded value, which is no object and fails
    // the first check below.
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    // The parsed copy of the private part is wiped with the tree.
    struct WipeD {
        nlohmann::json& J;
        // The guard is declared after the tree, so it runs before the tree is freed, whichever
        // return is taken.
        ~WipeD() {
            if (!J.is_object())
                return;
            auto it = J.find("d");
            if (it != J.end() && it->is_string())
                SealCrypto::Wipe(it->get_ref<std::string&>());
        }
    } wipe{j};
    if (!j.is_object())
        return Fail(why, std::string("the ") + what + " is not a JWK (a JSON object)");
    // The pointer leads into the tree and is null for an absent member.
    const auto member = [&](const char* name) -> const nlohmann::json* {
        auto it = j.find(name);
        return it == j.end() ? nullptr : &*it;
    };
    const nlohmann::json* kty = member("kty");
    const nlohmann::json* crv = member("crv");
    if (kty == nullptr || !kty->is_string() || *kty != "OKP")
        return Fail(why, std::string("the ") + what + " is not an OKP key (\"kty\": \"OKP\")");
    if (crv == nullptr || !crv->is_string() || *crv != CurveName(use))
        return Fail(why, std::string("the ") + what + " is not of curve " + CurveName(use));
    std::vector<std::uint8_t> raw;
    const nlohmann::json* x = member("x");
    if (x == nullptr || !x->is_string() || !Base64UrlDecode(x->get<std::string>(), raw) ||
        raw.size() != 32)
        return Fail(why, std::string("the ") + what + " has no public key of 32 bytes (\"x\")");
    // Until here a failure leaves the caller's key as it was; a later one leaves it partly filled,
    // so only the result tells whether it can be used.
    key = Key{};
    key.Use = use;
    std::copy(raw.begin(), raw.end(), key.X.begin());
    // A private part is checked and kept even when the caller didn't ask for one.
    if (const nlohmann::json* d = member("d")) {
        // A "d" that is not a string becomes empty text, which decodes to no bytes and fails the
        // length test.
        std::string dText = d->is_string() ? d->get<std::string>() : std::string();
        const bool ok = Base64UrlDecode(dText, raw) && raw.size() == 32;
        SealCrypto::Wipe(dText);
        if (!ok) {
            SealCrypto::Wipe(raw);
            return Fail(why, std::string("the ") + what +
                                 " has a private part (\"d\") of another form than 32 bytes");
        }
        std::copy(raw.begin(), raw.end(), key.D.B.begin());
        SealCrypto::Wipe(raw);
        // Deriving the public part again catches a "d" and an "x" taken from different keys;
        // HasPrivate is set only once they match.
        std::array<std::uint8_t, 32> derived{};
        const SealCrypto::Curve curve =
            use == Seal::KeyUse::Sign ? SealCrypto::Curve::Ed25519 : SealCrypto::Curve::X25519;
        if (!SealCrypto::PublicOf(curve, key.D, derived) || derived != key.X)
            return Fail(
                why,
                std::string("the ") + what +
                    " does not hold together: its public part is not that of its private part");
        key.HasPrivate = true;
    } else if (wantPrivate) {
        return Fail(why, std::string("the ") + what +
                             " is a public key; a private key (with \"d\") is needed");
    }
    if (const nlohmann::json* kid = member("kid")) {
        if (!kid->is_string() || kid->get<std::string>().empty() ||
            !Printable(kid->get<std::string>()))
            return Fail(why,
                        std::string("the ") + what + " has a \"kid\" that is not printable text");
        key.Kid = kid->get<std::string>();
    } else {
        key.Kid = Thumbprint(use, key.X);
    }
    return true;
}

// The hashed text must stay the same to the byte, or known keys would change their identifiers.
// The private part takes no part, so both halves of a pair share one thumbprint. The 32-byte
// digest gives 43 letters.
std::string Thumbprint(Seal::KeyUse use, const std::array<std::uint8_t, 32>& x) {
    // The required members in lexicographic order, no white space (RFC 7638 3.2).
    const std::string canonical = std::string("{\"crv\":\"") + CurveName(use) +
                                  "\",\"kty\":\"OKP\",\"x\":\"" +
                                  Base64UrlEncode(x.data(), x.size()) + "\"}";
    const auto digest = SealCrypto::Sha256Of(canonical.data(), canonical.size());
    return Base64UrlEncode(digest.data(), digest.size());
}

std::string PublicText(const Key& key) {
    // The ordered variant keeps the members in the order they are set here. The private part is
    // left out even if the key holds one.
    nlohmann::ordered_json j;
    j["kty"] = "OKP";
    j["crv"] = CurveName(key.Use);
    j["x"] = Base64UrlEncode(key.X.data(), key.X.size());
    j["kid"] = key.Kid;
    j["use"] = key.Use == Seal::KeyUse::Sign ? "sig" : "enc";
    return j.dump();
}

// Takes key.D without looking at HasPrivate, so the key must hold a private part. Only the kid
// goes through the JSON writer, as it may contain quotes or backslashes; the other values need no
// escaping. The returned text contains the private part, and wiping it is left to the caller.
std::string PrivateText(const Key& key) {
    std::string d = Base64UrlEncode(key.D.B.data(), key.D.B.size());
    std::string text = std::string("{\"kty\":\"OKP\",\"crv\":\"") + CurveName(key.Use) +
                       "\",\"x\":\"" + Base64UrlEncode(key.X.data(), key.X.size()) + "\",\"d\":\"" +
                       d + "\",\"kid\":" + nlohmann::json(key.Kid).dump() + ",\"use\":\"" +
                       (key.Use == Seal::KeyUse::Sign ? "sig" : "enc") + "\"}";
    SealCrypto::Wipe(d);
    return text;
}

// The curve is fixed, so x must be an X25519 public key.
std::string EpkJson(const std::array<std::uint8_t, 32>& x) {
    return std::string("{\"kty\":\"OKP\",\"crv\":\"X25519\",\"x\":\"") +
           Base64UrlEncode(x.data(), x.size()) + "\"}";
}

} // namespace Orvane::SealJwk
