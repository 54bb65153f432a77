// A seal from outside: the verifier, the opener and the unverified reader
// take any text to one defined outcome, never a crash or a read outside it.
// A seal that verifies states what the unverified reader reads, and one that
// opens gives a JWS no larger than a seal may be.
#include "FuzzSealKeys.h"
#include "FuzzSupport.h"
#include "scrivel/Seal.h"
#include "seal/Base64Url.h"

#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Orvane;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string body = Fuzz::FuzzDocument();
    const Seal::Document doc = Seal::HashDocument(body.data(), body.size());

    const Seal::Verification v = Seal::Verify(text, doc, Fuzz::StationKey(false));
    FUZZ_CHECK(!v.Text.empty());
    Seal::Facts facts;
    std::string why;
    const bool read = Seal::ReadFacts(text, facts, &why);
    if (v.Result == Seal::Outcome::Valid) {
        FUZZ_CHECK(read);
        FUZZ_CHECK(facts.Doc.Sha256 == doc.Sha256);
        FUZZ_CHECK(facts.Points == v.Stated.Points);
    } else if (!read) {
        FUZZ_CHECK(!why.empty());
    }

    std::string jws;
    Seal::OpenFault fault = Seal::OpenFault::None;
    if (Seal::Open(text, Fuzz::RecipientKey(true), jws, &fault, &why)) {
        FUZZ_CHECK(fault == Seal::OpenFault::None);
        FUZZ_CHECK(jws.size() <= Seal::MaxSealBytes);
        Seal::Verify(jws, doc, Fuzz::StationKey(false));
    } else {
        FUZZ_CHECK(fault != Seal::OpenFault::None && jws.empty());
    }

    // Canonical base64url: what reads writes back as it came.
    std::vector<std::uint8_t> bytes;
    if (Base64UrlDecode(text, bytes))
        FUZZ_CHECK(Base64UrlEncode(bytes) == text);
    return 0;
}
