/*
 * Pins down the pad's run-length packing by known byte strings, a second encoder and round trips.
 * A packed stream is a row of groups: a count byte below 0x80 followed by that many literal bytes,
 * or 0x80 plus a count followed by one byte to repeat. Corpus inputs go through CompressGraphic
 * and are compared with ScanCompress, expanded again, or packed into buffers of exact, roomy and
 * short size. The last four tests drive DecompressGraphic directly with hand-made, cut and random
 * streams.
 */
#include "lcd/CompressGraphic.h"

#include "lcd/LCDGraphicDecode.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <numeric>
#include <random>
#include <string>
#include <vector>

using namespace Orvane;

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string Hex(const Bytes& b) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (auto v : b) {
        if (!s.empty())
            s += ' ';
        s += digits[v >> 4];
        s += digits[v & 15];
    }
    return s;
}

// The encoder as the pad's documentation walks it, byte by byte: a pending
// literal or a current run, each byte compared with the one before it. Kept
// deliberately naive so that the product's stretch-at-a-time encoder is
// checked against an independent reading of the same rules (factors 3..127).
Bytes ScanCompress(int f, const Bytes& b) {
    Bytes out;
    const std::size_t n = b.size();
    if (n == 0)
        return out;
    // len goes out as the count byte itself, so it has to stay within 1 to 127: 128 would read as
    // a run.
    auto literal = [&](std::size_t start, std::size_t len) {
        out.push_back(static_cast<std::uint8_t>(len));
        out.insert(out.end(), b.begin() + start, b.begin() + start + len);
    };
    // The top bit marks a run and the low seven hold its count, so eight zeros become 88 00.
    auto run = [&](int count, std::uint8_t value) {
        out.push_back(static_cast<std::uint8_t>(0x80 | count));
        out.push_back(value);
    };
    if (n == 1) {
        literal(0, 1);
        return out;
    }
    bool inRun = false;
    std::size_t litStart = 0, litLen = 1;
    std::uint8_t value = 0;
    int count = 0;
    for (std::size_t c = 1; c < n; ++c) {
        const bool last = c == n - 1;
        if (!inRun) {
            // The first byte of a pair was counted into the pending literal one step earlier,
            // hence litLen - 1 below: 1 2 2 3 first writes the literal 01 01. litLen cannot be 0
            // here, since both places that clear it have seen that the next byte differs or that
            // there is none.
            if (b[c] == b[c - 1]) {
                if (litLen > 1)
                    literal(litStart, litLen - 1);
                inRun = true;
                value = b[c];
                count = 2;
                if (last)
                    run(2, value);
            } else {
                if (litLen == 0)
                    litStart = c;
                ++litLen;
                if (litLen == 127 || last) {
                    // Looks ahead at the limit so that a byte starting a run is not locked into
                    // the literal: 127 different bytes followed by a repeat of the last give a
                    // literal of 126 and then a run of two.
                    if (!last && b[c + 1] == b[c]) {
                        literal(litStart, litLen - 1);
                        litStart = c;
                        litLen = 1;
                    } else {
                        literal(litStart, litLen);
                        litLen = 0;
                    }
                }
            }
        } else if (b[c] == value) {
            ++count;
            if (count == f || last) {
                run(count, value);
                // The run goes on past a full group, so counting restarts at 0 and the next byte
                // makes it 1. Nine zeros with factor 8 therefore give 88 00 81 00.
                if (!last && b[c + 1] == value) {
                    count = 0;
                } else {
                    inRun = false;
                    litLen = 0;
                }
            }
        } else {
            run(count, value);
            inRun = false;
            litStart = c;
            litLen = 1;
            // The loop ends here, so a last byte that differs from the run has to be written at
            // once.
            if (last)
                literal(c, 1);
        }
    }
    return out;
}

Bytes Compress(int f, const Bytes& b) {
    return CompressGraphic(f, b.data(), b.size());
}

