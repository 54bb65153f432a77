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

Md5Digest KeyStart(const Signature& sig) {
    Md5Digest d;
    std::copy(sig.Key.begin(), sig.Key.begin() + 16, d.begin());
    return d;
}

} // namespace

TEST(SigKeys, KeyStringsOfEitherCaseAndTheirLimits) {
    Signature sig;
    const std::string upper = "00112233445566778899AABBCCDDEEFF";
    std::string lower = upper;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    sig.SetKeyString(lower);
    EXPECT_EQ(sig.KeyLength, 16);
    EXPECT_EQ(sig.GetKeyString(), upper);
    const auto bytes = sig.Key;
    sig.SetKeyString(upper);
    EXPECT_EQ(sig.Key, bytes);

    // 130 characters set 64 bytes; the control's 128-byte buffer holds 127 digits.
    sig.SetKeyString(std::string(130, '7'));
    EXPECT_EQ(sig.KeyLength, 64);
    EXPECT_EQ(sig.GetKeyString(), std::string(127, '7'));
    EXPECT_EQ(sig.GetKeyString(1000), std::string(128, '7'));
    char small[5];
    sig.GetKeyString(small, sizeof small);
    EXPECT_STREQ(small, "7777");

    // Empty text empties the key but keeps its bytes; a NUL ends the text.
    sig.SetKeyString("");
    EXPECT_EQ(sig.KeyLength, 0);
    EXPECT_EQ(sig.GetKeyString(), "");
    EXPECT_EQ(sig.Key[63], 0x77);
    sig.SetKeyString(std::string_view("AB\0CD", 5));
    EXPECT_EQ(sig.KeyLength, 1);
    EXPECT_EQ(sig.GetKeyString(), "AB");
}

// The auto key is the MD5 of everything hashed between start and finish; a
// second start throws an unfinished hash away.
TEST(SigKeys, AutoKeyIsTheMd5OfItsTexts) {
    Signature sig;
    sig.AutoKeyStart();
    sig.SetAutoKeyData("discarded");
    sig.AutoKeyStart();
    EXPECT_EQ(sig.AutoKeyActive, 1);
    sig.SetAutoKeyData("Jane Roe");
    sig.SetAutoKeyData(std::string_view("|2004-06-01\0ignored", 19));
    sig.AutoKeyFinish();
    const Md5Digest expected = Md5Of("Jane Roe|2004-06-01");
    EXPECT_EQ(sig.AutoKeyActive, 0);
    EXPECT_EQ(sig.KeyLength, 16);
    EXPECT_EQ(sig.AutoKeyDigest, expected);
    EXPECT_EQ(KeyStart(sig), expected);
    EXPECT_EQ(static_cast<std::uint32_t>(sig.GetKeyReceipt()), FoldDigest(expected));
}

TEST(SigKeys, KeyFileOutsideAnAutoKeyHash) {
    TestSupport::ScratchDir dir;
    std::string contents;
    for (int i = 0; i < 1300; ++i)
        contents.push_back(static_cast<char>(i * 31));
    WriteBytes(dir / "key.bin", contents);

    Signature sig;
    sig.SetKeyString("0102");
    const auto before = sig.Key;
    for (std::string path : {(dir / "missing").string(), dir.path().string(), std::string()}) {
        sig.SetAutoKeyData(path);
        EXPECT_EQ(sig.KeyLength, 2) << path;
        EXPECT_EQ(sig.Key, before) << path;
        EXPECT_FALSE(sig.HashKeyFile(path)) << path;
    }
    sig.SetAutoKeyData((dir / "key.bin").string());
    EXPECT_EQ(sig.KeyLength, 16);
    EXPECT_EQ(KeyStart(sig), Md5Of(contents));
    EXPECT_EQ(sig.AutoKeyActive, 0);

    // Inside an open hash the same text is hashed, not opened.
    sig.AutoKeyStart();
    sig.SetAutoKeyData((dir / "key.bin").string());
    sig.AutoKeyFinish();
    EXPECT_EQ(KeyStart(sig), Md5Of((dir / "key.bin").string()));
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
        sig.SetKeyString(KeyA);
        SetTimeStamp(sig, "before");
        SetAnnotate(sig, "before");
        sig.SetEncryptionMode(mode);
        SetStrokes(sig, {{{1, 2, 0, 0}}});
        EXPECT_EQ(sig.KeyChangeAllowed(), !keyFrozen) << mode;
        EXPECT_EQ(sig.ChangeDataAllowed(), !dataFrozen) << mode;

        const auto key = sig.Key;
        sig.SetKeyString(KeyB);
        sig.AutoKeyStart();
        sig.SetAutoKeyData("text");
        sig.AutoKeyFinish();
        sig.SetAutoKeyData(keyFile);
        EXPECT_EQ(sig.HashKeyFile(keyFile), !keyFrozen);
        sig.SetEncryptionMode(EncryptionNone);
        EXPECT_EQ(sig.Key == key, keyFrozen) << mode;
        EXPECT_EQ(sig.AutoKeyActive, 0) << mode;
        EXPECT_EQ(sig.GetEncryptionMode(), keyFrozen ? mode : EncryptionNone) << mode;
        EXPECT_EQ(SetTimeStamp(sig, "after"), !dataFrozen) << mode;
        EXPECT_EQ(SetAnnotate(sig, "after"), !dataFrozen) << mode;
        EXPECT_EQ(GetTimeStamp(sig), dataFrozen ? "before" : "after") << mode;
        EXPECT_EQ(GetAnnotate(sig), dataFrozen ? "before" : "after") << mode;
        if (!keyFrozen)
            continue;

        // Reading a record without points ends the freeze.
        sig.ClearSignature();
        sig.SetKeyString(KeyA);
        const std::string empty = Written(sig);
        SetStrokes(sig, {{{1, 2, 0, 0}}});
        ASSERT_TRUE(ReadBytes(sig, empty)) << sig.SigReadErrorText;
        EXPECT_TRUE(sig.KeyChangeAllowed());
        EXPECT_TRUE(sig.ChangeDataAllowed());
        sig.SetKeyString(KeyB);
        EXPECT_EQ(sig.GetKeyString(), KeyB);

        // So does clearing it.
        sig.SetKeyString(KeyA);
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
