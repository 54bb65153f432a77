// The control's text, file, key, receipt and hot-spot entry points: thin
// wrappers, so these tests check what the wrapper itself adds (narrowing,
// repaints, the odd-length refusal) and that each reaches the signature.
#include "CountingControl.h"
#include "pad/TabletInterface.h"
#include "scrivel/ScrivelControl.h"
#include "signature/Signature.h"
#include "support/TestData.h"

#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace Orvane;

namespace {

using FacadeTest::CountingControl;

// Three points in two strokes, which is where the 3 in the point counts below comes from. None of
// these tests opens the pad, so no capture thread runs and the points go in without a
// SignatureLock.
void AddStrokes(ScrivelControl& c) {
    Signature& sig = c.GetSignature();
    sig.NewStroke();
    sig.AddPoint(100, 200, 10, 300);
    sig.AddPoint(150, 250, 20, 310);
    sig.NewStroke();
    sig.AddPoint(400, 500, 30, 320);
}

} // namespace

TEST(ControlRecordTest, SignatureStringRoundTripsUnderEveryCipher) {
    // Both controls get the same key, mode and flags before any point is added. Times and
    // pressures are switched on because the comparison of the strokes covers them as well as the
    // coordinates.
    for (int mode = 0; mode <= 3; ++mode) {
        CountingControl a, b;
        for (auto* c : {&a, &b}) {
            c->SetKeyString("00112233445566778899AABBCCDDEEFF");
            c->SetEncryptionMode(mode);
            c->SetSaveTimeData(true);
            c->SetSavePressureData(true);
        }
        AddStrokes(a);
        std::string text = a.GetSigString();
        ASSERT_FALSE(text.empty()) << mode;
        EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF"), std::string::npos);
        b.SetSigString(text);
        // The controls are new in each pass, so a count of 1 means that the one import made
        // exactly one repaint.
        EXPECT_EQ(b.Repaints.load(), 1);
        EXPECT_EQ(b.NumberOfTabletPoints(), 3) << mode;
        EXPECT_EQ(b.GetSignature().Strokes, a.GetSignature().Strokes) << mode;
        EXPECT_EQ(b.GetSigReceipt(), a.GetSigReceipt());
        EXPECT_EQ(b.GetSigReceiptAscii().size(), 8u);
    }
}

TEST(ControlRecordTest, OddLengthStringThrowsAndLeavesTheSignature) {
    CountingControl c;
    AddStrokes(c);
    // Three digits leave half a byte over. The throw must come before the old signature is
    // touched, so its three points are still there; the empty string has an even length and simply
    // leaves no points.
    EXPECT_THROW(c.SetSigString("ABC"), std::out_of_range);
    EXPECT_EQ(c.NumberOfTabletPoints(), 3);
    c.SetSigString("");
    EXPECT_EQ(c.NumberOfTabletPoints(), 0);
}

TEST(ControlRecordTest, FilesRoundTripAndImportRepaints) {
    TestSupport::ScratchDir dir;
    CountingControl a, b;
    AddStrokes(a);
    a.SetTimeStamp("2026-12-22 15:00");
    a.SetSaveSigInfo(true);
    b.SetSaveSigInfo(true);
    ASSERT_TRUE(a.ExportSigFile((dir / "sig.bin").string()));
    EXPECT_TRUE(b.ImportSigFile((dir / "sig.bin").string()));
    EXPECT_EQ(b.Repaints.load(), 1);
    EXPECT_EQ(b.NumberOfTabletPoints(), 3);
    EXPECT_EQ(b.GetTimeStamp(), "2026-12-22 15:00");
    // A failed import does not keep the old signature: the three points read before are gone
    // afterwards.
    EXPECT_FALSE(b.ImportSigFile((dir / "missing.bin").string()));
    EXPECT_EQ(b.NumberOfTabletPoints(), 0);
    EXPECT_FALSE(a.ExportSigFile((dir / "no-such-dir" / "x.bin").string()));
}

TEST(ControlRecordTest, TextsAreCutAtTheLimitAndFrozenUnderModeThree) {
    CountingControl c;
    c.SetAnnotate(std::string(600, 'a'));
    EXPECT_EQ(c.GetAnnotate(), std::string(511, 'a'));
    c.SetTimeStamp("before");
    // The freeze takes both mode 3 and points. "before" is stored while the signature is still
    // empty; once the strokes are in, the setter leaves the text alone without an error.
    c.SetEncryptionMode(3);
    AddStrokes(c);
    c.SetTimeStamp("after");
    EXPECT_EQ(c.GetTimeStamp(), "before");
}

// The pad's log leaves out point lines while the host's signature is
// enciphered; a mode the freeze refuses leaves that as it was.
TEST(ControlRecordTest, EncryptionModeReachesThePadsLog) {
    CountingControl c;
    const TabletInterface& tablet = c.GetTabletInterface();
    EXPECT_FALSE(tablet.PenLinesWithheld());
    // With no points in the signature nothing is frozen, so the modes can follow one another
    // freely. The 0 after 3 shows that the withholding is lifted again, and 7 and -1 that values
    // outside 1 to 3 do not start it.
    for (int mode : {1, 2, 3, 0, 7, -1}) {
        c.SetEncryptionMode(mode);
        EXPECT_EQ(tablet.PenLinesWithheld(), mode >= 1 && mode <= 3) << mode;
    }
    c.SetEncryptionMode(3);
    AddStrokes(c);
    c.SetEncryptionMode(0); // frozen under mode 3 with points
    EXPECT_EQ(c.GetEncryptionMode(), 3);
    EXPECT_TRUE(tablet.PenLinesWithheld());
}

TEST(ControlRecordTest, KeysAndReceipts) {
    CountingControl c;
    c.SetKeyString("0102030405060708");
    EXPECT_EQ(c.GetKeyString(), "0102030405060708");
    std::int32_t fromText = c.GetKeyReceipt();
    EXPECT_EQ(c.GetKeyReceiptAscii().size(), 8u);
    c.AutoKeyStart();
    c.SetAutoKeyData("host data");
    c.AutoKeyFinish();
    EXPECT_EQ(c.GetKeyString().size(), 32u); // the 16-byte digest as hex
    EXPECT_NE(c.GetKeyReceipt(), fromText);
}

TEST(ControlRecordTest, HotSpotWrappersNarrowTo16BitsAndClearRepaints) {
    CountingControl c;
    Signature& sig = c.GetSignature();
    // 65536 + 10 narrows to 10: the area is (10, 10, 100, 100).
    c.KeyPadAddHotSpot(65536 + 7, 0, 65536 + 10, 10, 100, 100);
    // Of the two points only (20, 20) lies in the area, which runs from 10 to 110 on both axes.
    // The code 65536 + 7 was narrowed too, so the query asks for 7.
    sig.NewStroke();
    sig.AddPoint(20, 20, 0, 0);
    sig.AddPoint(200, 200, 0, 0);
    EXPECT_EQ(c.KeyPadQueryHotSpot(7), 1);
    c.SetSigWindow(0, 0, 0, 50, 50);
    EXPECT_EQ(sig.SigWindow, SigWindowType(0, 0, 50, 50));
    // The window holds (20, 20) but not (200, 200), so clearing it takes away the point that the
    // hot spot answered for.
    c.ClearSigWindow(0);
    EXPECT_EQ(c.Repaints.load(), 1);
    EXPECT_EQ(c.KeyPadQueryHotSpot(7), 0);
    c.KeyPadClearHotSpotList();
    EXPECT_TRUE(sig.HotSpots.empty());
}