// Checks the group limits and expands the compressed form again.
Bytes Expand(const Bytes& packed, std::size_t size, int f) {
    // A run takes two bytes whatever its count and a literal takes its count plus one. i moves on
    // even for a count of 0, so a bad stream is reported without looping forever.
    for (std::size_t i = 0; i < packed.size();) {
        const int n = packed[i] & 0x7F;
        EXPECT_GE(n, 1) << "empty group at " << i;
        if (packed[i] & 0x80) {
            EXPECT_LE(n, f) << "run above the factor at " << i;
            i += 2;
        } else {
            i += 1 + n;
        }
    }
    // The stream carries no expanded length, so the caller passes it. Consumed has to match too,
    // or groups left over after the output is full would go unnoticed.
    Bytes out(size);
    GraphicDecodeResult r = DecompressGraphic(packed.data(), packed.size(), out.data(), size);
    EXPECT_EQ(r.Status, GraphicDecodeStatus::Complete);
    EXPECT_EQ(r.Consumed, packed.size());
    EXPECT_EQ(r.Produced, size);
    return out;
}

// Inputs that reach every branch: stretches just below, at and above the
// literal limit and the factors, runs at the very end, single bytes, blanks.
std::vector<Bytes> Corpus() {
    std::vector<Bytes> corpus;
    // The fixed seed makes every call return the same inputs, so a failure repeats.
    std::mt19937 rng(20240611);
    for (std::size_t n = 0; n <= 300; n += (n < 20 ? 1 : 7))
        corpus.emplace_back(n, 0);
    for (std::size_t lit : {1, 2, 125, 126, 127, 128, 129, 253, 254, 255}) {
        for (std::size_t tail : {0, 1, 2, 3, 9, 130}) {
            // The tail repeats the last value: tail 1 after 127 bytes hits the look-ahead at the
            // literal limit, and tail 130 gives a run of 131, longer than the largest count.
            Bytes b(lit);
            std::iota(b.begin(), b.end(), 1); // all different, never 0 within 255
            b.insert(b.end(), tail, b.empty() ? 0 : b.back());
            corpus.push_back(b);
            b.insert(b.begin(), 2, 0xEE);
            corpus.push_back(b);
        }
    }
    for (int k = 0; k < 300; ++k) {
        // Mostly long stretches with short stretches of noise, like a screen.
        Bytes b;
        // len is a lower bound: the last repeat can carry b up to 39 bytes beyond it.
        const std::size_t len = rng() % 600;
        const int repeatPercent = static_cast<int>(rng() % 100);
        while (b.size() < len) {
            if (!b.empty() && static_cast<int>(rng() % 100) < repeatPercent)
                b.insert(b.end(), 1 + rng() % 40, b.back());
            else
                b.push_back(static_cast<std::uint8_t>(rng() % 4 == 0 ? rng() : rng() % 3));
        }
        corpus.push_back(b);
    }
    return corpus;
}

} // namespace

