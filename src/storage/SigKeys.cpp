// The key state beside a signature: hexadecimal keys, the auto key and key
// files, under the freeze that modes 2 and 3 put on them.
#include "storage/SigKeys.h"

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

void SigKeys::SetKeyString(Signature& sig, std::string_view text) {
    SignatureLock lock(sig);
    if (!sig.KeyChangeAllowed())
        return;
    // Empty text sets no byte and gives length 0: the bytes stay.
    KeyLength = KeyFromHexText(UpToNul(text), Key);
}

void SigKeys::GetKeyString(char* buffer, std::size_t size) const {
    if (!buffer)
        return;
    KeyToHexText(Key, KeyLength, buffer, size);
}

std::string SigKeys::GetKeyString(std::size_t size) const {
    if (size == 0)
        return {};
    // No key text is longer than 128 digits, whatever buffer size is asked for.
    std::vector<char> buffer(std::min<std::size_t>(size, 2 * Key.size() + 1));
    GetKeyString(buffer.data(), buffer.size());
    std::string text(buffer.data());
    std::fill(buffer.begin(), buffer.end(), '\0');
    return text;
}

void SigKeys::AutoKeyStart(Signature& sig) {
    SignatureLock lock(sig);
    if (!sig.KeyChangeAllowed())
        return;
    Md5Init(AutoKeyHash);
    AutoKeyActive = 1;
}

void SigKeys::SetAutoKeyData(Signature& sig, std::string_view text) {
    SignatureLock lock(sig);
    if (!sig.KeyChangeAllowed())
        return;
    text = UpToNul(text);
    if (AutoKeyActive != 0)
        Md5Update(AutoKeyHash, text.data(), text.size());
    else
        HashKeyFile(sig, std::string(text));
}

void SigKeys::AutoKeyFinish(Signature& sig) {
    SignatureLock lock(sig);
    if (!sig.KeyChangeAllowed())
        return;
    AutoKeyActive = 0;
    AutoKeyDigest = Md5Final(AutoKeyHash);
    SetKeyFromDigest(AutoKeyDigest, Key, KeyLength);
}

bool SigKeys::HashKeyFile(Signature& sig, const std::string& path, ReadResult* why) {
    SignatureLock lock(sig);
    if (why != nullptr)
        *why = {};
    if (!sig.KeyChangeAllowed())
        return false;
    if (!Orvane::HashKeyFile(path, AutoKeyHash, AutoKeyDigest, why))
        return false;
    SetKeyFromDigest(AutoKeyDigest, Key, KeyLength);
    return true;
}

} // namespace Orvane
