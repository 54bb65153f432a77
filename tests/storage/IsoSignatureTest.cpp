/*
 * Checks the conversion between pen samples and ISO signature records in the 2007 and 2014
 * editions, in both directions. Samples, a pad geometry and options go through WriteIsoRecord to
 * bytes, and ReadIsoRecord turns bytes back into samples and a description of the record; the
 * export and import calls put a Signature or a disk file around the same steps. Most tests start
 * from one worked example, held as samples and as a hex record per edition. Variant derives the
 * other documented forms from those records, so a change to the example has to be made in the
 * samples, both records and the layout offsets together.
 */
#include "storage/IsoSignature.h"

#include "signature/Signature.h"
#include "sim/RecordedSignature.h"
#include "support/TestData.h"

#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <random>

using namespace Orvane;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Two digits make a byte: "C1" runs 12, then 12 * 16 + 1 = 193. Only blanks and newlines are
// skipped and letters must be upper case, since the arithmetic counts from 'A'. A single digit
// left at the end is dropped.
Bytes FromHex(const std::string& text) {
    Bytes out;
    int digits = 0, value = 0;
    for (char c : text) {
        if (c == ' ' || c == '\n')
            continue;
        value = value * 16 + (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : c - 'A' + 10);
        if (++digits == 2) {
            out.push_back(static_cast<std::uint8_t>(value));
            digits = value = 0;
        }
    }
    return out;
}

// Two strokes of three points on a 12-bit pad at 1000 points per inch, with
// the pad's own pen-up samples (their times come from the pad, not from the
// strokes).
const std::vector<IsoSample> ExampleSamples = {
    {1000, 2000, 0, 300, true},   {1010, 1990, 5, 512, true},   {1025, 1975, 10, 600, true},
    {1025, 1975, 15, 0, false},   {1200, 2100, 120, 250, true}, {1205, 2110, 125, 400, true},
    {1215, 2125, 130, 350, true}, {1215, 2125, 135, 0, false},
};

// The sizes are the highest coordinates, not counts: 4095 is itself a valid position. 1000 units
// per inch are about 39.37 per millimetre, which the record holds as the scaling word A9 D8.
IsoGeometry ExampleGeometry() {
    IsoGeometry g;
    g.LogicalXSize = 4095;
    g.LogicalYSize = 4095;
    g.XUnitsPerInch = 1000.0;
    g.YUnitsPerInch = 1000.0;
    g.MaxPressure = 1023;
    return g;
}

// Each point takes nine bytes: X, Y, T and F as big-endian words and S as one byte. X and Y are
// offset by 0x8000 and Y is turned upwards, so the first sample's (1000, 2000) becomes 83 E8 and
// 0x8000 + 4095 - 2000 = 88 2F.
const Bytes Example2007 = FromHex(R"(
    53 44 49 00 20 31 30 00 C1 60 E0 A9 D8 80 00 8F
    FF E0 A9 D8 80 00 8F FF 80 CF A0 60 00 00 03 FF
    00 00 00 00 00 08 83 E8 88 2F 00 00 01 2C 01 83
    F2 88 39 00 05 02 00 01 84 01 88 48 00 0A 02 58
    01 84 01 88 48 00 0F 00 00 00 84 B0 87 CB 00 78
    00 FA 01 84 B5 87 C1 00 7D 01 90 01 84 BF 87 B2
    00 82 01 5E 01 84 BF 87 B2 00 87 00 00 00)");

// The same channels and points behind a longer header. It carries two lengths that must follow any
// change of size: 0x88 = 136 for the whole record, ending at offset 0x0B, and 0x79 = 121 for what
// follows the first 15 bytes, ending at 0x12. The last two bytes are the length of the extended
// data.
const Bytes Example2014 = FromHex(R"(
    53 44 49 00 30 32 30 00 00 00 00 88 00 01 00 00
    00 00 79 07 E8 05 11 0A 1E 00 00 00 00 00 00 00
    00 00 C1 60 E0 A9 D8 80 00 8F FF E0 A9 D8 80 00
    8F FF 80 CF A0 60 00 00 03 FF 00 00 00 08 83 E8
    88 2F 00 00 01 2C 01 83 F2 88 39 00 05 02 00 01
    84 01 88 48 00 0A 02 58 01 84 01 88 48 00 0F 00
    00 00 84 B0 87 CB 00 78 00 FA 01 84 B5 87 C1 00
    7D 01 90 01 84 BF 87 B2 00 82 01 5E 01 84 BF 87
    B2 00 87 00 00 00 00 00)");

IsoCaptureTime ExampleTime() {
    IsoCaptureTime t;
    t.Year = 2024;
    t.Month = 5;
    t.Day = 17;
    t.Hour = 10;
    t.Minute = 30;
    t.Second = 0;
    t.Millisecond = 0;
    return t;
}

// Where the channel part and the points start in the worked example.
struct Layout {
    // Byte offsets into the example with S. Once the S preamble is removed, everything behind it
    // stands one byte earlier.
    std::size_t Inclusion, SPreamble, Points, Count;
};
const Layout Layout2007{0x08, 0x20, 0x26, 0x23};
const Layout Layout2014{0x22, 0x3A, 0x3E, 0x3B};

