#include "EnvelopeTestUtil.h"
#include "storage/Des.h"
#include "storage/Digest.h"
#include "storage/Md5.h"
#include "storage/Safer.h"

#include <gtest/gtest.h>
#include <random>

using namespace Orvane;
using namespace Orvane::RecordTest;

namespace {

const std::int32_t CipherModes[] = {EncryptionDes, EncryptionSaferK64, EncryptionSaferSK64};

// Reads four bytes as a little-endian number: 01 02 00 00 gives 513. Each char is made unsigned
// first, because a signed FF would otherwise spread ones over the higher bytes. The string must
// reach at least to at + 3.
std::uint32_t U32At(const std::string& b, std::size_t at) {
    return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(b[at + 2])) << 16 |
           std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}

std::string Pattern(std::size_t n) {
    std::string s(n, '\0');
    // 7 is odd, so 256 bytes in a row all differ and swapped blocks would show. The bytes start 3,
    // 10, 17; byte 36 is 255 and byte 37 wraps to 6.
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(i * 7 + 3);
    return s;
}

std::string Encrypt(Signature& sig, const SigKeys& keys, const std::string& plainBytes) {
    SigFile plain, out;
    Load(plain, plainBytes);
    EXPECT_TRUE(EncryptSigFile(sig, keys, plain, out));
    return Bytes(out);
}

// One block enciphered by the cipher of the mode under an 8-byte key given
// as it reaches the cipher.
std::string EncipherBlock(std::int32_t mode, const std::uint8_t* cipherKey, std::string block) {
    // The block came by value, so enciphering it in place leaves the caller's string alone. It
    // must hold eight bytes, as the cipher is given a pointer and no length.
    auto* b = reinterpret_cast<std::uint8_t*>(block.data());
    if (mode == EncryptionDes)
        Des(cipherKey).EncryptBlock(b, b);
    else
        Safer(cipherKey, mode == EncryptionSaferSK64).EncryptBlock(b, b);
    return block;
}

std::vector<Points> SmallStrokes() {
    return {{{10, 20, 100, 300}, {12, 25, 110, 310}, {-11, 30, 120, 320}},
            {{400, -5, 200, 5}, {401, -6, 210, 1023}}};
}

} // namespace

// Marker, check value, block and pad counts, and the zero-padded plain record
// enciphered block by block under the masked first 8 key bytes.
TEST(SigEnvelope, LayoutOfEachCipher) {
    // "0123456789ABCDEF" masked with 0x1F byte by byte.
    const std::uint8_t cipherKey[8] = {0x01, 0x03, 0x05, 0x07, 0x09, 0x0B, 0x0D, 0x0F};
    Signature sig;
    SigKeys keys;
    keys.SetKeyString(sig, KeyA);
    for (std::int32_t mode : CipherModes)
        for (std::size_t length : {16u, 17u, 1u}) {
            sig.SetEncryptionMode(mode);
            const std::string plain = Pattern(length);
            const std::string env = Encrypt(sig, keys, plain);
            const std::size_t blocks = (length + 7) / 8;
            ASSERT_EQ(env.size(), 16 + 8 * blocks) << mode << " " << length;
            EXPECT_EQ(env.substr(0, 4), "\xFF\xFF\xFF\xFF");
            EXPECT_EQ(U32At(env, 4), FoldDigest(Md5Hash(plain.data(), plain.size())));
            EXPECT_EQ(U32At(env, 8), blocks);
            EXPECT_EQ(U32At(env, 12), 8 * blocks - length);
            std::string padded = plain + std::string(8 * blocks - length, '\0');
            for (std::size_t b = 0; b < blocks; ++b)
                EXPECT_EQ(env.substr(16 + 8 * b, 8),
                          EncipherBlock(mode, cipherKey, padded.substr(8 * b, 8)))
                    << "mode " << mode << " length " << length << " block " << b;

            SigFile in, back;
            Load(in, env);
            ASSERT_TRUE(DecryptSigFile(sig, keys, in, back));
            EXPECT_EQ(Bytes(back), plain);
        }
}

