// The control's ISO/IEC 19794-7 entry points: they take the pad's current
// geometry, pass the options on, and repaint after an import.
#include "CountingControl.h"
#include "scrivel/ScrivelControl.h"
#include "signature/Signature.h"
#include "support/TestData.h"

#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>

using namespace Orvane;

namespace {

using FacadeTest::CountingControl;

// A 12-bit pad at 1000 points per inch whose window maps one to one.
void UseTwelveBitPad(ScrivelControl& c) {
    c.SetTabletXStart(0);
    c.SetTabletXStop(4095);
    c.SetTabletYStart(0);
    c.SetTabletYStop(4095);
    c.SetTabletLogicalXSize(4095);
    c.SetTabletLogicalYSize(4095);
    c.SetTabletResolution(1000);
}

void AddStrokes(ScrivelControl& c) {
    Signature& sig = c.GetSignature();
    sig.NewStroke();
    sig.AddPoint(1000, 2000, 40, 300);
    sig.AddPoint(1010, 1990, 45, 512);
    sig.NewStroke();
    sig.AddPoint(1200, 2100, 160, 250);
}

std::uint32_t WordAt(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at] << 8 | b[at + 1]);
}

} // namespace

TEST(ControlIso, ExportUsesThePadGeometryAndTheOptions) {
    CountingControl c;
    UseTwelveBitPad(c);
    AddStrokes(c);
    std::vector<std::uint8_t> record;
    ASSERT_TRUE(c.ExportIsoSignature(record));
    // 2007, X, Y, T, F: five points (two pen-up) of eight bytes.
    EXPECT_EQ(WordAt(record, 4), 0x2031u);
    EXPECT_EQ(WordAt(record, 8), 0xC140u);
    EXPECT_EQ(WordAt(record, 0x0B), 0xA9D8u); // 1000 per inch, per millimetre
    EXPECT_EQ(WordAt(record, 0x0F), 0x8000u + 4095);
    EXPECT_EQ(record.size(), 0x25u + 5 * 8);

    ASSERT_TRUE(c.ExportIsoSignature(record, 2014, true, true));
    EXPECT_EQ(WordAt(record, 4), 0x3032u);
    EXPECT_EQ(WordAt(record, 0x22), 0xC160u);
    EXPECT_EQ(WordAt(record, 0x25), 0xF99Du); // per metre

    // The geometry is read at the call: a point beyond a smaller range
    // makes no record, and no file.
    c.SetTabletLogicalXSize(1100);
    EXPECT_FALSE(c.ExportIsoSignature(record));
    EXPECT_TRUE(record.empty());
    TestSupport::ScratchDir dir;
    EXPECT_FALSE(c.ExportIsoSignature((dir / "a.iso").string()));
    EXPECT_FALSE(std::filesystem::exists(dir / "a.iso"));
    EXPECT_FALSE(c.ExportIsoSignature(record, 2010));
    EXPECT_EQ(c.Repaints.load(), 0);
}

TEST(ControlIso, ImportRepaintsAndRoundTripsThroughAFile) {
    CountingControl c;
    UseTwelveBitPad(c);
    AddStrokes(c);
    TestSupport::ScratchDir dir;
    const std::string path = (dir / "a.iso").string();
    ASSERT_TRUE(c.ExportIsoSignature(path, 2014));
    const std::vector<Stroke> written = c.GetSignature().Strokes;

    c.ClearTablet();
    const int before = c.Repaints.load();
    ASSERT_TRUE(c.ImportIsoSignature(path));
    EXPECT_EQ(c.Repaints.load(), before + 1);
    ASSERT_EQ(c.GetSignature().Strokes.size(), written.size());
    // Times count from the first point.
    EXPECT_EQ(c.GetSignature().Strokes[1].Points[0], StrokePoint(1200, 2100, 120, 250));
    EXPECT_EQ(c.NumberOfTabletPoints(), 3);

    std::vector<std::uint8_t> record;
    ASSERT_TRUE(c.ExportIsoSignature(record));
    record.pop_back();
    EXPECT_FALSE(c.ImportIsoSignature(record));
    EXPECT_EQ(c.Repaints.load(), before + 2);
    EXPECT_EQ(c.NumberOfTabletPoints(), 0);
    EXPECT_FALSE(c.ImportIsoSignature((dir / "missing.iso").string()));
    EXPECT_EQ(c.Repaints.load(), before + 3);
}
