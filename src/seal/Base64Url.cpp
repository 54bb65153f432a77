/*
 * Converts between bytes and unpadded base64url text with look-up tables built at compile time.
 * Encoding takes three bytes at a time through a table of letter pairs and finishes one or two
 * leftover bytes letter by letter. Both decoding overloads share one template, which maps letters
 * back to values and refuses any text that the encoder would not have produced.
 */
#include "seal/Base64Url.h"

#include <array>

namespace Orvane {
namespace {

// A letter's position is its six-bit value, and both tables derive from this order.
constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Has an entry for every byte value, so any input byte can index it without a range check.
constexpr std::array<std::int8_t, 256> MakeValues() {
    std::array<std::int8_t, 256> v{};
    for (auto& x : v)
        x = -1;
    for (int i = 0; i < 64; ++i)
        v[static_cast<unsigned char>(Alphabet[i])] = static_cast<std::int8_t>(i);
    return v;
}
constexpr auto Values = MakeValues();

// Two letters for each 12 bits, so that a group of three bytes takes two
// look-ups instead of four.
constexpr std::array<char, 2 * 4096> MakePairs() {
    // The value i has its letters at 2i and 2i + 1: 65 is 1 and 1 in six-bit halves, giving "BB".
    std::array<char, 2 * 4096> p{};
    for (int i = 0; i < 4096; ++i) {
        p[2 * i] = Alphabet[i >> 6];
        p[2 * i + 1] = Alphabet[i & 63];
    }
    return p;
}
constexpr auto Pairs = MakePairs();

// The output is cleared and resized before the text is read, so the text must not point into it.
template <typename Out>
bool Decode(std::string_view text, Out& out) {
    out.clear();
    const std::size_t n = text.size();
    if (n % 4 == 1)
        return false;
    const std::size_t tail = n % 4; // 0, 2 or 3 letters after the whole groups
    // Two leftover letters make one byte and three make two: 7 letters give 3 + 2 = 5 bytes.
    out.resize(n / 4 * 3 + (tail == 0 ? 0 : tail - 1));
    const auto* t = reinterpret_cast<const unsigned char*>(text.data());
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    // Whole groups of four letters make three bytes; a letter outside the
    // alphabet has the value -1, which shows in the OR of the four.
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const int a = Values[t[i]], b = Values[t[i + 1]], c = Values[t[i + 2]],
                  d = Values[t[i + 3]];
        if ((a | b | c | d) < 0) {
            out.clear();
            return false;
        }
        const std::uint32_t v = std::uint32_t(a) << 18 | std::uint32_t(b) << 12 |
                                std::uint32_t(c) << 6 | std::uint32_t(d);
        *o++ = static_cast<unsigned char>(v >> 16);
        *o++ = static_cast<unsigned char>(v >> 8);
        *o++ = static_cast<unsigned char>(v);
    }
    if (tail != 0) {
        // "QQ" has the values 16 and 16 and gives the byte 0x41; "QR" ends in 17, whose low four
        // bits are not zero, and is refused.
        const int a = Values[t[i]], b = Values[t[i + 1]], c = tail == 3 ? Values[t[i + 2]] : 0;
        // The letters left over carry 2 or 4 bits that no byte uses: a
        // canonical encoder leaves them zero.
        const bool unused = tail == 2 ? (b & 15) != 0 : (c & 3) != 0;
        if ((a | b | c) < 0 || unused) {
            out.clear();
            return false;
        }
        const std::uint32_t v =
            std::uint32_t(a) << 18 | std::uint32_t(b) << 12 | std::uint32_t(c) << 6;
        *o++ = static_cast<unsigned char>(v >> 16);
        if (tail == 3)
            *o++ = static_cast<unsigned char>(v >> 8);
    }
    return true;
}

} // namespace

std::string Base64UrlEncode(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    // Four letters per three bytes, rounded up: 3 bytes take 4 letters, 4 take 6 and 5 take 7.
    std::string out((size * 4 + 2) / 3, '\0');
    char* o = out.data();
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const std::uint32_t v = std::uint32_t(p[i]) << 16 | std::uint32_t(p[i + 1]) << 8 | p[i + 2];
        const char* hi = &Pairs[2 * (v >> 12)];
        const char* lo = &Pairs[2 * (v & 0xFFF)];
        o[0] = hi[0];
        o[1] = hi[1];
        o[2] = lo[0];
        o[3] = lo[1];
        o += 4;
    }
    // The absent bytes count as zero, which leaves the unused low bits of the last letter zero, as
    // Decode demands.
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

bool Base64UrlDecode(std::string_view text, std::string& out) {
    return Decode(text, out);
}

} // namespace Orvane
