// scrivel keygen, seal, verify and unseal: signatures bound to documents.
#include "Cli.h"
#include "RecordOptions.h"
#include "SealInput.h"
#include "SignatureInput.h"
#include "scrivel/Files.h"
#include "scrivel/ScrivelControl.h"
#include "scrivel/Seal.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <nlohmann/json.hpp>

namespace Orvane::Cli {
namespace {

// Makes keys, seals a signature for a document, checks such a seal and opens an enciphered one.
// The four Run functions follow one pattern: they check the command line, read keys and documents,
// do one Seal or ScrivelControl operation, and turn its result into an exit status. Bad options
// and unreadable keys or documents end with ExitUsage, while a failed operation or output ends
// with ExitFailed. What RunSeal writes is what RunVerify and RunUnseal read, and the output of
// RunUnseal can go to RunVerify in turn. NeedValue and WriteLine hold the checks and the output
// they have in common.
const std::string KeygenUsage = R"(usage: scrivel keygen (--sign FILE | --encrypt FILE) [--kid TEXT]

Makes a key for seals and writes it as a JWK file. --sign makes the
station's signing key (Ed25519), --encrypt a recipient's key (X25519). The
private key goes to FILE with mode 0600, its public half to FILE.pub.jwk;
each file is replaced whole. The key id ("kid") is the key's RFC 7638
thumbprint unless --kid gives one. Only the kid and the two file names are
printed; no key byte is.

Give verifiers the signing key's FILE.pub.jwk, and stations the recipient
key's FILE.pub.jwk. Keep both private files secret: whoever has the
station's private key can make seals in its name.

Options:
  --sign FILE      make a station's signing key (Ed25519)
  --encrypt FILE   make a recipient's encryption key (X25519)
  --kid TEXT       the key id to write (printable ASCII) instead of the
                   thumbprint

Exit status: 0 when both files were written; 1 when a file cannot be
written; 2 for bad options.
)";

// The first literal is wrapped in std::string so that + joins strings whatever type
// RecordOptionsHelp has. The shared text sits between this verb's own options and its exit status.
const std::string SealUsage =
    std::string(R"(usage: scrivel seal --document FILE --sign-key KEY [--recipient PUB]...
                    [--station TEXT] [--reason TEXT] [--signer TEXT]
                    [--captured TIME] [--out FILE] [--from-file IN]
                    [RECORD OPTIONS] [< signature.hex]

Seals a signature for a document: a JWS signed with the station's private
key KEY (a JWK file of mode 0600, as 'scrivel keygen --sign' writes it) that
holds the document's SHA-256 and size, the time of sealing, the texts given
and the signature (its plain record with pressure and time, and an
ISO/IEC 19794-7:2014 record). With --recipient (a public X25519 JWK, as
'scrivel keygen --encrypt' writes FILE.pub.jwk; repeat it for several) the
seal is enciphered so that only those recipients can read it: a compact JWE
for one recipient, the JWE JSON serialization for several. The seal is
written as one line to standard output, or to FILE with --out (replaced
whole). The signature is the signature string on standard input or the
signature file IN, read with the record options as the other verbs read it.

Options:
  --document FILE   the document the signature was given on (hashed as read)
  --sign-key KEY    the station's private signing key
  --recipient PUB   a recipient's public key; the seal is then enciphered
  --station TEXT    the station, --reason TEXT why, --signer TEXT who signed
                    (as the host states it: a seal cannot prove it)
  --captured TIME   the RFC 3339 time of the first pen-down, when known
  --out FILE        write the seal to FILE instead of standard output
  --from-file IN    read the signature file IN instead of standard input
)") +
    RecordOptionsHelp +
    R"(
Exit status: 0 when the seal was written; 1 when the signature cannot be
sealed (its record does not read, a record cannot be built) or the output
cannot be written; 2 for bad options, a key file that is refused (group or
others may read the private key) or a document that cannot be read.
)";

const std::string VerifyUsage =
    R"(usage: scrivel verify --document FILE --public-key PUB [--key KEY] [--json] [SEAL]

Verifies a seal (the file SEAL, or standard input without it or for '-')
against the document FILE and the station's public key PUB. Prints one of
the outcomes and exits 0 only for "valid":

  valid              signed with this key for this document, unchanged since
  signature-invalid  the signature does not check: the seal was changed
  wrong-document     the seal was made for a document with another hash
  unknown-key        the seal names another key than PUB
  malformed          not a seal this program reads (or a version other than 1)

For a valid seal the facts it states follow: the document's hash, size and
name, the times, the station, reason and signer texts, the strokes and the
points. With --json one JSON object is printed instead.

