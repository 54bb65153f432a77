// Key text: the hexadecimal form a key is set from, and its way back out.
#include "FuzzSupport.h"
#include "storage/KeyDerivation.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char Upper(char c) {
    return c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Orvane;
    // The first byte sizes the output buffer of the way back.
    Fuzz::InputReader input(data, size);
    const std::size_t outSize = input.Byte();
    const std::string_view text(reinterpret_cast<const char*>(input.Rest()), input.RestSize());

    KeyBytes key;
    key.fill(0xA5);
    const std::int16_t set = KeyFromHexText(text, key);
    const std::size_t used = std::min<std::size_t>(text.size(), 128);
    FUZZ_CHECK(set == static_cast<std::int16_t>((used + 1) / 2));
    // Bytes past the ones set keep what they held.
    for (std::size_t i = static_cast<std::size_t>(set); i < key.size(); ++i)
        FUZZ_CHECK(key[i] == 0xA5);

    const CipherKey cipher = GetCipherKey(key);
    for (std::size_t i = 0; i < cipher.size(); ++i)
        FUZZ_CHECK(cipher[i] == (key[i] & 0x1F));

    std::string back(outSize + 1, '\x7F');
    KeyToHexText(key, set, back.data(), outSize);
    if (outSize == 0) {
        FUZZ_CHECK(back[0] == '\x7F');
        return 0;
    }
    const std::size_t length = std::strlen(back.c_str());
    FUZZ_CHECK(length == std::min<std::size_t>(2 * static_cast<std::size_t>(set), outSize - 1));
    FUZZ_CHECK(back[outSize] == '\x7F');
    // Hex digits in pairs come back as they went in, upper-cased.
    const std::string_view digits = text.substr(0, used);
    if (used % 2 == 0 && std::all_of(digits.begin(), digits.end(), IsHexDigit))
        for (std::size_t i = 0; i < length; ++i)
            FUZZ_CHECK(back[i] == Upper(digits[i]));
    return 0;
}