// The worked example as the documented variants change it: per-metre X/Y
// scaling and the record without S.
Bytes Variant(Bytes record, const Layout& at, bool perMetre, bool withS) {
    if (perMetre) {
        // The X and Y scaling words, seven bytes apart: 0x0B and 0x12 in the 2007 record. A9 D8
        // stands for 1000 / 25.4 and F9 9D for 1000 / 0.0254. The check catches offsets that no
        // longer fit the example.
        for (std::size_t desc : {at.Inclusion + 3, at.Inclusion + 10}) {
            EXPECT_EQ(record[desc], 0xA9);
            record[desc] = 0xF9;
            record[desc + 1] = 0x9D;
        }
    }
    if (!withS) {
        // Clears the bit that announces S and keeps the one for F, so 60 becomes 40.
        record[at.Inclusion + 1] = 0x40;
        // Last byte of each point first, so the earlier offsets stay valid.
        for (std::size_t i = 8; i-- > 0;)
            record.erase(record.begin() + static_cast<std::ptrdiff_t>(at.Points + i * 9 + 8));
        // Removed after the points, because it lies in front of them and taking it out first would
        // shift their offsets by one.
        record.erase(record.begin() + static_cast<std::ptrdiff_t>(at.SPreamble));
        // Recognises the edition by the address of the layout, so callers must pass Layout2014
        // itself and not a copy. A copy would leave the old lengths in the record.
        if (&at == &Layout2014) {
            // Writes the low byte alone, which is enough while the record stays below 256 bytes:
            // here 136 - 9 = 127, and 127 - 15 = 112 for the representation.
            record[0x0B] = static_cast<std::uint8_t>(record.size());
            record[0x12] = static_cast<std::uint8_t>(record.size() - 15);
        }
    }
    return record;
}

// Records are compared as hex text so that a failure prints readable bytes. Each byte is followed
// by a blank, the last one too, which literals compared with it must include.
std::string Dump(const Bytes& b) {
    static const char Digits[] = "0123456789ABCDEF";
    std::string s;
    for (std::uint8_t v : b) {
        s += Digits[v >> 4];
        s += Digits[v & 15];
        s += ' ';
    }
    return s;
}

Bytes Write(const std::vector<IsoSample>& samples, const IsoGeometry& g, const IsoOptions& o) {
    // The vector starts out filled, so a writer that appended instead of replacing would fail
    // every comparison.
    Bytes out{1, 2, 3};
    EXPECT_TRUE(WriteIsoRecord(samples, g, o, out));
    return out;
}

} // namespace

// A word holds a 5-bit exponent E and an 11-bit fraction F, for the value (1 + F / 2048) * 2^(E -
// 16). For 100 that is 0xB480: E = 22 and F = 1152, giving 1.5625 * 64. The largest word is 65520
// and the smallest 2^-16.
TEST(IsoScaling, WordsOfKnownValues) {
    const struct {
        double Value;
        std::uint16_t Word;
    } cases[] = {
        {1.0, 0x8000},
        {100.0, 0xB480},
        {200.0, 0xBC80},
        {1000.0, 0xCFA0},
        {10000.0, 0xE9C4},
        {11812.0, 0xEB89},
        {1000.0 / 25.4, 0xA9D8},
        {1000.0 / 0.0254, 0xF99D},
        {500.0, 0xC7A0},
        {250.0, 0xBFA0},
        {125.0, 0xB7A0},
        {65520.0, 0xFFFF},
        {std::ldexp(1.0, -16), 0x0000},
    };
    for (const auto& c : cases) {
        std::uint16_t word = 0;
        EXPECT_TRUE(EncodeIsoScaling(c.Value, word)) << c.Value;
        EXPECT_EQ(word, c.Word) << c.Value;
    }
    // Coding is not exact: 1000 / 25.4 is about 39.3701, its fraction 471.7 rounds to 472, and the
    // word reads back as 39.375. Tests that read records must expect the decoded value.
    EXPECT_DOUBLE_EQ(DecodeIsoScaling(0xA9D8), 39.375);
    EXPECT_DOUBLE_EQ(DecodeIsoScaling(0xFFFF), 65520.0);
    EXPECT_DOUBLE_EQ(DecodeIsoScaling(0x0000), std::ldexp(1.0, -16));
    // A fraction that rounds up to 2048 carries into the exponent, which can
    // then leave the range: 65535 would need exponent 32.
    std::uint16_t word = 0;
    // 2047.9 is 1.9999 * 1024, whose fraction rounds to 2048; the carry raises the exponent by one
    // and leaves fraction 0.
    EXPECT_TRUE(EncodeIsoScaling(2047.9, word));
    EXPECT_EQ(word, 0xD800); // 2048
    // What has no word is refused: zero, negative values, values outside the range at either end,
    // and values that are not finite.
    for (double bad :
         {0.0, -1.0, 65535.0, 1e9, std::ldexp(1.0, -17), std::nan(""), double(INFINITY)})
        EXPECT_FALSE(EncodeIsoScaling(bad, word)) << bad;
}

TEST(IsoWrite, WorkedExampleByteForByte) {
    IsoOptions o;
    o.WithS = true;
    EXPECT_EQ(Dump(Write(ExampleSamples, ExampleGeometry(), o)), Dump(Example2007));
    o.Edition = IsoEdition2014;
    // The capture time has a place in the 2014 record only.
    o.CaptureTime = ExampleTime();
    EXPECT_EQ(Dump(Write(ExampleSamples, ExampleGeometry(), o)), Dump(Example2014));
}

