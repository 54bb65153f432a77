#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Orvane {

// The signature's 8-bit texts are UTF-8. Where a byte limit cuts one, it cuts
// before the character that would not fit whole, never inside it.

// The length of the text's first `limit` bytes (up to its NUL), moved back so
// that it does not end inside a UTF-8 sequence. Bytes that are not UTF-8 are
// cut at the byte limit.
inline std::size_t CutAtCharacter(std::string_view text, std::size_t limit) {
    std::size_t nul = text.find('\0');
    if (nul != std::string_view::npos)
        text = text.substr(0, nul);
    if (text.size() <= limit)
        return text.size();
    auto continuation = [&](std::size_t i) {
        return (static_cast<std::uint8_t>(text[i]) & 0xC0) == 0x80;
    };
    std::size_t n = limit;
    for (int back = 0; back < 3 && n > 0 && continuation(n); ++back)
        --n;
    return continuation(n) ? limit : n;
}

} // namespace Orvane
