/*
 * Converts signatures to and from binary records of pen samples, in a 2007 and a 2014 edition. On
 * export, strokes are flattened into samples with a pen-up sample closing each non-empty stroke,
 * and WriteIsoRecord encodes these behind a set of channel descriptions. On import, ReadIsoRecord
 * picks the edition from the version bytes, the edition's reader checks that the lengths add up,
 * and DecodePoints turns the point bytes into samples, from which strokes are rebuilt. Y runs
 * upwards in a record and downwards in a signature, so both directions turn it over. The Signature
 * functions at the end add locking and file access.
 */
#include "storage/IsoSignature.h"

#include "platform/AtomicFile.h"
#include "platform/BoundedRead.h"
#include "signature/Signature.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace Orvane {

namespace {

constexpr std::uint8_t FormatIdentifier[4] = {'S', 'D', 'I', 0};
constexpr std::uint8_t Version2007[4] = {' ', '1', '0', 0};
constexpr std::uint8_t Version2014[4] = {'0', '2', '0', 0};

// Channel inclusion bits; descriptions and point values run from bit 15 down.
constexpr std::uint16_t ChannelX = 0x8000;
constexpr std::uint16_t ChannelY = 0x4000;
constexpr std::uint16_t ChannelT = 0x0100;
constexpr std::uint16_t ChannelDT = 0x0080;
constexpr std::uint16_t ChannelF = 0x0040;
constexpr std::uint16_t ChannelS = 0x0020;
// X, Y, VX, VY, AX, AY, TX, TY: stored as value + 32768.
constexpr std::uint16_t SignedChannels = 0xDE18;
// The word 32768 stands for zero, 32768 + 1400 for 1400.
constexpr std::int32_t SignedOffset = 32768;

// Channel description preamble.
constexpr std::uint8_t HasScaling = 0x80;
constexpr std::uint8_t HasMinimum = 0x40;
constexpr std::uint8_t HasMaximum = 0x20;
constexpr std::uint8_t HasMean = 0x10;
constexpr std::uint8_t HasDeviation = 0x08;
// Unlike the flags above, this one brings no 2-byte word; it says that the channel takes no bytes
// in the sample points.
constexpr std::uint8_t IsConstant = 0x04;

// The sample count is a 3-byte field in both editions.
constexpr std::uint32_t MaxSamples = 0xFFFFFF;
// The most samples a record may have to be read: a signature holds at most
// MaxPoints points, and a stroke of one point takes two samples.
constexpr std::uint32_t MaxSamplesRead = 2 * static_cast<std::uint32_t>(Signature::MaxPoints);
constexpr std::uint32_t MaxWord = 0xFFFF;
// General header of the 2014 frame: identifier, version, length, count, flag.
constexpr std::size_t GeneralHeaderSize = 15;
// A 2014 representation's fixed fields: length, date, technology, vendor,
// type, quality count, inclusion field, point count, extended data length.
constexpr std::size_t MinRepresentationSize = 4 + 9 + 1 + 2 + 2 + 1 + 2 + 3 + 2;

constexpr double MillimetresPerInch = 25.4;
constexpr double MetresPerInch = 0.0254;
constexpr double TimeUnitsPerSecond = 1000.0;

// Keeps the low 8 bits and drops the rest. The wider writers rely on this and pass their value on
// unmasked: PutU24 of 0x012345 writes 01, then 23 45.
void PutU8(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
}

void PutU16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    PutU8(out, v >> 8);
    PutU8(out, v);
}

void PutU24(std::vector<std::uint8_t>& out, std::uint32_t v) {
    PutU8(out, v >> 16);
    PutU16(out, v);
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    PutU16(out, v >> 16);
    PutU16(out, v);
}

void PutBytes(std::vector<std::uint8_t>& out, const std::uint8_t (&bytes)[4]) {
    out.insert(out.end(), bytes, bytes + 4);
}

// A read cursor over bytes it never leaves: every read says whether the
// bytes were there.
class ByteReader {
public:
    // The bytes are borrowed and must outlive the reader.
    ByteReader(const std::uint8_t* data, std::size_t size) : Data(data), Size(size) {}

    std::size_t Left() const { return Size - At; }
    std::size_t Position() const { return At; }
    const std::uint8_t* Here() const { return Data + At; }