TEST(SigEnvelope, CheckValueCoversTheLastPieceOf512Bytes) {
    Signature sig;
    SigKeys keys;
    keys.SetKeyString(sig, KeyA);
    sig.SetEncryptionMode(EncryptionDes);
    struct Case {
        std::size_t Length, CoveredFrom;
    };
    for (Case c : {Case{1000, 512}, Case{512, 0}, Case{1024, 512}, Case{513, 512}}) {
        const std::string plain = Pattern(c.Length);
        const std::string covered = plain.substr(c.CoveredFrom);
        EXPECT_EQ(U32At(Encrypt(sig, keys, plain), 4),
                  FoldDigest(Md5Hash(covered.data(), covered.size())))
            << c.Length;
    }
}

TEST(SigEnvelope, ModeZeroIsThePlainRecordAndUnknownModesHaveNoEnvelope) {
    Signature sig;
    const SigKeys keys;
    SetStrokes(sig, SmallStrokes());
    const std::string plain = Written(sig, keys);
    SigFile in, out;
    Load(in, plain);
    out.Write("xy", 2);
    ASSERT_TRUE(EncryptSigFile(sig, keys, in, out));
    EXPECT_EQ(Bytes(out), "xy" + plain);
    for (std::int32_t mode : {4, -1}) {
        sig.SetEncryptionMode(mode);
        SigFile again;
        EXPECT_FALSE(EncryptSigFile(sig, keys, in, again)) << mode;
        EXPECT_EQ(again.GetLength(), 0);
        SigFile back;
        EXPECT_FALSE(DecryptSigFile(sig, keys, in, back)) << mode;
        EXPECT_EQ(back.GetLength(), 0);
    }
}

// A record read with another key, another cipher or without its envelope
// fails cleanly: the signature is empty and the error names the cause, never
// the key.
TEST(SigEnvelope, WrongKeyOrModeFailsCleanlyAndEmptiesTheSignature) {
    struct Case {
        const char* Name;
        std::int32_t WriteMode, ReadMode;
        const char* ReadKey;
        const char* Error;
    };
    const Case cases[] = {
        {"des, other key", EncryptionDes, EncryptionDes, KeyB, SigRecordError::CheckValue},
        {"k64, other key", EncryptionSaferK64, EncryptionSaferK64, KeyB,
         SigRecordError::CheckValue},
        {"sk64, other key", EncryptionSaferSK64, EncryptionSaferSK64, KeyB,
         SigRecordError::CheckValue},
        {"des read as k64", EncryptionDes, EncryptionSaferK64, KeyA, SigRecordError::CheckValue},
        {"k64 read as sk64", EncryptionSaferK64, EncryptionSaferSK64, KeyA,
         SigRecordError::CheckValue},
        {"sk64 read as des", EncryptionSaferSK64, EncryptionDes, KeyA, SigRecordError::CheckValue},
        {"des read plain", EncryptionDes, EncryptionNone, KeyA, SigRecordError::EncryptedRecord},
        {"plain read as des", EncryptionNone, EncryptionDes, KeyA, SigRecordError::PlainRecord},
        {"plain read as sk64", EncryptionNone, EncryptionSaferSK64, KeyA,
         SigRecordError::PlainRecord},
        {"des read as mode 7", EncryptionDes, 7, KeyA, SigRecordError::UnsupportedMode},
    };
    Signature writer, reader;
    SigKeys writerKeys, readerKeys;
    writerKeys.SetKeyString(writer, KeyA);
    for (const auto& c : cases) {
        // Under modes 2 and 3 the mode is frozen while points exist.
        writer.ClearSignature();
        writer.SetEncryptionMode(c.WriteMode);
        SetStrokes(writer, SmallStrokes());
        const std::string record = Written(writer, writerKeys);
        ASSERT_FALSE(record.empty()) << c.Name;

        reader.ClearSignature();
        readerKeys.SetKeyString(reader, c.ReadKey);
        reader.SetEncryptionMode(c.ReadMode);
        SetStrokes(reader, SmallStrokes());
        EXPECT_FALSE(ReadBytes(reader, record, readerKeys)) << c.Name;
        EXPECT_EQ(reader.StrokeCount(), 0) << c.Name;
        EXPECT_EQ(reader.SigReadErrorText, ReadError(c.Error)) << c.Name;

        // DecryptSigFile alone leaves its output as it was.
        SigFile in, out;
        Load(in, record);
        out.Write("xy", 2);
        EXPECT_FALSE(DecryptSigFile(reader, readerKeys, in, out)) << c.Name;
        EXPECT_EQ(Bytes(out), "xy") << c.Name;

        // The right settings read it.
        readerKeys.SetKeyString(reader, KeyA);
        reader.SetEncryptionMode(c.WriteMode);
        ASSERT_TRUE(ReadBytes(reader, record, readerKeys))
            << c.Name << ": " << reader.SigReadErrorText;
        EXPECT_EQ(GetStrokes(reader), WithoutBlocks(SmallStrokes(), false, false)) << c.Name;
    }
}

