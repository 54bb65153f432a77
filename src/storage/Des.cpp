#include "storage/Des.h"

#include <array>
#include <bit>

namespace Orvane {

namespace {

// The tables of FIPS 46-3. Bit positions count from 1 at the most significant
// bit, as there.

// clang-format off
constexpr std::uint8_t PermutedChoice1[56] = {
    57, 49, 41, 33, 25, 17,  9,
     1, 58, 50, 42, 34, 26, 18,
    10,  2, 59, 51, 43, 35, 27,
    19, 11,  3, 60, 52, 44, 36,
    63, 55, 47, 39, 31, 23, 15,
     7, 62, 54, 46, 38, 30, 22,
    14,  6, 61, 53, 45, 37, 29,
    21, 13,  5, 28, 20, 12,  4};

constexpr std::uint8_t PermutedChoice2[48] = {
    14, 17, 11, 24,  1,  5,
     3, 28, 15,  6, 21, 10,
    23, 19, 12,  4, 26,  8,
    16,  7, 27, 20, 13,  2,
    41, 52, 31, 37, 47, 55,
    30, 40, 51, 45, 33, 48,
    44, 49, 39, 56, 34, 53,
    46, 42, 50, 36, 29, 32};

constexpr std::uint8_t KeyShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

constexpr std::uint8_t Permutation[32] = {
    16,  7, 20, 21,
    29, 12, 28, 17,
     1, 15, 23, 26,
     5, 18, 31, 10,
     2,  8, 24, 14,
    32, 27,  3,  9,
    19, 13, 30,  6,
    22, 11,  4, 25};

// Row r, column c of box n at SBoxes[n][16 * r + c].
constexpr std::uint8_t SBoxes[8][64] = {
    {14,  4, 13,  1,  2, 15, 11,  8,  3, 10,  6, 12,  5,  9,  0,  7,
      0, 15,  7,  4, 14,  2, 13,  1, 10,  6, 12, 11,  9,  5,  3,  8,
      4,  1, 14,  8, 13,  6,  2, 11, 15, 12,  9,  7,  3, 10,  5,  0,
     15, 12,  8,  2,  4,  9,  1,  7,  5, 11,  3, 14, 10,  0,  6, 13},
    {15,  1,  8, 14,  6, 11,  3,  4,  9,  7,  2, 13, 12,  0,  5, 10,
      3, 13,  4,  7, 15,  2,  8, 14, 12,  0,  1, 10,  6,  9, 11,  5,
      0, 14,  7, 11, 10,  4, 13,  1,  5,  8, 12,  6,  9,  3,  2, 15,
     13,  8, 10,  1,  3, 15,  4,  2, 11,  6,  7, 12,  0,  5, 14,  9},
    {10,  0,  9, 14,  6,  3, 15,  5,  1, 13, 12,  7, 11,  4,  2,  8,
     13,  7,  0,  9,  3,  4,  6, 10,  2,  8,  5, 14, 12, 11, 15,  1,
     13,  6,  4,  9,  8, 15,  3,  0, 11,  1,  2, 12,  5, 10, 14,  7,
      1, 10, 13,  0,  6,  9,  8,  7,  4, 15, 14,  3, 11,  5,  2, 12},
    { 7, 13, 14,  3,  0,  6,  9, 10,  1,  2,  8,  5, 11, 12,  4, 15,
     13,  8, 11,  5,  6, 15,  0,  3,  4,  7,  2, 12,  1, 10, 14,  9,
     10,  6,  9,  0, 12, 11,  7, 13, 15,  1,  3, 14,  5,  2,  8,  4,
      3, 15,  0,  6, 10,  1, 13,  8,  9,  4,  5, 11, 12,  7,  2, 14},
    { 2, 12,  4,  1,  7, 10, 11,  6,  8,  5,  3, 15, 13,  0, 14,  9,
     14, 11,  2, 12,  4,  7, 13,  1,  5,  0, 15, 10,  3,  9,  8,  6,
      4,  2,  1, 11, 10, 13,  7,  8, 15,  9, 12,  5,  6,  3,  0, 14,
     11,  8, 12,  7,  1, 14,  2, 13,  6, 15,  0,  9, 10,  4,  5,  3},
    {12,  1, 10, 15,  9,  2,  6,  8,  0, 13,  3,  4, 14,  7,  5, 11,
     10, 15,  4,  2,  7, 12,  9,  5,  6,  1, 13, 14,  0, 11,  3,  8,
      9, 14, 15,  5,  2,  8, 12,  3,  7,  0,  4, 10,  1, 13, 11,  6,
      4,  3,  2, 12,  9,  5, 15, 10, 11, 14,  1,  7,  6,  0,  8, 13},
    { 4, 11,  2, 14, 15,  0,  8, 13,  3, 12,  9,  7,  5, 10,  6,  1,
     13,  0, 11,  7,  4,  9,  1, 10, 14,  3,  5, 12,  2, 15,  8,  6,
      1,  4, 11, 13, 12,  3,  7, 14, 10, 15,  6,  8,  0,  5,  9,  2,
      6, 11, 13,  8,  1,  4, 10,  7,  9,  5,  0, 15, 14,  2,  3, 12},
    {13,  2,  8,  4,  6, 15, 11,  1, 10,  9,  3, 14,  5,  0, 12,  7,
      1, 15, 13,  8, 10,  3,  7,  4, 12,  5,  6, 11,  0, 14,  9,  2,
      7, 11,  4,  1,  9, 12, 14,  2,  0,  6, 10, 13, 15,  3,  5,  8,
      2,  1, 14,  7,  4, 10,  8, 13, 15, 12,  9,  0,  3,  5,  6, 11}};
// clang-format on

// The half blocks are kept rotated left by one bit through the rounds. Then
// the expansion E needs no bit moves: its eight 6-bit groups are the low six
// bits of the four bytes of the half block (groups 2, 4, 6, 8) and of the half
// block rotated right by four (groups 1, 3, 5, 7).
//
// Each SP table joins an S-box with the permutation P: entry x is the S-box's
// output for the 6-bit input x, placed at its four bits, sent through P and
// rotated left by one to match the rotated halves. The round function is then
// eight lookups ORed together.
using SpTables = std::array<std::array<std::uint32_t, 64>, 8>;

constexpr SpTables MakeSpTables() {
    SpTables sp{};
    for (int box = 0; box < 8; ++box) {
        for (int x = 0; x < 64; ++x) {
            int row = ((x >> 4) & 2) | (x & 1);
            int column = (x >> 1) & 15;
            std::uint32_t s = SBoxes[box][row * 16 + column];
            std::uint32_t beforeP = s << (28 - 4 * box);
            std::uint32_t afterP = 0;
            for (int i = 0; i < 32; ++i)
                afterP |= ((beforeP >> (32 - Permutation[i])) & 1u) << (31 - i);
            sp[box][x] = std::rotl(afterP, 1);
        }
    }
    return sp;
}

constexpr SpTables Sp = MakeSpTables();

inline std::uint32_t LoadBig32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
           std::uint32_t(p[3]);
}

inline void StoreBig32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}

