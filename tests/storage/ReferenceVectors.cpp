/*
 * Reads known-answer records for ciphers and MD5 from a text file and converts between hexadecimal
 * text and bytes. Each record goes through the hex helpers, which throw on malformed input; the
 * loader catches that per line, notes it as a problem and carries on. The parsed result is built
 * on first use and then shared read-only, so later calls do not touch the file again.
 */
#include "storage/ReferenceVectors.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace Orvane::TestSupport {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    throw std::invalid_argument("not a hexadecimal digit");
}

ReferenceVectors Load() {
    ReferenceVectors v;
    const std::filesystem::path path =
        std::filesystem::path(SCRIVEL_TEST_DATA_DIR) / "crypto" / "vectors.txt";
    std::ifstream in(path);
    if (!in)
        return v;
    // Set before parsing, so a file that opens but holds only bad lines still counts as found.
    v.Found = true;

    std::string line;
    // Skipped blank and comment lines are counted too, so the number matches the line in the file.
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string kind, a, b, c, extra;
        fields >> kind >> a >> b >> c;
        // Exactly four fields are accepted: the first four reads must succeed and a fifth must
        // fail.
        bool complete = !fields.fail() && !(fields >> extra);
        try {
            if (!complete)
                throw std::invalid_argument("wrong number of fields");
            if (kind == "DES" || kind == "SAFER-K64-13" || kind == "SAFER-SK64-13") {
                // All three conversions finish before the push, so a bad field leaves no partial
                // record behind.
                v.Ciphers.push_back(
                    {kind, BlockFromHex(a), BlockFromHex(b), BlockFromHex(c), number});
            } else if (kind == "MD5") {
                DigestVector d;
                std::size_t length = std::stoul(a);
                // Fields are split at whitespace and cannot be empty, so "-" stands for the empty
                // message, with length 0.
                if (b != "-")
                    d.Message = FromHex(b);
                if (d.Message.size() != length)
                    throw std::invalid_argument("length does not match the message");
                auto digest = FromHex(c);
                if (digest.size() != 16)
                    throw std::invalid_argument("digest is not 16 bytes");
                std::copy(digest.begin(), digest.end(), d.Digest.begin());
                d.Line = number;
                v.Digests.push_back(std::move(d));
            } else {
                throw std::invalid_argument("unknown record kind");
            }
        } catch (const std::exception& e) {
            v.Problems.push_back("line " + std::to_string(number) + ": " + e.what());
        }
    }
    return v;
}

} // namespace

std::vector<CipherVector> ReferenceVectors::CiphersOf(std::string_view algorithm) const {
    std::vector<CipherVector> out;
    for (const auto& c : Ciphers)
        if (c.Algorithm == algorithm)
            out.push_back(c);
    return out;
}

const ReferenceVectors& LoadReferenceVectors() {
    static const ReferenceVectors vectors = Load();
    return vectors;
}

std::vector<std::uint8_t> FromHex(std::string_view hex) {
    if (hex.size() % 2 != 0)
        throw std::invalid_argument("odd number of hexadecimal digits");
    std::vector<std::uint8_t> bytes(hex.size() / 2);
    // The first digit is the high half: "a5" gives 10 << 4 | 5 = 165. Empty text gives no bytes.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(HexDigit(hex[2 * i]) << 4 | HexDigit(hex[2 * i + 1]));
    return bytes;
}

Block BlockFromHex(std::string_view hex) {
    auto bytes = FromHex(hex);
    // Checked before the copy, which would otherwise overrun the fixed array or leave its tail
    // unset.
    if (bytes.size() != 8)
        throw std::invalid_argument("block is not 8 bytes");
    Block b;
    std::copy(bytes.begin(), bytes.end(), b.begin());
    return b;
}

// Output is lower case, so text compared with it must be lower case as well.
std::string ToHex(const std::uint8_t* bytes, std::size_t n) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += Digits[bytes[i] >> 4];
        s += Digits[bytes[i] & 15];
    }
    return s;
}

} // namespace Orvane::TestSupport
