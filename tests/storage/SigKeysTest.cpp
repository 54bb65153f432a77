#include "EnvelopeTestUtil.h"
#include "storage/Digest.h"
#include "storage/Md5.h"
#include "storage/SigString.h"

#include <gtest/gtest.h>

using namespace Orvane;
using namespace Orvane::RecordTest;

namespace {

Md5Digest Md5Of(std::string_view text) {
    return Md5Hash(text.data(), text.size());
}

Md5Digest KeyStart(const SigKeys& keys) {
    Md5Digest d;
    std::copy(keys.Key.begin(), keys.Key.begin() + 16, d.begin());
    return d;
}

} // namespace

TEST(SigKeys, KeyStringsOfEitherCaseAndTheirLimits) {
    Signature sig;
    SigKeys keys;
    const std::string upper = "00112233445566778899AABBCCDDEEFF";
    std::string lower = upper;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    keys.SetKeyString(sig, lower);
    EXPECT_EQ(keys.KeyLength, 16);
    EXPECT_EQ(keys.GetKeyString(), upper);
    const auto bytes = keys.Key;
    keys.SetKeyString(sig, upper);
    EXPECT_EQ(keys.Key, bytes);

    // 130 characters set 64 bytes; the control's 128-byte buffer holds 127 digits.
    keys.SetKeyString(sig, std::string(130, '7'));
    EXPECT_EQ(keys.KeyLength, 64);
    EXPECT_EQ(keys.GetKeyString(), std::string(127, '7'));
    EXPECT_EQ(keys.GetKeyString(1000), std::string(128, '7'));
    char small[5];
    keys.GetKeyString(small, sizeof small);
    EXPECT_STREQ(small, "7777");

    // Empty text empties the key but keeps its bytes; a NUL ends the text.
    keys.SetKeyString(sig, "");
    EXPECT_EQ(keys.KeyLength, 0);
    EXPECT_EQ(keys.GetKeyString(), "");
    EXPECT_EQ(keys.Key[63], 0x77);
    keys.SetKeyString(sig, std::string_view("AB\0CD", 5));
    EXPECT_EQ(keys.KeyLength, 1);
    EXPECT_EQ(keys.GetKeyString(), "AB");
}

// The auto key is the MD5 of everything hashed between start and finish; a
// second start throws an unfinished hash away.
TEST(SigKeys, AutoKeyIsTheMd5OfItsTexts) {
    Signature sig;
    SigKeys keys;
    keys.AutoKeyStart(sig);
    keys.SetAutoKeyData(sig, "discarded");
    keys.AutoKeyStart(sig);
    EXPECT_EQ(keys.AutoKeyActive, 1);
    keys.SetAutoKeyData(sig, "Jane Roe");
    keys.SetAutoKeyData(sig, std::string_view("|2004-06-01\0ignored", 19));
    keys.AutoKeyFinish(sig);
    const Md5Digest expected = Md5Of("Jane Roe|2004-06-01");
    EXPECT_EQ(keys.AutoKeyActive, 0);
    EXPECT_EQ(keys.KeyLength, 16);
    EXPECT_EQ(keys.AutoKeyDigest, expected);
    EXPECT_EQ(KeyStart(keys), expected);
    EXPECT_EQ(static_cast<std::uint32_t>(keys.GetKeyReceipt()), FoldDigest(expected));
}

TEST(SigKeys, KeyFileOutsideAnAutoKeyHash) {
    TestSupport::ScratchDir dir;
    std::string contents;
    for (int i = 0; i < 1300; ++i)
        contents.push_back(static_cast<char>(i * 31));
    WriteBytes(dir / "key.bin", contents);

    Signature sig;
    SigKeys keys;
    keys.SetKeyString(sig, "0102");
    const auto before = keys.Key;
    for (std::string path : {(dir / "missing").string(), dir.path().string(), std::string()}) {
        keys.SetAutoKeyData(sig, path);
        EXPECT_EQ(keys.KeyLength, 2) << path;
        EXPECT_EQ(keys.Key, before) << path;
        EXPECT_FALSE(keys.HashKeyFile(sig, path)) << path;
    }
    keys.SetAutoKeyData(sig, (dir / "key.bin").string());
    EXPECT_EQ(keys.KeyLength, 16);
    EXPECT_EQ(KeyStart(keys), Md5Of(contents));
    EXPECT_EQ(keys.AutoKeyActive, 0);

    // Inside an open hash the same text is hashed, not opened.
    keys.AutoKeyStart(sig);
    keys.SetAutoKeyData(sig, (dir / "key.bin").string());
    keys.AutoKeyFinish(sig);
    EXPECT_EQ(KeyStart(keys), Md5Of((dir / "key.bin").string()));
}

