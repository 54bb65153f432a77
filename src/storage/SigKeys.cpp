// The key state of the signature: hexadecimal keys, the auto key, key files,
// the encryption mode and the freeze that modes 2 and 3 put on them.
#include "signature/Signature.h"
#include "storage/KeyDerivation.h"
#include "storage/Md5.h"

#include <algorithm>
#include <vector>

namespace Orvane {

namespace {

// The text a caller handed over as 8-bit text ends at its first NUL.
std::string_view UpToNul(std::string_view text) {
    return text.substr(0, text.find('\0'));
}

} // namespace

bool Signature::KeyChangeAllowed() {
    SignatureLock lock(*this);
    return !(EncryptionMode > EncryptionDes && TotalPoints() > 0);
}

void Signature::SetEncryptionMode(std::int32_t mode) {
    SignatureLock lock(*this);
    if (KeyChangeAllowed())
        EncryptionMode = mode;
    ShowEnvelopeToTablet();
}

std::int32_t Signature::GetEncryptionMode() {
    SignatureLock lock(*this);
    return EncryptionMode;
}

void Signature::SetKeyString(std::string_view text) {
    SignatureLock lock(*this);
    if (!KeyChangeAllowed())
        return;
    // Empty text sets no byte and gives length 0: the bytes stay.
    KeyLength = KeyFromHexText(UpToNul(text), Key);
}

void Signature::GetKeyString(char* buffer, std::size_t size) {
    if (!buffer)
        return;
    SignatureLock lock(*this);
    KeyToHexText(Key, KeyLength, buffer, size);
}

std::string Signature::GetKeyString(std::size_t size) {
    if (size == 0)
        return {};
    // No key text is longer than 128 digits, whatever buffer size is asked for.
    std::vector<char> buffer(std::min<std::size_t>(size, 2 * Key.size() + 1));
    GetKeyString(buffer.data(), buffer.size());
    std::string text(buffer.data());
    std::fill(buffer.begin(), buffer.end(), '\0');
    return text;
}

void Signature::AutoKeyStart() {
    SignatureLock lock(*this);
    if (!KeyChangeAllowed())
        return;
    Md5Init(AutoKeyHash);
    AutoKeyActive = 1;
}

void Signature::SetAutoKeyData(std::string_view text) {
    SignatureLock lock(*this);
    if (!KeyChangeAllowed())
        return;
    text = UpToNul(text);
    if (AutoKeyActive != 0)
        Md5Update(AutoKeyHash, text.data(), text.size());
    else
        HashKeyFile(std::string(text));
}

void Signature::AutoKeyFinish() {
    SignatureLock lock(*this);
    if (!KeyChangeAllowed())
        return;
    AutoKeyActive = 0;
    AutoKeyDigest = Md5Final(AutoKeyHash);
    SetKeyFromDigest(AutoKeyDigest, Key, KeyLength);
}

bool Signature::HashKeyFile(const std::string& path, ReadResult* why) {
    SignatureLock lock(*this);
    if (why != nullptr)
        *why = {};
    if (!KeyChangeAllowed())
        return false;
    if (!Orvane::HashKeyFile(path, AutoKeyHash, AutoKeyDigest, why))
        return false;
    SetKeyFromDigest(AutoKeyDigest, Key, KeyLength);
    return true;
}

} // namespace Orvane
