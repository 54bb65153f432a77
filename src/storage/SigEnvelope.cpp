// The envelope around the plain record: nothing under mode 0, the marker, the
// check value and one cipher pass under modes 1 to 3.
#include "signature/SigFile.h"
#include "signature/Signature.h"
#include "storage/BlockCrypt.h"
#include "storage/Digest.h"
#include "storage/KeyDerivation.h"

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

bool Signature::EncryptSigFile(SigFile& plain, SigFile& out) {
    SignatureLock lock(*this);
    plain.Rewind();
    if (EncryptionMode == EncryptionNone)
        return AppendAll(plain, out);
    BlockCipher cipher;
    if (!CipherOfMode(EncryptionMode, cipher))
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
        BlockCryptSigFile(CryptDirection::Encrypt, cipher, GetCipherKey(Key), plain, envelope);
    plain.Rewind();
    return enciphered && AppendAll(envelope, out);
}

const char* Signature::UnwrapEnvelope(SigFile& in, SigFile& plain) {
    in.Rewind();
    const std::int32_t length = in.GetLength();
    const std::uint8_t* data = in.GetData();
    const bool marked =
        length >= 4 && GetUInt32(data) == static_cast<std::uint32_t>(EnvelopeMarker);

    if (EncryptionMode == EncryptionNone) {
        if (marked)
            return ErrorEncryptedRecord;
        if (!AppendAll(in, plain))
            return ErrorOversized;
        in.Seek(length);
        return nullptr;
    }
    BlockCipher cipher;
    if (!CipherOfMode(EncryptionMode, cipher))
        return ErrorUnsupportedMode;
    if (!marked)
        return ErrorPlainRecord;
    if (length < EnvelopeHeader)
        return ErrorEnvelope;
    const std::uint32_t check = GetUInt32(data + 4);

    // The cipher pass reads from the cursor and settles its own header and
    // block count against the data before it reads any block. It deciphers
    // into a scratch buffer, so that a record whose check value fails never
    // reaches `plain`.
    in.Seek(EnvelopeHeader);
    SigFile deciphered;
    if (!BlockCryptSigFile(CryptDirection::Decrypt, cipher, GetCipherKey(Key), in, deciphered))
        return ErrorEnvelope;
    if (SigFileDigest(deciphered) != check)
        return ErrorCheckValue;
    if (!AppendAll(deciphered, plain))
        return ErrorOversized;
    return nullptr;
}

bool Signature::DecryptSigFile(SigFile& in, SigFile& plain) {
    SignatureLock lock(*this);
    return UnwrapEnvelope(in, plain) == nullptr;
}

bool Signature::WriteEnvelope(SigFile& plain, SigFile& out) {
    return EncryptSigFile(plain, out);
}

bool Signature::ReadEnvelope(SigFile& in, SigFile& plain) {
    if (const char* reason = UnwrapEnvelope(in, plain))
        return FailSigRead(reason);
    return true;
}

} // namespace Orvane