TEST(IsoWrite, EditionsScalingUnitsAndS) {
    for (bool perMetre : {false, true})
        for (bool withS : {false, true})
            for (std::int32_t edition : {IsoEdition2007, IsoEdition2014}) {
                IsoOptions o;
                o.Edition = edition;
                o.PerMetre = perMetre;
                o.WithS = withS;
                // Set for both editions, which also shows that it leaves no trace in a 2007
                // record.
                o.CaptureTime = ExampleTime();
                const bool is2007 = edition == IsoEdition2007;
                const Bytes expected = Variant(is2007 ? Example2007 : Example2014,
                                               is2007 ? Layout2007 : Layout2014, perMetre, withS);
                const Bytes written = Write(ExampleSamples, ExampleGeometry(), o);
                const std::string what = std::to_string(edition) +
                                         (perMetre ? " per m" : " per mm") +
                                         (withS ? " with S" : " without S");
                EXPECT_EQ(Dump(written), Dump(expected)) << what;
                if (!withS) {
                    // Without S a record loses its preamble byte and one byte for each of the
                    // eight points: 110 - 9 = 101 and 136 - 9 = 127.
                    EXPECT_EQ(written.size(), is2007 ? 101u : 127u) << what;
                }
            }
    // By default: 2007, per millimetre, no S, unknown capture time.
    Bytes plain = Write(ExampleSamples, ExampleGeometry(), IsoOptions{});
    EXPECT_EQ(Dump(plain), Dump(Variant(Example2007, Layout2007, false, false)));
    IsoOptions unknownTime;
    unknownTime.Edition = IsoEdition2014;
    Bytes b2014 = Write(ExampleSamples, ExampleGeometry(), unknownTime);
    // The nine bytes from 0x13 hold the capture time, year to millisecond. An unset time fills
    // them with FF, so the reader can tell it from a real one.
    EXPECT_EQ(Dump(Bytes(b2014.begin() + 0x13, b2014.begin() + 0x1C)),
              "FF FF FF FF FF FF FF FF FF ");
}

TEST(IsoWrite, StrokesGetAPenUpSampleAtTheirLastPoint) {
    std::vector<Stroke> strokes(3);
    // The values stand in the order X, Y, time, pressure. The pen-up sample expected after each
    // stroke repeats position and time of its last point and has pressure 0.
    strokes[0].Points = {{1, 2, 100, 7}, {3, 4, 110, 8}};
    // strokes[1] is empty and gives nothing
    strokes[2].Points = {{5, 6, 200, 9}};
    const std::vector<IsoSample> expected = {
        {1, 2, 100, 7, true}, {3, 4, 110, 8, true},  {3, 4, 110, 0, false},
        {5, 6, 200, 9, true}, {5, 6, 200, 0, false},
    };
    EXPECT_EQ(IsoSamplesFromStrokes(strokes), expected);
    // And back: the empty stroke is gone, the rest is as it was.
    std::vector<Stroke> back = IsoStrokesFromSamples(expected);
    // Stops on a wrong count, as the indexes below rely on two strokes. The second one read back
    // is the third one written.
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0], strokes[0]);
    EXPECT_EQ(back[1], strokes[2]);
}

TEST(IsoWrite, PressureAndTimeCoding) {
    IsoGeometry g = ExampleGeometry();
    g.MaxPressure = 500;
    // F = 0 means pen-up, so pressure 0 on the pen goes out as 1; above the
    // range it is the maximum; a pen-up sample is 0 whatever it held.
    const std::vector<IsoSample> samples = {{0, 0, 1000, 0, true},
                                            {1, 1, 1003, 501, true},
                                            {2, 2, 1004, -5, true},
                                            {2, 2, 1005, 77, false}};
    const Bytes r = Write(samples, g, IsoOptions{});
    const std::size_t points = 0x26 - 1; // no S preamble
    // Without S a point is four big-endian words of 8 bytes together; fields 0 to 3 are X, Y, T
    // and F.
    auto wordOf = [&](const Bytes& b, std::size_t point, std::size_t field) {
        const std::size_t at = points + point * 8 + field * 2;
        return b[at] << 8 | b[at + 1];
    };
    auto word = [&](std::size_t point, std::size_t field) { return wordOf(r, point, field); };
    EXPECT_EQ(word(0, 3), 1);
    EXPECT_EQ(word(1, 3), 500);
    EXPECT_EQ(word(2, 3), 1);
    EXPECT_EQ(word(3, 3), 0);
    EXPECT_EQ(word(1, 2), 3); // T from the first sample
    // Y upwards from the top of the range.
    EXPECT_EQ(word(0, 1), 0x8000 + 4095);

    // Longer than 65 535 ms: the resolution halves until the longest fits,
    // rounding half up.
    const struct {
        std::uint32_t Longest;
        std::uint16_t Scaling;
        std::uint32_t MiddleT; // of a sample at 3 ms
        std::uint32_t LastT;
    } times[] = {
        {65535, 0xCFA0, 3, 65535},  {65536, 0xC7A0, 2, 32768},       {131070, 0xC7A0, 2, 65535},
        {131071, 0xBFA0, 1, 32768}, {0xFFFFFFFFu, 0x47A0, 0, 32768},
    };
    for (const auto& t : times) {
        // Starting at 7 makes sure that times are taken relative to the first sample. In the
        // longest case 7 + 0xFFFFFFFF wraps to 6, and the unsigned difference is still right.
        const std::vector<IsoSample> s = {
            {0, 0, 7, 1, true}, {0, 0, 10, 1, true}, {0, 0, 7 + t.Longest, 1, true}};
        const Bytes b = Write(s, g, IsoOptions{});
        // The scaling word of T stands ahead of the S preamble, so its offset is the same with and
        // without S.
        EXPECT_EQ(b[0x19] << 8 | b[0x1A], t.Scaling) << t.Longest;
        EXPECT_EQ(static_cast<std::uint32_t>(wordOf(b, 1, 2)), t.MiddleT) << t.Longest;
        EXPECT_EQ(static_cast<std::uint32_t>(wordOf(b, 2, 2)), t.LastT) << t.Longest;
    }
    // A clock that wraps during the signature still counts forwards.
    const Bytes wrapped =
        Write({{0, 0, 0xFFFFFFF0u, 1, true}, {0, 0, 0x10, 1, true}}, g, IsoOptions{});
    // 0x10 - 0xFFFFFFF0 is 0x20 in 32-bit unsigned arithmetic, that is 32 ms.
    EXPECT_EQ(wordOf(wrapped, 1, 2), 0x20);
}