// Only the low five bits of the first eight key bytes reach the cipher: keys
// that differ elsewhere read each other's records, and the bytes a shorter
// key leaves behind still count.
TEST(SigEnvelope, CipherKeyIsTheMaskedFirstEightBytes) {
    Signature writer, reader;
    SigKeys writerKeys, readerKeys;
    writerKeys.SetKeyString(writer, "00112233445566778899AABBCCDDEEFF");
    writerKeys.SetKeyString(writer, "0A0B"); // KeyLength 2; bytes 2..7 stay 22 .. 77
    EXPECT_EQ(writerKeys.KeyLength, 2);
    for (std::int32_t mode : CipherModes) {
        writer.ClearSignature();
        writer.SetEncryptionMode(mode);
        SetStrokes(writer, SmallStrokes());
        const std::string record = Written(writer, writerKeys);
        struct Case {
            const char* Key;
            bool Reads;
        };
        for (Case c : {Case{"0A0B2233445566778899", true}, Case{"EAEBE2F3C4D5E6F7", true},
                       Case{"0A0B22334455667700", true}, Case{"0A0B223344556678", false},
                       Case{"0A0B", false}}) {
            reader.ClearSignature();
            readerKeys.Key = {};
            readerKeys.SetKeyString(reader, c.Key);
            reader.SetEncryptionMode(mode);
            EXPECT_EQ(ReadBytes(reader, record, readerKeys), c.Reads) << mode << " " << c.Key;
        }
    }
}

// Envelopes that no writer makes are refused without a read outside the data
// (the sanitizer builds check that part).
TEST(SigEnvelope, EnvelopesNoWriterMakesAreRefused) {
    Signature writer, reader;
    SigKeys writerKeys, readerKeys;
    writerKeys.SetKeyString(writer, KeyA);
    readerKeys.SetKeyString(reader, KeyA);
    for (std::int32_t mode : CipherModes) {
        writer.ClearSignature();
        writer.SetEncryptionMode(mode);
        SetStrokes(writer, SmallStrokes());
        const std::string good = Written(writer, writerKeys);
        const std::string marker = "\xFF\xFF\xFF\xFF";
        const std::string check = good.substr(4, 4);
        const std::string blocks = good.substr(16);
        const std::uint32_t b = U32At(good, 8);
        struct Case {
            const char* Name;
            std::string Record;
        };
        const Case cases[] = {
            {"marker only", marker},
            {"no block header", marker + check},
            {"half a block header", marker + check + I32(b)},
            {"seven header bytes", marker + check + I32(b) + "\x01\x02\x03"},
            {"pad count 8", marker + check + I32(b) + I32(8) + blocks},
            {"pad count -1", marker + check + I32(b) + I32(-1) + blocks},
            {"huge pad count", marker + check + I32(b) + I32(0x7FFFFFFF) + blocks},
            {"block count too large", marker + check + I32(b + 1) + good.substr(12)},
            {"block count huge", marker + check + I32(0x7FFFFFFF) + good.substr(12)},
            {"block count negative", marker + check + I32(-1) + good.substr(12)},
            {"last block cut", good.substr(0, good.size() - 1)},
            {"no blocks but padding", marker + check + I32(0) + I32(3)},
        };
        for (const auto& c : cases) {
            reader.ClearSignature();
            reader.SetEncryptionMode(mode);
            SetStrokes(reader, SmallStrokes());
            EXPECT_FALSE(ReadBytes(reader, c.Record, readerKeys)) << mode << " " << c.Name;
            EXPECT_EQ(reader.StrokeCount(), 0) << mode << " " << c.Name;
            EXPECT_EQ(reader.SigReadErrorText, ReadError(SigRecordError::Envelope))
                << mode << " " << c.Name;
        }
        // A byte changed in the last piece of the plain record fails its check,
        // and so does a block count that leaves the last block behind (it is
        // then taken for bytes after the blocks).
        std::string flipped = good;
        flipped[flipped.size() - 3] ^= 0x40;
        for (const std::string& record : {flipped, marker + check + I32(b - 1) + good.substr(12)}) {
            EXPECT_FALSE(ReadBytes(reader, record, readerKeys)) << mode;
            EXPECT_EQ(reader.SigReadErrorText, ReadError(SigRecordError::CheckValue)) << mode;
        }
    }
}

