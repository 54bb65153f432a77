/*
 * Turns a byte stream into a 16-byte digest by running 64-byte blocks through one compression
 * routine that updates four chaining words. Md5Init must come first; Md5Update then compresses
 * whole blocks and leaves the remainder in the state's buffer, and Md5Final pads that remainder
 * and reads out the words. The bit count does double duty: it gives the message length for the
 * padding and, taken modulo 64 bytes, the fill of the buffer, so no separate fill counter has to
 * be kept in step. Nothing is held outside the caller's state, so a copied state continues
 * independently.
 */
#include "storage/Md5.h"

#include <bit>
#include <cstring>

namespace Orvane {

namespace {

// The copy works at any alignment, which matters because Md5Update passes the caller's own pointer
// down to here. Bytes 01 02 03 04 give 0x04030201 on either branch.
inline std::uint32_t LoadLittle32(const std::uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    } else {
        return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
               std::uint32_t(p[3]) << 24;
    }
}

inline void StoreLittle32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}

// The four round functions, each in the form that needs the fewest
// operations: F and G as selections, H as a plain parity, I as written.
inline std::uint32_t F(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    // Each 1 bit in x picks the bit of y, each 0 bit that of z.
    return z ^ (x & (y ^ z));
}
inline std::uint32_t G(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    // The same selection with z as the selector: 1 picks x, 0 picks y.
    return y ^ (z & (x ^ y));
}
inline std::uint32_t H(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return x ^ y ^ z;
}
inline std::uint32_t I(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return y ^ (x | ~z);
}

// The round function is a template argument, so it is fixed at compile time for each call. Only a
// is changed; the callers shift the roles of the four words by one place per step instead of
// moving values. Sums wrap modulo 2^32, as the algorithm requires.
template <std::uint32_t (*Fn)(std::uint32_t, std::uint32_t, std::uint32_t)>
inline void Step(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                 std::uint32_t x, std::uint32_t t, int s) {
    a = b + std::rotl(a + Fn(b, c, d) + x + t, s);
}

// Hashes `blocks` consecutive 64-byte blocks into the chaining words.
void Transform(std::uint32_t state[4], const std::uint8_t* data, std::size_t blocks) {
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (; blocks > 0; --blocks, data += 64) {
        std::uint32_t x[16];
        for (int i = 0; i < 16; ++i)
            x[i] = LoadLittle32(data + 4 * i);
        // The words from before this block, added back after the 64 steps; without that addition
        // the steps could be run backwards.
        const std::uint32_t aa = a, bb = b, cc = c, dd = d;

        Step<F>(a, b, c, d, x[0], 0xd76aa478, 7);
        Step<F>(d, a, b, c, x[1], 0xe8c7b756, 12);
        Step<F>(c, d, a, b, x[2], 0x242070db, 17);
        Step<F>(b, c, d, a, x[3], 0xc1bdceee, 22);
        Step<F>(a, b, c, d, x[4], 0xf57c0faf, 7);
        Step<F>(d, a, b, c, x[5], 0x4787c62a, 12);
        Step<F>(c, d, a, b, x[6], 0xa8304613, 17);
        Step<F>(b, c, d, a, x[7], 0xfd469501, 22);
        Step<F>(a, b, c, d, x[8], 0x698098d8, 7);
        Step<F>(d, a, b, c, x[9], 0x8b44f7af, 12);
        Step<F>(c, d, a, b, x[10], 0xffff5bb1, 17);
        Step<F>(b, c, d, a, x[11], 0x895cd7be, 22);
        Step<F>(a, b, c, d, x[12], 0x6b901122, 7);
        Step<F>(d, a, b, c, x[13], 0xfd987193, 12);
        Step<F>(c, d, a, b, x[14], 0xa679438e, 17);
        Step<F>(b, c, d, a, x[15], 0x49b40821, 22);

        // Step i of this round, counted from 0, takes word (1 + 5i) mod 16, so i = 3 takes x[0].
        Step<G>(a, b, c, d, x[1], 0xf61e2562, 5);
        Step<G>(d, a, b, c, x[6], 0xc040b340, 9);
        Step<G>(c, d, a, b, x[11], 0x265e5a51, 14);
        Step<G>(b, c, d, a, x[0], 0xe9b6c7aa, 20);
        Step<G>(a, b, c, d, x[5], 0xd62f105d, 5);
        Step<G>(d, a, b, c, x[10], 0x02441453, 9);
        Step<G>(c, d, a, b, x[15], 0xd8a1e681, 14);
        Step<G>(b, c, d, a, x[4], 0xe7d3fbc8, 20);
        Step<G>(a, b, c, d, x[9], 0x21e1cde6, 5);
        Step<G>(d, a, b, c, x[14], 0xc33707d6, 9);
        Step<G>(c, d, a, b, x[3], 0xf4d50d87, 14);
        Step<G>(b, c, d, a, x[8], 0x455a14ed, 20);
        Step<G>(a, b, c, d, x[13], 0xa9e3e905, 5);
        Step<G>(d, a, b, c, x[2], 0xfcefa3f8, 9);
        Step<G>(c, d, a, b, x[7], 0x676f02d9, 14);
        Step<G>(b, c, d, a, x[12], 0x8d2a4c8a, 20);

        // Here the word is (5 + 3i) mod 16.
        Step<H>(a, b, c, d, x[5], 0xfffa3942, 4);
        Step<H>(d, a, b, c, x[8], 0x8771f681, 11);
        Step<H>(c, d, a, b, x[11], 0x6d9d6122, 16);
        Step<H>(b, c, d, a, x[14], 0xfde5380c, 23);
        Step<H>(a, b, c, d, x[1], 0xa4beea44, 4);
        Step<H>(d, a, b, c, x[4], 0x4bdecfa9, 11);
        Step<H>(c, d, a, b, x[7], 0xf6bb4b60, 16);
        Step<H>(b, c, d, a, x[10], 0xbebfbc70, 23);
        Step<H>(a, b, c, d, x[13], 0x289b7ec6, 4);
        Step<H>(d, a, b, c, x[0], 0xeaa127fa, 11);
        Step<H>(c, d, a, b, x[3], 0xd4ef3085, 16);
        Step<H>(b, c, d, a, x[6], 0x04881d05, 23);
        Step<H>(a, b, c, d, x[9], 0xd9d4d039, 4);
        Step<H>(d, a, b, c, x[12], 0xe6db99e5, 11);
        Step<H>(c, d, a, b, x[15], 0x1fa27cf8, 16);
        Step<H>(b, c, d, a, x[2], 0xc4ac5665, 23);

        // Here the word is 7i mod 16.
        Step<I>(a, b, c, d, x[0], 0xf4292244, 6);
        Step<I>(d, a, b, c, x[7], 0x432aff97, 10);
        Step<I>(c, d, a, b, x[14], 0xab9423a7, 15);
        Step<I>(b, c, d, a, x[5], 0xfc93a039, 21);
        Step<I>(a, b, c, d, x[12], 0x655b59c3, 6);
        Step<I>(d, a, b, c, x[3], 0x8f0ccc92, 10);
        Step<I>(c, d, a, b, x[10], 0xffeff47d, 15);
        Step<I>(b, c, d, a, x[1], 0x85845dd1, 21);
        Step<I>(a, b, c, d, x[8], 0x6fa87e4f, 6);
        Step<I>(d, a, b, c, x[15], 0xfe2ce6e0, 10);
        Step<I>(c, d, a, b, x[6], 0xa3014314, 15);
        Step<I>(b, c, d, a, x[13], 0x4e0811a1, 21);
        Step<I>(a, b, c, d, x[4], 0xf7537e82, 6);
        Step<I>(d, a, b, c, x[11], 0xbd3af235, 10);
        Step<I>(c, d, a, b, x[2], 0x2ad7d2bb, 15);
        Step<I>(b, c, d, a, x[9], 0xeb86d391, 21);

        a += aa;
        b += bb;
        c += cc;
        d += dd;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
}

} // namespace

