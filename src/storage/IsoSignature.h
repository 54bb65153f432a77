#pragma once

#include "signature/Stroke.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Orvane {

class Signature;

// ISO/IEC 19794-7 signature time-series records, full format, beside the
// signature record: an exchange form that other signature software reads.
// Nothing here touches the signature record, signature files or images.
//
// What the writer puts in a record:
// - The 2007 edition ("SDI\0", " 10\0", no length field) by default; the
//   2014 edition ("SDI\0", "020\0", one representation in the 19794-1:2011
//   frame) on request.
// - Channels X, Y, T and F, and S only on request (inclusion field 0xC140,
//   or 0xC160 with S). Many readers take S for two bytes and misread every
//   record that has it, so it is left out unless asked for.
// - X and Y: the pad's logical coordinates with Y turned upwards
//   (Y_iso = LogicalYSize - y), offset-coded; described by scaling, minimum
//   0 and maximum LogicalXSize / LogicalYSize (the pad's coordinate range,
//   not the ink's). The scaling counts logical units per millimetre, or per
//   metre on request (see IsoGeometry for where it comes from).
// - T: milliseconds since the first sample, scaling 1000 per second. A
//   signature longer than 65 535 ms halves the resolution until it fits:
//   with k the smallest shift for which the largest value fits,
//   T = floor((t + 2^(k-1)) / 2^k) and the scaling 1000 / 2^k.
// - F: the pad's raw pressure, uncalibrated, so no scaling; minimum 0 and
//   maximum MaxPressure. F = 0 marks a pen-up sample, so a pen-down sample
//   whose pressure is 0 (a pad or record without pressure) is written with
//   F = 1, and pressure above MaxPressure is written as MaxPressure.
// - S (when on): one byte per sample, 1 pen down, 0 pen up; no attributes.
// - Pen-up: after every stroke one extra sample at the stroke's last point,
//   with that point's time, F = 0 and S = 0.
// - 2014 header fields: the capture time of the options (unknown unless
//   given), device technology, vendor and type 0 (not reported), no quality
//   blocks, certification flag 0, extended data length 0.
//
// What the reader accepts: both editions; any channel set that includes X
// and Y; every attribute and the "constant" flag (a constant channel takes
// its mean attribute as its value, DT without a mean steps one unit per
// sample); both scaling units, told apart by the X extent; and two known
// writer faults: S written as two bytes, and 2007 extended data with or
// without its length. Strokes are rebuilt from the pen state: S when present,
// else F = 0 for pen-up, else every sample is pen-down (one stroke). Pen-up
// samples are not kept. Coordinates keep the record's units (nothing is
// rescaled to the pad): x = X - minimum (0 without one) and
// y = maximum - Y (without a maximum, the largest Y of the samples). Times
// become milliseconds from 0 at the first sample, pressure the F value as
// stored (0 without F).
//
// Any bytes give a defined result: a record that does not parse is refused
// as a whole, every length is checked against the data before it is used,
// and nothing is allocated beyond what the data can fill.

enum IsoEditions : std::int32_t {
    IsoEdition2007 = 2007,
    IsoEdition2014 = 2014,
};

// The physical unit the X/Y scaling counts per, as an import guessed it.
enum IsoScalingUnits : std::int32_t {
    IsoUnitUnknown = 0,
    IsoPerMillimetre = 1,
    IsoPerMetre = 2,
};

// The pad behind the logical coordinates: their range (X 0..LogicalXSize,
// Y 0..LogicalYSize, as the decoder clamps them), their physical density and
// the pressure range. Given explicitly so that a record depends on nothing
// but its arguments. The defaults are those of the default pad
// configuration; IsoGeometryFromParameters (facade/PadGeometry.h) computes it
// for any other.
struct IsoGeometry {
    std::int32_t LogicalXSize = 2150;
    std::int32_t LogicalYSize = 1400;
    // Logical units per inch along each axis.
    double XUnitsPerInch = 410.0;
    double YUnitsPerInch = 328.0;
    std::int32_t MaxPressure = 1023;
};

// A date and time in UTC; every part 0xFF (year and millisecond 0xFFFF)
// means unknown, as the 2014 header writes it.
struct IsoCaptureTime {
    std::uint16_t Year = 0xFFFF;
    std::uint8_t Month = 0xFF;
    std::uint8_t Day = 0xFF;
    std::uint8_t Hour = 0xFF;
    std::uint8_t Minute = 0xFF;
    std::uint8_t Second = 0xFF;
    std::uint16_t Millisecond = 0xFFFF;