// A stored record may carry bytes after its last block (a file padded by
// whatever stored it): the blocks its count gives are read and the rest is
// ignored, while the check value still guards the blocks.
TEST(SigEnvelope, BytesAfterTheLastBlockAreIgnored) {
    Signature writer, reader;
    SigKeys keys;
    keys.SetKeyString(writer, KeyA);
    writer.SaveSigInfo = writer.SavePressureData = 1;
    writer.TimeStamp = "stamp";
    SetStrokes(writer, SmallStrokes());
    const std::string plain = Written(writer, keys);
    for (std::int32_t mode : CipherModes) {
        writer.ClearSignature();
        writer.SetEncryptionMode(mode);
        SetStrokes(writer, SmallStrokes());
        const std::string good = Written(writer, keys);
        for (std::size_t extra : {1u, 7u, 8u, 100u})
            for (char fill : {'\0', '\xFF'}) {
                const std::string what = "mode " + std::to_string(mode) + ", " +
                                         std::to_string(extra) + " bytes of " +
                                         std::to_string(static_cast<std::uint8_t>(fill));
                const std::string padded = good + std::string(extra, fill);
                reader.ClearSignature();
                reader.SetEncryptionMode(mode);
                reader.SaveSigInfo = reader.SavePressureData = 1;
                ASSERT_TRUE(ReadBytes(reader, padded, keys))
                    << what << ": " << reader.SigReadErrorText;
                EXPECT_EQ(GetStrokes(reader), WithoutBlocks(SmallStrokes(), true, false)) << what;
                EXPECT_EQ(reader.TimeStamp, "stamp") << what;
                // Written again, the record has no bytes after its blocks.
                EXPECT_EQ(Written(reader, keys), good) << what;

                SigFile in, out;
                Load(in, padded);
                ASSERT_TRUE(DecryptSigFile(reader, keys, in, out)) << what;
                EXPECT_EQ(Bytes(out), plain) << what;

                // The check value still guards the blocks.
                std::string damaged = padded;
                damaged[good.size() - 3] ^= 0x40;
                EXPECT_FALSE(ReadBytes(reader, damaged, keys)) << what;
                EXPECT_EQ(reader.SigReadErrorText, ReadError(SigRecordError::CheckValue)) << what;
                EXPECT_EQ(reader.StrokeCount(), 0) << what;
            }
    }
}

// Damaged copies of real enciphered records, and random data behind a marker,
// read under each mode: a clean refusal with an empty signature, or a
// signature that writes and reads back (the check value only covers the
// last 512 bytes of the plain record, so damage before that can read).
TEST(SigEnvelope, DamagedAndRandomEnvelopesReadSafely) {
    auto recorded = SomeRecordedSignatures(1);
    std::vector<Points> strokes = recorded.empty() ? SmallStrokes() : recorded.front();
    Signature writer, reader;
    SigKeys writerKeys, readerKeys;
    writer.SaveSigInfo = writer.SavePressureData = writer.SaveTimeData = 1;
    writer.TimeStamp = "stamp";
    writerKeys.SetKeyString(writer, KeyA);
    readerKeys.SetKeyString(reader, KeyA);
    for (std::int32_t mode : CipherModes) {
        writer.ClearSignature();
        writer.SetEncryptionMode(mode);
        SetStrokes(writer, strokes);
        const std::string good = Written(writer, writerKeys);
        reader.ClearSignature();
        reader.SetEncryptionMode(mode);
        int refused = 0;
        std::mt19937 rng(static_cast<std::uint32_t>(1000 + mode));
        for (int i = 0; i < 120; ++i) {
            std::string bytes;
            if (i % 4 == 3) {
                bytes = "\xFF\xFF\xFF\xFF";
                std::size_t n = rng() % 64;
                for (std::size_t k = 0; k < n; ++k)
                    bytes.push_back(static_cast<char>(rng()));
            } else {
                bytes = Damage(good, rng);
            }
            std::string what = "mode " + std::to_string(mode) + " case " + std::to_string(i);
            if (!ExpectReadsSafely(reader, bytes, what.c_str(), readerKeys))
                ++refused;
            if (HasFailure())
                return;
        }
        EXPECT_GT(refused, 80) << mode;
    }
}