    bool Skip(std::size_t n) {
        // Comparing with what is left, instead of adding n to the position, cannot overflow. As At
        // never passes Size, Left() cannot wrap either.
        if (n > Left())
            return false;
        At += n;
        return true;
    }
    // Reads a big-endian number of at most 4 bytes, the width of v. When too few bytes are left,
    // both v and the cursor stay as they were.
    bool Read(std::uint32_t& v, std::size_t bytes) {
        if (bytes > Left())
            return false;
        v = 0;
        for (std::size_t i = 0; i < bytes; ++i)
            v = (v << 8) | Data[At++];
        return true;
    }
    // Looks without moving the cursor, so several candidates can be tried at the same place; the
    // caller skips the bytes itself.
    bool Matches(const std::uint8_t (&bytes)[4]) const {
        return Left() >= 4 && std::equal(bytes, bytes + 4, Data + At);
    }

private:
    const std::uint8_t* Data;
    std::size_t Size;
    std::size_t At = 0;
};

// What a record says of one channel. The words are kept raw, as stored, and a word that the
// preamble does not announce stays 0, so ask Has() before trusting a 0.
struct ChannelDescription {
    bool Included = false;
    bool Signed = false;
    std::uint8_t Preamble = 0;
    std::uint32_t Scaling = 0, Minimum = 0, Maximum = 0, Mean = 0;

    bool Has(std::uint8_t flag) const { return Included && (Preamble & flag) != 0; }
    // In every sample point.
    bool Stored() const { return Included && (Preamble & IsConstant) == 0; }
    // Gives the number a raw word stands for: 33000 is 232 in a signed channel and 33000 in any
    // other.
    std::int64_t Value(std::uint32_t word) const {
        return Signed ? static_cast<std::int64_t>(word) - SignedOffset : word;
    }
};

using Channels = std::array<ChannelDescription, 16>;

// The mask must have a bit set, or the loop finds no end; 0x0020 gives 5.
std::size_t BitOf(std::uint16_t mask) {
    std::size_t bit = 0;
    while ((mask >> bit) != 1)
        ++bit;
    return bit;
}

// Reads a preamble byte and its optional words for each channel named in the inclusion field. All
// 16 entries are reset on the way, so a channel left out reads as not included.
bool ReadDescriptions(ByteReader& in, std::uint16_t inclusion, Channels& channels) {
    for (int bit = 15; bit >= 0; --bit) {
        ChannelDescription& c = channels[static_cast<std::size_t>(bit)];
        c = ChannelDescription{};
        if ((inclusion & (1u << bit)) == 0)
            continue;
        c.Included = true;
        c.Signed = (SignedChannels & (1u << bit)) != 0;
        std::uint32_t preamble = 0, ignored = 0;
        if (!in.Read(preamble, 1))
            return false;
        c.Preamble = static_cast<std::uint8_t>(preamble);
        // Targets and flags run in parallel, in the order in which the words are stored. The
        // deviation is not used, but it has to be read so that the cursor reaches the next
        // channel's preamble.
        std::uint32_t* const targets[] = {&c.Scaling, &c.Minimum, &c.Maximum, &c.Mean, &ignored};
        const std::uint8_t flags[] = {HasScaling, HasMinimum, HasMaximum, HasMean, HasDeviation};
        for (std::size_t i = 0; i < 5; ++i)
            if ((c.Preamble & flags[i]) != 0 && !in.Read(*targets[i], 2))
                return false;
    }
    return true;
}

// Bytes per sample point; S takes one byte, or two for a writer that
// stored it that way.
std::size_t PointSize(const Channels& channels, bool wideS) {
    // With X, Y, T, F and S stored, a point takes 9 bytes, or 10 with a wide S. A constant channel
    // adds nothing.
    std::size_t size = 0;
    for (std::size_t bit = 0; bit < 16; ++bit)
        if (channels[bit].Stored())
            size += bit == BitOf(ChannelS) && !wideS ? 1 : 2;
    return size;
}