TEST(IsoWrite, RefusesWhatTheRecordCannotHold) {
    const IsoGeometry good = ExampleGeometry();
    std::vector<std::pair<const char*, IsoGeometry>> geometries;
    // Starts from the good geometry each time, so that each entry has a single reason to be
    // refused.
    auto with = [&](const char* name, auto change) {
        IsoGeometry g = good;
        change(g);
        geometries.emplace_back(name, g);
    };
    with("zero width", [](IsoGeometry& g) { g.LogicalXSize = 0; });
    with("negative height", [](IsoGeometry& g) { g.LogicalYSize = -1; });
    // Coordinates are stored offset by 0x8000 in 16 bits, which leaves 32767 as the highest.
    with("wider than 16 bits", [](IsoGeometry& g) { g.LogicalXSize = 32768; });
    with("no pressure range", [](IsoGeometry& g) { g.MaxPressure = 0; });
    with("pressure beyond 16 bits", [](IsoGeometry& g) { g.MaxPressure = 65536; });
    with("no density", [](IsoGeometry& g) { g.XUnitsPerInch = 0.0; });
    with("density not a number", [](IsoGeometry& g) { g.YUnitsPerInch = std::nan(""); });
    // 2.0e6 per inch are about 78740 per millimetre, above the 65520 that a scaling word can hold.
    with("density too fine to encode", [](IsoGeometry& g) { g.XUnitsPerInch = 2.0e6; });
    for (const auto& [name, g] : geometries) {
        // Filled beforehand, to show that a refusal empties the output instead of leaving old
        // bytes for a caller to mistake for a record.
        Bytes out{1};
        EXPECT_FALSE(WriteIsoRecord(ExampleSamples, g, IsoOptions{}, out)) << name;
        EXPECT_TRUE(out.empty()) << name;
    }
    // Per metre cannot express pads above about 1664 units per inch.
    IsoGeometry fine = good;
    // 2000 per inch are 78.7 per millimetre but 78740 per metre, so the same pad can be written in
    // one unit and not in the other.
    fine.XUnitsPerInch = 2000.0;
    IsoOptions perMetre;
    perMetre.PerMetre = true;
    Bytes out;
    EXPECT_TRUE(WriteIsoRecord(ExampleSamples, fine, IsoOptions{}, out));
    EXPECT_FALSE(WriteIsoRecord(ExampleSamples, fine, perMetre, out));

    IsoOptions badEdition;
    badEdition.Edition = 2021;
    EXPECT_FALSE(WriteIsoRecord(ExampleSamples, good, badEdition, out));
    // One step outside on each side of both axes; 4095 is still inside. The last one is a pen-up
    // sample, whose position has to lie within the range as well.
    for (IsoSample outside : {IsoSample{-1, 0, 0, 1, true}, IsoSample{4096, 0, 0, 1, true},
                              IsoSample{0, -1, 0, 1, true}, IsoSample{0, 4096, 0, 1, false}}) {
        // The good sample comes first, so the writer meets the bad one when it already has a valid
        // point.
        EXPECT_FALSE(WriteIsoRecord({ExampleSamples[0], outside}, good, IsoOptions{}, out))
            << outside.X << "," << outside.Y;
        EXPECT_TRUE(out.empty());
    }
    // The edges of the range are inside it; no samples at all is a record too.
    EXPECT_TRUE(
        WriteIsoRecord({{0, 0, 0, 1, true}, {4095, 4095, 0, 1, true}}, good, IsoOptions{}, out));
    EXPECT_TRUE(WriteIsoRecord({}, good, IsoOptions{}, out));
    // Header and channel descriptions with a point count of 0: the 0x26 bytes ahead of the points,
    // less the S preamble.
    EXPECT_EQ(out.size(), 0x26u - 1);
}

