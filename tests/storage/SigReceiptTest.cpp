#include "EnvelopeTestUtil.h"
#include "storage/Digest.h"
#include "storage/SigString.h"

#include <gtest/gtest.h>

using namespace Orvane;
using namespace Orvane::RecordTest;

namespace {

std::vector<Points> SomeStrokes() {
    return {{{10, 20, 100, 300}, {12, 25, 110, 310}, {-11, 30, 120, 320}},
            {{400, -5, 200, 5}, {401, -6, 210, 1023}}};
}

// Reads little-endian, the order of the check value in a record. The key receipt takes its bytes
// the other way round, first byte highest.
std::uint32_t U32At(const std::string& b, std::size_t at) {
    return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(b[at + 2])) << 16 |
           std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}

} // namespace

TEST(SigReceipts, KeyReceiptFoldsTheKeyBytesAsTheyAre) {
    Signature sig;
    SigKeys keys;
    EXPECT_EQ(keys.GetKeyReceipt(), 0);
    EXPECT_EQ(keys.GetKeyReceiptAscii(), "00000000");
    // Bytes 80 00 00 01 then zeros: the top bit makes the value negative, and
    // it still prints as eight digits.
    keys.SetKeyString(sig, "80000001");
    EXPECT_EQ(keys.GetKeyReceipt(), static_cast<std::int32_t>(0x80000001u));
    EXPECT_LT(keys.GetKeyReceipt(), 0);
    EXPECT_EQ(keys.GetKeyReceiptAscii(), "80000001");
    // Words beyond the first fold in by XOR; bytes past 16 do not count.
    keys.SetKeyString(sig, "0000000F000000F0000F00000F000000FFFFFFFF");
    EXPECT_EQ(keys.GetKeyReceiptAscii(), "0f0f00ff");
    char text[128];
    keys.GetKeyReceiptAscii(text, sizeof text);
    EXPECT_STREQ(text, "0f0f00ff");
    char cut[5];
    keys.GetKeyReceiptAscii(cut, sizeof cut);
    EXPECT_STREQ(cut, "0f0f");
    keys.SetKeyString(sig, "");
    EXPECT_EQ(keys.GetKeyReceipt(), 0);
}

TEST(SigReceipts, NoPointsGiveZeroWhateverTheSettings) {
    Signature sig;
    sig.NewStroke();
    sig.SaveSigInfo = sig.SavePressureData = sig.SaveTimeData = 1;
    sig.TimeStamp = "stamp";
    for (std::int32_t compression : {0, 1, 5}) {
        sig.SigCompressionMode = compression;
        EXPECT_EQ(GetSigReceipt(sig), 0) << compression;
        EXPECT_EQ(GetSigReceiptAscii(sig), "00000000");
    }
}

// The signature receipt is the check value of the plain record: the key and
// the mode do not change it, the record's form and contents do, and it is
// what an envelope written with the same settings carries at bytes 4..7.
TEST(SigReceipts, SigReceiptFollowsThePlainRecordOnly) {
    Signature sig;
    SigKeys keys;
    SetStrokes(sig, SomeStrokes());
    sig.TimeStamp = "2004-06-01";
    const std::int32_t base = GetSigReceipt(sig);
    SigFile plain;
    ASSERT_TRUE(WriteSigFile(sig, keys, plain));
    EXPECT_EQ(static_cast<std::uint32_t>(base), SigFileDigest(plain));

    for (std::int32_t mode : {EncryptionDes, EncryptionSaferK64, EncryptionSaferSK64}) {
        sig.ClearSignature();
        sig.SetEncryptionMode(mode);
        keys.SetKeyString(sig, mode == EncryptionDes ? KeyA : KeyB);
        SetStrokes(sig, SomeStrokes());
        EXPECT_EQ(GetSigReceipt(sig), base) << mode;
        EXPECT_EQ(sig.GetEncryptionMode(), mode);
        EXPECT_EQ(U32At(Written(sig, keys), 4), static_cast<std::uint32_t>(base)) << mode;
        char text[128];
        GetSigReceiptAscii(sig, text, sizeof text);
        char expected[16];
        std::snprintf(expected, sizeof expected, "%08x", static_cast<std::uint32_t>(base));
        EXPECT_STREQ(text, expected);
    }
    sig.ClearSignature();
    sig.SetEncryptionMode(EncryptionNone);
    SetStrokes(sig, SomeStrokes());

    auto changes = [&](const char* what, auto&& change, auto&& undo) {
        change();
        EXPECT_NE(GetSigReceipt(sig), base) << what;
        undo();
        EXPECT_EQ(GetSigReceipt(sig), base) << what;
    };
    changes(
        "compression", [&] { sig.SigCompressionMode = 1; }, [&] { sig.SigCompressionMode = 0; });
    changes(
        "info block", [&] { sig.SaveSigInfo = 1; }, [&] { sig.SaveSigInfo = 0; });
    changes(
        "pressure block", [&] { sig.SavePressureData = 1; }, [&] { sig.SavePressureData = 0; });
    changes(
        "time block", [&] { sig.SaveTimeData = 1; }, [&] { sig.SaveTimeData = 0; });
    sig.SaveSigInfo = 1;
    const std::int32_t withInfo = GetSigReceipt(sig);
    SetTimeStamp(sig, "2004-06-02");
    EXPECT_NE(GetSigReceipt(sig), withInfo);
}