void Md5Init(Md5State& state) {
    state.State[0] = 0x67452301;
    state.State[1] = 0xefcdab89;
    state.State[2] = 0x98badcfe;
    state.State[3] = 0x10325476;
    state.BitCount = 0;
    std::memset(state.Buffer, 0, sizeof state.Buffer);
}

void Md5Update(Md5State& state, const void* data, std::size_t length) {
    // Returning early keeps a null pointer with zero length away from memcpy.
    if (length == 0)
        return;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t held = static_cast<std::size_t>((state.BitCount >> 3) & 63);
    // The length is counted modulo 2^64 bits, as the padding rule says.
    state.BitCount += static_cast<std::uint64_t>(length) << 3;

    // A partly filled buffer must be completed first to keep the bytes in order. With 60 bytes
    // held and 100 arriving, 4 complete the block, 64 are hashed straight from the input and 32
    // are buffered.
    if (held > 0) {
        std::size_t take = 64 - held;
        if (length < take) {
            std::memcpy(state.Buffer + held, bytes, length);
            return;
        }
        std::memcpy(state.Buffer + held, bytes, take);
        Transform(state.State, state.Buffer, 1);
        bytes += take;
        length -= take;
    }
    if (length >= 64) {
        Transform(state.State, bytes, length / 64);
        // Advances past the whole blocks: for 200 bytes, 192 are skipped and 8 remain.
        bytes += length & ~std::size_t(63);
        length &= 63;
    }
    if (length > 0)
        std::memcpy(state.Buffer, bytes, length);
}

Md5Digest Md5Final(Md5State& state) {
    const std::uint64_t bits = state.BitCount;
    // At most 63, since Md5Update compresses a full buffer at once, so the 0x80 marker always has
    // room.
    std::size_t held = static_cast<std::size_t>((bits >> 3) & 63);

    state.Buffer[held++] = 0x80;
    // The length needs the last 8 bytes of a block. With 55 bytes held the marker ends at 56 and
    // one block suffices; with 56 it ends at 57, so this block is zero-filled and hashed, and the
    // length goes into a second one.
    if (held > 56) {
        std::memset(state.Buffer + held, 0, 64 - held);
        Transform(state.State, state.Buffer, 1);
        held = 0;
    }
    std::memset(state.Buffer + held, 0, 56 - held);
    // Low byte first: a 3-byte message stores 24 at index 56 and zeros after it.
    for (int i = 0; i < 8; ++i)
        state.Buffer[56 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    Transform(state.State, state.Buffer, 1);

    Md5Digest digest;
    for (int i = 0; i < 4; ++i)
        StoreLittle32(digest.data() + 4 * i, state.State[i]);
    return digest;
}

Md5Digest Md5Hash(const void* data, std::size_t length) {
    Md5State state;
    Md5Init(state);
    Md5Update(state, data, length);
    return Md5Final(state);
}

} // namespace Orvane