// Exchanges the bits of b selected by m with the bits of a selected by m << n.
// The initial permutation is five of these on the two halves.
inline void SwapBits(std::uint32_t& a, std::uint32_t& b, int n, std::uint32_t m) {
    std::uint32_t t = ((a >> n) ^ b) & m;
    b ^= t;
    a ^= t << n;
}

inline void InitialPermutation(std::uint32_t& l, std::uint32_t& r) {
    SwapBits(l, r, 4, 0x0f0f0f0f);
    SwapBits(l, r, 16, 0x0000ffff);
    SwapBits(r, l, 2, 0x33333333);
    SwapBits(r, l, 8, 0x00ff00ff);
    SwapBits(l, r, 1, 0x55555555);
    l = std::rotl(l, 1);
    r = std::rotl(r, 1);
}

inline void FinalPermutation(std::uint32_t& l, std::uint32_t& r) {
    l = std::rotr(l, 1);
    r = std::rotr(r, 1);
    SwapBits(l, r, 1, 0x55555555);
    SwapBits(r, l, 8, 0x00ff00ff);
    SwapBits(r, l, 2, 0x33333333);
    SwapBits(l, r, 16, 0x0000ffff);
    SwapBits(l, r, 4, 0x0f0f0f0f);
}

inline std::uint32_t RoundFunction(std::uint32_t r, std::uint32_t k0, std::uint32_t k1) {
    std::uint32_t w = std::rotr(r, 4) ^ k0;
    std::uint32_t f =
        Sp[6][w & 63] | Sp[4][(w >> 8) & 63] | Sp[2][(w >> 16) & 63] | Sp[0][(w >> 24) & 63];
    w = r ^ k1;
    f |= Sp[7][w & 63] | Sp[5][(w >> 8) & 63] | Sp[3][(w >> 16) & 63] | Sp[1][(w >> 24) & 63];
    return f;
}