Options:
  --document FILE    the document the seal should be for (hashed as read)
  --public-key PUB   the station's public key (a private key file is taken
                     as its public half)
  --key KEY          a recipient's private key, to open an enciphered seal
  --json             print {"outcome", "text", "facts"} as JSON

Exit status: 0 for a valid seal; 1 for any other outcome; 2 for bad options,
a key file that cannot be read, or a document that cannot be read.
)";

const std::string UnsealUsage = R"(usage: scrivel unseal --key KEY [--out FILE] [SEAL]

Opens an enciphered seal (the file SEAL, or standard input) with a
recipient's private key KEY (a JWK file of mode 0600, as 'scrivel keygen
--encrypt' writes it) and writes the inner seal, the JWS, as one line to
standard output or FILE. The inner seal is not verified here: give it to
'scrivel verify'.

Options:
  --key KEY    the recipient's private key
  --out FILE   write the inner seal to FILE (replaced whole)

Exit status: 0 when opened; 1 when the seal is not for this key
("unknown-key"), does not open ("undecipherable": another key, or changed
bytes) or is not an enciphered seal ("malformed"); 2 for bad options or a
key file that cannot be read.
)";

// Fetches an option the verb cannot do without. An empty value counts as missing, as in --key "",
// and value is changed only on success. The caller is expected to return ExitUsage on false, as
// the message has been printed by then.
bool NeedValue(const Args& args, const char* name, std::string& value) {
    auto v = args.Get(name);
    if (!v || v->empty()) {
        PrintError(std::string("needs --") + name + " FILE");
        return false;
    }
    value = *v;
    return true;
}

// The seal's text ends at its line end, if any.
bool WriteLine(const std::optional<std::string>& out, const std::string& text) {
    // Only an absent --out selects standard output. The callers refuse an empty name before they
    // do any work, so *out is not empty here.
    if (!out) {
        std::cout << text << '\n';
        return true;
    }
    // The line end is made part of the buffer so that the file is replaced in one call with its
    // complete content, and file and standard output carry the same bytes.
    const std::string line = text + "\n";
    if (!Files::ReplaceFile(*out, line.data(), line.size())) {
        PrintError("cannot write '" + *out + "': " + std::strerror(errno));
        return false;
    }
    return true;
}

int RunKeygen(const Args& args) {
    if (!CheckOptions(args, "keygen", {"sign", "encrypt", "kid"}))
        return ExitUsage;
    // Comparing the two flags catches both mistakes at once: neither given is false == false, and
    // both given is true == true. A positional argument gets the same message.
    if (args.Has("sign") == args.Has("encrypt") || !args.Positional().empty()) {
        PrintError("keygen needs exactly one of --sign FILE and --encrypt FILE");
        return ExitUsage;
    }
    const bool sign = args.Has("sign");
    // After the check above exactly one of the two options is present, so sign alone says which
    // one holds the path.
    const std::string path = args.Get(sign ? "sign" : "encrypt").value_or("");
    if (path.empty()) {
        PrintError("keygen needs a file name");
        return ExitUsage;
    }
    Seal::KeyPair pair;
    std::string why;
    // An absent --kid is passed as an empty string, for which the key's thumbprint becomes the id.
    // A key that cannot be made, for instance because of the id, ends with the same status as a
    // bad option.
    if (!Seal::GenerateKey(sign ? Seal::KeyUse::Sign : Seal::KeyUse::Encrypt, pair, &why,
                           args.Get("kid").value_or(""))) {
        PrintError("keygen: " + why);
        return ExitUsage;
    }
    // The result is stored instead of tested at once, so that the private text is wiped on the
    // next line whether or not the files were written. Returning before the wipe would leave the
    // key in memory after a failed write.
    const bool written = Seal::WriteKeyFiles(pair, path, &why);
    WipeText(pair.PrivateJwk);
    if (!written) {
        PrintError("keygen: " + why);
        return ExitFailed;
    }
    // Prints the file names and the key id but nothing from the JWK texts. The private one has
    // been wiped by now, while Kid is still usable.
    std::cout << (sign ? "signing key" : "encryption key") << ": " << path
              << " (private, mode 0600)\n"
              << "public key: " << Seal::PublicKeyPath(path) << '\n'
              << "kid: " << pair.Kid << '\n';
    return ExitOk;
}