// floor(v + 0.5), limited to the 32-bit unsigned range.
std::uint32_t RoundTime(double ms) {
    // Written as a negated comparison so that NaN gives 0 too.
    if (!(ms > 0.0))
        return 0;
    const double r = std::floor(ms + 0.5);
    // The limit comes before the cast, because converting a double beyond the target's range is
    // undefined.
    if (r >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(r);
}

// Time units per second. Without a scaling word the unit is taken to be a millisecond. The result
// is never 0, so callers may divide by it.
double TimeScale(const ChannelDescription& c) {
    return c.Has(HasScaling) ? DecodeIsoScaling(static_cast<std::uint16_t>(c.Scaling))
                             : TimeUnitsPerSecond;
}

// Judges whether the X scaling counts units per millimetre or per metre by which reading gives a
// believable width. 4000 units at a scaling of 40 are 100 mm, or 100 m if read per metre, so it is
// per millimetre. 4000 units at 40000 are 0.1 mm or 100 mm, so it is per metre. When neither
// reading falls within 5 to 1000 mm, the unit stays unknown.
std::int32_t GuessScalingUnit(const ChannelDescription& x, const std::vector<IsoSample>& samples,
                              std::int64_t dataMinX, std::int64_t dataMaxX) {
    if (!x.Has(HasScaling))
        return IsoUnitUnknown;
    // The described range is preferred to the one seen in the samples, since a small signature may
    // cover little of the pad.
    const double units = x.Has(HasMinimum) && x.Has(HasMaximum)
                             ? static_cast<double>(x.Value(x.Maximum) - x.Value(x.Minimum))
                             : (samples.empty() ? 0.0 : static_cast<double>(dataMaxX - dataMinX));
    const double scaling = DecodeIsoScaling(static_cast<std::uint16_t>(x.Scaling));
    const double asMillimetres = units / scaling;
    const double asMetresInMillimetres = asMillimetres * 1000.0;
    auto plausible = [](double mm) { return mm >= 5.0 && mm <= 1000.0; };
    if (plausible(asMillimetres) && !plausible(asMetresInMillimetres))
        return IsoPerMillimetre;
    if (plausible(asMetresInMillimetres) && !plausible(asMillimetres))
        return IsoPerMetre;
    return IsoUnitUnknown;
}

// Decodes `count` points of `pointSize` bytes at `points` (the caller has
// checked that they are all there).
void DecodePoints(const std::uint8_t* points, std::uint32_t count, std::size_t pointSize,
                  const Channels& channels, bool wideS, std::vector<IsoSample>& samples,
                  IsoRecordInfo& info) {
    const ChannelDescription& cx = channels[BitOf(ChannelX)];
    const ChannelDescription& cy = channels[BitOf(ChannelY)];
    const ChannelDescription& ct = channels[BitOf(ChannelT)];
    const ChannelDescription& cdt = channels[BitOf(ChannelDT)];
    const ChannelDescription& cf = channels[BitOf(ChannelF)];
    const ChannelDescription& cs = channels[BitOf(ChannelS)];

    // A constant channel's value is its mean; without one it has no value.
    auto known = [](const ChannelDescription& c) { return c.Stored() || c.Has(HasMean); };
    // T wins when a record has both. DT serves even when it is constant without a mean, which is
    // why this asks for Included and not for known().
    const bool timeFromT = known(ct);
    const bool timeFromDT = !timeFromT && cdt.Included;
    // Milliseconds per unit: a scaling of 500 units per second gives 2.
    const double tUnitMs = TimeUnitsPerSecond / TimeScale(timeFromT ? ct : cdt);
    // DT marked constant without a mean: one unit per sample.
    const std::uint32_t constantDT = cdt.Has(HasMean) ? cdt.Mean : 1;

    samples.clear();
    samples.reserve(count);
    std::int64_t minX = 0, maxX = 0, maxY = 0;
    double elapsed = 0.0;
    const std::uint8_t* p = points;
    for (std::uint32_t i = 0; i < count; ++i, p += pointSize) {
        // Raw words by channel bit; a channel that is not included stays 0.
        std::array<std::uint32_t, 16> word{};
        std::size_t at = 0;
        for (int bit = 15; bit >= 0; --bit) {
            const ChannelDescription& c = channels[static_cast<std::size_t>(bit)];
            if (!c.Included)
                continue;
            // A constant channel has no bytes in the point, so the position must not move here.
            if (!c.Stored()) {
                word[static_cast<std::size_t>(bit)] = c.Mean;
                continue;
            }
            const bool oneByte = static_cast<std::uint16_t>(1u << bit) == ChannelS && !wideS;
            std::uint32_t v = p[at++];
            if (!oneByte)
                v = (v << 8) | p[at++];
            word[static_cast<std::size_t>(bit)] = v;
        }
        const std::int64_t x = known(cx) ? cx.Value(word[BitOf(ChannelX)]) : 0;
        const std::int64_t y = known(cy) ? cy.Value(word[BitOf(ChannelY)]) : 0;
        IsoSample s;
        // Counts X from the described minimum. Without one, X stays as stored and is not moved to
        // the smallest value seen.
        s.X = static_cast<std::int32_t>(x - (cx.Has(HasMinimum) ? cx.Value(cx.Minimum) : 0));
        // Turned downwards once the origin is known.
        s.Y = static_cast<std::int32_t>(y);
        if (timeFromT) {
            s.Time = RoundTime(static_cast<double>(word[BitOf(ChannelT)]) * tUnitMs);
        } else if (timeFromDT) {
            // The first sample is at time 0 whatever its own DT says. The sum is kept unrounded
            // and each time is rounded from it, so rounding errors do not add up.
            if (i > 0)
                elapsed += static_cast<double>(cdt.Stored() ? word[BitOf(ChannelDT)] : constantDT) *
                           tUnitMs;
            s.Time = RoundTime(elapsed);
        }
        const bool hasF = known(cf);
        s.Pressure = hasF ? static_cast<std::int32_t>(word[BitOf(ChannelF)]) : 0;
        // The pen state comes from S if it has a value, else from the pressure. With neither,
        // every sample counts as down and the whole record becomes one stroke.
        if (known(cs))
            s.PenDown = word[BitOf(ChannelS)] != 0;
        else if (hasF)
            s.PenDown = s.Pressure != 0;
        else
            s.PenDown = true;
        // The extremes are taken from the values before any shift, as the origin of Y and the
        // guess of the unit need them.
        minX = i == 0 ? x : std::min(minX, x);
        maxX = i == 0 ? x : std::max(maxX, x);
        maxY = i == 0 ? y : std::max(maxY, y);
        samples.push_back(s);
    }
    // With a maximum of 1400, a stored 100 becomes 1300, counted down from the top. Without a
    // maximum, the highest sample becomes 0.
    const std::int64_t originY = cy.Has(HasMaximum) ? cy.Value(cy.Maximum) : maxY;
    for (IsoSample& s : samples)
        s.Y = static_cast<std::int32_t>(originY - s.Y);

    info.XScaling =
        cx.Has(HasScaling) ? DecodeIsoScaling(static_cast<std::uint16_t>(cx.Scaling)) : 0.0;
    info.YScaling =
        cy.Has(HasScaling) ? DecodeIsoScaling(static_cast<std::uint16_t>(cy.Scaling)) : 0.0;
    info.HasS = cs.Included;
    info.WideS = wideS;
    info.ScalingUnit = GuessScalingUnit(cx, samples, minX, maxX);
}

// The channel part shared by both editions: inclusion field and
// descriptions. X and Y are required, and a point must hold something:
// otherwise a short record could claim millions of empty points.
bool ReadChannels(ByteReader& in, Channels& channels) {
    std::uint32_t inclusion = 0;
    if (!in.Read(inclusion, 2) || (inclusion & ChannelX) == 0 || (inclusion & ChannelY) == 0)
        return false;
    return ReadDescriptions(in, static_cast<std::uint16_t>(inclusion), channels) &&
           PointSize(channels, false) > 0;
}

// Reads what follows the identifier and version. This edition has no total length, so the count
// and the point size are checked against the bytes that remain.
bool ReadRecord2007(ByteReader& in, std::vector<IsoSample>& samples, IsoRecordInfo& info) {
    Channels channels;
    std::uint32_t reserved = 0, option = 0, count = 0;
    // The count is limited before anything is decoded, which also bounds the memory reserved for
    // the samples.
    if (!ReadChannels(in, channels) || !in.Read(reserved, 1) || !in.Read(option, 1) ||
        !in.Read(count, 3) || count > MaxSamplesRead)
        return false;
    const std::uint64_t left = in.Left();
    std::size_t pointSize = PointSize(channels, false);
    bool wideS = false;
    // For 10 points of X, Y, T, F and S, 90 remaining bytes mean a 1-byte S and 100 a 2-byte one;
    // any other number is refused.
    if (option == 0) {
        // No extended data: the points end the record.
        if (left != std::uint64_t{count} * pointSize) {
            const std::size_t wide = PointSize(channels, true);
            if (!channels[BitOf(ChannelS)].Stored() || left != std::uint64_t{count} * wide)
                return false;
            wideS = true;
            pointSize = wide;
        }
        info.ExtendedDataLength = 0;
    } else {
        // Extended data follows: with its 2-byte length as the format has it,
        // or, from one known writer, without.
        if (left < std::uint64_t{count} * pointSize)
            return false;
        // A wide S is not tried in this branch, as surplus bytes count as extended data. If 6
        // bytes follow the points and the first two hold 4, the data is 4 bytes long; if they hold
        // something else, all 6 are data.
        const std::size_t rest = static_cast<std::size_t>(left - std::uint64_t{count} * pointSize);
        const std::uint8_t* tail = in.Here() + (in.Left() - rest);
        const bool withLength = rest >= 2 && (std::size_t{tail[0]} << 8 | tail[1]) == rest - 2;
        info.ExtendedDataLength = withLength ? rest - 2 : rest;
    }
    info.Edition = IsoEdition2007;
    DecodePoints(in.Here(), count, pointSize, channels, wideS, samples, info);
    return true;
}

// The reader must cover exactly one representation, length field included, since the end of its
// bytes serves as the end of the representation. The length itself was checked by the caller and
// is read here just to pass over it.
bool ReadRepresentation2014(ByteReader& in, std::vector<IsoSample>& samples, IsoRecordInfo& info) {
    std::uint32_t length = 0, v = 0, quality = 0;
    IsoCaptureTime when;
    if (!in.Read(length, 4) || !in.Read(v, 2))
        return false;
    when.Year = static_cast<std::uint16_t>(v);
    std::uint8_t* const parts[] = {&when.Month, &when.Day, &when.Hour, &when.Minute, &when.Second};
    for (std::uint8_t* part : parts) {
        if (!in.Read(v, 1))
            return false;
        *part = static_cast<std::uint8_t>(v);
    }
    if (!in.Read(v, 2))
        return false;
    when.Millisecond = static_cast<std::uint16_t>(v);
    // Technology, vendor and type identify the device; nothing here uses them.
    Channels channels;
    std::uint32_t count = 0;
    // Each quality block takes 5 bytes, and they must be stepped over to reach the channels.
    if (!in.Skip(1 + 2 + 2) || !in.Read(quality, 1) || !in.Skip(std::size_t{5} * quality) ||
        !ReadChannels(in, channels) || !in.Read(count, 3) || count > MaxSamplesRead)
        return false;
    // The representation ends with the points and the extended data after
    // its length; S in two bytes is tried when one byte does not fit.
    auto fits = [&](std::size_t pointSize, std::size_t& extended) {
        // The product is 64-bit, and room for the 2-byte length is part of the test, so tail[0]
        // and tail[1] exist when they are read.
        const std::uint64_t points = std::uint64_t{count} * pointSize;
        if (in.Left() < points + 2)
            return false;
        const std::uint8_t* tail = in.Here() + points;
        extended = std::size_t{tail[0]} << 8 | tail[1];
        return in.Left() == points + 2 + extended;
    };
    std::size_t pointSize = PointSize(channels, false);
    std::size_t extended = 0;
    bool wideS = false;
    if (!fits(pointSize, extended)) {
        const std::size_t wide = PointSize(channels, true);
        if (!channels[BitOf(ChannelS)].Stored() || !fits(wide, extended))
            return false;
        wideS = true;
        pointSize = wide;
    }
    info.Edition = IsoEdition2014;
    info.CaptureTime = when;
    info.ExtendedDataLength = extended;
    DecodePoints(in.Here(), count, pointSize, channels, wideS, samples, info);
    return true;
}

// Takes the record from its very first byte, because the length in the header counts the
// identifier and version too.
bool ReadRecord2014(const std::uint8_t* data, std::size_t size, std::vector<IsoSample>& samples,
                    IsoRecordInfo& info) {
    ByteReader in(data, size);
    std::uint32_t recordLength = 0, representations = 0, certification = 0;
    if (!in.Skip(8) || !in.Read(recordLength, 4) || !in.Read(representations, 2) ||
        !in.Read(certification, 1))
        return false;
    // Certification blocks are not part of these records.
    if (recordLength != size || representations == 0 || certification != 0)
        return false;
    // Every representation must fill its length exactly up to the record's
    // end; only the first is read as a signature.
    std::size_t at = GeneralHeaderSize;
    // The header reads above succeeded, so size is at least 15 here and size - at does not wrap.
    for (std::uint32_t i = 0; i < representations; ++i) {
        if (size - at < 4)
            return false;
        const std::size_t length = std::size_t{data[at]} << 24 | std::size_t{data[at + 1]} << 16 |
                                   std::size_t{data[at + 2]} << 8 | data[at + 3];
        // The lower bound also makes each turn advance, and the upper one keeps at from passing
        // size.
        if (length < MinRepresentationSize || length > size - at)
            return false;
        if (i == 0) {
            ByteReader representation(data + at, length);
            if (!ReadRepresentation2014(representation, samples, info))
                return false;
        }
        at += length;
    }
    // Stray bytes at the end fail the record even though samples may be filled by now;
    // ReadIsoRecord clears them again.
    return at == size;
}

} // namespace

