#pragma once

// What the fuzz targets and the seed generator share: the invariant check, a
// reader for the few setting bytes that lead some inputs, and the record
// settings, so that seeds are written under exactly the settings a target
// reads them with.

#include "signature/SigFile.h"
#include "signature/Signature.h"
#include "storage/SigKeys.h"
#include "storage/SigRecord.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string_view>

// A broken invariant is a finding like a crash: libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

namespace Orvane::Fuzz {

// Takes setting bytes from the front of an input; past its end every byte is
// 0, so short inputs still mean something.
class InputReader {
public:
    InputReader(const std::uint8_t* data, std::size_t size) : Data(data), Size(size) {}

    std::uint8_t Byte() { return Used < Size ? Data[Used++] : 0; }
    std::int16_t Int16() {
        const std::uint8_t lo = Byte();
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | Byte() << 8));
    }
    std::int32_t Int32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<std::uint32_t>(Byte()) << (8 * i);
        return static_cast<std::int32_t>(v);
    }
    // The bytes not taken yet.
    const std::uint8_t* Rest() const { return Data + Used; }
    std::size_t RestSize() const { return Size - Used; }

private:
    const std::uint8_t* Data;
    std::size_t Size;
    std::size_t Used = 0;
};

// The record settings one record target covers. The record carries no marker
// of its own settings, so the first input byte picks them. Compression 1 and 5
// read alike and differ only in what the rewrite keeps.
inline constexpr std::int32_t CompressionSettings[] = {0, 1, 5};
// Under a cipher mode only records sealed with FuzzKey get past the check
// value to the body readers; the rest try the envelope's own checks.
inline constexpr std::int32_t EncryptionSettings[] = {EncryptionNone, EncryptionDes,
                                                      EncryptionSaferK64, EncryptionSaferSK64};

inline constexpr std::size_t RecordSettingCount =
    std::size(CompressionSettings) * std::size(EncryptionSettings);

struct RecordSetting {
    std::int32_t Compression = 0;
    std::int32_t Encryption = EncryptionNone;
};

// Any byte names a setting; the bytes 0 .. RecordSettingCount - 1 name each
// once, which is what the seed generator writes.
inline RecordSetting RecordSettingOf(std::uint8_t selector) {
    const std::size_t i = selector % RecordSettingCount;
    return {CompressionSettings[i % std::size(CompressionSettings)],
            EncryptionSettings[i / std::size(CompressionSettings)]};
}

// The key every enciphered seed is written with; any input may hold records
// under any key, but only records under this one decipher to something the
// body readers see.
inline constexpr std::uint8_t FuzzKey[8] = {0x4B, 0x1D, 0x72, 0x05, 0x3C, 0x19, 0x0E, 0x6A};

// Sets the modes of a setting on a signature and its key beside it.
inline void ApplyRecordSetting(Signature& sig, SigKeys& keys, const RecordSetting& s) {
    sig.SigCompressionMode = s.Compression;
    sig.EncryptionMode = s.Encryption;
    keys.Key = {};
    for (std::size_t i = 0; i < std::size(FuzzKey); ++i)
        keys.Key[i] = FuzzKey[i];
    keys.KeyLength = static_cast<std::int16_t>(std::size(FuzzKey));
}

// Signatures for one input, as a new signature is (its key is kept beside it,
// and a target takes a new SigKeys for each input). They are kept from input
// to input because a signature's destructor waits 10 ms (for a capture
// thread that may be finishing a sample), which would hold a target below a
// hundred inputs a second. Each call resets the signature of its slot; a
// target uses each slot for one signature at a time.
inline constexpr std::size_t SignatureSlots = 4;

inline Signature& FreshSignature(std::size_t slot) {
    static Signature pool[SignatureSlots];
    static const Signature defaults;
    Signature& s = pool[slot % SignatureSlots];
    const Signature& d = defaults;
    s.ClearSignature();
    s.LeadInQueue = d.LeadInQueue;
    s.TabletTimingAdvance = d.TabletTimingAdvance;
    s.LastSample = d.LastSample;
    s.SigWindow = d.SigWindow;
    s.JumpLimit = d.JumpLimit;
    s.JumpCount = d.JumpCount;
    s.FilterRing = d.FilterRing;
    s.TabletFilterPoints = d.TabletFilterPoints;
    s.FilterIndex = d.FilterIndex;
    s.TimeStamp = d.TimeStamp;
    s.DisplayTimeStampPos = d.DisplayTimeStampPos;
    s.DisplayTimeStampSize = d.DisplayTimeStampSize;
    s.DisplayTimeStamp = d.DisplayTimeStamp;
    s.ImageTimeStampPos = d.ImageTimeStampPos;
    s.ImageTimeStampSize = d.ImageTimeStampSize;
    s.ImageTimeStamp = d.ImageTimeStamp;
    s.SigCompressionMode = d.SigCompressionMode;
    s.EncryptionMode = d.EncryptionMode;
    s.Annotate = d.Annotate;
    s.DisplayAnnotatePos = d.DisplayAnnotatePos;
    s.DisplayAnnotateSize = d.DisplayAnnotateSize;
    s.DisplayAnnotate = d.DisplayAnnotate;
    s.ImageAnnotatePos = d.ImageAnnotatePos;
    s.ImageAnnotateSize = d.ImageAnnotateSize;
    s.ImageAnnotate = d.ImageAnnotate;
    s.SaveSigInfo = d.SaveSigInfo;
    s.SavePressureData = d.SavePressureData;
    s.SaveTimeData = d.SaveTimeData;
    s.HotSpots = d.HotSpots;
    s.JustifyX = d.JustifyX;
    s.JustifyY = d.JustifyY;
    s.JustifyMode = d.JustifyMode;
    s.DrawScale = d.DrawScale;
    s.DrawOriginX = d.DrawOriginX;
    s.DrawOriginY = d.DrawOriginY;
    s.DrawOffsetX = d.DrawOffsetX;
    s.DrawOffsetY = d.DrawOffsetY;
    s.Raster = d.Raster;
    s.ImageXSize = d.ImageXSize;
    s.ImageYSize = d.ImageYSize;
    s.ImageFileFormat = d.ImageFileFormat;
    s.ImageXResolution = d.ImageXResolution;
    s.ImageYResolution = d.ImageYResolution;
    s.AntiAliasLineScale = d.AntiAliasLineScale;
    s.AntiAliasSpotSize = d.AntiAliasSpotSize;
    s.SigReadErrorText = d.SigReadErrorText;
    return s;
}

inline void LoadBytes(SigFile& f, const std::uint8_t* data, std::size_t size) {
    if (size > 0)
        f.Write(data, static_cast<std::int32_t>(size));
    f.Rewind();
}

inline std::string_view BytesOf(const SigFile& f) {
    return {reinterpret_cast<const char*>(f.GetData()), static_cast<std::size_t>(f.GetLength())};
}

} // namespace Orvane::Fuzz