int RunSeal(const Args& args) {
    auto known = RecordOptionNames();
    // The positional check below depends on these names being complete: the signature is not taken
    // as an argument, so its file has to come through from-file.
    known.insert(known.end(), {"document", "sign-key", "recipient", "station", "reason", "signer",
                               "captured", "out", "from-file"});
    if (!CheckOptions(args, "seal", known))
        return ExitUsage;
    if (!args.Positional().empty()) {
        PrintError("seal: unexpected argument '" + args.Positional().front() +
                   "' (the signature comes on standard input or with --from-file)");
        return ExitUsage;
    }
    std::string documentPath, keyPath;
    if (!NeedValue(args, "document", documentPath) || !NeedValue(args, "sign-key", keyPath))
        return ExitUsage;
    Seal::Options options;
    options.Station = args.Get("station").value_or("");
    options.Reason = args.Get("reason").value_or("");
    options.Signer = args.Get("signer").value_or("");
    options.CapturedAt = args.Get("captured").value_or("");
    // recipient may be repeated, and each file adds one key in command line order. The first one
    // that cannot be read stops the verb, so a seal is never made for just some of the recipients
    // named. With none given, Recipients stays empty and the seal is not enciphered.
    for (const std::string& r : args.GetAll("recipient")) {
        std::string jwk, why;
        if (!Seal::ReadPublicKeyFile(r, Seal::KeyUse::Encrypt, jwk, &why)) {
            PrintError("seal: " + why);
            return ExitUsage;
        }
        options.Recipients.push_back(jwk);
    }
    const std::optional<std::string> out = args.Get("out");
    // Tested before the private key is read, so a faulty command line ends without the key having
    // been loaded.
    if (out && out->empty()) {
        PrintError("--out needs a file name");
        return ExitUsage;
    }
    std::string key, why;
    if (!Seal::ReadPrivateKeyFile(keyPath, Seal::KeyUse::Sign, key, &why)) {
        PrintError("seal: " + why);
        return ExitUsage;
    }
    // keep is declared after key and lives until the function returns, so it covers each return
    // below and is destroyed while key still exists. Moving it above key would turn that order
    // round.
    SecretText keep(key);
    Seal::Document document;
    // The document is hashed before the signature is read, so a wrong path is reported without
    // waiting for standard input.
    if (!Seal::HashDocumentFile(documentPath, document, &why)) {
        PrintError("seal: " + why);
        return ExitUsage;
    }

    ScrivelControl control;
    // The record options go into the control first, because LoadRecordInput needs them to read the
    // signature correctly.
    if (!ApplyRecordOptions(args, control))
        return ExitUsage;
    // LoadRecordInput fills this, but it is not handed on: SealSignature works from the signature
    // the control holds.
    std::vector<std::uint8_t> record;
    if (const int status = LoadRecordInput(args, control, record); status != ExitOk)
        return status;
    std::string seal;
    // Failing here gives ExitFailed, unlike the steps before it: the command line and files were
    // in order, but the signature could not be sealed.
    if (!control.SealSignature(document, key, options, seal, &why)) {
        PrintError("seal: " + why);
        return ExitFailed;
    }
    return WriteLine(out, seal) ? ExitOk : ExitFailed;
}