// Packs a positive number into 16 bits: a 5-bit exponent biased by 16 above an 11-bit fraction.
// 1000 is 1.953125 * 2^9, so the exponent field is 25, the fraction 0.953125 * 2048 = 1952 and the
// word 0xCFA0. On false, word is not touched.
bool EncodeIsoScaling(double value, std::uint16_t& word) {
    if (!(value > 0.0) || !std::isfinite(value))
        return false;
    int exponent = 0;
    const double mantissa = std::frexp(value, &exponent); // value = mantissa * 2^exponent
    int e = exponent - 1;                                 // value / 2^e in [1, 2)
    std::uint32_t fraction =
        static_cast<std::uint32_t>(std::floor((mantissa * 2.0 - 1.0) * 2048.0 + 0.5));
    // Rounding can carry: 1.9999 gives a fraction of 2048, which does not fit 11 bits, so it
    // becomes 1.0 with the next exponent.
    if (fraction == 2048) {
        fraction = 0;
        ++e;
    }
    const int biased = e + 16;
    // Values below 2^-16, or that round to 2^16 or more, cannot be expressed.
    if (biased < 0 || biased > 31)
        return false;
    word = static_cast<std::uint16_t>(static_cast<std::uint32_t>(biased) << 11 | fraction);
    return true;
}