TEST(IsoRead, WorkedExampleInEveryVariant) {
    for (bool is2007 : {true, false})
        for (bool perMetre : {false, true})
            for (bool withS : {false, true}) {
                const Bytes record = Variant(is2007 ? Example2007 : Example2014,
                                             is2007 ? Layout2007 : Layout2014, perMetre, withS);
                std::vector<IsoSample> samples;
                IsoRecordInfo info;
                ASSERT_TRUE(ReadIsoRecord(record.data(), record.size(), samples, &info))
                    << Dump(record);
                // The samples come out the same without S, because the pen state can be taken from
                // F: the writer keeps F = 0 for pen-up samples and sends pressure 0 on the pen as
                // 1.
                EXPECT_EQ(samples, ExampleSamples);
                EXPECT_EQ(info.Edition, is2007 ? IsoEdition2007 : IsoEdition2014);
                EXPECT_EQ(info.ScalingUnit, perMetre ? IsoPerMetre : IsoPerMillimetre);
                // The decoded words, not the exact densities. Near 39370 per metre neighbouring
                // words are 16 apart, so the value reads back as 2461 * 16 = 39376.
                EXPECT_DOUBLE_EQ(info.XScaling, perMetre ? 39376.0 : 39.375);
                EXPECT_EQ(info.HasS, withS);
                EXPECT_FALSE(info.WideS);
                EXPECT_EQ(info.ExtendedDataLength, 0u);
                EXPECT_EQ(info.CaptureTime, is2007 ? IsoCaptureTime{} : ExampleTime());
            }
}

TEST(IsoRead, ToleratesKnownWriterFaults) {
    // S in two bytes, 2007 and 2014.
    for (bool is2007 : {true, false}) {
        Bytes wide = is2007 ? Example2007 : Example2014;
        const Layout& at = is2007 ? Layout2007 : Layout2014;
        // Puts a zero in front of each S byte, which makes it a big-endian word. Going from the
        // last point to the first keeps the earlier offsets valid.
        for (std::size_t i = 8; i-- > 0;)
            wide.insert(wide.begin() + static_cast<std::ptrdiff_t>(at.Points + i * 9 + 8), 0x00);
        if (!is2007) {
            // The 2014 lengths must grow with the data, 136 + 8 = 144 and 129, or the record would
            // be refused for its size. The 2007 record has no such field to adjust.
            wide[0x0B] = static_cast<std::uint8_t>(wide.size());
            wide[0x12] = static_cast<std::uint8_t>(wide.size() - 15);
        }
        std::vector<IsoSample> samples;
        IsoRecordInfo info;
        ASSERT_TRUE(ReadIsoRecord(wide.data(), wide.size(), samples, &info)) << is2007;
        EXPECT_EQ(samples, ExampleSamples);
        EXPECT_TRUE(info.WideS);
    }
    // 2007 extended data with its length, and without it.
    for (const auto& [option, tail, length] :
         {std::tuple{0x80, Bytes{0x00, 0x03, 0xAA, 0xBB, 0xCC}, 3u},
          std::tuple{0x01, Bytes{0xAA, 0xBB, 0xCC}, 3u}, std::tuple{0x01, Bytes{}, 0u}}) {
        Bytes r = Example2007;
        // With option 80 a two-byte length precedes the extended data, here 00 03 for three bytes.
        // With option 01 no length is given, and all that follows the points counts as extended
        // data, down to nothing at all.
        r[0x22] = static_cast<std::uint8_t>(option);
        r.insert(r.end(), tail.begin(), tail.end());
        std::vector<IsoSample> samples;
        IsoRecordInfo info;
        ASSERT_TRUE(ReadIsoRecord(r.data(), r.size(), samples, &info)) << option;
        EXPECT_EQ(samples, ExampleSamples);
        EXPECT_EQ(info.ExtendedDataLength, length);
    }
    // 2014 extended data after its length.
    Bytes r = Example2014;
    // The last two bytes are the length of the extended data, so this sets it to 2. Both size
    // fields must grow by the same 2, and neither overflows its low byte.
    r[r.size() - 1] = 2;
    r.push_back(0x11);
    r.push_back(0x22);
    r[0x0B] += 2;
    r[0x12] += 2;
    std::vector<IsoSample> samples;
    IsoRecordInfo info;
    ASSERT_TRUE(ReadIsoRecord(r.data(), r.size(), samples, &info));
    EXPECT_EQ(info.ExtendedDataLength, 2u);
    EXPECT_EQ(samples.size(), 8u);
}

