#pragma once

#include "scrivel/Export.h"
#include "scrivel/SignatureOutput.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Seals: a signature bound to the document it was given on, in the open JOSE
// forms any verifier can check without this library.
//
// A seal is a JWS (compact serialization, EdDSA over Ed25519) whose payload
// is one JSON object: the document's SHA-256 and size, the time of sealing,
// the texts the host supplies, and the signature itself twice (its plain
// record in the text form with the information, pressure and time blocks,
// and an ISO/IEC 19794-7:2014 record), each with its SHA-256. With one or
// more recipients the JWS is enciphered for them (JWE with ECDH-ES+A256KW
// over X25519 and A256GCM): the compact serialization for one recipient, the
// general JSON serialization on one line for several, so that only the
// holders of the recipients' keys can read the pen's data.
//
// Keys are JWK texts (RFC 7517, OKP keys of RFC 8037): the station's signing
// key is Ed25519, a recipient's key X25519. Their `kid` is the RFC 7638
// thumbprint unless one was given. No function here logs a key, and no
// error text holds key material.
//
// A seal proves that the station holding the signing key sealed this
// signature for a document with this hash, at the time it states, and that
// neither changed since. It does not prove who held the pen, and anyone who
// gets the station key can make seals: keep it as a secret of the station.
//
// Every function may be called from any thread and keeps no state.
namespace Orvane::Seal {

// What a key is for.
enum class KeyUse : std::uint8_t {
    Sign,    // Ed25519: the station's key, whose public half verifiers get
    Encrypt, // X25519: a recipient's key, whose public half the station gets
};

// The outcome of verifying a seal. Each has a stable name (OutcomeName),
// which the tool prints and scripts may rely on.
enum class Outcome : std::uint8_t {
    Valid,            // "valid": signed by this key, for this document, unchanged
    SignatureInvalid, // "signature-invalid": the signature does not check (tampered)
    WrongDocument,    // "wrong-document": the document's hash or size differs
    UnknownKey,       // "unknown-key": the seal names another key than the one given
    Malformed,        // "malformed": not a seal this reader understands
};
SCRIVEL_EXPORT const char* OutcomeName(Outcome outcome);

// Why an enciphered seal did not open.
enum class OpenFault : std::uint8_t {
    None,
    Malformed,     // not a JWE of the seal's form
    UnknownKey,    // addressed to other recipients only (no kid matches)
    Undecipherable // the key does not open it, or its bytes were changed
};
SCRIVEL_EXPORT const char*
OpenFaultName(OpenFault fault); // "none", "malformed", "unknown-key", "undecipherable"

// The most bytes a seal may have; longer texts are refused unread. A
// signature of the most points makes a seal well below it.
constexpr std::size_t MaxSealBytes = std::size_t{256} << 20;
// The most bytes a key file may have.
constexpr std::size_t MaxKeyFileBytes = 64 * 1024;

// --- Keys ---

struct SCRIVEL_EXPORT KeyPair {
    std::string PrivateJwk; // holds the private key: keep it out of logs and output
    std::string PublicJwk;
    std::string Kid;
};
// A fresh key from the operating system's random generator; `kid` empty
// takes the thumbprint. False (with `why`) when the kid is not printable
// ASCII or libcrypto fails.
SCRIVEL_EXPORT bool GenerateKey(KeyUse use, KeyPair& pair, std::string* why = nullptr,
                                const std::string& kid = {});
// Where the public half of the private key file `path` goes: "PATH.pub.jwk".
SCRIVEL_EXPORT std::string PublicKeyPath(const std::string& privatePath);
// Writes the private JWK to `path` with mode 0600 (set on the new file
// before any byte is written, and on a file that was there too) and the
// public half to PublicKeyPath(path), each replaced whole. A private key
// goes into nothing but a regular file (never a device, a FIFO or standard
// output). False, with `why`, when either cannot be written.
SCRIVEL_EXPORT bool WriteKeyFiles(const KeyPair& pair, const std::string& privatePath,
                                  std::string* why = nullptr);
// A private key file: refused, with a clear error, when group or others may
// read it, when it is no regular file of at most MaxKeyFileBytes, or when it
// holds no private key of `use` whose public part matches its private part.
SCRIVEL_EXPORT bool ReadPrivateKeyFile(const std::string& path, KeyUse use, std::string& jwk,
                                       std::string* why = nullptr);
// A public key file (a private one is taken as its public half).
SCRIVEL_EXPORT bool ReadPublicKeyFile(const std::string& path, KeyUse use, std::string& jwk,
                                      std::string* why = nullptr);
// The public JWK of a JWK text, and its kid; false (with `why`) when the
// text is no key of `use`.
SCRIVEL_EXPORT bool PublicKeyOf(const std::string& jwk, KeyUse use, std::string& publicJwk,
                                std::string* kid, std::string* why = nullptr);

// Overwrites a text that held key material (OPENSSL_cleanse), then empties it.
SCRIVEL_EXPORT void Wipe(std::string& secret);

// --- Documents ---

struct SCRIVEL_EXPORT Document {
    std::string Sha256; // 64 lower-case hex digits
    std::uint64_t Size = 0;
    std::string Name; // optional; the file's name without its folder
};
// The document's bytes.
SCRIVEL_EXPORT Document HashDocument(const void* data, std::size_t size,
                                     const std::string& name = {});
// A regular file, hashed as it is read (in pieces of 1 MiB: memory stays
// small for any size). False, with `why`, when it cannot be read to its end.
SCRIVEL_EXPORT bool HashDocumentFile(const std::string& path, Document& document,
                                     std::string* why = nullptr);

// --- Sealing ---

struct SCRIVEL_EXPORT PadFacts {
    std::string Transport;
    std::string Device;
    std::int32_t Resolution = 0; // 0: not stated
};

struct SCRIVEL_EXPORT Options {
    // Optional texts; empty ones are left out.
    std::string Station;
    std::string Reason;
    std::string Signer;
    // RFC 3339 time of the first pen-down, when the host knows it.
    std::string CapturedAt;
    std::optional<PadFacts> Pad;
    // The recipients' public X25519 JWKs; none gives a plain (readable) seal.
    std::vector<std::string> Recipients;
    // RFC 3339 UTC time of sealing to write, seconds precision; empty takes
    // the system clock now.
    std::string SignedAt;
};

// The signature as the seal carries it: its plain record (the text form,
// with the information, pressure and time blocks, no envelope) and its
// ISO/IEC 19794-7:2014 record. The control makes both from its signature.
struct SCRIVEL_EXPORT SignatureRecords {
    std::vector<std::uint8_t> Record;
    std::vector<std::uint8_t> Iso;
};

// The seal as one line of text (no line end). False, with `why`, when a key
// is not one of its use, an option is out of form (a time that is not RFC
// 3339), or the record does not read.
SCRIVEL_EXPORT bool MakeSeal(const SignatureRecords& records, const Document& document,
                             const std::string& signingJwk, const Options& options,
                             std::string& seal, std::string* why = nullptr);

// --- Reading and verifying ---

// What a seal states.
struct SCRIVEL_EXPORT Facts {
    std::string Kid; // of the station key, from the header
    Document Doc;
    std::string SignedAt;
    std::string CapturedAt;
    std::string Station, Reason, Signer;
    std::optional<PadFacts> Pad;
    SignatureRecords Records;
    // The strokes, with pressure and time, read back from the record, and
    // its texts and their placements; ready to draw (SetSigContent).
    SigContent Content;
    std::int32_t Strokes = 0;
    std::int32_t Points = 0;
};

struct SCRIVEL_EXPORT Verification {
    Outcome Result = Outcome::Malformed;
    // One line for a person: what was found ("valid", or why not).
    std::string Text;
    // Filled for Valid; for the other outcomes what could be read, if any.
    Facts Stated;
};

// Verifies a JWS seal against the document and the station's public key.
// Checked in this order, the first failure deciding: the form (three
// canonical base64url parts, a header of alg EdDSA with no critical
// extension) is Malformed; a kid in the header other than the key's is
// UnknownKey; the signature over the header and payload is
// SignatureInvalid; the payload (JSON, "v" 1, its members of their types,
// the two records matching their hashes, the record reading) is Malformed;
// the document's hash and size are WrongDocument. An enciphered seal is
// Malformed here: open it first.
SCRIVEL_EXPORT Verification Verify(const std::string& seal, const Document& document,
                                   const std::string& publicJwk);

// Whether the text is an enciphered seal (a JWE, compact or JSON).
SCRIVEL_EXPORT bool IsEnciphered(const std::string& seal);
// The JWS inside an enciphered seal, opened with a recipient's private key.
SCRIVEL_EXPORT bool Open(const std::string& sealed, const std::string& recipientJwk,
                         std::string& jws, OpenFault* fault = nullptr, std::string* why = nullptr);

// What a JWS seal states, without checking its signature or its document:
// for showing and drawing a seal, never as proof. False, with `why`, when
// it does not read (the same faults as Malformed above).
SCRIVEL_EXPORT bool ReadFacts(const std::string& jws, Facts& facts, std::string* why = nullptr);

} // namespace Orvane::Seal
