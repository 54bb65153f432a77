// Seals: the JWS of a signature's payload, and the JWE around it.
#include "scrivel/Seal.h"

#include "platform/AtomicFile.h"
#include "platform/BoundedRead.h"
#include "seal/Base64Url.h"
#include "seal/Jwk.h"
#include "seal/SealCrypto.h"
#include "seal/SealRecord.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

namespace Orvane::Seal {
namespace {

using nlohmann::json;
using SealCrypto::Bytes;
using SealCrypto::Secret;

// The same text is the "typ" of the signed seal's header and the "cty" of the enciphered one.
// ReadJws compares it letter for letter, so changing it makes seals that carry the old type
// unreadable.
constexpr const char* SealType = "scrivel-seal+jws";
// This text goes into the header, into the check in ReadJwe and into the key derivation on both
// sides. WrapFor and Unwrap must feed the same letters to ConcatKdf, or the derived keys differ
// and the wrapped key does not open.
constexpr const char* KeyAlg = "ECDH-ES+A256KW";
constexpr const char* ContentEnc = "A256GCM";
// JSON nests no deeper than this in a header or payload we read: a seal's
// own nest three levels, and a deep nest costs the parser's stack.
constexpr int MaxDepth = 16;

// Sets the reason and returns false, so that a caller can write "return Fail(...)" in one step. A
// null `why` means that the caller does not want the reason.
bool Fail(std::string* why, const std::string& text) {
    if (why != nullptr)
        *why = text;
    return false;
}

// Parses a JSON object, refusing a nest deeper than MaxDepth before it is
// built, duplicate members (RFC 7515 4: a header must not repeat a name)
// and anything not an object.
bool ParseObject(std::string_view text, json& out) {
    int depth = 0;
    bool tooDeep = false;
    // The outermost object starts at depth 0, so containers at depths 0 to 15 pass and one that
    // starts at depth 16 sets tooDeep. From then on the callback returns false, so the parser
    // drops what follows instead of storing it.
    const json::parser_callback_t cb = [&](int d, json::parse_event_t event, json&) {
        if (event == json::parse_event_t::object_start ||
            event == json::parse_event_t::array_start) {
            depth = d;
            if (d >= MaxDepth)
                tooDeep = true;
        }
        return !tooDeep;
    };
    // The false argument turns exceptions off: a syntax error gives a discarded value, which is
    // not an object and so fails the test below.
    out = json::parse(text.begin(), text.end(), cb, false);
    if (tooDeep || !out.is_object()) {
        // A refused text leaves `out` null, so no half-built object reaches the caller.
        out = json();
        return false;
    }
    return true;
}

// nlohmann keeps the last of repeated names; a header with one twice is
// refused: the bytes a verifier saw must mean one thing.
bool HasDuplicateMembers(std::string_view text) {
    bool duplicate = false;
    // One list of names for each object that is open at the moment, so a name counts as repeated
    // only within its own object. {"a":{"a":1}} passes, while {"a":1,"a":2} is a duplicate. Arrays
    // add no list, since they have no names.
    std::vector<std::vector<std::string>> stack;
    const json::parser_callback_t cb = [&](int, json::parse_event_t event, json& parsed) {
        switch (event) {
        case json::parse_event_t::object_start:
            stack.emplace_back();
            break;
        case json::parse_event_t::object_end:
            if (!stack.empty())
                stack.pop_back();
            break;
        case json::parse_event_t::key:
            if (!stack.empty() && parsed.is_string()) {
                auto& names = stack.back();
                const std::string& name = parsed.get_ref<const std::string&>();
                for (const auto& n : names)
                    if (n == name)
                        duplicate = true;
                names.push_back(name);
            }
            break;
        default:
            break;
        }
        return !duplicate && stack.size() < MaxDepth;
    };
    // The parsed value is thrown away, because the callback does the work. The answer says nothing
    // about syntax: a text that does not parse may return false here, which is why the callers run
    // ParseObject first.
    json ignored = json::parse(text.begin(), text.end(), cb, false);
    return duplicate;
}

// Upper-case digits are refused, because hashes are compared as text: the same hash in two
// spellings would count as two different ones.
bool IsLowerHex64(const std::string& s) {
    if (s.size() != 64)
        return false;
    for (const char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// True when the `n` characters from `at` on are all decimal digits. The length test comes first,
// so a caller may ask about a place beyond the end of the text and gets false.
bool Digits(std::string_view s, std::size_t at, std::size_t n) {
    if (at + n > s.size())
        return false;
    for (std::size_t i = at; i < at + n; ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

// RFC 3339 date-time: YYYY-MM-DDTHH:MM:SS, an optional fraction, then Z or
// an offset. `utcSeconds` asks for the form a seal's signedAt has.
bool IsRfc3339(std::string_view s, bool utcSeconds) {
    // The test of the size stands before the first direct index, so s[4] to s[19] exist in all
    // that follows. 19 characters make up the date and time, and at least one more must hold the
    // zone or the start of a fraction.
    if (!(Digits(s, 0, 4) && s.size() > 19 && s[4] == '-' && Digits(s, 5, 2) && s[7] == '-' &&
          Digits(s, 8, 2) && (s[10] == 'T' || s[10] == 't') && Digits(s, 11, 2) && s[13] == ':' &&
          Digits(s, 14, 2) && s[16] == ':' && Digits(s, 17, 2)))
        return false;
    // Reads two digits as a number. It does no checking itself, so each place must have passed
    // Digits before: in "2027-01-05T12:00:00Z", number(8) is 0 * 10 + 5 = 5.
    const auto number = [&](std::size_t at) { return (s[at] - '0') * 10 + (s[at + 1] - '0'); };
    // Seconds may be 60, which RFC 3339 allows for a leap second.
    if (number(5) < 1 || number(5) > 12 || number(8) < 1 || number(8) > 31 || number(11) > 23 ||
        number(14) > 59 || number(17) > 60)
        return false;
    // The strict form has no fraction, no offset and no lower-case "z": "2027-01-01T12:00:00Z" is
    // 20 characters with the Z at index 19.
    if (utcSeconds)
        return s.size() == 20 && s[19] == 'Z';
    std::size_t at = 19;
    if (s[at] == '.') {
        ++at;
        const std::size_t from = at;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9')
            ++at;
        // A dot needs at least one digit after it, so "12:00:00.Z" is refused.
        if (at == from)
            return false;
    }
    if (at < s.size() && (s[at] == 'Z' || s[at] == 'z'))
        return at + 1 == s.size();
    // An offset is six characters, such as "+02:00", and must end the text. The size test also
    // guards s[at]: after a fraction that runs to the end, `at` equals s.size(), and the
    // comparison fails before anything is read there.
    return at + 6 == s.size() && (s[at] == '+' || s[at] == '-') && Digits(s, at + 1, 2) &&
           s[at + 3] == ':' && Digits(s, at + 4, 2) && number(at + 1) <= 23 && number(at + 4) <= 59;
}

// Gives the 20-character form that IsRfc3339 demands with `utcSeconds`, so a time made here passes
// the check MakeSealOf applies to a caller's time. gmtime_r fills a local struct, so threads do
// not share a buffer.
std::string UtcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

// The hash is of the raw record bytes, not of their base64url text. MakeSealOf writes it and
// ReadPayload compares with it, so both must go through this function.
std::string HexOf(const std::vector<std::uint8_t>& bytes) {
    return SealCrypto::LowerHex(SealCrypto::Sha256Of(bytes.data(), bytes.size()));
}

// Splits compact serialization at its dots: exactly `parts` pieces.
bool Split(std::string_view text, std::size_t parts, std::vector<std::string_view>& out) {
    out.clear();
    std::size_t from = 0;
    for (;;) {
        const std::size_t dot = text.find('.', from);
        out.push_back(text.substr(from, dot == std::string_view::npos ? text.npos : dot - from));
        if (dot == std::string_view::npos)
            break;
        from = dot + 1;
        // Gives up once there is one piece too many, so a text full of dots does not grow the
        // list: for three parts, at most four pieces are ever stored.
        if (out.size() > parts)
            return false;
    }
    return out.size() == parts;
}

// --- The payload ---

bool OptionalText(const json& p, const char* name, std::string& out, std::string* why) {
    auto it = p.find(name);
    if (it == p.end())
        return true;
    if (!it->is_string())
        return Fail(why, std::string("the payload's \"") + name + "\" is not text");
    out = it->get<std::string>();
    return true;
}

// The payload's two records are most of its bytes, and the JSON reader
// takes a string a letter at a time. So the top-level members "record" and
// "iso" whose values hold no escape are cut out first (their values become
// "") and read straight from the text; the rest, a few hundred bytes, goes
// to the JSON reader, which judges the whole form. Anything unusual (an
// escape in those values, a text this scan cannot follow) takes the JSON
// reader over the whole text instead.
struct CutPayload {
    std::string Reduced;
    // Both are views into the payload text given to CutRecords, not into Reduced, so that text
    // must stay alive until they are copied out.
    std::string_view Record, Iso;
    bool HasRecord = false, HasIso = false;
};

// Walks the text once, stepping over whole strings, so braces and colons inside a string do not
// count. {"v":1,"record":"AAEC","iso":"AQ"} becomes {"v":1,"record":"","iso":""} with Record
// "AAEC" and Iso "AQ". It does not judge the JSON: true means just that the cut could be made, and
// the JSON reader finds the errors in what is left.
bool CutRecords(std::string_view t, CutPayload& cut) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    // The end of the string token that starts at t[at] == '"', or npos.
    const auto stringEnd = [&](std::size_t at, bool& escaped) {
        escaped = false;
        for (std::size_t i = at + 1; i < t.size(); ++i) {
            if (t[i] == '\\') {
                escaped = true;
                // Skips the character after a backslash, so an escaped quote does not end the
                // string and the second of two backslashes does not escape what follows.
                ++i;
            } else if (t[i] == '"') {
                return i;
            }
        }
        return std::string_view::npos;
    };
    int depth = 0;
    std::size_t copied = 0;
    cut.Reduced.reserve(1024);
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == '"') {
            bool escaped = false;
            const std::size_t end = stringEnd(i, escaped);
            if (end == std::string_view::npos)
                return false;
            const std::string_view name = t.substr(i + 1, end - i - 1);
            std::size_t j = end + 1;
            while (j < t.size() && blank(t[j]))
                ++j;
            // A string is a member name of the outer object only at depth 1 and before a colon. A
            // "record" inside "sha256" lies at depth 2 and stays where it is, and a string value
            // is followed by a comma or a brace.
            const bool key = depth == 1 && j < t.size() && t[j] == ':';
            // Goes on from the closing quote of this string, whether or not it is a name of
            // interest. The skipped letters must not reach the brace counting above.
            i = end;
            if (!key || escaped || (name != "record" && name != "iso"))
                continue;
            ++j;
            while (j < t.size() && blank(t[j]))
                ++j;
            if (j >= t.size() || t[j] != '"')
                continue; // not a string: the JSON reader says what it is
            // An escape in the value would have to be decoded first, so the cut is given up for
            // the whole text and the JSON reader takes over.
            const std::size_t valueEnd = stringEnd(j, escaped);
            if (valueEnd == std::string_view::npos || escaped)
                return false;
            (name == "record" ? cut.Record : cut.Iso) = t.substr(j + 1, valueEnd - j - 1);
            (name == "record" ? cut.HasRecord : cut.HasIso) = true;
            // Copies up to and including the opening quote of the value. `copied` then points at
            // the closing quote, which the next append begins with, so an empty string is left in
            // place of the value.
            cut.Reduced.append(t.substr(copied, j + 1 - copied));
            copied = valueEnd;
            i = valueEnd;
        }
    }
    cut.Reduced.append(t.substr(copied));
    return true;
}

// Fills the facts from the payload bytes, stopping at the first member that is missing or of the
// wrong kind. It checks form and inner hashes but no signature, which is the caller's matter.
// After a false return `f` may be partly filled.
bool ReadPayload(std::string_view payloadBytes, Facts& f, std::string* why) {
    json p;
    CutPayload cut;
    if (!CutRecords(payloadBytes, cut))
        cut = CutPayload{};
    if (!ParseObject(cut.HasRecord || cut.HasIso ? std::string_view(cut.Reduced) : payloadBytes, p))
        return Fail(why, "the payload is not a JSON object");
    // The JSON reader keeps the last of repeated names, and so did the cut.
    if (cut.HasRecord && p.contains("record") && p["record"] == "")
        p["record"] = std::string(cut.Record);
    if (cut.HasIso && p.contains("iso") && p["iso"] == "")
        p["iso"] = std::string(cut.Iso);
    auto v = p.find("v");
    // A whole number is asked for, so 1.0 is no version, nor is the text "1".
    if (v == p.end() || !v->is_number_integer())
        return Fail(why, "the payload has no version (\"v\")");
    if (*v != 1)
        return Fail(why, "the seal's version " + v->dump() + " is not known (this reader knows 1)");
    auto doc = p.find("document");
    if (doc == p.end() || !doc->is_object())
        return Fail(why, "the payload has no \"document\"");
    auto sha = doc->find("sha256");
    auto size = doc->find("size");
    if (sha == doc->end() || !sha->is_string() || !IsLowerHex64(sha->get<std::string>()))
        return Fail(why, "the document's \"sha256\" is not 64 lower-case hex digits");
    // The JSON reader stores a whole number of zero or more as unsigned when it fits 64 bits.
    // Negative numbers, fractions and larger numbers are of another kind and are refused, so the
    // conversion below cannot lose anything.
    if (size == doc->end() || !size->is_number_unsigned())
        return Fail(why, "the document's \"size\" is not a count of bytes");
    f.Doc.Sha256 = sha->get<std::string>();
    f.Doc.Size = size->get<std::uint64_t>();
    if (auto name = doc->find("name"); name != doc->end()) {
        if (!name->is_string())
            return Fail(why, "the document's \"name\" is not text");
        f.Doc.Name = name->get<std::string>();
    }
    auto signedAt = p.find("signedAt");
    // The reader takes the wider form, with a fraction or an offset, although MakeSealOf writes
    // UTC seconds only.
    if (signedAt == p.end() || !signedAt->is_string() ||
        !IsRfc3339(signedAt->get<std::string>(), false))
        return Fail(why, "the payload's \"signedAt\" is not an RFC 3339 time");
    f.SignedAt = signedAt->get<std::string>();
    if (!OptionalText(p, "captured", f.CapturedAt, why) ||
        !OptionalText(p, "station", f.Station, why) || !OptionalText(p, "reason", f.Reason, why) ||
        !OptionalText(p, "signer", f.Signer, why))
        return false;
    if (auto pad = p.find("pad"); pad != p.end()) {
        if (!pad->is_object())
            return Fail(why, "the payload's \"pad\" is not an object");
        // Read into a local first, so f.Pad is set only when the whole "pad" member is in order. A
        // payload without "pad" leaves it as it was.
        PadFacts facts;
        if (!OptionalText(*pad, "transport", facts.Transport, why) ||
            !OptionalText(*pad, "device", facts.Device, why))
            return false;
        if (auto r = pad->find("resolution"); r != pad->end()) {
            // The kind is tested before the range, so the comparisons see whole numbers. The upper
            // limit keeps the narrowing to 32 bits from changing the value.
            if (!r->is_number_integer() || *r < 0 || *r > std::numeric_limits<std::int32_t>::max())
                return Fail(why, "the pad's \"resolution\" is not a count");
            facts.Resolution = r->get<std::int32_t>();
        }
        f.Pad = facts;
    }
    auto record = p.find("record");
    auto iso = p.find("iso");
    auto hashes = p.find("sha256");
    if (record == p.end() || !record->is_string() ||
        !Base64UrlDecode(record->get_ref<const std::string&>(), f.Records.Record))
        return Fail(why, "the payload's \"record\" is not base64url");
    if (iso == p.end() || !iso->is_string() ||
        !Base64UrlDecode(iso->get_ref<const std::string&>(), f.Records.Iso))
        return Fail(why, "the payload's \"iso\" is not base64url");
    if (hashes == p.end() || !hashes->is_object())
        return Fail(why, "the payload has no \"sha256\" of its records");
    auto rh = hashes->find("record");
    auto ih = hashes->find("iso");
    if (rh == hashes->end() || !rh->is_string() || ih == hashes->end() || !ih->is_string())
        return Fail(why, "the payload's \"sha256\" lacks the hash of a record");
    // Compared as text with lower-case hex, so a hash in upper case does not match. Both hashes
    // are checked before ReadSealRecord runs, so it never gets record bytes that differ from their
    // stated hash.
    if (*rh != HexOf(f.Records.Record))
        return Fail(why, "the record does not match its hash");
    if (*ih != HexOf(f.Records.Iso))
        return Fail(why, "the ISO record does not match its hash");
    std::string recordWhy;
    if (!ReadSealRecord(f.Records.Record, f.Content, &recordWhy))
        return Fail(why, recordWhy);
    // The counts come from the record as read. The payload states none, so they cannot disagree
    // with the strokes.
    f.Strokes = static_cast<std::int32_t>(f.Content.Strokes.size());
    f.Points = 0;
    for (const auto& s : f.Content.Strokes)
        f.Points += static_cast<std::int32_t>(s.Points.size());
    return true;
}

// --- The JWS ---

struct Jws {
    // A view into the text given to ReadJws, so the seal must outlive this struct. The signature
    // covers the encoded letters, which is why they are kept beside the decoded header and
    // payload.
    std::string_view SigningInput; // header "." payload, as they came
    json Header;
    std::string Payload;
    Bytes Signature;
};

// Takes the three parts apart and checks the header, but not the signature: Verify does that with
// SigningInput. The payload is decoded from base64url and otherwise left unread.
bool ReadJws(std::string_view text, Jws& jws, std::string* why) {
    // The size is tested before any splitting or decoding, so the limit also bounds the memory the
    // decoded parts take.
    if (text.size() > MaxSealBytes)
        return Fail(why, "the seal is larger than " + SizeText(MaxSealBytes));
    std::vector<std::string_view> parts;
    if (!Split(text, 3, parts))
        return Fail(why, "the seal is not a JWS (three parts separated by dots)");
    std::string header;
    if (!Base64UrlDecode(parts[0], header) || !Base64UrlDecode(parts[1], jws.Payload) ||
        !Base64UrlDecode(parts[2], jws.Signature))
        return Fail(why, "a part of the seal is not canonical base64url");
    if (!ParseObject(header, jws.Header) || HasDuplicateMembers(header))
        return Fail(why, "the seal's header is not a JSON object with each member once");
    if (jws.Signature.size() != 64)
        return Fail(why, "the seal's signature is not the 64 bytes of an Ed25519 signature");
    auto alg = jws.Header.find("alg");
    if (alg == jws.Header.end() || *alg != "EdDSA")
        return Fail(why, "the seal is not signed with EdDSA");
    // No extension this reader does not know may be critical (RFC 7515 4.1.11).
    if (jws.Header.contains("crit"))
        return Fail(why,
                    "the seal names critical header extensions, which this reader does not know");
    // "typ" may be missing, but when present it must be exactly this type.
    if (auto typ = jws.Header.find("typ"); typ != jws.Header.end() && *typ != SealType)
        return Fail(why, "the seal's type is not " + std::string(SealType));
    // ReadFacts later takes "kid" as text without asking again, and nlohmann would throw there if
    // it were anything else.
    if (auto kid = jws.Header.find("kid"); kid != jws.Header.end() && !kid->is_string())
        return Fail(why, "the seal's \"kid\" is not text");
    // The two parts and the dot between them: for "aa.bbb.cc" that is 2 + 1 + 3 = 6 characters,
    // "aa.bbb". The second dot is not signed.
    jws.SigningInput = text.substr(0, parts[0].size() + 1 + parts[1].size());
    return true;
}

// --- The JWE ---

std::string MakeRecipientHeader(const std::array<std::uint8_t, 32>& epk, const std::string& kid,
                                bool compact) {
    // Members in a fixed order: the protected header's bytes are the AAD.
    std::string h = std::string("{\"alg\":\"") + KeyAlg + "\"";
    // In the JSON form "enc" and "cty" stand in the shared protected header. Repeating them for
    // each recipient would make Merge refuse the seal when it is read.
    if (compact)
        h += std::string(",\"enc\":\"") + ContentEnc + "\",\"cty\":\"" + SealType + "\"";
    // dump() adds the quotes and escapes whatever in the kid needs it, so a quote in a key id
    // cannot end the string early.
    h += ",\"kid\":" + json(kid).dump() + ",\"epk\":" + SealJwk::EpkJson(epk) + "}";
    return h;
}

// The key wrapped for one recipient: a fresh ephemeral key, the agreement,
// the KDF and the wrap. The ephemeral private key goes with the call.
bool WrapFor(const SealJwk::Key& recipient, const Secret& cek,
             std::array<std::uint8_t, 32>& epkPublic, Bytes& wrapped) {
    Secret ephemeral, z, kek;
    // Each step needs the result of the one before, and && stops at the first that fails. The two
    // empty arguments are the "apu" and "apv" of the derivation: our headers carry neither, so
    // Unwrap arrives at empty ones too and derives the same key.
    return SealCrypto::Generate(SealCrypto::Curve::X25519, ephemeral, epkPublic) &&
           SealCrypto::X25519(ephemeral, recipient.X, z) &&
           SealCrypto::ConcatKdf(z, KeyAlg, {}, {}, kek) &&
           SealCrypto::AesKeyWrap(kek, cek, wrapped);
}

// Enciphers the JWS once under one content key, then wraps that key for each recipient. One
// recipient gives the compact form, several give JSON. It reads epks[0] or writes a recipient
// list, so the caller sends unenciphered seals another way when there are no recipients. `out` is
// set only after all steps that can fail.
bool Encipher(const std::string& jws, const std::vector<SealJwk::Key>& recipients, std::string& out,
              std::string* why) {
    Secret cek;
    std::array<std::uint8_t, 12> iv{};
    // Key and iv are drawn anew in each call. GCM loses its protection when one pair serves two
    // texts, so neither may be kept or reused.
    if (!SealCrypto::Random(cek.B.data(), cek.B.size()) ||
        !SealCrypto::Random(iv.data(), iv.size()))
        return Fail(why, "the system's random generator failed");
    std::vector<std::array<std::uint8_t, 32>> epks(recipients.size());
    std::vector<Bytes> wrapped(recipients.size());
    for (std::size_t i = 0; i < recipients.size(); ++i)
        if (!WrapFor(recipients[i], cek, epks[i], wrapped[i]))
            return Fail(why,
                        "the content key could not be wrapped for recipient " + recipients[i].Kid);
    std::string protectedB64;
    // With one recipient the whole header, its "kid" and "epk" included, is bound into the tag as
    // additional data. With several, only "enc" and "cty" are, as the other members differ from
    // one recipient to the next.
    if (recipients.size() == 1)
        protectedB64 = Base64UrlEncode(MakeRecipientHeader(epks[0], recipients[0].Kid, true));
    else
        protectedB64 = Base64UrlEncode(std::string("{\"enc\":\"") + ContentEnc + "\",\"cty\":\"" +
                                       SealType + "\"}");
    Bytes cipher;
    std::array<std::uint8_t, 16> tag{};
    // The additional data is the encoded header, not its JSON. ReadJwe takes the letters as they
    // came for the same reason: encoding the JSON anew could give other bytes.
    if (!SealCrypto::AesGcmSeal(cek, iv, protectedB64, jws, cipher, tag))
        return Fail(why, "the seal could not be enciphered");
    if (recipients.size() == 1) {
        // Base64url makes 4 letters of 3 bytes. The 128 covers the rest: 54 letters for a wrapped
        // key of 40 bytes, 16 for the iv, 22 for the tag and 4 dots are 96, plus rounding.
        out.reserve(protectedB64.size() + cipher.size() / 3 * 4 + 128);
        out = protectedB64;
        out += '.';
        out += Base64UrlEncode(wrapped[0]);
        out += '.';
        out += Base64UrlEncode(iv.data(), iv.size());
        out += '.';
        out += Base64UrlEncode(cipher);
        out += '.';
        out += Base64UrlEncode(tag.data(), tag.size());
        return true;
    }
    // Several recipients: the general JSON serialization, on one line.
    json::array_t list;
    for (std::size_t i = 0; i < recipients.size(); ++i) {
        json r;
        r["header"] = json::parse(MakeRecipientHeader(epks[i], recipients[i].Kid, false));
        r["encrypted_key"] = Base64UrlEncode(wrapped[i]);
        list.push_back(std::move(r));
    }
    // An ordered object keeps the members in the order they are set here, where plain json would
    // sort them by name.
    nlohmann::ordered_json j;
    j["protected"] = protectedB64;
    j["recipients"] = list;
    j["iv"] = Base64UrlEncode(iv.data(), iv.size());
    j["ciphertext"] = Base64UrlEncode(cipher);
    j["tag"] = Base64UrlEncode(tag.data(), tag.size());
    out = j.dump();
    return true;
}

// One way to open the content: the header that applies to a recipient
// (protected, shared and own members together) and its wrapped key.
struct Candidate {
    json Header;
    Bytes Wrapped;
};

// What all recipients share: one set of additional data, iv, ciphertext and tag. Only the
// candidates differ.
struct Jwe {
    std::string Aad;
    Bytes Iv, Cipher, Tag;
    std::vector<Candidate> Candidates;
};

// Adds the members of `from`. On false, `into` may hold some of them already, so the caller must
// drop it.
bool Merge(json& into, const json& from) {
    for (auto it = from.begin(); it != from.end(); ++it) {
        if (into.contains(it.key()))
            return false; // a name in two headers (RFC 7516 7.2.1)
        into[it.key()] = it.value();
    }
    return true;
}

bool ReadJwe(std::string_view text, Jwe& jwe, std::string* why) {
    if (text.size() > MaxSealBytes)
        return Fail(why, "the seal is larger than " + SizeText(MaxSealBytes));
    json protectedHeader;
    std::string_view protectedB64;
    // A first '{' marks the JSON form, by the same test IsEnciphered uses. Anything else must be
    // the compact form with five parts.
    if (!text.empty() && text.front() == '{') {
        json j;
        if (!ParseObject(text, j))
            return Fail(why, "the enciphered seal is not a JSON object");
        auto str = [&](const json& o, const char* name, std::string_view& out) {
            auto it = o.find(name);
            if (it == o.end() || !it->is_string())
                return false;
            // A view of the string inside the JSON object, without a copy. It holds as long as
            // that object lives and is not changed.
            out = it->get_ref<const std::string&>();
            return true;
        };
        std::string_view iv, cipher, tag, aad;
        if (!str(j, "protected", protectedB64) || !str(j, "iv", iv) ||
            !str(j, "ciphertext", cipher) || !str(j, "tag", tag))
            return Fail(why, "the enciphered seal lacks a member of JWE");
        std::string header;
        if (!Base64UrlDecode(protectedB64, header) || !ParseObject(header, protectedHeader) ||
            HasDuplicateMembers(header))
            return Fail(why, "the enciphered seal's protected header is not a JSON object");
        jwe.Aad = std::string(protectedB64);
        if (j.contains("aad")) {
            if (!str(j, "aad", aad))
                return Fail(why, "the enciphered seal's \"aad\" is not text");
            // With "aad" present the additional data is the protected header, a dot and the "aad"
            // text, both still encoded. Headers "eyJ9" and "AQ" give "eyJ9.AQ".
            jwe.Aad += "." + std::string(aad);
        }
        if (!Base64UrlDecode(iv, jwe.Iv) || !Base64UrlDecode(cipher, jwe.Cipher) ||
            !Base64UrlDecode(tag, jwe.Tag))
            return Fail(why, "a part of the enciphered seal is not canonical base64url");
        json shared = json::object();
        if (auto u = j.find("unprotected"); u != j.end()) {
            if (!u->is_object())
                return Fail(why, "the enciphered seal's \"unprotected\" is not an object");
            shared = *u;
        }
        std::vector<json> recipients;
        if (auto rs = j.find("recipients"); rs != j.end()) {
            if (!rs->is_array() || rs->empty())
                return Fail(why, "the enciphered seal's \"recipients\" is not a list of them");
            for (const json& r : *rs)
                recipients.push_back(r);
        } else {
            // Without a "recipients" list, the header and wrapped key stand on the outer object
            // itself. They are put into one made-up recipient, so the loop below treats both forms
            // alike.
            json flat = json::object(); // the flattened form
            if (auto h = j.find("header"); h != j.end())
                flat["header"] = *h;
            if (auto k = j.find("encrypted_key"); k != j.end())
                flat["encrypted_key"] = *k;
            recipients.push_back(flat);
        }
        for (const json& r : recipients) {
            Candidate c;
            // Each candidate starts from a fresh copy of the protected header, so the members of
            // one recipient never reach the next.
            c.Header = protectedHeader;
            if (!r.is_object() || !Merge(c.Header, shared))
                return Fail(why, "the enciphered seal's headers repeat a member");
            if (auto h = r.find("header"); h != r.end())
                if (!h->is_object() || !Merge(c.Header, *h))
                    return Fail(why, "the enciphered seal's headers repeat a member");
            std::string_view key;
            // One recipient without a usable wrapped key refuses the whole seal, even if another
            // could be opened.
            if (!str(r, "encrypted_key", key) || !Base64UrlDecode(key, c.Wrapped))
                return Fail(why, "a recipient of the enciphered seal has no wrapped key");
            jwe.Candidates.push_back(std::move(c));
        }
    } else {
        std::vector<std::string_view> parts;
        if (!Split(text, 5, parts))
            return Fail(why, "the enciphered seal is not a JWE (five parts separated by dots)");
        std::string header;
        Candidate c;
        if (!Base64UrlDecode(parts[0], header) || !Base64UrlDecode(parts[1], c.Wrapped) ||
            !Base64UrlDecode(parts[2], jwe.Iv) || !Base64UrlDecode(parts[3], jwe.Cipher) ||
            !Base64UrlDecode(parts[4], jwe.Tag))
            return Fail(why, "a part of the enciphered seal is not canonical base64url");
        if (!ParseObject(header, c.Header) || HasDuplicateMembers(header))
            return Fail(why,
                        "the enciphered seal's header is not a JSON object with each member once");
        jwe.Aad = std::string(parts[0]);
        jwe.Candidates.push_back(std::move(c));
    }
    // Runs after the merge, so "alg" and "enc" may come from any of the headers. A missing one is
    // read as null, which equals neither name. Each candidate must pass, not just the one that
    // will be opened.
    for (const Candidate& c : jwe.Candidates) {
        const json& h = c.Header;
        if (h.value("alg", json()) != KeyAlg || h.value("enc", json()) != ContentEnc)
            return Fail(why, std::string("the enciphered seal is not ") + KeyAlg + " with " +
                                 ContentEnc);
        if (h.contains("crit") || h.contains("zip"))
            return Fail(
                why,
                "the enciphered seal uses a header member this reader does not know (crit, zip)");
        if (h.contains("kid") && !h["kid"].is_string())
            return Fail(why, "the enciphered seal's \"kid\" is not text");
    }
    return true;
}

// The content key of one candidate, with the recipient's key.
bool Unwrap(const Candidate& c, const SealJwk::Key& key, Secret& cek, std::string* why) {
    const json& h = c.Header;
    auto epk = h.find("epk");
    if (epk == h.end() || !epk->is_object())
        return Fail(why, "the enciphered seal has no ephemeral key (\"epk\")");
    SealJwk::Key ephemeral;
    std::string epkWhy;
    // The ephemeral key goes through the same reader as a key file, with no private half demanded,
    // so its curve and length are checked before it is used.
    if (!SealJwk::Parse(epk->dump(), KeyUse::Encrypt, false, ephemeral, &epkWhy))
        return Fail(why, "the enciphered seal's ephemeral key is no X25519 key");
    Bytes apu, apv;
    // Both are optional and stay empty when absent. They take part in the derivation, so a value
    // in the header has to be used even though this program writes none.
    for (const auto& [name, bytes] : {std::pair<const char*, Bytes*>{"apu", &apu}, {"apv", &apv}}) {
        if (auto it = h.find(name); it != h.end())
            if (!it->is_string() || !Base64UrlDecode(it->get_ref<const std::string&>(), *bytes))
                return Fail(why,
                            std::string("the enciphered seal's \"") + name + "\" is not base64url");
    }
    Secret z, kek;
    if (!SealCrypto::X25519(key.D, ephemeral.X, z))
        return Fail(why, "the enciphered seal's ephemeral key gives no shared secret");
    if (!SealCrypto::ConcatKdf(z, KeyAlg, apu, apv, kek))
        return Fail(why, "the key could not be derived");
    // AES key wrap carries its own integrity check, so a wrong key shows up here, before the
    // content is touched.
    if (!SealCrypto::AesKeyUnwrap(kek, c.Wrapped, cek))
        return Fail(why, "the key does not open the enciphered seal");
    return true;
}

std::string Basename(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads a key file of at most MaxKeyFileBytes into `text`. Every buffer that held key letters is
// wiped before it is given back, on failure too, and `text` changes only on success.
bool ReadKeyText(const std::string& path, bool isPrivate, std::string& text, std::string* why) {
    ReadResult result;
    const int fd = OpenRegularFile(path, result);
    if (fd < 0)
        return Fail(why, "cannot read key file '" + path +
                             "': " + ReadFaultText(result, MaxKeyFileBytes));
    struct stat st {};
    // The mode is taken from the open file, not from its path, so it belongs to the file that is
    // read. A mode of 0640 has the group's read bit and is refused, while 0600 passes.
    if (isPrivate && ::fstat(fd, &st) == 0 && (st.st_mode & (S_IRGRP | S_IROTH)) != 0) {
        ::close(fd);
        return Fail(why,
                    "private key file '" + path +
                        "' may be read by group or others: refused (make it 0600: chmod 600 '" +
                        path + "')");
    }
    std::string bytes;
    bytes.reserve(4096);
    result = ReadBounded(fd, MaxKeyFileBytes, [&](const std::uint8_t* d, std::size_t n) {
        // Grown by hand so that no copy of the key is left behind unwiped.
        if (bytes.size() + n > bytes.capacity()) {
            std::string bigger;
            bigger.reserve(2 * (bytes.size() + n));
            bigger = bytes;
            SealCrypto::Wipe(bytes);
            bytes.swap(bigger);
        }
        bytes.append(reinterpret_cast<const char*>(d), n);
        return true;
    });
    ::close(fd);
    if (!result) {
        SealCrypto::Wipe(bytes);
        return Fail(why, "cannot read key file '" + path +
                             "': " + ReadFaultText(result, MaxKeyFileBytes));
    }
    // Swapping hands over the buffer without copying the key. `bytes` then holds what the caller's
    // string had before, and that is wiped too.
    text.swap(bytes);
    SealCrypto::Wipe(bytes);
    return true;
}

} // namespace

// The names are fixed words, not messages. Malformed leaves the switch, so a value outside the
// enumeration also gives "malformed".
const char* OutcomeName(Outcome outcome) {
    switch (outcome) {
    case Outcome::Valid:
        return "valid";
    case Outcome::SignatureInvalid:
        return "signature-invalid";
    case Outcome::WrongDocument:
        return "wrong-document";
    case Outcome::UnknownKey:
        return "unknown-key";
    case Outcome::Malformed:
        break;
    }
    return "malformed";
}

// Built like OutcomeName: a value outside the enumeration gives "undecipherable", so an unknown
// fault is never named "none".
const char* OpenFaultName(OpenFault fault) {
    switch (fault) {
    case OpenFault::None:
        return "none";
    case OpenFault::Malformed:
        return "malformed";
    case OpenFault::UnknownKey:
        return "unknown-key";
    case OpenFault::Undecipherable:
        break;
    }
    return "undecipherable";
}

// --- Keys ---

bool GenerateKey(KeyUse use, KeyPair& pair, std::string* why, const std::string& kid) {
    // Emptied first, so a failed call does not leave an older key pair in the caller's hands.
    pair = KeyPair{};
    SealJwk::Key key;
    key.Use = use;
    const SealCrypto::Curve curve =
        use == KeyUse::Sign ? SealCrypto::Curve::Ed25519 : SealCrypto::Curve::X25519;
    if (!SealCrypto::Generate(curve, key.D, key.X))
        return Fail(why, "no key could be made (libcrypto failed)");
    key.HasPrivate = true;
    // Read as unsigned, so bytes of 0x80 and above compare as large numbers and are refused, not
    // as negative ones. Space (0x20) and tilde (0x7E) are the first and last allowed.
    for (const unsigned char c : kid)
        if (c < 0x20 || c > 0x7E)
            return Fail(why, "a key id must be printable ASCII");
    key.Kid = kid.empty() ? SealJwk::Thumbprint(use, key.X) : kid;
    pair.PrivateJwk = SealJwk::PrivateText(key);
    pair.PublicJwk = SealJwk::PublicText(key);
    pair.Kid = key.Kid;
    return true;
}

// The letters are overwritten before the string is emptied, since clear() alone would leave them
// in its buffer.
void Wipe(std::string& secret) {
    SealCrypto::Wipe(secret);
    secret.clear();
}

// The ending is added to the whole name: "station.jwk" gives "station.jwk.pub.jwk". WriteKeyFiles
// puts the public key there.
std::string PublicKeyPath(const std::string& privatePath) {
    return privatePath + ".pub.jwk";
}

bool WriteKeyFiles(const KeyPair& pair, const std::string& privatePath, std::string* why) {
    if (privatePath.empty())
        return Fail(why, "a key file needs a name");
    std::string text = pair.PrivateJwk + "\n";
    const bool written = ReplacePrivateFile(privatePath, text.data(), text.size());
    // Kept at once, because the wipe that follows, or any library call, may change errno before
    // the message is built.
    const int error = errno;
    SealCrypto::Wipe(text);
    if (!written)
        return Fail(why, "cannot write private key file '" + privatePath + "': " +
                             (error == EINVAL ? std::string("not a regular file (a private key "
                                                            "goes into nothing else)")
                                              : std::string(std::strerror(error))));
    const std::string pub = PublicKeyPath(privatePath);
    const std::string publicText = pair.PublicJwk + "\n";
    // The private file is already in place here. If this write fails, the caller gets false
    // although the private key was replaced.
    if (!ReplaceFile(pub, publicText))
        return Fail(why, "cannot write public key file '" + pub + "': " + std::strerror(errno));
    return true;
}

bool ReadPrivateKeyFile(const std::string& path, KeyUse use, std::string& jwk, std::string* why) {
    std::string text;
    if (!ReadKeyText(path, true, text, why))
        return false;
    SealJwk::Key key;
    std::string parseWhy;
    // The parsed key serves only as a check of curve, form and private half. The caller gets the
    // text as it stood in the file, and on failure `jwk` is unchanged.
    if (!SealJwk::Parse(text, use, true, key, &parseWhy)) {
        SealCrypto::Wipe(text);
        return Fail(why, "key file '" + path + "': " + parseWhy);
    }
    jwk.swap(text);
    SealCrypto::Wipe(text);
    return true;
}

// Also takes a private key file, of which only the public half is handed out. The file's mode is
// not looked at, and the text is wiped afterwards because it may hold a private key.
bool ReadPublicKeyFile(const std::string& path, KeyUse use, std::string& jwk, std::string* why) {
    std::string text;
    if (!ReadKeyText(path, false, text, why))
        return false;
    std::string parseWhy;
    const bool ok = PublicKeyOf(text, use, jwk, nullptr, &parseWhy);
    SealCrypto::Wipe(text);
    return ok || Fail(why, "key file '" + path + "': " + parseWhy);
}

// Builds a new text from the parsed key instead of editing the one given, so "d" and members the
// reader does not keep are left out. A null `kid` means that the caller does not want it.
bool PublicKeyOf(const std::string& jwk, KeyUse use, std::string& publicJwk, std::string* kid,
                 std::string* why) {
    SealJwk::Key key;
    if (!SealJwk::Parse(jwk, use, false, key, why))
        return false;
    publicJwk = SealJwk::PublicText(key);
    if (kid != nullptr)
        *kid = key.Kid;
    return true;
}

// --- Documents ---

Document HashDocument(const void* data, std::size_t size, const std::string& name) {
    Document d;
    d.Sha256 = SealCrypto::LowerHex(SealCrypto::Sha256Of(data, size));
    d.Size = size;
    d.Name = name;
    return d;
}

// Gives the same hash and size as HashDocument would for the file's bytes, but reads in pieces, so
// memory use does not grow with the document. On failure `document` is empty.
bool HashDocumentFile(const std::string& path, Document& document, std::string* why) {
    document = Document{};
    ReadResult result;
    const int fd = OpenRegularFile(path, result);
    if (fd < 0)
        return Fail(why, "cannot read document '" + path + "': " + ReadFaultText(result, 0));
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // 1 << 20 is 1,048,576 bytes. The buffer is on the heap, and a failed allocation is reported
    // through `why` instead of thrown.
    constexpr std::size_t Piece = std::size_t{1} << 20;
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[Piece]);
    if (!buffer) {
        ::close(fd);
        return Fail(why, "no memory to read document '" + path + "'");
    }
    SealCrypto::Sha256 hash;
    std::uint64_t total = 0;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.get(), Piece);
        if (got < 0) {
            // A signal that interrupts the read is no error, so the read is tried again.
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            return Fail(why, "cannot read document '" + path + "': " + std::strerror(error));
        }
        if (got == 0)
            break;
        hash.Update(buffer.get(), static_cast<std::size_t>(got));
        // The size is counted from the bytes that went into the hash, not asked of the file
        // system, so hash and size describe the same bytes even if the file grows meanwhile.
        total += static_cast<std::uint64_t>(got);
    }
    ::close(fd);
    document.Sha256 = SealCrypto::LowerHex(hash.Final());
    document.Size = total;
    document.Name = Basename(path);
    return true;
}