// Records with other channels than the writer produces. The reader has to fill in what is missing:
// times from DT or from a constant, the pen state from F or else pen-down, and the Y direction
// from the range or the data.
TEST(IsoRead, ForeignChannelSets) {
    // X and Y at 11812 per metre without a range, DT constant at 200 per
    // second, F with a range: pen-up only through F = 0, at the start of
    // each stroke. Six bytes per point.
    const Bytes dt = FromHex("53 44 49 00 20 31 30 00 C0 C0 80 EB 89 80 EB 89 84 BC 80 60 00 00 "
                             "02 00 00 00 00 00 04"
                             " 82 BB 81 39 00 00" // 699, 313, F 0
                             " 82 C0 81 3A 00 10"
                             " 83 94 81 40 00 20" // 916
                             " 83 90 81 30 00 00");
    std::vector<IsoSample> samples;
    IsoRecordInfo info;
    ASSERT_TRUE(ReadIsoRecord(dt.data(), dt.size(), samples, &info));
    // No Y maximum: the highest Y of the data becomes row 0.
    const std::vector<IsoSample> expected = {
        {699, 7, 0, 0, false},
        {704, 6, 5, 16, true},
        {916, 0, 10, 32, true},
        {912, 16, 15, 0, false},
    };
    EXPECT_EQ(samples, expected);
    // The record does not name its unit, so the size of the drawing decides: read per millimetre,
    // 916 - 699 = 217 units at 11812 would be a signature 0.02 mm wide.
    EXPECT_EQ(info.ScalingUnit, IsoPerMetre); // 217 units: 18.4 mm read per metre
    // The pen-up samples at both ends give no points, which leaves one stroke of the two samples
    // between them.
    ASSERT_EQ(IsoStrokesFromSamples(samples).size(), 1u);
    EXPECT_EQ(IsoStrokesFromSamples(samples)[0].Points.size(), 2u);

    // X and Y only, with a range that does not start at 0 and no scaling:
    // every sample is pen-down, time unknown.
    const Bytes xy = FromHex("53 44 49 00 20 31 30 00 C0 00 60 80 0A 80 64 60 80 0A 80 64 00 00 "
                             "00 00 02 80 0B 80 14 80 64 80 0A");
    ASSERT_TRUE(ReadIsoRecord(xy.data(), xy.size(), samples, &info));
    // The range runs from 10 to 100 on both axes. X counts from its minimum, 11 - 10 = 1, and Y
    // down from its maximum, 100 - 20 = 80.
    EXPECT_EQ(samples, (std::vector<IsoSample>{{1, 80, 0, 0, true}, {90, 90, 0, 0, true}}));
    EXPECT_EQ(info.ScalingUnit, IsoUnitUnknown);

    // DT stored, in 1/200 s; a constant T takes its mean.
    const Bytes dtStored = FromHex("53 44 49 00 20 31 30 00 C0 80 00 00 80 BC 80 00 00 00 00 03"
                                   " 80 00 80 00 00 00  80 00 80 00 00 02  80 00 80 00 00 03");
    ASSERT_TRUE(ReadIsoRecord(dtStored.data(), dtStored.size(), samples, &info));
    ASSERT_EQ(samples.size(), 3u);
    // DT is added up: 0, then 2 steps of 5 ms for 10, then 3 more for 25.
    EXPECT_EQ(samples[1].Time, 10u);
    EXPECT_EQ(samples[2].Time, 25u);
    const Bytes constT = FromHex("53 44 49 00 20 31 30 00 C1 00 00 00 14 00 07 00 00 00 00 02"
                                 " 80 00 80 00  80 01 80 01");
    ASSERT_TRUE(ReadIsoRecord(constT.data(), constT.size(), samples, &info));
    ASSERT_EQ(samples.size(), 2u);
    // The points hold X and Y alone, four bytes each. The constant 7 is given as it stands, in
    // milliseconds as the record names no scaling.
    EXPECT_EQ(samples[1].Time, 7u);
    EXPECT_EQ(samples[1].X, 1);
}

TEST(IsoRead, RefusesMalformedRecords) {
    // Overwrites bytes in a copy and never lengthens it, so the bytes given must fit within the
    // record.
    auto with = [](Bytes r, std::size_t at, std::initializer_list<std::uint8_t> bytes) {
        for (std::uint8_t b : bytes)
            r[at++] = b;
        return r;
    };
    Bytes trailing = Example2007;
    trailing.push_back(0);
    Bytes trailing2014 = Example2014;
    trailing2014.push_back(0);
    Bytes twoReps = Example2014;
    // Claims a second representation that is not there; the lengths still describe one.
    twoReps[0x0D] = 2;
    Bytes repeated = Example2014;
    // Appends everything behind the 15-byte header once more. The size becomes 136 + 121 = 257 =
    // 0x0101, so both length bytes have to be set here.
    repeated.insert(repeated.end(), Example2014.begin() + 15, Example2014.end());
    repeated[0x0A] = static_cast<std::uint8_t>(repeated.size() >> 8);
    repeated[0x0B] = static_cast<std::uint8_t>(repeated.size());
    repeated[0x0D] = 2;
    // The lengths are tried one above and one below the right values 0x88 and 0x79. "Points of
    // nothing" has X and Y constant, so a point takes no bytes and no amount of data could limit
    // the count; such a record must be refused, or a few bytes could ask for millions of samples.
    const struct {
        const char* Name;
        Bytes Record;
    } cases[] = {
        {"empty", {}},
        {"wrong identifier", with(Example2007, 0, {'S', 'D', 'J'})},
        {"unknown edition", with(Example2007, 4, {'0', '3', '0', 0})},
        {"no X", with(Example2007, 8, {0x41})},
        {"no Y", with(Example2007, 8, {0x81})},
        {"a byte after the points", trailing},
        {"more points than data", with(Example2007, 0x23, {0x00, 0x00, 0x09})},
        {"millions of points, no data", with(Example2007, 0x23, {0xFF, 0xFF, 0xFF})},
        {"points of nothing", FromHex("53 44 49 00 20 31 30 00 C0 00 04 04 00 00 FF FF FF")},
        {"2014 length too long", with(Example2014, 0x0B, {0x89})},
        {"2014 length too short", with(Example2014, 0x0B, {0x87})},
        {"2014 a byte beyond its length", trailing2014},
        {"2014 representation too long", with(Example2014, 0x12, {0x7A})},
        {"2014 representation too short", with(Example2014, 0x12, {0x78})},
        {"2014 no representation", with(Example2014, 0x0D, {0x00})},
        {"2014 a missing second representation", twoReps},
        {"2014 certification blocks", with(Example2014, 0x0E, {0x01})},
        {"2014 quality blocks beyond the data", with(Example2014, 0x21, {0x30})},
        {"2014 extended data beyond the data", with(Example2014, 0x86, {0x00, 0x01})},
    };
    for (const auto& c : cases) {
        // Samples and info are filled beforehand: a refusal has to clear the first and leave the
        // second alone.
        std::vector<IsoSample> samples(3);
        IsoRecordInfo info;
        info.Edition = 99;
        EXPECT_FALSE(ReadIsoRecord(c.Record.data(), c.Record.size(), samples, &info)) << c.Name;
        EXPECT_TRUE(samples.empty()) << c.Name;
        EXPECT_EQ(info.Edition, 99) << c.Name; // untouched on failure
    }
    std::vector<IsoSample> samples;
    EXPECT_FALSE(ReadIsoRecord(nullptr, 10, samples));
    // A second representation is checked but not read.
    ASSERT_TRUE(ReadIsoRecord(repeated.data(), repeated.size(), samples));
    // Eight samples and not sixteen: the second representation adds nothing to the result.
    EXPECT_EQ(samples, ExampleSamples);
}

