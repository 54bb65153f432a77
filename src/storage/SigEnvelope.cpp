// The envelope around the plain record: nothing under mode 0, the marker, the
// check value and one cipher pass under modes 1 to 3.
#include "signature/SigFile.h"
#include "signature/Signature.h"
#include "storage/BlockCrypt.h"
#include "storage/Digest.h"
#include "storage/KeyDerivation.h"
#include "storage/SigKeys.h"
#include "storage/SigRecord.h"

#include <limits>

namespace Orvane {

namespace {

constexpr std::int32_t EnvelopeMarker = -1;
// The marker and the check value in front of the cipher pass.
constexpr std::int32_t EnvelopeHeader = 8;

void PutUInt32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t GetUInt32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

bool AppendAll(const SigFile& from, SigFile& to) {
    const std::int32_t n = from.GetLength();
    return n == 0 || to.Write(from.GetData(), n) == n;
}

} // namespace

bool EncryptSigFile(const Signature& sig, const SigKeys& keys, SigFile& plain, SigFile& out) {
    SignatureLock lock(sig);
    plain.Rewind();
    if (sig.EncryptionMode == EncryptionNone)
        return AppendAll(plain, out);
    BlockCipher cipher;
    if (!CipherOfMode(sig.EncryptionMode, cipher))
        return false;

    // The envelope is built whole and appended in one piece, so that a
    // failure leaves `out` as it was.
    const std::int64_t blocks = (static_cast<std::int64_t>(plain.GetLength()) + 7) / 8;
    const std::int64_t size = EnvelopeHeader + 8 + 8 * blocks;
    SigFile envelope;
    if (size > std::numeric_limits<std::int32_t>::max() ||
        !envelope.Reserve(static_cast<std::int32_t>(size)))
        return false;
    std::uint8_t header[EnvelopeHeader];
    PutUInt32(header, static_cast<std::uint32_t>(EnvelopeMarker));
    PutUInt32(header + 4, SigFileDigest(plain));
    envelope.Write(header, EnvelopeHeader);
    const bool enciphered =
        BlockCryptSigFile(CryptDirection::Encrypt, cipher, GetCipherKey(keys.Key), plain, envelope);
    plain.Rewind();
    return enciphered && AppendAll(envelope, out);
}

const char* UnwrapEnvelope(const Signature& sig, const SigKeys& keys, SigFile& in, SigFile& plain) {
    SignatureLock lock(sig);
    in.Rewind();
    const std::int32_t length = in.GetLength();
    const std::uint8_t* data = in.GetData();
    const bool marked =
        length >= 4 && GetUInt32(data) == static_cast<std::uint32_t>(EnvelopeMarker);

    if (sig.EncryptionMode == EncryptionNone) {
        if (marked)
            return SigRecordError::EncryptedRecord;
        if (!AppendAll(in, plain))
            return SigRecordError::Oversized;
        in.Seek(length);
        return nullptr;
    }
    BlockCipher cipher;
    if (!CipherOfMode(sig.EncryptionMode, cipher))
        return SigRecordError::UnsupportedMode;
    if (!marked)
        return SigRecordError::PlainRecord;
    if (length < EnvelopeHeader)
        return SigRecordError::Envelope;
    const std::uint32_t check = GetUInt32(data + 4);

    // The cipher pass reads from the cursor and settles its own header and
    // block count against the data before it reads any block. It deciphers
    // into a scratch buffer, so that a record whose check value fails never
    // reaches `plain`.
    in.Seek(EnvelopeHeader);
    SigFile deciphered;
    if (!BlockCryptSigFile(CryptDirection::Decrypt, cipher, GetCipherKey(keys.Key), in, deciphered))
        return SigRecordError::Envelope;
    if (SigFileDigest(deciphered) != check)
        return SigRecordError::CheckValue;
    if (!AppendAll(deciphered, plain))
        return SigRecordError::Oversized;
    return nullptr;
}

bool DecryptSigFile(const Signature& sig, const SigKeys& keys, SigFile& in, SigFile& plain) {
    return UnwrapEnvelope(sig, keys, in, plain) == nullptr;
}

} // namespace Orvane
