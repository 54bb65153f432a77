#include "lcd/CompressGraphic.h"

#include <bit>
#include <cstring>

namespace Orvane {

namespace {

constexpr std::size_t MaxLiteral = 127;
constexpr std::uint64_t Ones = 0x0101010101010101ull;
constexpr std::uint64_t Highs = 0x8080808080808080ull;
constexpr bool LittleEndian = std::endian::native == std::endian::little;

std::uint64_t Load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Index of the lowest byte of x that is zero; x must have one. The borrow of
// the classic zero-byte test only marks bytes above a real zero byte, so the
// lowest mark is exact.
std::size_t FirstZeroByte(std::uint64_t x) {
    std::uint64_t marks = (x - Ones) & ~x & Highs;
    return static_cast<std::size_t>(std::countr_zero(marks)) >> 3;
}

// The first k >= from with b[k] == b[k + 1], or length when there is none.
// Graphic payloads are mostly long stretches of white, and text rows are short
// literals between them, so both scans go eight bytes at a time.
std::size_t FindPair(const std::uint8_t* b, std::size_t from, std::size_t length) {
    std::size_t k = from;
    if constexpr (LittleEndian) {
        while (k + 9 <= length) {
            std::uint64_t x = Load64(b + k) ^ Load64(b + k + 1);
            if ((x - Ones) & ~x & Highs)
                return k + FirstZeroByte(x);
            k += 8;
        }
    }
    for (; k + 1 < length; ++k) {
        if (b[k] == b[k + 1])
            return k;
    }
    return length;
}

// The end of the stretch of bytes equal to b[from].
std::size_t RunEnd(const std::uint8_t* b, std::size_t from, std::size_t length) {
    const std::uint8_t value = b[from];
    std::size_t j = from + 1;
    if constexpr (LittleEndian) {
        const std::uint64_t pattern = value * Ones;
        while (j + 8 <= length) {
            std::uint64_t x = Load64(b + j) ^ pattern;
            if (x)
                return j + (static_cast<std::size_t>(std::countr_zero(x)) >> 3);
            j += 8;
        }
    }
    while (j < length && b[j] == value)
        ++j;
    return j;
}

std::size_t LiteralCost(std::size_t n) {
    return n + (n + MaxLiteral - 1) / MaxLiteral;
}
std::size_t RunCost(std::size_t n, std::size_t f) {
    return 2 * ((n + f - 1) / f);
}

struct CountSink {
    std::size_t Size = 0;

    bool Stopped() const { return false; }
    void Literal(const std::uint8_t*, std::size_t n) { Size += LiteralCost(n); }
    void Run(std::uint8_t, std::size_t n, std::size_t f) { Size += RunCost(n, f); }
};

// Checked sinks measure each stretch's groups before writing them and stop
// at the first that would pass the end; unchecked ones serve buffers of the
// worst-case size.
template <bool Checked>
struct WriteSink {
    std::uint8_t* Out;
    std::uint8_t* End;
    bool Overflow = false;

    bool Stopped() const { return Checked && Overflow; }

    bool Room(std::size_t cost) {
        if (Checked && cost > static_cast<std::size_t>(End - Out))
            Overflow = true;
        return !Stopped();
    }
    void Literal(const std::uint8_t* p, std::size_t n) {
        if (!Room(LiteralCost(n)))
            return;
        while (n > 0) {
            std::size_t k = n < MaxLiteral ? n : MaxLiteral;
            *Out++ = static_cast<std::uint8_t>(k);
            std::memcpy(Out, p, k);
            Out += k;
            p += k;
            n -= k;
        }
    }
    void Run(std::uint8_t value, std::size_t n, std::size_t f) {
        if (!Room(RunCost(n, f)))
            return;
        const std::uint8_t full = static_cast<std::uint8_t>(0x80 | f);
        for (; n >= f; n -= f) {
            Out[0] = full;
            Out[1] = value;
            Out += 2;
        }
        if (n > 0) {
            Out[0] = static_cast<std::uint8_t>(0x80 | n);
            Out[1] = value;
            Out += 2;
        }
    }
};

// Splits the input into stretches of equal bytes: those of two or more become
// runs, the single bytes between them literals. This is the same grouping as
// a byte-by-byte scan that opens a run at the first repeated byte, holds back
// a byte that would end a full literal when it opens a run, and caps runs at
// the factor.
template <class Sink>
void Encode(std::size_t factor, const std::uint8_t* b, std::size_t length, Sink& sink) {
    std::size_t i = 0;
    while (i < length) {
        std::size_t k = FindPair(b, i, length);
        if (k >= length)
            break;
        sink.Literal(b + i, k - i);
        std::size_t j = RunEnd(b, k, length);
        sink.Run(b[k], j - k, factor);
        if (sink.Stopped())
            return;
        i = j;
    }
    sink.Literal(b + i, length - i);
}

} // namespace

std::int32_t EffectiveCompressionFactor(std::int32_t factor) {
    return factor >= 1 && factor <= 127 ? factor : 127;
}

std::size_t CompressGraphic(std::int32_t factor, const std::uint8_t* bytes, std::size_t length,
                            std::uint8_t* out, std::size_t capacity) {
    if (!bytes || length == 0)
        return 0;
    const std::size_t f = static_cast<std::size_t>(EffectiveCompressionFactor(factor));
    if (!out) {
        CountSink count;
        Encode(f, bytes, length, count);
        return count.Size;
    }
    if (capacity >= CompressGraphicBound(length)) {
        WriteSink<false> write{out, out + capacity};
        Encode(f, bytes, length, write);
        return static_cast<std::size_t>(write.Out - out);
    }
    WriteSink<true> write{out, out + capacity};
    Encode(f, bytes, length, write);
    return write.Overflow ? 0 : static_cast<std::size_t>(write.Out - out);
}

std::vector<std::uint8_t> CompressGraphic(std::int32_t factor, const std::uint8_t* bytes,
                                          std::size_t length) {
    if (!bytes || length == 0)
        return {};
    const std::size_t f = static_cast<std::size_t>(EffectiveCompressionFactor(factor));
    CountSink count;
    Encode(f, bytes, length, count);
    std::vector<std::uint8_t> out(count.Size);
    WriteSink<false> write{out.data(), out.data() + out.size()};
    Encode(f, bytes, length, write);
    return out;
}

} // namespace Orvane