    friend bool operator==(const IsoCaptureTime&, const IsoCaptureTime&) = default;
};

struct IsoOptions {
    std::int32_t Edition = IsoEdition2007;
    bool PerMetre = false;
    bool WithS = false;
    // Written by the 2014 edition only.
    IsoCaptureTime CaptureTime;
};

// One sample point in logical coordinates (Y downwards). Time is in
// milliseconds on any origin: T counts from the first sample's time, modulo
// 2^32, so a clock that wrapped during the signature still counts forwards.
struct IsoSample {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    std::uint32_t Time = 0;
    std::int32_t Pressure = 0;
    bool PenDown = true;

    friend bool operator==(const IsoSample&, const IsoSample&) = default;
};

// What an import found besides the samples.
struct IsoRecordInfo {
    std::int32_t Edition = 0;
    std::int32_t ScalingUnit = IsoUnitUnknown;
    // The X and Y scaling values as stored (0 when absent).
    double XScaling = 0.0;
    double YScaling = 0.0;
    bool HasS = false;
    // S was stored in two bytes (a known writer fault) and read that way.
    bool WideS = false;
    // The record's extended data (opaque; usually none).
    std::size_t ExtendedDataLength = 0;
    // 2014 only; unknown for 2007.
    IsoCaptureTime CaptureTime;
};

// The largest record the file import reads; larger files are refused.
constexpr std::size_t IsoFileLimit = std::size_t{64} << 20;

// The 16-bit scaling word: value = 2^(E - 16) * (1 + F / 2048) with E the top
// 5 bits and F the low 11. Encoding rounds the fraction half up; false for a
// value outside 2^-16..65520 (after rounding) or not a number.
bool EncodeIsoScaling(double value, std::uint16_t& word);
double DecodeIsoScaling(std::uint16_t word);

// The samples of strokes: every point pen-down, then one pen-up sample at the
// stroke's last point with its time. Strokes without points give nothing.
std::vector<IsoSample> IsoSamplesFromStrokes(const std::vector<Stroke>& strokes);

// Strokes from samples: a stroke starts at each pen-down sample that follows
// a pen-up sample (or starts the list); pen-up samples are dropped.
std::vector<Stroke> IsoStrokesFromSamples(const std::vector<IsoSample>& samples);

// The whole record of the samples, replacing `out`. False, with `out` empty,
// for an edition other than 2007 and 2014, a logical size outside 1..32767,
// a MaxPressure outside 1..65535, a density whose scaling cannot be encoded,
// more than 16 777 215 samples, or a sample outside the logical range.
bool WriteIsoRecord(const std::vector<IsoSample>& samples, const IsoGeometry& geometry,
                    const IsoOptions& options, std::vector<std::uint8_t>& out);

// The samples of the record in `data`, in record order, pen-up samples
// included (PenDown false), replacing `samples`. False, with `samples` empty,
// for anything that is not a whole record as described above, and for a
// record of more than 2 097 152 samples (two for each point a signature can
// hold), refused before they are decoded. `info` (when
// given) is filled on success.
bool ReadIsoRecord(const std::uint8_t* data, std::size_t size, std::vector<IsoSample>& samples,
                   IsoRecordInfo* info = nullptr);

// The signature's strokes as a record (under the signature lock). The
// signature never changes.
bool ExportIsoSignature(Signature& sig, const IsoGeometry& geometry, const IsoOptions& options,
                        std::vector<std::uint8_t>& out);
// Writes the record as the file, replaced whole or not at all (ReplaceFile);
// false (and no file touched) when the record cannot be built, false when
// the file cannot be written (a file that was there stays as it was).
bool ExportIsoSignatureFile(Signature& sig, const IsoGeometry& geometry, const IsoOptions& options,
                            const std::string& path);

// Replaces the strokes and outside points by the strokes of the record;
// texts and settings stay. On a record that does not read, or holds more
// pen-down samples than a signature holds points (Signature::MaxPoints), the
// signature is left empty and the result is false. While ChangeDataAllowed refuses (a
// frozen SK-64 signature) nothing changes and the result is false.
bool ImportIsoSignature(Signature& sig, const std::uint8_t* data, std::size_t size,
                        IsoRecordInfo* info = nullptr);
// The same from a file. A path that is not a readable regular file of at
// most IsoFileLimit bytes reads as no record.
bool ImportIsoSignatureFile(Signature& sig, const std::string& path, IsoRecordInfo* info = nullptr);

} // namespace Orvane
