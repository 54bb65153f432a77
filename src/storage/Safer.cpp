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

} // namespace Orvane