// --- Sealing ---

bool MakeSeal(const SignatureRecords& records, const Document& document,
              const std::string& signingJwk, const Options& options, std::string& seal,
              std::string* why) {
    return MakeSealOf(records, false, document, signingJwk, options, seal, why);
}

// Checks the inputs first, then builds the payload, signs it and, if there are recipients,
// enciphers the signed text. The signature therefore lies inside the cipher and can be checked
// only after opening. On failure `seal` is empty.
bool MakeSealOf(const SignatureRecords& records, bool trustedRecord, const Document& document,
                const std::string& signingJwk, const Options& options, std::string& seal,
                std::string* why) {
    seal.clear();
    SealJwk::Key station;
    if (!SealJwk::Parse(signingJwk, KeyUse::Sign, true, station, why))
        return false;
    std::vector<SealJwk::Key> recipients;
    for (const std::string& r : options.Recipients) {
        SealJwk::Key key;
        std::string keyWhy;
        if (!SealJwk::Parse(r, KeyUse::Encrypt, false, key, &keyWhy))
            return Fail(why, "a recipient: " + keyWhy);
        key.HasPrivate = false; // only the public half is used
        recipients.push_back(std::move(key));
    }
    if (!IsLowerHex64(document.Sha256))
        return Fail(why, "the document's hash is not 64 lower-case hex digits");
    const std::string signedAt = options.SignedAt.empty() ? UtcNow() : options.SignedAt;
    if (!IsRfc3339(signedAt, true))
        return Fail(
            why,
            "the time of sealing is not an RFC 3339 UTC time in seconds (2027-01-01T12:00:00Z)");
    if (!options.CapturedAt.empty() && !IsRfc3339(options.CapturedAt, false))
        return Fail(why, "the time of capture is not an RFC 3339 time");
    // A record from elsewhere must read; the control's own is made to.
    if (!trustedRecord) {
        SigContent check;
        std::string recordWhy;
        if (!ReadSealRecord(records.Record, check, &recordWhy))
            return Fail(why, recordWhy);
    }

    nlohmann::ordered_json p;
    p["v"] = 1;
    nlohmann::ordered_json doc;
    doc["sha256"] = document.Sha256;
    // Optional texts are left out when empty, not written as "". ReadPayload takes a missing one
    // as unset.
    if (!document.Name.empty())
        doc["name"] = document.Name;
    doc["size"] = document.Size;
    p["document"] = doc;
    p["signedAt"] = signedAt;
    if (!options.CapturedAt.empty())
        p["captured"] = options.CapturedAt;
    if (!options.Station.empty())
        p["station"] = options.Station;
    if (!options.Reason.empty())
        p["reason"] = options.Reason;
    if (!options.Signer.empty())
        p["signer"] = options.Signer;
    if (options.Pad) {
        nlohmann::ordered_json pad = nlohmann::ordered_json::object();
        if (!options.Pad->Transport.empty())
            pad["transport"] = options.Pad->Transport;
        if (!options.Pad->Device.empty())
            pad["device"] = options.Pad->Device;
        if (options.Pad->Resolution > 0)
            pad["resolution"] = options.Pad->Resolution;
        p["pad"] = pad;
    }
    std::string payload;
    try {
        // Texts that are not UTF-8 are refused rather than replaced.
        payload = p.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
    } catch (const nlohmann::json::exception&) {
        return Fail(why, "a text of the seal is not UTF-8");
    }
    // The two records are appended as they are: base64url needs no escape,
    // and the JSON writer would look at each of their letters.
    payload.pop_back(); // the object's '}'
    payload += ",\"record\":\"" + Base64UrlEncode(records.Record) + "\",\"iso\":\"" +
               Base64UrlEncode(records.Iso) + "\",\"sha256\":{\"record\":\"" +
               HexOf(records.Record) + "\",\"iso\":\"" + HexOf(records.Iso) + "\"}}";
    const std::string header = std::string("{\"alg\":\"EdDSA\",\"typ\":\"") + SealType +
                               "\",\"kid\":" + json(station.Kid).dump() + "}";
    std::string jws = Base64UrlEncode(header);
    // Room for the encoded payload, two dots and the 86 letters of a 64-byte signature, so that
    // the long text is not moved while it grows.
    jws.reserve(jws.size() + payload.size() / 3 * 4 + 100);
    jws += '.';
    jws += Base64UrlEncode(payload);
    std::array<std::uint8_t, 64> signature{};
    // At this point `jws` holds exactly header, dot and payload, which is the SigningInput a
    // reader cuts out. The signature must be added after this call, not before.
    if (!SealCrypto::Ed25519Sign(station.D, jws, signature))
        return Fail(why, "the seal could not be signed (libcrypto failed)");
    jws += "." + Base64UrlEncode(signature.data(), signature.size());
    // ReadJws has the same limit, so a signed seal that it would turn away for its size is not
    // handed out.
    if (jws.size() > MaxSealBytes)
        return Fail(why, "the seal would be larger than " + SizeText(MaxSealBytes));
    if (recipients.empty()) {
        seal = std::move(jws);
        return true;
    }
    return Encipher(jws, recipients, seal, why);
}