int RunVerify(const Args& args) {
    if (!CheckOptions(args, "verify", {"document", "public-key", "key", "json"}))
        return ExitUsage;
    // Zero or one argument is accepted; without one the seal comes from standard input.
    if (args.Positional().size() > 1) {
        PrintError("verify takes one seal");
        return ExitUsage;
    }
    std::string documentPath, keyPath, why;
    if (!NeedValue(args, "document", documentPath) || !NeedValue(args, "public-key", keyPath))
        return ExitUsage;
    std::string publicKey;
    if (!Seal::ReadPublicKeyFile(keyPath, Seal::KeyUse::Sign, publicKey, &why)) {
        PrintError("verify: " + why);
        return ExitUsage;
    }
    std::string recipientKey;
    // The recipient's key is optional. Without --key, recipientKey stays empty, and that emptiness
    // is what later decides whether an enciphered seal is opened.
    if (auto k = args.Get("key")) {
        if (!Seal::ReadPrivateKeyFile(*k, Seal::KeyUse::Encrypt, recipientKey, &why)) {
            PrintError("verify: " + why);
            return ExitUsage;
        }
    }
    SecretText keep(recipientKey);
    Seal::Document document;
    if (!Seal::HashDocumentFile(documentPath, document, &why)) {
        PrintError("verify: " + why);
        return ExitUsage;
    }
    std::string seal;
    // "-" stands for standard input, so a missing argument and an explicit '-' take the same path.
    if (!ReadSealInput(args.Positional().empty() ? "-" : args.Positional().front(), seal))
        return ExitUsage;

    Seal::Verification v;
    // Opening needs both an enciphered seal and a key. A plain seal given with --key goes straight
    // to Verify, and so does an enciphered one without a key, as it stands.
    if (Seal::IsEnciphered(seal) && !recipientKey.empty()) {
        std::string jws;
        Seal::OpenFault fault = Seal::OpenFault::None;
        // On success the inner JWS, not the text that was read, goes to Verify. On failure Verify
        // is skipped and the fault becomes an outcome: UnknownKey keeps its name, Undecipherable
        // counts as SignatureInvalid, and anything else is Malformed.
        if (!Seal::Open(seal, recipientKey, jws, &fault, &why)) {
            // A seal that does not open cannot be verified: it is malformed
            // for this verifier, or not addressed to this key.
            v.Result = fault == Seal::OpenFault::UnknownKey       ? Seal::Outcome::UnknownKey
                       : fault == Seal::OpenFault::Undecipherable ? Seal::Outcome::SignatureInvalid
                                                                  : Seal::Outcome::Malformed;
            // The reason from Open takes the place of the text Verify would have given, so the
            // output below needs no separate case for a seal that did not open.
            v.Text = why;
        } else {
            v = Seal::Verify(jws, document, publicKey);
        }
    } else {
        v = Seal::Verify(seal, document, publicKey);
    }
    if (args.Has("json")) {
        nlohmann::ordered_json j;
        j["outcome"] = Seal::OutcomeName(v.Result);
        j["text"] = v.Text;
        // The facts appear only for a valid seal. For other outcomes the key is absent, not null,
        // so a program reading the JSON should look at outcome first.
        if (v.Result == Seal::Outcome::Valid)
            j["facts"] = SealFactsJson(v.Stated);
        std::cout << j.dump(2) << '\n';
    } else {
        // The outcome name stands alone on the first line, so a script can compare that line; the
        // facts of a valid seal follow it.
        std::cout << Seal::OutcomeName(v.Result) << '\n';
        if (v.Result == Seal::Outcome::Valid)
            PrintSealFacts(v.Stated);
    }
    // Both output forms meet here, so --json does not change the exit status, and the reason is
    // also reported as an error.
    if (v.Result != Seal::Outcome::Valid) {
        PrintError(std::string("verify: ") + Seal::OutcomeName(v.Result) + ": " + v.Text);
        return ExitFailed;
    }
    return ExitOk;
}

int RunUnseal(const Args& args) {
    if (!CheckOptions(args, "unseal", {"key", "out"}))
        return ExitUsage;
    if (args.Positional().size() > 1) {
        PrintError("unseal takes one seal");
        return ExitUsage;
    }
    std::string keyPath, why;
    if (!NeedValue(args, "key", keyPath))
        return ExitUsage;
    const std::optional<std::string> out = args.Get("out");
    // Refused before the key is read and the seal opened, so that no opened seal is left without a
    // place to go.
    if (out && out->empty()) {
        PrintError("--out needs a file name");
        return ExitUsage;
    }
    std::string key;
    if (!Seal::ReadPrivateKeyFile(keyPath, Seal::KeyUse::Encrypt, key, &why)) {
        PrintError("unseal: " + why);
        return ExitUsage;
    }
    // Guards the key until the function returns, as in RunSeal, including the returns for an
    // unreadable seal and for one that does not open.
    SecretText keep(key);
    std::string seal;
    if (!ReadSealInput(args.Positional().empty() ? "-" : args.Positional().front(), seal))
        return ExitUsage;
    std::string jws;
    Seal::OpenFault fault = Seal::OpenFault::None;
    // The fault's name is printed next to the reason, so a seal for another key can be told from a
    // damaged one although both end with ExitFailed.
    if (!Seal::Open(seal, key, jws, &fault, &why)) {
        PrintError(std::string("unseal: ") + Seal::OpenFaultName(fault) + ": " + why);
        return ExitFailed;
    }
    return WriteLine(out, jws) ? ExitOk : ExitFailed;
}

// The four usage strings must stay defined above these registrations, since they are copied during
// static initialization and that runs from top to bottom within a source file.
const bool registeredKeygen = Register({"keygen",
                                        "make a signing or encryption key for seals (JWK files)",
                                        KeygenUsage,
                                        RunKeygen,
                                        {}});
const bool registeredSeal =
    Register({"seal",
              "seal a signature for a document (JWS, enciphered for recipients as JWE)",
              SealUsage,
              RunSeal,
              {}});
// The only one of the four verbs with an entry in the last list: --json stands alone, while their
// other options take a value.
const bool registeredVerify =
    Register({"verify",
              "verify a seal against its document and the station's public key",
              VerifyUsage,
              RunVerify,
              {"json"}});
const bool registeredUnseal = Register({"unseal",
                                        "open an enciphered seal with a recipient's private key",
                                        UnsealUsage,
                                        RunUnseal,
                                        {}});

} // namespace
} // namespace Orvane::Cli