// Inverse of EncodeIsoScaling, up to its rounding: 0xCFA0 gives 1000. Word 0 gives 2^-16, so no
// word decodes to zero.
double DecodeIsoScaling(std::uint16_t word) {
    const int biased = word >> 11;
    const double fraction = word & 0x7FF;
    return std::ldexp(1.0 + fraction / 2048.0, biased - 16);
}

// A stroke of 3 points becomes 4 samples: the last point is repeated with the pen up and no
// pressure. That sample is what keeps neighbouring strokes apart when the record is read. Empty
// strokes leave no trace.
std::vector<IsoSample> IsoSamplesFromStrokes(const std::vector<Stroke>& strokes) {
    std::vector<IsoSample> samples;
    std::size_t total = 0;
    for (const Stroke& stroke : strokes)
        total += stroke.Points.empty() ? 0 : stroke.Points.size() + 1;
    samples.reserve(total);
    for (const Stroke& stroke : strokes) {
        if (stroke.Points.empty())
            continue;
        for (const StrokePoint& p : stroke.Points)
            samples.push_back({p.X, p.Y, p.Time, p.Pressure, true});
        const StrokePoint& last = stroke.Points.back();
        samples.push_back({last.X, last.Y, last.Time, 0, false});
    }
    return samples;
}