TEST(CompressGraphic, KnownByteSequences) {
    // 130 different bytes exceed one literal: the first 127 fill a group headed 7F and the other
    // three follow under 03.
    Bytes upTo129(130);
    std::iota(upTo129.begin(), upTo129.end(), 0);
    Bytes literal127{0x7F};
    for (int v = 0; v < 127; ++v)
        literal127.push_back(static_cast<std::uint8_t>(v));
    for (int v : {0x03, 0x7F, 0x80, 0x81})
        literal127.push_back(static_cast<std::uint8_t>(v));
    struct Case {
        const char* name;
        int factor;
        Bytes in;
        Bytes out;
    } cases[] = {
        {"three_different", 8, {1, 2, 3}, {0x03, 1, 2, 3}},
        {"ten_zeros", 8, Bytes(10, 0), {0x88, 0, 0x82, 0}},
        {"nine_zeros_leave_a_run_of_one", 8, Bytes(9, 0), {0x88, 0, 0x81, 0}},
        {"pair_inside", 8, {1, 2, 2, 3}, {0x01, 1, 0x82, 2, 0x01, 3}},
        {"pair_alone", 8, {5, 5}, {0x82, 5}},
        {"pair_at_end", 8, {7, 8, 8}, {0x01, 7, 0x82, 8}},
        {"literal_limit", 8, upTo129, literal127},
        {"single_byte", 8, {0x2A}, {0x01, 0x2A}},
        {"ten_zeros_slow_factor", 6, Bytes(10, 0), {0x86, 0, 0x84, 0}},
        {"empty", 8, {}, {}},
        // The bitmap of the command examples: four zero bytes, factor 6.
        {"blank_bitmap", 6, Bytes(4, 0), {0x84, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Hex(Compress(c.factor, c.in)), Hex(c.out)) << c.name;
        EXPECT_EQ(Hex(ScanCompress(c.factor, c.in)), Hex(c.out)) << c.name << " (oracle)";
    }
}

TEST(CompressGraphic, MatchesTheByteByByteScanForEverySupportedFactor) {
    for (const Bytes& b : Corpus()) {
        // In a fresh run ScanCompress first compares the count with f at 3, so it cannot serve for
        // smaller factors.
        for (int f = 3; f <= 127; ++f) {
            Bytes got = Compress(f, b);
            Bytes want = ScanCompress(f, b);
            ASSERT_EQ(got, want) << "factor " << f << ", input " << Hex(b);
        }
    }
}

TEST(CompressGraphic, RoundTripsForAnyFactor) {
    for (const Bytes& b : Corpus()) {
        for (int f : {-5, 0, 1, 2, 3, 4, 6, 8, 16, 63, 126, 127, 128, 1000}) {
            Bytes packed = Compress(f, b);
            ASSERT_LE(packed.size(), CompressGraphicBound(b.size()));
            // Runs are held against the effective factor, since -5 or 1000 is no usable limit by
            // itself.
            ASSERT_EQ(Expand(packed, b.size(), EffectiveCompressionFactor(f)), b)
                << "factor " << f << ", input " << Hex(b);
        }
    }
}

TEST(CompressGraphic, FactorsOutsideTheCountTakeTheLargest) {
    struct Case {
        int factor;
        int effective;
    } cases[] = {{1, 1}, {2, 2}, {127, 127}, {0, 127}, {-1, 127}, {128, 127}, {100000, 127}};
    for (const auto& c : cases)
        EXPECT_EQ(EffectiveCompressionFactor(c.factor), c.effective) << c.factor;
    // A factor of 2 caps every run at two bytes, where a scan that checks the
    // count only after it grew past two would never cap it.
    EXPECT_EQ(Hex(Compress(2, Bytes(5, 9))), "82 09 82 09 81 09");
    EXPECT_EQ(Hex(Compress(1, Bytes(2, 9))), "81 09 81 09");
    // 300 zeros split into 127 + 127 + 46, and 0x80 | 46 is AE.
    EXPECT_EQ(Hex(Compress(0, Bytes(300, 0))), "FF 00 FF 00 AE 00");
}

TEST(CompressGraphic, CountingAndFillingAgree) {
    for (const Bytes& b : Corpus()) {
        const std::size_t count = CompressGraphic(6, b.data(), b.size(), nullptr, 0);
        // Exactly sized, as the design's second call gives it: sanitizers
        // catch a write past the end.
        Bytes exact(count);
        EXPECT_EQ(CompressGraphic(6, b.data(), b.size(), exact.data(), exact.size()), count);
        // One byte above the bound, so roomy[count] exists even if the packed form reaches the
        // bound; the CD there has to survive.
        Bytes roomy(CompressGraphicBound(b.size()) + 1, 0xCD);
        EXPECT_EQ(CompressGraphic(6, b.data(), b.size(), roomy.data(), roomy.size()), count);
        EXPECT_TRUE(std::equal(exact.begin(), exact.end(), roomy.begin()));
        EXPECT_EQ(roomy[count], 0xCD);
        EXPECT_EQ(exact, Compress(6, b));
    }
}

TEST(CompressGraphic, TooSmallBufferIsRefusedWithoutWritingPastIt) {
    for (const Bytes& b : Corpus()) {
        const std::size_t count = CompressGraphic(8, b.data(), b.size(), nullptr, 0);
        for (std::size_t shortBy : {std::size_t{1}, std::size_t{2}, count / 2, count}) {
            // A shortBy of 0 would make the buffer fit, and one above count would wrap capacity
            // round to a huge size_t.
            if (shortBy == 0 || shortBy > count)
                continue;
            const std::size_t capacity = count - shortBy;
            Bytes out(capacity + 16, 0xCD);
            // Refusal is a return of 0, also for capacity 0 when the buffer is not null; a null
            // buffer with capacity 0 asks for the size instead.
            EXPECT_EQ(CompressGraphic(8, b.data(), b.size(), out.data(), capacity), 0u);
            EXPECT_EQ(Bytes(out.begin() + capacity, out.end()), Bytes(16, 0xCD));
        }
    }
    EXPECT_EQ(CompressGraphic(8, nullptr, 5, nullptr, 0), 0u);
}

TEST(DecompressGraphic, StopsWhenTheOutputIsFullAndLeavesTheRest) {
    // 83 AA gives three bytes and 02 01 02 two more, which fills the output after five packed
    // bytes.
    Bytes packed{0x83, 0xAA, 0x02, 1, 2, 0x07}; // the last byte belongs to what follows
    Bytes out(5);
    GraphicDecodeResult r = DecompressGraphic(packed.data(), packed.size(), out.data(), out.size());
    EXPECT_EQ(r.Status, GraphicDecodeStatus::Complete);
    EXPECT_EQ(r.Consumed, 5u);
    EXPECT_EQ(Hex(out), "AA AA AA 01 02");
    r = DecompressGraphic(packed.data(), packed.size(), out.data(), 0);
    EXPECT_EQ(r.Status, GraphicDecodeStatus::Complete);
    EXPECT_EQ(r.Consumed, 0u);
}

TEST(DecompressGraphic, RefusesGroupsThatAreEmptyOrOverfill) {
    // consumed is where the refused group starts: in run_past_the_end the first run fills two of
    // four bytes, and the next, asking for three, is refused at offset 2.
    struct Case {
        const char* name;
        Bytes packed;
        std::size_t consumed;
    } cases[] = {
        {"empty_literal", {0x00, 0x81, 1}, 0},
        {"empty_run", {0x80, 5, 0x84, 0}, 0},
        {"run_past_the_end", {0x82, 1, 0x83, 2}, 2},
        {"literal_past_the_end", {0x05, 1, 2, 3, 4, 5}, 0},
    };
    for (const auto& c : cases) {
        Bytes out(4, 0xCD);
        GraphicDecodeResult r =
            DecompressGraphic(c.packed.data(), c.packed.size(), out.data(), out.size());
        EXPECT_EQ(r.Status, GraphicDecodeStatus::Malformed) << c.name;
        EXPECT_EQ(r.Consumed, c.consumed) << c.name;
    }
}

TEST(DecompressGraphic, EveryCutOfAValidStreamIsIncomplete) {
    Bytes in(200);
    std::iota(in.begin(), in.end(), 0);
    // Forty zeros in the middle give cuts inside both kinds of group: a literal of 50, five runs
    // of 8 and a literal of 110.
    std::fill(in.begin() + 50, in.begin() + 90, 0);
    Bytes packed = Compress(8, in);
    for (std::size_t cut = 0; cut < packed.size(); ++cut) {
        Bytes part(packed.begin(), packed.begin() + cut); // exact size for the sanitizers
        Bytes out(in.size());
        GraphicDecodeResult r = DecompressGraphic(part.data(), part.size(), out.data(), out.size());
        ASSERT_EQ(r.Status, GraphicDecodeStatus::Incomplete) << cut;
        EXPECT_LE(r.Consumed, cut);
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + r.Produced, in.begin())) << cut;
    }
}

TEST(DecompressGraphic, RandomInputStaysInsideBothBuffers) {
    std::mt19937 rng(7);
    for (int k = 0; k < 5000; ++k) {
        Bytes src(rng() % 64);
        for (auto& v : src)
            v = static_cast<std::uint8_t>(rng());
        // The output size is unrelated to the source, so streams can end early, overfill or, at
        // size 0, finish at once.
        Bytes out(rng() % 300);
        GraphicDecodeResult r = DecompressGraphic(src.data(), src.size(), out.data(), out.size());
        EXPECT_LE(r.Consumed, src.size());
        EXPECT_LE(r.Produced, out.size());
        if (r.Status == GraphicDecodeStatus::Complete) {
            EXPECT_EQ(r.Produced, out.size());
        }
    }
}