// --- Reading and verifying ---

Verification Verify(const std::string& seal, const Document& document,
                    const std::string& publicJwk) {
    Verification v;
    // Sets the result and returns a copy of `v`, so that each exit is one line and carries
    // whatever facts were read up to then.
    const auto outcome = [&](Outcome o, std::string text) {
        v.Result = o;
        v.Text = std::move(text);
        return v;
    };
    SealJwk::Key key;
    std::string keyWhy;
    if (!SealJwk::Parse(publicJwk, KeyUse::Sign, false, key, &keyWhy))
        return outcome(Outcome::UnknownKey, "the public key: " + keyWhy);
    if (IsEnciphered(seal))
        return outcome(Outcome::Malformed,
                       "the seal is enciphered: open it with a recipient's key first");
    Jws jws;
    std::string why;
    if (!ReadJws(seal, jws, &why))
        return outcome(Outcome::Malformed, why);
    // A header without "kid" goes on to the signature check, which decides alone. A different kid
    // is reported before that, so the answer is "another key" and not "changed".
    if (auto kid = jws.Header.find("kid"); kid != jws.Header.end() && *kid != key.Kid)
        return outcome(Outcome::UnknownKey, "the seal was made with key " + kid->dump() +
                                                ", not with the key given (" + key.Kid + ")");
    if (!SealCrypto::Ed25519Verify(key.X, jws.SigningInput, jws.Signature.data(),
                                   jws.Signature.size()))
        return outcome(
            Outcome::SignatureInvalid,
            "the signature does not check: the seal was changed or made with another key");
    if (!ReadPayload(jws.Payload, v.Stated, &why))
        return outcome(Outcome::Malformed, why);
    v.Stated.Kid = key.Kid;
    // Hash and size must both agree. The document's name is not compared, so a renamed file still
    // verifies.
    if (v.Stated.Doc.Sha256 != document.Sha256 || v.Stated.Doc.Size != document.Size)
        return outcome(Outcome::WrongDocument, "the seal was made for another document (sha256 " +
                                                   v.Stated.Doc.Sha256 + ", " +
                                                   std::to_string(v.Stated.Doc.Size) + " bytes)");
    return outcome(Outcome::Valid, "valid");
}