// Starts a stroke at each change from up to down. Pen-up samples are dropped, so a run of them, or
// some at the start, makes no empty stroke.
std::vector<Stroke> IsoStrokesFromSamples(const std::vector<IsoSample>& samples) {
    std::vector<Stroke> strokes;
    bool down = false;
    for (const IsoSample& s : samples) {
        if (!s.PenDown) {
            down = false;
            continue;
        }
        if (!down)
            strokes.emplace_back();
        down = true;
        strokes.back().Points.emplace_back(s.X, s.Y, s.Time, s.Pressure);
    }
    return strokes;
}

// Checks everything that may fail before the first byte goes to out, so out is empty whenever this
// returns false. Channels and points are built in buffers of their own, because the 2014 header
// needs their lengths up front.
bool WriteIsoRecord(const std::vector<IsoSample>& samples, const IsoGeometry& geometry,
                    const IsoOptions& options, std::vector<std::uint8_t>& out) {
    out.clear();
    const std::int32_t sizeX = geometry.LogicalXSize, sizeY = geometry.LogicalYSize;
    // The size limit of 32767 keeps 32768 + size within a 16-bit word.
    if ((options.Edition != IsoEdition2007 && options.Edition != IsoEdition2014) || sizeX < 1 ||
        sizeX > 32767 || sizeY < 1 || sizeY > 32767 || geometry.MaxPressure < 1 ||
        static_cast<std::uint32_t>(geometry.MaxPressure) > MaxWord || samples.size() > MaxSamples)
        return false;
    // 1000 units per inch are about 39.37 per millimetre or 39370 per metre. Finer pads may fail
    // per metre: 2540 per inch would be 100000, beyond what the scaling word can hold.
    const double inch = options.PerMetre ? MetresPerInch : MillimetresPerInch;
    std::uint16_t scalingX = 0, scalingY = 0, scalingT = 0;
    if (!EncodeIsoScaling(geometry.XUnitsPerInch / inch, scalingX) ||
        !EncodeIsoScaling(geometry.YUnitsPerInch / inch, scalingY))
        return false;
    for (const IsoSample& s : samples)
        if (s.X < 0 || s.X > sizeX || s.Y < 0 || s.Y > sizeY)
            return false;

    // T counts from the first sample; its resolution halves until the
    // longest time fits 16 bits.
    const std::uint32_t origin = samples.empty() ? 0 : samples.front().Time;
    // Times are subtracted as unsigned 32-bit numbers, so a clock that wraps between two samples
    // still gives the true distance.
    std::uint64_t longest = 0;
    for (const IsoSample& s : samples)
        longest = std::max<std::uint64_t>(longest, s.Time - origin);
    // Divides by 2^shift, rounding to nearest. Adding half a unit needs 64 bits when the time is
    // near the 32-bit limit.
    auto timeUnits = [](std::uint64_t ms, int shift) {
        return shift == 0 ? ms : (ms + (std::uint64_t{1} << (shift - 1))) >> shift;
    };
    int shift = 0;
    // The rounded value is what must fit. 100000 ms takes a shift of 1 and is stored as 50000 at
    // 500 units per second; 131071 ms would round to 65536, so it takes a shift of 2.
    while (timeUnits(longest, shift) > MaxWord)
        ++shift;
    if (!EncodeIsoScaling(std::ldexp(TimeUnitsPerSecond, -shift), scalingT))
        return false;

    // The descriptions below must come in the order of the inclusion bits from high to low, X, Y,
    // T, F, S, and the point values further down must follow the same order.
    std::vector<std::uint8_t> channels;
    PutU16(channels, ChannelX | ChannelY | ChannelT | ChannelF | (options.WithS ? ChannelS : 0));
    const std::int32_t sizes[2] = {sizeX, sizeY};
    const std::uint16_t scalings[2] = {scalingX, scalingY};
    for (int axis = 0; axis < 2; ++axis) {
        // The maximum written for Y is what lets DecodePoints turn the axis back exactly.
        PutU8(channels, HasScaling | HasMinimum | HasMaximum);
        PutU16(channels, scalings[axis]);
        PutU16(channels, SignedOffset);
        PutU16(channels, static_cast<std::uint32_t>(SignedOffset + sizes[axis]));
    }
    PutU8(channels, HasScaling);
    PutU16(channels, scalingT);
    PutU8(channels, HasMinimum | HasMaximum);
    PutU16(channels, 0);
    PutU16(channels, static_cast<std::uint32_t>(geometry.MaxPressure));
    if (options.WithS)
        PutU8(channels, 0);

    std::vector<std::uint8_t> points;
    points.reserve(samples.size() * (options.WithS ? 9 : 8));
    for (const IsoSample& s : samples) {
        PutU16(points, static_cast<std::uint32_t>(SignedOffset + s.X));
        // A Y of 1300 on a pad of height 1400 is stored as 32768 + 100.
        PutU16(points, static_cast<std::uint32_t>(SignedOffset + sizeY - s.Y));
        PutU16(points, static_cast<std::uint32_t>(timeUnits(s.Time - origin, shift)));
        // A pen that is down gets a pressure of at least 1: without S, a reader tells down from up
        // by the pressure not being 0.
        PutU16(points, s.PenDown ? static_cast<std::uint32_t>(
                                       std::clamp(s.Pressure, 1, geometry.MaxPressure))
                                 : 0);
        if (options.WithS)
            PutU8(points, s.PenDown ? 1 : 0);
    }

    const auto count = static_cast<std::uint32_t>(samples.size());
    PutBytes(out, FormatIdentifier);
    if (options.Edition == IsoEdition2007) {
        PutBytes(out, Version2007);
        out.insert(out.end(), channels.begin(), channels.end());
        PutU8(out, 0); // reserved
        PutU8(out, 0); // no extended data
        PutU24(out, count);
        out.insert(out.end(), points.begin(), points.end());
        return true;
    }
    // The 2 taken off is the inclusion field, which MinRepresentationSize counts and channels
    // already begins with. Without S, channels takes 24 bytes, so 10 samples give 26 - 2 + 24 + 80
    // = 128, and a whole record of 143.
    const std::size_t representation = MinRepresentationSize - 2 + channels.size() + points.size();
    PutBytes(out, Version2014);
    PutU32(out, static_cast<std::uint32_t>(GeneralHeaderSize + representation));
    PutU16(out, 1); // representations
    PutU8(out, 0);  // no certification blocks
    PutU32(out, static_cast<std::uint32_t>(representation));
    const IsoCaptureTime& when = options.CaptureTime;
    PutU16(out, when.Year);
    for (std::uint8_t part : {when.Month, when.Day, when.Hour, when.Minute, when.Second})
        PutU8(out, part);
    PutU16(out, when.Millisecond);
    PutU8(out, 0);  // device technology not reported
    PutU16(out, 0); // vendor
    PutU16(out, 0); // device type
    PutU8(out, 0);  // quality blocks
    out.insert(out.end(), channels.begin(), channels.end());
    PutU24(out, count);
    out.insert(out.end(), points.begin(), points.end());
    // Needed even when there is no such data: the reader expects these two bytes after the points.
    PutU16(out, 0); // extended data length
    return true;
}

