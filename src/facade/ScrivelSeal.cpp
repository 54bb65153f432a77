// The widget's seals: QString forms of the control's, with key files.
#include "scrivel/Scrivel.h"

namespace Orvane {
namespace {

// Offers the control's seal operations to Qt callers, converting strings and reading keys from
// files. Verifying, opening and loading share one helper that deciphers a seal with the
// recipient's key and passes a plain one through unchanged. Private keys are wiped as soon as they
// have been used. Failures give an empty string or false, with a text for the caller who passed a
// place for it, but a seal that cannot be opened during verification still gives a named outcome.
void Say(QString* why, const std::string& text) {
    if (why != nullptr)
        *why = QString::fromStdString(text);
}

// Opens an enciphered seal with the key file; a JWS passes as it is.
bool Inner(const std::string& seal, const QString& keyFile, std::string& jws,
           Seal::OpenFault& fault, std::string& why) {
    fault = Seal::OpenFault::None;
    if (!Seal::IsEnciphered(seal)) {
        jws = seal;
        return true;
    }
    if (keyFile.isEmpty()) {
        fault = Seal::OpenFault::UnknownKey;
        why = "the seal is enciphered: a recipient's key file is needed";
        return false;
    }
    std::string key;
    if (!Seal::ReadPrivateKeyFile(keyFile.toStdString(), Seal::KeyUse::Encrypt, key, &why)) {
        // An unreadable key file sets the same fault as a missing one, so VerifySeal names
        // UnknownKey for both.
        fault = Seal::OpenFault::UnknownKey;
        return false;
    }
    // The result is kept in a variable so that the key is wiped whether or not the seal opened.
    const bool opened = Seal::Open(seal, key, jws, &fault, &why);
    Seal::Wipe(key);
    return opened;
}

} // namespace

QString Scrivel::SealSignature(const QString& documentPath, const QString& signingKeyFile,
                               const QStringList& recipientKeyFiles, const QString& station,
                               const QString& reason, QString* why) {
    std::string text, key, seal;
    Seal::Options options;
    options.Station = station.toStdString();
    options.Reason = reason.toStdString();
    // One unreadable recipient key ends the call before the signing key is read, so a seal is not
    // made for fewer recipients than were asked for.
    for (const QString& r : recipientKeyFiles) {
        std::string jwk;
        if (!Seal::ReadPublicKeyFile(r.toStdString(), Seal::KeyUse::Encrypt, jwk, &text)) {
            Say(why, text);
            return {};
        }
        options.Recipients.push_back(jwk);
    }
    if (!Seal::ReadPrivateKeyFile(signingKeyFile.toStdString(), Seal::KeyUse::Sign, key, &text)) {
        Say(why, text);
        return {};
    }
    const bool sealed = SealSignatureForFile(documentPath.toStdString(), key, options, seal, &text);
    // Wiped before the result is checked, so the failure return below is covered too.
    Seal::Wipe(key);
    if (!sealed) {
        Say(why, text);
        return {};
    }
    return QString::fromStdString(seal);
}

QString Scrivel::VerifySeal(const QString& seal, const QString& documentPath,
                            const QString& publicKeyFile, const QString& recipientKeyFile,
                            QString* why) {
    std::string text, publicKey, jws;
    Seal::Document document;
    if (!Seal::ReadPublicKeyFile(publicKeyFile.toStdString(), Seal::KeyUse::Sign, publicKey,
                                 &text)) {
        Say(why, text);
        return {};
    }
    if (!Seal::HashDocumentFile(documentPath.toStdString(), document, &text)) {
        Say(why, text);
        return {};
    }
    Seal::OpenFault fault = Seal::OpenFault::None;
    if (!Inner(seal.trimmed().toStdString(), recipientKeyFile, jws, fault, text)) {
        Say(why, text);
        // An undecipherable seal is reported as SignatureInvalid and the remaining faults as
        // Malformed. An unreadable public key or document has already returned an empty string
        // above.
        return Seal::OutcomeName(fault == Seal::OpenFault::UnknownKey ? Seal::Outcome::UnknownKey
                                 : fault == Seal::OpenFault::Undecipherable
                                     ? Seal::Outcome::SignatureInvalid
                                     : Seal::Outcome::Malformed);
    }
    const Seal::Verification v = Seal::Verify(jws, document, publicKey);
    // The text is handed over for each result, a successful one included.
    Say(why, v.Text);
    return Seal::OutcomeName(v.Result);
}

QString Scrivel::OpenSeal(const QString& sealed, const QString& recipientKeyFile, QString* why) {
    std::string jws, text;
    Seal::OpenFault fault = Seal::OpenFault::None;
    // Inner would return a plain seal unchanged and report success, so that case is refused before
    // it is called.
    if (!Seal::IsEnciphered(sealed.trimmed().toStdString())) {
        Say(why, "the seal is not enciphered");
        return {};
    }
    if (!Inner(sealed.trimmed().toStdString(), recipientKeyFile, jws, fault, text)) {
        Say(why, text);
        return {};
    }
    return QString::fromStdString(jws);
}

bool Scrivel::LoadSeal(const QString& seal, const QString& recipientKeyFile, QString* why) {
    std::string jws, text;
    Seal::OpenFault fault = Seal::OpenFault::None;
    if (!Inner(seal.trimmed().toStdString(), recipientKeyFile, jws, fault, text)) {
        Say(why, text);
        return false;
    }
    Seal::Facts facts;
    if (!Seal::ReadFacts(jws, facts, &text)) {
        Say(why, text);
        return false;
    }
    // Qualified to reach the control's method and not this one of the same name. It runs only once
    // the facts have been read, so a failure above leaves the current signature in place.
    ScrivelControl::LoadSeal(facts);
    return true;
}

} // namespace Orvane
