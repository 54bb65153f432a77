/*
 * Turns a signature into the bytes of a text record and reads such bytes back into a plain
 * SigContent. Writing forces the signature's own save settings to one fixed form for the length of
 * the call, so the record does not depend on how the signature is set up, and then puts them back.
 * Reading parses into a temporary Signature and copies out strokes, texts and placements only
 * after the parse succeeds.
 */
#include "seal/SealRecord.h"

#include "signature/SigFile.h"
#include "signature/Signature.h"
#include "storage/SigRecord.h"

#include <limits>

namespace Orvane {
namespace {

// The flag is stored as a byte; any nonzero value counts as shown.
SigTextPlacement Placement(const StrokePoint& pos, std::int16_t size, std::uint8_t shown) {
    return {pos.X, pos.Y, size, shown != 0};
}

// The text form and every block, for the span of one write.
struct SealModes {
    // The initialiser list saves the old values before the constructor body overwrites them. The
    // destructor restores them on every way out, so a setting added to one must be added to the
    // other.
    Signature& Sig;
    std::int32_t Compression, Encryption;
    std::uint8_t Info, Pressure, Time;
    explicit SealModes(Signature& sig)
        : Sig(sig), Compression(sig.SigCompressionMode), Encryption(sig.EncryptionMode),
          Info(sig.SaveSigInfo), Pressure(sig.SavePressureData), Time(sig.SaveTimeData) {
        Sig.SigCompressionMode = 0;
        Sig.EncryptionMode = EncryptionNone;
        Sig.SaveSigInfo = Sig.SavePressureData = Sig.SaveTimeData = 1;
    }
    ~SealModes() {
        Sig.SigCompressionMode = Compression;
        Sig.EncryptionMode = Encryption;
        Sig.SaveSigInfo = Info;
        Sig.SavePressureData = Pressure;
        Sig.SaveTimeData = Time;
    }
};

} // namespace

bool WriteSealRecord(const Signature& sig, std::vector<std::uint8_t>& record) {
    record.clear();
    // Declared before modes and therefore destroyed after it: the settings are back in place
    // before the lock is released.
    SignatureLock lock(sig);
    // The modes are switched and restored under the lock, which every
    // writer of the record takes, so no other reader sees them switched.
    SealModes modes(const_cast<Signature&>(sig));
    SigFile out;
    // Both the writer's result and the file's error state must be good; otherwise record stays
    // empty.
    if (!WritePlainRecord(sig, out) || out.GetError())
        return false;
    record.assign(out.GetData(), out.GetData() + out.GetLength());
    return true;
}

bool ReadSealRecord(const std::vector<std::uint8_t>& record, SigContent& content,
                    std::string* why) {
    // Reset first, so a failed read leaves an empty content and nothing from an earlier call.
    content = SigContent{};
    // The size is passed on as a 32-bit signed number, so it must fit one before the casts below.
    if (record.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) ||
        record.size() > MaxRecordBytes) {
        if (why != nullptr)
            *why = "the record is larger than any signature makes";
        return false;
    }
    // Local to this call, so no lock is taken here. The three flags match what SealModes sets for
    // writing.
    Signature sig;
    sig.SaveSigInfo = sig.SavePressureData = sig.SaveTimeData = 1;
    SigFile in;
    // An empty record skips the write and is left for the parser to judge; a short count means the
    // bytes were not all stored.
    if (!record.empty() && in.Write(record.data(), static_cast<std::int32_t>(record.size())) !=
                               static_cast<std::int32_t>(record.size())) {
        if (why != nullptr)
            *why = "no memory for the record";
        return false;
    }
    // The parser has to start at the first byte, not where the write ended.
    in.Rewind();
    if (!ReadSigText(sig, in)) {
        if (why != nullptr)
            *why = "the record does not read: " + sig.SigReadErrorText;
        return false;
    }
    // Strokes and points keep their order, and each point carries its time and pressure along with
    // its position.
    for (const Stroke& s : sig.Strokes) {
        SigStroke out;
        out.Points.reserve(s.Points.size());
        for (const StrokePoint& p : s.Points)
            out.Points.push_back({p.X, p.Y, p.Time, p.Pressure});
        content.Strokes.push_back(std::move(out));
    }
    content.TimeStamp = sig.TimeStamp;
    content.Annotate = sig.Annotate;
    content.DisplayTimeStamp =
        Placement(sig.DisplayTimeStampPos, sig.DisplayTimeStampSize, sig.DisplayTimeStamp);
    content.ImageTimeStamp =
        Placement(sig.ImageTimeStampPos, sig.ImageTimeStampSize, sig.ImageTimeStamp);
    content.DisplayAnnotate =
        Placement(sig.DisplayAnnotatePos, sig.DisplayAnnotateSize, sig.DisplayAnnotate);
    content.ImageAnnotate =
        Placement(sig.ImageAnnotatePos, sig.ImageAnnotateSize, sig.ImageAnnotate);
    return true;
}

} // namespace Orvane