// Decodes into a local info record first, so the caller's is written on success alone, while
// samples is emptied on any failure.
bool ReadIsoRecord(const std::uint8_t* data, std::size_t size, std::vector<IsoSample>& samples,
                   IsoRecordInfo* info) {
    samples.clear();
    IsoRecordInfo found;
    bool ok = false;
    if (data != nullptr) {
        ByteReader in(data, size);
        if (in.Matches(FormatIdentifier) && in.Skip(4)) {
            // The 2007 reader goes on from the cursor. The 2014 one starts again from data, so its
            // version is matched but not skipped.
            if (in.Matches(Version2007) && in.Skip(4))
                ok = ReadRecord2007(in, samples, found);
            else if (in.Matches(Version2014))
                ok = ReadRecord2014(data, size, samples, found);
        }
    }
    if (!ok) {
        samples.clear();
        return false;
    }
    if (info != nullptr)
        *info = found;
    return true;
}

bool ExportIsoSignature(Signature& sig, const IsoGeometry& geometry, const IsoOptions& options,
                        std::vector<std::uint8_t>& out) {
    std::vector<IsoSample> samples;
    {
        // The lock is held just while the strokes are copied; the encoding works on the copy.
        SignatureLock lock(sig);
        samples = IsoSamplesFromStrokes(sig.Strokes);
    }
    return WriteIsoRecord(samples, geometry, options, out);
}

