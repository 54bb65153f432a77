// The control's SVG, PNG option, undo and bounding-box operations: what the
// control adds (the pad's live range, the image pen width, repaints, the
// refusal of bad options) over the signature's own operations.
#include "CountingControl.h"
#include "render/SignatureSvg.h"
#include "scrivel/ScrivelControl.h"
#include "signature/Signature.h"
#include "support/TestData.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace Orvane;

namespace {

using FacadeTest::CountingControl;

// X runs from 100 to 420 and Y from 90 to 500. The second stroke alone supplies 420, 90 and 500,
// so undoing it must shrink the bounds.
void AddStrokes(ScrivelControl& c) {
    Signature& sig = c.GetSignature();
    sig.NewStroke();
    sig.AddPoint(100, 200, 10, 300);
    sig.AddPoint(150, 250, 20, 310);
    sig.NewStroke();
    sig.AddPoint(400, 500, 30, 320);
    sig.AddPoint(420, 90, 40, 330);
}

} // namespace

TEST(ControlOutputs, SvgUsesThePadsLiveRangeAndTheImagePen) {
    CountingControl c;
    AddStrokes(c);
    // The range is changed after the strokes were added, so the picture can only show 3000 by 2000
    // if the control reads the range when it is asked for the SVG.
    c.SetTabletLogicalXSize(3000);
    c.SetTabletLogicalYSize(2000);
    c.SetImagePenWidth(30);
    c.SetImageXSize(600);
    c.SetImageYSize(400);
    const std::string svg = c.GetSigSvg();
    EXPECT_NE(svg.find("viewBox=\"0 0 3000 2000\""), std::string::npos) << svg;
    // Pen 30 at 600 of 3000 units is 6 pixels: 8.4 pixels, 42 units.
    EXPECT_NE(svg.find("stroke-width=\"42\""), std::string::npos) << svg;
    std::string direct;
    // Calling the writer directly with the same range and pen must give the same text, so the
    // control adds nothing of its own to the output.
    ASSERT_TRUE(WriteSignatureSvg(c.GetSignature(), {3000, 2000, 410}, 30, {}, direct));
    EXPECT_EQ(svg, direct);

    SvgOptions bad;
    bad.TrimMargin = -1;
    EXPECT_EQ(c.GetSigSvg(bad), "");

    TestSupport::ScratchDir dir;
    ASSERT_TRUE(c.WriteSigSvg((dir / "c.svg").string()));
    // Opened in binary so that the comparison sees the bytes as they were written.
    std::ifstream in(dir / "c.svg", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), svg);
    EXPECT_FALSE(c.WriteSigSvg(""));
    EXPECT_FALSE(c.WriteSigSvg((dir / "bad.svg").string(), bad));
    EXPECT_FALSE(std::filesystem::exists(dir / "bad.svg"));
    // The explicit length 7 keeps the NUL and what follows it in the name; without it the string
    // would be just "a".
    EXPECT_FALSE(c.WriteSigSvg(std::string("a\0b.svg", 7)));
    EXPECT_EQ(c.Repaints.load(), 0); // output draws nothing on screen
}

TEST(ControlOutputs, PngOptionsAreCheckedAndKept) {
    ScrivelControl c;
    EXPECT_EQ(c.GetPngImageOptions(), PngImageOptions{});
    PngImageOptions o;
    o.Scale = 3.5;
    o.Trim = true;
    o.TrimMargin = 12;
    o.InkColour = 0x102030;
    EXPECT_TRUE(c.SetPngImageOptions(o));
    EXPECT_EQ(c.GetPngImageOptions(), o);
    EXPECT_EQ(c.GetSignature().PngOptions, o);
    // Each lambda has a type of its own; the unary plus turns them into plain function pointers,
    // so that the list has a single element type. 0x1000000 is one more than the largest 24-bit
    // colour, 0xFFFFFF.
    for (auto change :
         {+[](PngImageOptions& p) { p.Scale = 0; }, +[](PngImageOptions& p) { p.Scale = 100; },
          +[](PngImageOptions& p) { p.TrimMargin = -1; },
          +[](PngImageOptions& p) { p.InkColour = 0x1000000; }}) {
        // Every round starts from the accepted options, so exactly one field is wrong, and the
        // check after the refusal shows that the stored options did not change even in part.
        PngImageOptions bad = o;
        change(bad);
        EXPECT_FALSE(c.SetPngImageOptions(bad));
        EXPECT_EQ(c.GetPngImageOptions(), o);
    }
    // Format 3 is stored like every other value up to 10.
    c.SetImageFileFormat(3);
    EXPECT_EQ(c.GetImageFileFormat(), 3);
}

TEST(ControlOutputs, UndoRepaintsOnlyWhenAStrokeWentAndBoundsFollow) {
    CountingControl c;
    AddStrokes(c);
    // Sizes count both end points: 420 - 100 + 1 = 321 and 500 - 90 + 1 = 411. Once the second
    // stroke is gone, 150 - 100 + 1 and 250 - 200 + 1 both give 51.
    EXPECT_EQ(c.GetSigBounds(), (SigBounds{100, 90, 321, 411}));
    ASSERT_TRUE(c.UndoLastStroke());
    EXPECT_EQ(c.Repaints.load(), 1);
    EXPECT_EQ(c.NumberOfTabletPoints(), 2);
    EXPECT_EQ(c.GetSigBounds(), (SigBounds{100, 200, 51, 51}));
    ASSERT_TRUE(c.UndoLastStroke());
    EXPECT_FALSE(c.UndoLastStroke());
    // Three calls but two repaints: the last undo found no stroke and so must not repaint.
    EXPECT_EQ(c.Repaints.load(), 2);
    EXPECT_TRUE(c.GetSigBounds().Empty());

    // A mode-3 signature holding points is frozen against undo as against
    // every other change.
    CountingControl frozen;
    AddStrokes(frozen);
    frozen.SetKeyString("0011223344556677");
    frozen.SetEncryptionMode(3);
    // If the mode had not been taken, the refusal below would test nothing, so the test stops here
    // in that case.
    ASSERT_EQ(frozen.GetEncryptionMode(), 3);
    EXPECT_FALSE(frozen.UndoLastStroke());
    EXPECT_EQ(frozen.NumberOfTabletPoints(), 4);
    EXPECT_EQ(frozen.Repaints.load(), 0);
}
