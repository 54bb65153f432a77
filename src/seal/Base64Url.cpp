#include "seal/Base64Url.h"

#include <array>

namespace Orvane {
namespace {

constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr std::array<std::int8_t, 256> MakeValues() {
    std::array<std::int8_t, 256> v{};
    for (auto& x : v)
        x = -1;
    for (int i = 0; i < 64; ++i)
        v[static_cast<unsigned char>(Alphabet[i])] = static_cast<std::int8_t>(i);
    return v;
}
constexpr auto Values = MakeValues();

template <typename Out> bool Decode(std::string_view text, Out& out) {
    out.clear();
    if (text.size() % 4 == 1)
        return false;
    out.resize(text.size() / 4 * 3 + (text.size() % 4 == 0 ? 0 : text.size() % 4 - 1));
    std::size_t at = 0;
    std::uint32_t bits = 0;
    int held = 0;
    for (const char c : text) {
        const int v = Values[static_cast<unsigned char>(c)];
        if (v < 0) {
            out.clear();
            return false;
        }
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out[at++] = static_cast<typename Out::value_type>((bits >> held) & 0xFF);
        }
    }
    // The letters left over carry 2 or 4 bits that no byte uses: a
    // canonical encoder leaves them zero.
    if ((bits & ((1u << held) - 1)) != 0) {
        out.clear();
        return false;
    }
    return true;
}

} // namespace

std::string Base64UrlEncode(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::string out((size * 4 + 2) / 3, '\0');
    char* o = out.data();
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const std::uint32_t v = std::uint32_t(p[i]) << 16 | std::uint32_t(p[i + 1]) << 8 | p[i + 2];
        *o++ = Alphabet[v >> 18];
        *o++ = Alphabet[(v >> 12) & 63];
        *o++ = Alphabet[(v >> 6) & 63];
        *o++ = Alphabet[v & 63];
    }
    if (size - i == 1) {
        const std::uint32_t v = std::uint32_t(p[i]) << 16;
        *o++ = Alphabet[v >> 18];
        *o++ = Alphabet[(v >> 12) & 63];
    } else if (size - i == 2) {
        const std::uint32_t v = std::uint32_t(p[i]) << 16 | std::uint32_t(p[i + 1]) << 8;
        *o++ = Alphabet[v >> 18];
        *o++ = Alphabet[(v >> 12) & 63];
        *o++ = Alphabet[(v >> 6) & 63];
    }
    return out;
}

bool Base64UrlDecode(std::string_view text, std::vector<std::uint8_t>& out) {
    return Decode(text, out);
}

bool Base64UrlDecode(std::string_view text, std::string& out) { return Decode(text, out); }

} // namespace Orvane