// Sixteen rounds with the subkeys in the order given by step (+2 to encrypt,
// -2 to decrypt), two rounds per turn so that the halves never swap.
template <int Step>
inline void Crypt(const std::uint32_t* subkeys, const std::uint8_t* in, std::uint8_t* out) {
    std::uint32_t l = LoadBig32(in);
    std::uint32_t r = LoadBig32(in + 4);
    InitialPermutation(l, r);
    const std::uint32_t* k = Step > 0 ? subkeys : subkeys + 30;
    for (int round = 0; round < 16; round += 2) {
        l ^= RoundFunction(r, k[0], k[1]);
        k += Step;
        r ^= RoundFunction(l, k[0], k[1]);
        k += Step;
    }
    // The last round does not swap: the output is R16 L16.
    FinalPermutation(r, l);
    StoreBig32(out, r);
    StoreBig32(out + 4, l);
}

} // namespace

void Des::SetKey(const std::uint8_t* key) {
    std::uint64_t k = 0;
    for (int i = 0; i < 8; ++i)
        k = k << 8 | key[i];

    std::uint64_t cd = 0;
    for (int i = 0; i < 56; ++i)
        cd = cd << 1 | ((k >> (64 - PermutedChoice1[i])) & 1);
    std::uint32_t c = static_cast<std::uint32_t>(cd >> 28) & 0x0fffffff;
    std::uint32_t d = static_cast<std::uint32_t>(cd) & 0x0fffffff;

    for (int round = 0; round < 16; ++round) {
        for (int s = 0; s < KeyShifts[round]; ++s) {
            c = ((c << 1) | (c >> 27)) & 0x0fffffff;
            d = ((d << 1) | (d >> 27)) & 0x0fffffff;
        }
        std::uint64_t joined = static_cast<std::uint64_t>(c) << 28 | d;
        std::uint64_t subkey = 0;
        for (int i = 0; i < 48; ++i)
            subkey = subkey << 1 | ((joined >> (56 - PermutedChoice2[i])) & 1);

        std::uint32_t group[8];
        for (int g = 0; g < 8; ++g)
            group[g] = static_cast<std::uint32_t>(subkey >> (42 - 6 * g)) & 63;
        Subkeys[2 * round] = group[0] << 24 | group[2] << 16 | group[4] << 8 | group[6];
        Subkeys[2 * round + 1] = group[1] << 24 | group[3] << 16 | group[5] << 8 | group[7];
    }
}

void Des::EncryptBlock(const std::uint8_t* in, std::uint8_t* out) const {
    Crypt<2>(Subkeys, in, out);
}

void Des::DecryptBlock(const std::uint8_t* in, std::uint8_t* out) const {
    Crypt<-2>(Subkeys, in, out);
}

void Des::EncryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t count) const {
    for (; count > 0; --count, in += 8, out += 8)
        Crypt<2>(Subkeys, in, out);
}

void Des::DecryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t count) const {
    for (; count > 0; --count, in += 8, out += 8)
        Crypt<-2>(Subkeys, in, out);
}

} // namespace Orvane
