#include "storage/Safer.h"

#include <array>

namespace Orvane {

namespace {

// The nonlinear layer: exponentiation and logarithm to the base 45 in the
// field of 257 elements, with 256 written as byte 0 (45^128 = 256, and
// log 0 = 128).
struct ExpLogTables {
    std::array<std::uint8_t, 256> Exp{};
    std::array<std::uint8_t, 256> Log{};
};

constexpr ExpLogTables MakeExpLogTables() {
    ExpLogTables t;
    unsigned power = 1;
    for (unsigned i = 0; i < 256; ++i) {
        std::uint8_t value = static_cast<std::uint8_t>(power & 0xff);
        t.Exp[i] = value;
        t.Log[value] = static_cast<std::uint8_t>(i);
        power = power * 45 % 257;
    }
    return t;
}

constexpr ExpLogTables Tables = MakeExpLogTables();
constexpr const std::array<std::uint8_t, 256>& Exp = Tables.Exp;
constexpr const std::array<std::uint8_t, 256>& Log = Tables.Log;

static_assert(Exp[0] == 1 && Exp[1] == 45 && Exp[128] == 0 && Log[0] == 128);

constexpr std::uint8_t RotateLeft3(std::uint8_t b) {
    return static_cast<std::uint8_t>(b << 3 | b >> 5);
}

// The 2-point pseudo-Hadamard transform (x, y) -> (2x + y, x + y) and its
// inverse, on bytes.
inline void Pht(std::uint8_t& x, std::uint8_t& y) {
    y = static_cast<std::uint8_t>(y + x);
    x = static_cast<std::uint8_t>(x + y);
}

inline void InversePht(std::uint8_t& x, std::uint8_t& y) {
    x = static_cast<std::uint8_t>(x - y);
    y = static_cast<std::uint8_t>(y - x);
}

// Two blocks at once. Each of the eight byte positions of both blocks shares
// one 64-bit word, the first block's byte in bits 0..31 and the second's in
// bits 32..63. Additions and XORs then serve both blocks in one operation;
// only the table lookups go byte by byte. Every lane value is only ever taken
// modulo 256, so a lane may grow past 255 as long as the low lane neither
// goes below 0 nor reaches 2^32 (it would then disturb the high lane; what
// leaves the top of the high lane is lost harmlessly).
//
// Encrypting only adds: the low lane stays below 27 * 510 + 255. Decrypting
// subtracts, so there the low lane carries a bias, a multiple of 256 that
// keeps every difference positive. The biases at a round's start are those
// that the linear layer makes of a bias of DecryptBias in every position; the
// inverse layer turns them back into DecryptBias, larger than any value the
// unbiased bytes reach through it (at most 27 * 255). They ride in the
// prepared subkeys and cost no operation: added where the round adds a
// subkey, ORed in where it XORs one (the biases have no bits below bit 8).
constexpr std::uint64_t DecryptBias = 1 << 16;
constexpr std::uint64_t RoundStartBias[8] = {27 * DecryptBias, 18 * DecryptBias, 18 * DecryptBias,
                                             12 * DecryptBias, 18 * DecryptBias, 12 * DecryptBias,
                                             12 * DecryptBias, 8 * DecryptBias};

struct PairTables {
    std::array<std::uint64_t, 256> ExpLow{}, ExpHigh{}, LogLow{}, LogHigh{};
};

constexpr PairTables MakePairTables() {
    PairTables t;
    for (int i = 0; i < 256; ++i) {
        t.ExpLow[i] = Exp[i];
        t.ExpHigh[i] = std::uint64_t(Exp[i]) << 32;
        t.LogLow[i] = Log[i];
        t.LogHigh[i] = std::uint64_t(Log[i]) << 32;
    }
    return t;
}

constexpr PairTables Pair = MakePairTables();

inline std::uint64_t ExpPair(std::uint64_t x) {
    return Pair.ExpLow[x & 0xff] | Pair.ExpHigh[(x >> 32) & 0xff];
}

inline std::uint64_t LogPair(std::uint64_t x) {
    return Pair.LogLow[x & 0xff] | Pair.LogHigh[(x >> 32) & 0xff];
}

inline void Pht(std::uint64_t& x, std::uint64_t& y) {
    y += x;
    x += y;
}

inline void InversePht(std::uint64_t& x, std::uint64_t& y) {
    x -= y;
    y -= x;
}

inline std::uint64_t LoadPair(const std::uint8_t* in, int i) {
    return in[i] | std::uint64_t(in[8 + i]) << 32;
}

inline void StorePair(std::uint8_t* out, int i, std::uint64_t v) {
    out[i] = static_cast<std::uint8_t>(v);
    out[8 + i] = static_cast<std::uint8_t>(v >> 32);
}

} // namespace

void Safer::SetKey(const std::uint8_t* key, bool strengthened) {
    // The key register, with a ninth byte (the XOR of the others) that only
    // the strengthened schedule draws on.
    std::uint8_t reg[9];
    reg[8] = 0;
    for (int j = 0; j < 8; ++j) {
        reg[j] = key[j];
        reg[8] ^= key[j];
    }

    std::uint8_t* out = Schedule;
    *out++ = Rounds;
    for (int j = 0; j < 8; ++j)
        *out++ = reg[j];

    // Subkey n (n = 2 .. 2r + 1): each register byte rotated left by three
    // bits more than for the one before, plus the bias byte
    // 45^(45^(9n + j) mod 257) mod 257 for byte j = 1 .. 8. The strengthened
    // schedule also takes its bytes from a window that moves one place along
    // the nine register bytes per subkey.
    for (int n = 2; n <= SubkeyCount; ++n) {
        for (auto& b : reg)
            b = RotateLeft3(b);
        for (int j = 0; j < 8; ++j) {
            std::uint8_t bias = Exp[Exp[(9 * n + j + 1) & 0xff]];
            std::uint8_t k = strengthened ? reg[(j + n - 1) % 9] : reg[j];
            *out++ = static_cast<std::uint8_t>(k + bias);
        }
    }

    // The subkeys for two blocks at once: every byte in both lanes, and for
    // decrypting, with the biases folded in where a round's start needs them
    // (the odd-numbered subkeys, the output one among them).
    for (int i = 0; i < 8 * SubkeyCount; ++i) {
        const std::uint64_t k = Schedule[1 + i];
        const std::uint64_t both = k | k << 32;
        PairEncrypt[i] = both;
        const int position = i % 8;
        const bool roundStart = (i / 8) % 2 == 0;
        const bool xored = position == 0 || position == 3 || position == 4 || position == 7;
        if (!roundStart)
            PairDecrypt[i] = both;
        else if (xored)
            PairDecrypt[i] = both | RoundStartBias[position];
        else
            PairDecrypt[i] =
                (RoundStartBias[position] - k) + (((std::uint64_t(1) << 32) - k) << 32);
    }
}

void Safer::EncryptBlock(const std::uint8_t* in, std::uint8_t* out) const {
    std::uint8_t a = in[0], b = in[1], c = in[2], d = in[3];
    std::uint8_t e = in[4], f = in[5], g = in[6], h = in[7];
    const std::uint8_t* k = Schedule + 1;

    for (int round = 0; round < Rounds; ++round, k += 16) {
        // Mix in the first subkey: XOR on bytes 1, 4, 5, 8 and addition on
        // the others; then exp or log; then the second subkey the other way.
        a = static_cast<std::uint8_t>(Exp[a ^ k[0]] + k[8]);
        b = Log[static_cast<std::uint8_t>(b + k[1])] ^ k[9];
        c = Log[static_cast<std::uint8_t>(c + k[2])] ^ k[10];
        d = static_cast<std::uint8_t>(Exp[d ^ k[3]] + k[11]);
        e = static_cast<std::uint8_t>(Exp[e ^ k[4]] + k[12]);
        f = Log[static_cast<std::uint8_t>(f + k[5])] ^ k[13];
        g = Log[static_cast<std::uint8_t>(g + k[6])] ^ k[14];
        h = static_cast<std::uint8_t>(Exp[h ^ k[7]] + k[15]);

        // Three layers of 2-point transforms. Between the layers the bytes
        // are shuffled so that every output byte depends on every input byte;
        // the pairing here takes the shuffle into account, and the renaming
        // at the end puts the bytes where the shuffle leaves them.
        Pht(a, b);
        Pht(c, d);
        Pht(e, f);
        Pht(g, h);
        Pht(a, c);
        Pht(e, g);
        Pht(b, d);
        Pht(f, h);
        Pht(a, e);
        Pht(b, f);
        Pht(c, g);
        Pht(d, h);
        std::uint8_t t = b;
        b = e;
        e = c;
        c = t;
        t = d;
        d = f;
        f = g;
        g = t;
    }

    // The output transformation: the last subkey, mixed as at a round start.
    out[0] = a ^ k[0];
    out[1] = static_cast<std::uint8_t>(b + k[1]);
    out[2] = static_cast<std::uint8_t>(c + k[2]);
    out[3] = d ^ k[3];
    out[4] = e ^ k[4];
    out[5] = static_cast<std::uint8_t>(f + k[5]);
    out[6] = static_cast<std::uint8_t>(g + k[6]);
    out[7] = h ^ k[7];
}

void Safer::DecryptBlock(const std::uint8_t* in, std::uint8_t* out) const {
    const std::uint8_t* k = Schedule + 1 + 16 * Rounds;
    std::uint8_t a = in[0] ^ k[0];
    std::uint8_t b = static_cast<std::uint8_t>(in[1] - k[1]);
    std::uint8_t c = static_cast<std::uint8_t>(in[2] - k[2]);
    std::uint8_t d = in[3] ^ k[3];
    std::uint8_t e = in[4] ^ k[4];
    std::uint8_t f = static_cast<std::uint8_t>(in[5] - k[5]);
    std::uint8_t g = static_cast<std::uint8_t>(in[6] - k[6]);
    std::uint8_t h = in[7] ^ k[7];

    for (int round = 0; round < Rounds; ++round) {
        k -= 16;
        std::uint8_t t = e;
        e = b;
        b = c;
        c = t;
        t = f;
        f = d;
        d = g;
        g = t;
        InversePht(a, e);
        InversePht(b, f);
        InversePht(c, g);
        InversePht(d, h);
        InversePht(a, c);
        InversePht(e, g);
        InversePht(b, d);
        InversePht(f, h);
        InversePht(a, b);
        InversePht(c, d);
        InversePht(e, f);
        InversePht(g, h);

        // exp and log undo each other, so each byte goes back through the
        // other table.
        a = Log[static_cast<std::uint8_t>(a - k[8])] ^ k[0];
        b = static_cast<std::uint8_t>(Exp[b ^ k[9]] - k[1]);
        c = static_cast<std::uint8_t>(Exp[c ^ k[10]] - k[2]);
        d = Log[static_cast<std::uint8_t>(d - k[11])] ^ k[3];
        e = Log[static_cast<std::uint8_t>(e - k[12])] ^ k[4];
        f = static_cast<std::uint8_t>(Exp[f ^ k[13]] - k[5]);
        g = static_cast<std::uint8_t>(Exp[g ^ k[14]] - k[6]);
        h = Log[static_cast<std::uint8_t>(h - k[15])] ^ k[7];
    }

    out[0] = a;
    out[1] = b;
    out[2] = c;
    out[3] = d;
    out[4] = e;
    out[5] = f;
    out[6] = g;
    out[7] = h;
}

void Safer::EncryptPair(const std::uint8_t* in, std::uint8_t* out) const {
    std::uint64_t a = LoadPair(in, 0), b = LoadPair(in, 1), c = LoadPair(in, 2),
                  d = LoadPair(in, 3), e = LoadPair(in, 4), f = LoadPair(in, 5),
                  g = LoadPair(in, 6), h = LoadPair(in, 7);
    const std::uint64_t* k = PairEncrypt;

    for (int round = 0; round < Rounds; ++round, k += 16) {
        a = ExpPair(a ^ k[0]) + k[8];
        b = LogPair(b + k[1]) ^ k[9];
        c = LogPair(c + k[2]) ^ k[10];
        d = ExpPair(d ^ k[3]) + k[11];
        e = ExpPair(e ^ k[4]) + k[12];
        f = LogPair(f + k[5]) ^ k[13];
        g = LogPair(g + k[6]) ^ k[14];
        h = ExpPair(h ^ k[7]) + k[15];

        Pht(a, b);
        Pht(c, d);
        Pht(e, f);
        Pht(g, h);
        Pht(a, c);
        Pht(e, g);
        Pht(b, d);
        Pht(f, h);
        Pht(a, e);
        Pht(b, f);
        Pht(c, g);
        Pht(d, h);
        std::uint64_t t = b;
        b = e;
        e = c;
        c = t;
        t = d;
        d = f;
        f = g;
        g = t;
    }

    StorePair(out, 0, a ^ k[0]);
    StorePair(out, 1, b + k[1]);
    StorePair(out, 2, c + k[2]);
    StorePair(out, 3, d ^ k[3]);
    StorePair(out, 4, e ^ k[4]);
    StorePair(out, 5, f + k[5]);
    StorePair(out, 6, g + k[6]);
    StorePair(out, 7, h ^ k[7]);
}

void Safer::DecryptPair(const std::uint8_t* in, std::uint8_t* out) const {
    const std::uint64_t* k = PairDecrypt + 16 * Rounds;
    std::uint64_t a = LoadPair(in, 0) ^ k[0], b = LoadPair(in, 1) + k[1],
                  c = LoadPair(in, 2) + k[2], d = LoadPair(in, 3) ^ k[3],
                  e = LoadPair(in, 4) ^ k[4], f = LoadPair(in, 5) + k[5],
                  g = LoadPair(in, 6) + k[6], h = LoadPair(in, 7) ^ k[7];

    for (int round = 0; round < Rounds; ++round) {
        k -= 16;
        std::uint64_t t = e;
        e = b;
        b = c;
        c = t;
        t = f;
        f = d;
        d = g;
        g = t;
        InversePht(a, e);
        InversePht(b, f);
        InversePht(c, g);
        InversePht(d, h);
        InversePht(a, c);
        InversePht(e, g);
        InversePht(b, d);
        InversePht(f, h);
        InversePht(a, b);
        InversePht(c, d);
        InversePht(e, f);
        InversePht(g, h);

        // The prepared round-start subkeys subtract by adding (bias - k).
        a = LogPair(a - k[8]) ^ k[0];
        b = ExpPair(b ^ k[9]) + k[1];
        c = ExpPair(c ^ k[10]) + k[2];
        d = LogPair(d - k[11]) ^ k[3];
        e = LogPair(e - k[12]) ^ k[4];
        f = ExpPair(f ^ k[13]) + k[5];
        g = ExpPair(g ^ k[14]) + k[6];
        h = LogPair(h - k[15]) ^ k[7];
    }

    StorePair(out, 0, a);
    StorePair(out, 1, b);
    StorePair(out, 2, c);
    StorePair(out, 3, d);
    StorePair(out, 4, e);
    StorePair(out, 5, f);
    StorePair(out, 6, g);
    StorePair(out, 7, h);
}

void Safer::EncryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t count) const {
    for (; count >= 2; count -= 2, in += 16, out += 16)
        EncryptPair(in, out);
    if (count == 1)
        EncryptBlock(in, out);
}

void Safer::DecryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t count) const {
    for (; count >= 2; count -= 2, in += 16, out += 16)
        DecryptPair(in, out);
    if (count == 1)
        DecryptBlock(in, out);
}

} // namespace Orvane