bool ExportIsoSignatureFile(Signature& sig, const IsoGeometry& geometry, const IsoOptions& options,
                            const std::string& path) {
    std::vector<std::uint8_t> record;
    // The file is not touched unless a complete record exists.
    if (!ExportIsoSignature(sig, geometry, options, record))
        return false;
    return ReplaceFile(path, record);
}

bool ImportIsoSignature(Signature& sig, const std::uint8_t* data, std::size_t size,
                        IsoRecordInfo* info) {
    // Held for the whole import, so other holders of the lock see the signature before or after
    // it, not in between.
    SignatureLock lock(sig);
    // A refusal here leaves the signature as it is. Past this point the old contents are cleared,
    // even when the record turns out to be unreadable.
    if (!sig.ChangeDataAllowed())
        return false;
    std::vector<IsoSample> samples;
    bool ok = ReadIsoRecord(data, size, samples, info);
    sig.ClearSignature();
    // The limit on samples read allows for pen-up ones, so a record whose samples are mostly down
    // can still hold too many points. In that case info is filled although the import fails.
    ok = ok && std::count_if(samples.begin(), samples.end(),
                             [](const IsoSample& s) { return s.PenDown; }) <= Signature::MaxPoints;
    if (ok)
        sig.Strokes = IsoStrokesFromSamples(samples);
    return ok;
}

bool ImportIsoSignatureFile(Signature& sig, const std::string& path, IsoRecordInfo* info) {
    std::vector<std::uint8_t> bytes;
    // The result is not checked here: with no bytes, ReadIsoRecord fails at the identifier, so an
    // unreadable file clears the signature just as a bad record does.
    ReadRegularFile(path, IsoFileLimit, bytes); // empty unless the whole file was read
    return ImportIsoSignature(sig, bytes.data(), bytes.size(), info);
}

} // namespace Orvane
