/*
 * Turns signature records into hex strings and back, and stores and reads the two short texts a
 * signature carries. Going out, WriteSigFile fills a record that SigFileToHex spells as digits.
 * Coming in, the 8-bit and 16-bit overloads share one template that decodes into a scratch record,
 * and ReadSigFile then loads the signature from it. The text functions take a SignatureLock around
 * their work on the field.
 */
#include "storage/SigString.h"

#include "platform/Utf8Cut.h"
#include "signature/SigFile.h"
#include "signature/Signature.h"
#include "storage/SigRecord.h"

#include <limits>
#include <stdexcept>
#include <vector>

namespace Orvane {

namespace {

template <class Char>
bool HexToBytes(std::basic_string_view<Char> text, SigFile& record) {
    if (text.size() % 2 != 0)
        throw std::out_of_range("signature string of odd length");
    const std::size_t n = text.size() / 2;
    // Keeps n within the 32-bit count that Write takes, with 1024 to spare.
    if (n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() - 1024))
        return false;
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) {
        const int hi = FromAsciiHex(static_cast<std::uint32_t>(text[2 * i]));
        const int lo = FromAsciiHex(static_cast<std::uint32_t>(text[2 * i + 1]));
        // Characters outside the alphabet can give values above 15 or below 0, and the cast keeps
        // the low 8 bits: "4G" gives (4 * 16) | 16 = 80.
        bytes[i] = static_cast<std::uint8_t>((hi * 16) | lo);
    }
    const auto count = static_cast<std::int32_t>(n);
    // An empty vector's data() may be null, so Write is skipped and an empty text counts as
    // success.
    return count == 0 || record.Write(bytes.data(), count) == count;
}

template <class Char>
bool SetFromHex(Signature& sig, const SigKeys& keys, std::basic_string_view<Char> text) {
    SigFile record;
    // A text no record can hold is read as the empty record it leaves.
    HexToBytes(text, record);
    return ReadSigFile(sig, keys, record);
}

bool SetText(Signature& sig, std::string& field, std::string_view text) {
    // Held from the permission check through the assignment, so that the answer still holds when
    // the field changes.
    SignatureLock lock(sig);
    if (!sig.ChangeDataAllowed())
        return false;
    // A text ends at its first zero byte, as the 8-bit text fields do.
    text = text.substr(0, text.find('\0'));
    field.assign(text.data(), Utf8Cut(text, SigTextLimit));
    return true;
}

std::string GetText(Signature& sig, const std::string& field) {
    SignatureLock lock(sig);
    // The returned copy is built before the lock is released.
    return field.substr(0, field.find('\0'));
}

} // namespace

char ToAsciiHex(int value) {
    return static_cast<char>(value < 10 ? 48 + value : 55 + value);
}

int FromAsciiHex(std::uint32_t character) {
    // A 16-bit unit loses its high byte here: U+0141 becomes 0x41, 'A', and gives 10. Bytes from
    // 0x80 up turn negative and end in the c - 55 branch.
    int c = static_cast<std::int8_t>(static_cast<std::uint8_t>(character));
    if (c >= 'a' && c <= 'z')
        c -= 'a' - 'A';
    return c >= '0' && c <= '9' ? c - 48 : c - 55;
}

std::string SigFileToHex(const SigFile& record) {
    const std::uint8_t* data = record.GetData();
    std::string text(2 * static_cast<std::size_t>(record.GetLength()), '\0');
    for (std::size_t i = 0; i < text.size() / 2; ++i) {
        text[2 * i] = ToAsciiHex(data[i] >> 4);
        text[2 * i + 1] = ToAsciiHex(data[i] & 0x0F);
    }
    return text;
}

bool HexToSigFile(std::string_view text, SigFile& record) {
    return HexToBytes(text, record);
}

bool HexToSigFile(std::u16string_view text, SigFile& record) {
    return HexToBytes(text, record);
}

std::string GetSigString(const Signature& sig, const SigKeys& keys) {
    SigFile record;
    WriteSigFile(sig, keys, record);
    return SigFileToHex(record);
}

bool SetSigString(Signature& sig, const SigKeys& keys, std::string_view text) {
    return SetFromHex(sig, keys, text);
}

bool SetSigString(Signature& sig, const SigKeys& keys, std::u16string_view text) {
    return SetFromHex(sig, keys, text);
}

bool SetTimeStamp(Signature& sig, std::string_view text) {
    return SetText(sig, sig.TimeStamp, text);
}

bool SetAnnotate(Signature& sig, std::string_view text) {
    return SetText(sig, sig.Annotate, text);
}

std::string GetTimeStamp(Signature& sig) {
    return GetText(sig, sig.TimeStamp);
}

std::string GetAnnotate(Signature& sig) {
    return GetText(sig, sig.Annotate);
}

} // namespace Orvane