TEST(IsoRead, AnyBytesGiveADefinedResult) {
    std::vector<Bytes> seeds;
    for (bool perMetre : {false, true})
        for (bool withS : {false, true}) {
            seeds.push_back(Variant(Example2007, Layout2007, perMetre, withS));
            seeds.push_back(Variant(Example2014, Layout2014, perMetre, withS));
        }
    std::vector<IsoSample> samples;
    // Every truncation of a valid record is refused.
    for (const Bytes& s : seeds)
        for (std::size_t n = 0; n < s.size(); ++n) {
            // A cut can fall inside any field, header, channel description, count or point, and
            // none of the shorter records may pass as complete.
            const Bytes cut(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
            EXPECT_FALSE(ReadIsoRecord(cut.data(), cut.size(), samples)) << n;
            EXPECT_TRUE(samples.empty());
        }
    // Mutations and random tails: read on an exact-size copy, so that the
    // address sanitizer sees any read outside the data. Whatever reads
    // cannot hold more samples than the data has bytes.
    std::mt19937 random(19794);
    // The sample vector is shared by all calls, so a refusal that left the previous result in it
    // would fail the last check. The upper bound holds because a point that takes no bytes is
    // refused.
    auto check = [&](const Bytes& b) {
        const auto copy = std::make_unique<std::uint8_t[]>(b.size());
        std::copy(b.begin(), b.end(), copy.get());
        if (ReadIsoRecord(copy.get(), b.size(), samples))
            EXPECT_LE(samples.size(), b.size());
        else
            EXPECT_TRUE(samples.empty());
    };
    for (const Bytes& s : seeds) {
        // Each byte in turn is set to both extremes and has its lowest and highest bit flipped,
        // which covers flags, counts and lengths one at a time.
        for (std::size_t i = 0; i < s.size(); ++i)
            for (std::uint8_t v :
                 {std::uint8_t{0x00}, std::uint8_t{0xFF}, static_cast<std::uint8_t>(s[i] ^ 0x01),
                  static_cast<std::uint8_t>(s[i] ^ 0x80)}) {
                Bytes m = s;
                m[i] = v;
                check(m);
            }
        for (int round = 0; round < 300; ++round) {
            // Keeps a prefix that is shorter than the record and follows it with up to 63 random
            // bytes, so that valid headers meet senseless data.
            Bytes m(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(random() % s.size()));
            const std::size_t extra = random() % 64;
            for (std::size_t i = 0; i < extra; ++i)
                m.push_back(static_cast<std::uint8_t>(random()));
            check(m);
        }
    }
    for (int round = 0; round < 2000; ++round) {
        // A valid identifier and edition, the two editions in turn, so that the random bytes get
        // past the first checks.
        Bytes m =
            round % 2 ? FromHex("53 44 49 00 20 31 30 00") : FromHex("53 44 49 00 30 32 30 00");
        const std::size_t extra = random() % 80;
        for (std::size_t i = 0; i < extra; ++i)
            m.push_back(static_cast<std::uint8_t>(random()));
        check(m);
    }
}

TEST(IsoRoundTrip, RecordedSignatures) {
    const auto files = TestSupport::SignatureFiles();
    if (files.empty())
        GTEST_SKIP() << "recorded signatures not present";
    const IsoGeometry pad; // the default pad configuration
    // Reused: a signature takes a moment to release its capture worker.
    Signature original, back;
    for (const auto& file : files) {
        auto recording = Sim::LoadRecordedSignature(file);
        ASSERT_TRUE(recording) << file;
        // Scales the recording into the coordinate range of the pad, as the writer refuses points
        // outside it.
        recording->ScaleInto(0, 0, pad.LogicalXSize, pad.LogicalYSize);
        original.ClearSignature();
        // Times as the pad clock gives them: far from 0.
        const std::uint32_t start = 5'000'000;
        for (const auto& stroke : recording->Strokes()) {
            original.NewStroke();
            for (const auto& p : stroke)
                original.AddPoint(p.X, p.Y, start + p.Time, p.Pressure);
        }
        ASSERT_GT(original.TotalPoints(), 0) << file;
        for (std::int32_t edition : {IsoEdition2007, IsoEdition2014})
            for (bool perMetre : {false, true})
                for (bool withS : {false, true}) {
                    IsoOptions o;
                    o.Edition = edition;
                    o.PerMetre = perMetre;
                    o.WithS = withS;
                    const std::string what = file.filename().string() + " " +
                                             std::to_string(edition) + (perMetre ? " m" : " mm") +
                                             (withS ? " S" : "");
                    Bytes record;
                    ASSERT_TRUE(ExportIsoSignature(original, pad, o, record)) << what;
                    IsoRecordInfo info;
                    ASSERT_TRUE(ImportIsoSignature(back, record.data(), record.size(), &info))
                        << what;
                    EXPECT_EQ(info.ScalingUnit, perMetre ? IsoPerMetre : IsoPerMillimetre) << what;
                    // Also guards the access to the first point below: an empty stroke is lost in
                    // the record, so equal counts mean that the original has none.
                    ASSERT_EQ(back.Strokes.size(), original.Strokes.size()) << what;
                    const std::uint32_t first = original.Strokes[0].Points[0].Time;
                    for (std::size_t s = 0; s < back.Strokes.size(); ++s) {
                        Stroke expected = original.Strokes[s];
                        // The record keeps times relative to its first sample. They compare equal
                        // as long as a recording lasts at most 65 535 ms; beyond that the writer
                        // coarsens the resolution and times would be rounded.
                        for (auto& p : expected.Points)
                            p.Time -= first;
                        EXPECT_EQ(back.Strokes[s], expected) << what << " stroke " << s;
                    }
                }
    }
}

TEST(IsoSignature, ImportReplacesStrokesAndKeepsTheRest) {
    Signature sig;
    sig.NewStroke();
    sig.AddPoint(1, 1, 1, 1);
    // Set so that the import has something to remove: these points belong to the replaced strokes,
    // while the time stamp does not.
    sig.OutsidePoints.Points.push_back({9, 9, 9, 9});
    sig.TimeStamp = "kept";
    ASSERT_TRUE(ImportIsoSignature(sig, Example2007.data(), Example2007.size()));
    ASSERT_EQ(sig.StrokeCount(), 2);
    EXPECT_EQ(sig.Strokes[1].Points[2], StrokePoint(1215, 2125, 130, 350));
    EXPECT_TRUE(sig.OutsidePoints.Points.empty());
    EXPECT_EQ(sig.TimeStamp, "kept");

    // A record that does not read leaves the signature empty.
    const Bytes cut(Example2007.begin(), Example2007.end() - 1);
    EXPECT_FALSE(ImportIsoSignature(sig, cut.data(), cut.size()));
    EXPECT_EQ(sig.TotalPoints(), 0);
    EXPECT_EQ(sig.TimeStamp, "kept");

    // A frozen SK-64 signature is not replaced.
    Signature frozen;
    frozen.SetEncryptionMode(EncryptionSaferSK64);
    frozen.NewStroke();
    frozen.AddPoint(5, 6, 7, 8);
    // Without this state the refusal below would prove nothing. The mode is set while the
    // signature is empty, and the first point freezes it.
    ASSERT_FALSE(frozen.ChangeDataAllowed());
    EXPECT_FALSE(ImportIsoSignature(frozen, Example2007.data(), Example2007.size()));
    // Unlike a record that does not read, a frozen signature keeps its point, so the import must
    // check for it before it clears anything.
    EXPECT_EQ(frozen.TotalPoints(), 1);
}

TEST(IsoSignature, Files) {
    TestSupport::ScratchDir dir;
    Signature sig;
    ASSERT_TRUE(ImportIsoSignature(sig, Example2014.data(), Example2014.size()));
    IsoOptions o;
    o.WithS = true;
    // Read from a 2014 record and written as 2007, the default edition, so the expected file
    // derives from the other example.
    ASSERT_TRUE(ExportIsoSignatureFile(sig, ExampleGeometry(), o, (dir / "a.iso").string()));
    std::ifstream in(dir / "a.iso", std::ios::binary);
    const Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The strokes carry no pad pen-up times: those follow the last points.
    Bytes expected = Example2007;
    // Low time bytes of the two pen-up points, the fourth at 0x26 + 3 * 9 = 0x41 and the eighth at
    // 0x65. They become 10 and 130, the times of the last pen-down points, where the pad had sent
    // 15 and 135.
    expected[0x41 + 5] = 0x0A;
    expected[0x65 + 5] = 0x82;
    EXPECT_EQ(Dump(file), Dump(expected));

    Signature back;
    IsoRecordInfo info;
    ASSERT_TRUE(ImportIsoSignatureFile(back, (dir / "a.iso").string(), &info));
    EXPECT_EQ(back.Strokes, sig.Strokes);
    EXPECT_EQ(info.Edition, IsoEdition2007);

    // Nothing is made when the record cannot be built; a path that cannot
    // be written fails.
    IsoGeometry bad = ExampleGeometry();
    bad.LogicalXSize = 0;
    EXPECT_FALSE(ExportIsoSignatureFile(sig, bad, o, (dir / "b.iso").string()));
    EXPECT_FALSE(std::filesystem::exists(dir / "b.iso"));
    // The folder "no" does not exist, so the file cannot be opened.
    EXPECT_FALSE(ExportIsoSignatureFile(sig, ExampleGeometry(), o, (dir / "no/b.iso").string()));
    // On Linux this device opens normally and fails each write for lack of space, so the export
    // must check the result of writing and not just of opening.
    EXPECT_FALSE(ExportIsoSignatureFile(sig, ExampleGeometry(), o, "/dev/full"));

    // What is no readable regular file reads as no record.
    for (const std::string& path : {(dir / "missing").string(), dir.path().string()}) {
        // Loads strokes again for each path, so that the zero count afterwards comes from the
        // failed import.
        ASSERT_TRUE(ImportIsoSignature(back, Example2007.data(), Example2007.size()));
        EXPECT_FALSE(ImportIsoSignatureFile(back, path)) << path;
        EXPECT_EQ(back.TotalPoints(), 0) << path;
    }
}