// Under modes 2 and 3 a signature with points freezes its key, auto key and
// mode; under mode 3 its texts as well. Clearing it, or reading a record
// without points, lifts the freeze.
TEST(SigKeys, ModesTwoAndThreeFreezeWhilePointsExist) {
    TestSupport::ScratchDir dir;
    WriteBytes(dir / "key.bin", "file key");
    const std::string keyFile = (dir / "key.bin").string();
    for (std::int32_t mode : {EncryptionDes, EncryptionSaferK64, EncryptionSaferSK64}) {
        const bool keyFrozen = mode >= EncryptionSaferK64;
        const bool dataFrozen = mode == EncryptionSaferSK64;
        Signature sig;
        SigKeys keys;
        keys.SetKeyString(sig, KeyA);
        SetTimeStamp(sig, "before");
        SetAnnotate(sig, "before");
        sig.SetEncryptionMode(mode);
        SetStrokes(sig, {{{1, 2, 0, 0}}});
        EXPECT_EQ(sig.KeyChangeAllowed(), !keyFrozen) << mode;
        EXPECT_EQ(sig.ChangeDataAllowed(), !dataFrozen) << mode;

        const auto key = keys.Key;
        keys.SetKeyString(sig, KeyB);
        keys.AutoKeyStart(sig);
        keys.SetAutoKeyData(sig, "text");
        keys.AutoKeyFinish(sig);
        keys.SetAutoKeyData(sig, keyFile);
        EXPECT_EQ(keys.HashKeyFile(sig, keyFile), !keyFrozen);
        sig.SetEncryptionMode(EncryptionNone);
        EXPECT_EQ(keys.Key == key, keyFrozen) << mode;
        EXPECT_EQ(keys.AutoKeyActive, 0) << mode;
        EXPECT_EQ(sig.GetEncryptionMode(), keyFrozen ? mode : EncryptionNone) << mode;
        EXPECT_EQ(SetTimeStamp(sig, "after"), !dataFrozen) << mode;
        EXPECT_EQ(SetAnnotate(sig, "after"), !dataFrozen) << mode;
        EXPECT_EQ(GetTimeStamp(sig), dataFrozen ? "before" : "after") << mode;
        EXPECT_EQ(GetAnnotate(sig), dataFrozen ? "before" : "after") << mode;
        if (!keyFrozen)
            continue;

        // Reading a record without points ends the freeze.
        sig.ClearSignature();
        keys.SetKeyString(sig, KeyA);
        const std::string empty = Written(sig, keys);
        SetStrokes(sig, {{{1, 2, 0, 0}}});
        ASSERT_TRUE(ReadBytes(sig, empty, keys)) << sig.SigReadErrorText;
        EXPECT_TRUE(sig.KeyChangeAllowed());
        EXPECT_TRUE(sig.ChangeDataAllowed());
        keys.SetKeyString(sig, KeyB);
        EXPECT_EQ(keys.GetKeyString(), KeyB);

        // So does clearing it.
        keys.SetKeyString(sig, KeyA);
        SetStrokes(sig, {{{1, 2, 0, 0}}});
        EXPECT_FALSE(sig.KeyChangeAllowed());
        sig.ClearSignature();
        sig.SetEncryptionMode(EncryptionNone);
        EXPECT_EQ(sig.GetEncryptionMode(), EncryptionNone);
    }
}

// The freeze looks at the mode the signature has: a mode-0 signature with
// points may still be given mode 2, and is frozen from then on.
TEST(SigKeys, FreezeStartsWithTheModeNotBeforeIt) {
    Signature sig;
    SetStrokes(sig, {{{1, 2, 0, 0}, {3, 4, 0, 0}}});
    sig.SetEncryptionMode(EncryptionSaferK64);
    EXPECT_EQ(sig.GetEncryptionMode(), EncryptionSaferK64);
    sig.SetEncryptionMode(EncryptionNone);
    EXPECT_EQ(sig.GetEncryptionMode(), EncryptionSaferK64);
}
