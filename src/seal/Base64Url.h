#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Orvane {

// Base64url without padding (RFC 4648 section 5, as JOSE uses it). The
// reader takes only the canonical text of some bytes: the 64 letters of the
// URL-safe alphabet, no padding, no white space, no length that leaves a
// lone letter (a length of 1 modulo 4) and no set bits in the unused low
// bits of the last letter. So every byte string has exactly one text, and a
// seal's parts cannot be altered without changing their bytes.
std::string Base64UrlEncode(const void* data, std::size_t size);
inline std::string Base64UrlEncode(std::string_view bytes) {
    return Base64UrlEncode(bytes.data(), bytes.size());
}
inline std::string Base64UrlEncode(const std::vector<std::uint8_t>& bytes) {
    return Base64UrlEncode(bytes.data(), bytes.size());
}
// False, with `out` empty, for text that is not canonical.
bool Base64UrlDecode(std::string_view text, std::vector<std::uint8_t>& out);
bool Base64UrlDecode(std::string_view text, std::string& out);

} // namespace Orvane