bool IsEnciphered(const std::string& seal) {
    if (!seal.empty() && seal.front() == '{')
        return true;
    // A compact JWE has five parts and so four dots, while a JWS has two. This tells only the form
    // apart: a text with four dots may still fail in ReadJwe.
    return std::count(seal.begin(), seal.end(), '.') == 4;
}

// Gives the signed seal inside. Success means that the content was deciphered and its tag checked,
// not who signed it: the JWS still has to go through Verify.
bool Open(const std::string& sealed, const std::string& recipientJwk, std::string& jws,
          OpenFault* fault, std::string* why) {
    jws.clear();
    const auto fail = [&](OpenFault f, const std::string& text) {
        if (fault != nullptr)
            *fault = f;
        return Fail(why, text);
    };
    if (fault != nullptr)
        *fault = OpenFault::None;
    SealJwk::Key key;
    std::string keyWhy;
    if (!SealJwk::Parse(recipientJwk, KeyUse::Encrypt, true, key, &keyWhy))
        return fail(OpenFault::UnknownKey, "the recipient key: " + keyWhy);
    Jwe jwe;
    std::string readWhy;
    if (!ReadJwe(sealed, jwe, &readWhy))
        return fail(OpenFault::Malformed, readWhy);
    // The candidates addressed to this key (by kid), else those without a kid.
    std::vector<const Candidate*> mine;
    bool anyKid = false;
    for (const Candidate& c : jwe.Candidates) {
        auto kid = c.Header.find("kid");
        if (kid == c.Header.end())
            mine.push_back(&c);
        else {
            anyKid = true;
            if (*kid == key.Kid)
                mine.insert(mine.begin(), &c);
        }
    }
    if (mine.empty())
        return fail(OpenFault::UnknownKey, anyKid ? "the seal is enciphered for other recipients"
                                                  : "the seal names no recipient");
    std::string lastWhy = "the key does not open the enciphered seal";
    for (const Candidate* c : mine) {
        Secret cek;
        std::string unwrapWhy;
        if (!Unwrap(*c, key, cek, &unwrapWhy)) {
            // One candidate that fails does not end the search. The reason of the last try is
            // kept, and it is reported when none opens.
            lastWhy = unwrapWhy;
            continue;
        }
        std::string plain;
        if (SealCrypto::AesGcmOpen(cek, jwe.Iv, jwe.Aad, jwe.Cipher, jwe.Tag, plain)) {
            // The text is handed over only after the tag has checked, so `jws` stays empty on
            // every failure.
            jws = std::move(plain);
            return true;
        }
        lastWhy = "the enciphered seal does not check: it was changed";
    }
    return fail(OpenFault::Undecipherable, lastWhy);
}

// Reads what a seal says without a key or a document. The signature is not checked, so the facts
// are only what the seal claims, and Kid is the name in its header. Verify sets Kid from the key
// that checked the signature instead.
bool ReadFacts(const std::string& seal, Facts& facts, std::string* why) {
    facts = Facts{};
    if (IsEnciphered(seal))
        return Fail(why, "the seal is enciphered: open it with a recipient's key first");
    Jws jws;
    if (!ReadJws(seal, jws, why))
        return false;
    if (auto kid = jws.Header.find("kid"); kid != jws.Header.end())
        facts.Kid = kid->get<std::string>();
    return ReadPayload(jws.Payload, facts, why);
}

} // namespace Orvane::Seal
