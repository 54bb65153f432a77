#pragma once

#include <cstddef>
#include <string_view>

namespace Orvane {

// The control's 8-bit text is UTF-8. Wherever a byte limit cuts such text,
// it cuts before a character that would not fit whole, never inside one.

// The length of the longest prefix of `text` of at most maxBytes bytes that
// does not end inside a multi-byte sequence. Judged from the bytes of the
// prefix alone, so it also drops an incomplete sequence at the very end of a
// text that was cut elsewhere. Bytes that are not well-formed UTF-8 are
// counted as single characters.
inline std::size_t Utf8PrefixLength(std::string_view text, std::size_t maxBytes) {
    std::size_t n = text.size() < maxBytes ? text.size() : maxBytes;
    if (n == 0)
        return 0;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // Step back over at most three continuation bytes to the lead byte.
    std::size_t lead = n - 1;
    for (int back = 0; back < 3 && lead > 0 && (byte(lead) & 0xC0) == 0x80; ++back)
        --lead;
    const unsigned char b = byte(lead);
    std::size_t length = 1;
    if ((b & 0xE0) == 0xC0)
        length = 2;
    else if ((b & 0xF0) == 0xE0)
        length = 3;
    else if ((b & 0xF8) == 0xF0)
        length = 4;
    else
        return n; // ASCII, a stray continuation byte or an invalid lead: stands alone
    return lead + length > n ? lead : n;
}

} // namespace Orvane
