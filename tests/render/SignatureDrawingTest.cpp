/*
 * Checks how a captured signature becomes a grey-scale raster: first the arithmetic that fits and
 * places it, then the drawing itself. The drawing tests put strokes into a Signature, draw it with
 * DrawSignature and read back the size, the justification and the ink values that the call left in
 * the object. MapPoint works from the Draw fields that ComputeJustification stores there, so a
 * point is mapped after the drawing or set-up it belongs to. Expected ink values belong to the
 * default pen one pixel wide: 207 on the line, 78 one pixel beside it, 22 diagonally off a dot.
 * The last tests use recorded signatures and several threads.
 */
#include "render/SignatureDrawing.h"

#include "render/RasteriserContext.h"
#include "signature/Signature.h"
#include "sim/RecordedSignature.h"
#include "support/TestData.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include <tuple>
#include <vector>

using namespace Orvane;

namespace {

struct Pt {
    std::int32_t X, Y;
};

// Opens a new stroke first, so the points never join those of the stroke before. Time and pressure
// are zero because the drawings tested with it depend on position alone.
void AddStroke(Signature& sig, std::initializer_list<Pt> pts) {
    sig.NewStroke();
    for (const Pt& p : pts)
        sig.AddPoint(p.X, p.Y, 0, 0);
}

int Inked(const std::vector<std::uint8_t>& raster) {
    return static_cast<int>(std::count_if(raster.begin(), raster.end(), [](auto v) { return v; }));
}

// Pixels lie row by row, so (15, 10) in a raster 300 wide is element 10 * 300 + 15 = 3015. Nothing
// checks the range: x and y must lie inside the image. The value comes back as an int, ready for
// comparisons and std::max.
int At(const Signature& sig, int x, int y) {
    return sig.Raster[static_cast<std::size_t>(y) * sig.ImageXSize + x];
}

// The recorded signatures scaled into the default logical range.
using NamedSignatures = std::vector<std::pair<std::string, std::unique_ptr<Signature>>>;

// Loaded once: destroying a signature takes a while.
NamedSignatures& RecordedSignatures() {
    // The callers share these objects and draw into them, so rasters and justification settings
    // carry over from one test to the next. Each test must therefore draw before it reads. If no
    // recording was found the list stays empty and the next call searches again.
    static NamedSignatures out;
    if (!out.empty())
        return out;
    for (const auto& file : TestSupport::SignatureFiles()) {
        auto rec = Sim::LoadRecordedSignature(file);
        // A recording that can't be loaded is left out rather than failing the test; when none is
        // left the callers skip themselves.
        if (!rec)
            continue;
        // 2150 x 1400 is the logical size of a default RenderGeometry, which the tests on
        // recordings draw with. Another default there would need the same change here.
        rec->ScaleInto(0, 0, 2150, 1400);
        auto sig = std::make_unique<Signature>();
        for (const auto& stroke : rec->Strokes()) {
            sig->NewStroke();
            for (const auto& s : stroke)
                sig->AddPoint(s.X, s.Y, s.Time, s.Pressure);
        }
        out.emplace_back(file.stem().string(), std::move(sig));
    }
    return out;
}

// Pictures for a person to look at: written only when SCRIVEL_PICTURE_DIR
// names a folder.
void WritePictureIfAsked(const std::string& name, const Signature& sig) {
    // An unset variable and an empty one both mean no pictures.
    const char* dir = std::getenv("SCRIVEL_PICTURE_DIR");
    if (!dir || !*dir)
        return;
    std::ofstream f(std::string(dir) + "/" + name + ".pgm", std::ios::binary);
    f << "P5\n" << sig.ImageXSize << " " << sig.ImageYSize << "\n255\n";
    // Ink is high in the raster while 255 is white in a PGM, so the values are inverted: full ink
    // 255 is written as 0, black on white.
    for (auto v : sig.Raster)
        f.put(static_cast<char>(255 - v));
}

} // namespace

TEST(Justification, ModesPlaceTheBoundingBox) {
    // DW and DH are the raster's size in pixels, SW and SH the logical size. Scale counts
    // thousandths of a pixel per logical unit, so 2000 means two pixels per unit; the offsets are
    // pixels.
    struct Case {
        const char* Name;
        std::int32_t Mode, JustifyX, JustifyY, DW, DH, SW, SH, Resolution;
        std::vector<Pt> Points; // one stroke
        std::int32_t Scale, OriginX, OriginY, OffsetX, OffsetY;
    };
    const std::vector<Pt> box = {{300, 200}, {500, 300}}; // 200 x 100
    const std::vector<Pt> tall = {{100, 50}, {150, 450}}; // 50 x 400
    // Worked through for wide_top_right: the margins are 100*600/2000 = 30 and 50*200/1000 = 10
    // pixels. The scales that fit are (600-60)*1000/200 = 2700 across and (200-20)*1000/100 = 1800
    // down, and the smaller is used. The box is then 360 pixels wide, so its left side lies at
    // 600-30-360 = 210. In tall_centred the box is 25 pixels wide and starts at 188, although
    // halving the 375 pixels left over would give 187.
    const Case cases[] = {
        // No points: the box is 0 x 0 at (0, 0), the scale 1000.
        {"empty_mode1", 1, 0, 0, 400, 200, 2150, 1400, 410, {}, 1000, 0, 0, 0, 0},
        {"empty_mode5", 5, 0, 0, 400, 200, 2150, 1400, 410, {}, 1000, 0, 0, 200, 100},
        {"centred_no_margins", 5, 0, 0, 400, 200, 2150, 1400, 410, box, 2000, 300, 200, 0, 0},
        // Margins 30 and 10 pixels; the wide raster leaves room across...
        {"wide_top_left", 1, 100, 50, 600, 200, 2000, 1000, 410, box, 1800, 300, 200, 30, 10},
        {"wide_top_right", 2, 100, 50, 600, 200, 2000, 1000, 410, box, 1800, 300, 200, 210, 10},
        {"wide_bottom_right", 3, 100, 50, 600, 200, 2000, 1000, 410, box, 1800, 300, 200, 210, 10},
        {"wide_bottom_left", 4, 100, 50, 600, 200, 2000, 1000, 410, box, 1800, 300, 200, 30, 10},
        // ...the tall one down (margins 20 and 20).
        {"tall_top_right", 2, 100, 50, 400, 400, 2000, 1000, 410, box, 1800, 300, 200, 20, 20},
        {"tall_bottom_right", 3, 100, 50, 400, 400, 2000, 1000, 410, box, 1800, 300, 200, 20, 200},
        {"tall_bottom_left", 4, 100, 50, 400, 400, 2000, 1000, 410, box, 1800, 300, 200, 20, 200},
        {"tall_centred", 5, 0, 0, 400, 200, 2150, 1400, 410, tall, 500, 100, 50, 188, 0},
        // Truncation toward zero: -7*400*2/2150 = -2.6 gives -2, the margin -1.
        {"negative_margin", 1, -7, 0, 400, 200, 2150, 1400, 410, box, 2000, 300, 200, -1, 0},
        {"fixed_one_to_one", 6, 1000, 0, 410, 300, 2150, 1400, 410, box, 1000, 300, 200, 0, 0},
        {"fixed_top_right", 7, 1000, 0, 410, 300, 2150, 1400, 410, box, 1000, 300, 200, 210, 0},
        {"fixed_bottom_right", 8, 1000, 0, 410, 300, 2150, 1400, 410, box, 1000, 300, 200, 210,
         200},
        {"fixed_bottom_left", 9, 1000, 0, 410, 300, 2150, 1400, 410, box, 1000, 300, 200, 0, 200},
        {"fixed_no_shift", 10, 1000, 0, 410, 300, 2150, 1400, 410, box, 1000, 0, 0, 0, 0},
        // (820*1000/500)*1000/410 = 4000: half an inch over 820 pixels.
        {"fixed_half_inch", 6, 500, 0, 820, 300, 2150, 1400, 410, box, 4000, 300, 200, 0, 0},
        // JustifyX 0 in modes 6..10: the fit scale, with mY2 still taking part.
        {"fixed_without_width", 7, 0, 140, 400, 200, 2150, 1400, 410, box, 1600, 300, 200, 80, 0},
        // No resolution: the fit scale too, rather than a division by zero.
        {"fixed_without_resolution", 6, 1000, 0, 400, 200, 2150, 1400, 0, box, 2000, 300, 200, 0,
         0},
        // Margins wider than the raster are taken as given.
        {"margins_too_wide", 1, 1200, 0, 400, 200, 2000, 1000, 410, box, -400, 300, 200, 240, 0},
    };
    Signature sig; // one for all cases: a signature takes a while to destroy
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Removes the points of the case before; otherwise they would widen this case's bounding
        // box.
        sig.ClearSignature();
        // The empty cases get no stroke at all, not a stroke without points. The points are added
        // by hand because AddStroke takes a braced list and a vector does not convert to one.
        if (!c.Points.empty()) {
            sig.NewStroke();
            for (const Pt& p : c.Points)
                sig.AddPoint(p.X, p.Y, 0, 0);
        }
        sig.JustifyMode = c.Mode;
        sig.JustifyX = static_cast<std::int16_t>(c.JustifyX);
        sig.JustifyY = static_cast<std::int16_t>(c.JustifyY);
        // Needs the points, the mode and both justification values in place, since the results are
        // computed from them and left in the signature's Draw fields.
        ComputeJustification(sig, c.DW, c.DH, c.SW, c.SH, c.Resolution);
        EXPECT_EQ(sig.DrawScale, c.Scale);
        EXPECT_EQ(sig.DrawOriginX, c.OriginX);
        EXPECT_EQ(sig.DrawOriginY, c.OriginY);
        EXPECT_EQ(sig.DrawOffsetX, c.OffsetX);
        EXPECT_EQ(sig.DrawOffsetY, c.OffsetY);
    }
}

TEST(Justification, BoundingBoxStartsAtTheOrigin) {
    // The maxima start at 0, so points at negative coordinates still give a
    // box reaching to at least 0.
    Signature sig;
    // With the true maxima -20 and -10 the box would be 80 x 40 and both scales 5000, so the 4000
    // expected below tells the two rules apart.
    AddStroke(sig, {{-100, -50}, {-20, -10}});
    sig.JustifyMode = 1;
    ComputeJustification(sig, 400, 200, 2150, 1400, 410);
    EXPECT_EQ(sig.DrawOriginX, -100);
    EXPECT_EQ(sig.DrawOriginY, -50);
    EXPECT_EQ(sig.DrawScale, 4000); // min(400*1000/100, 200*1000/50)
}

TEST(MapPoint, StretchesTheLogicalRangeInModeZero) {
    Signature sig;
    // The raster size comes first, then the logical size, then the point: 1075*430/2150 = 215 and
    // 700*280/1400 = 140.
    EXPECT_EQ(MapPoint(sig, 430, 280, 2150, 1400, 1075, 700), (RasterPoint{215, 140}));
    // The far end of the logical range maps to one past the last column and row. The result isn't
    // clamped, so whoever indexes a raster with it must check the range first.
    EXPECT_EQ(MapPoint(sig, 430, 280, 2150, 1400, 2150, 1400), (RasterPoint{430, 280}));
    EXPECT_EQ(MapPoint(sig, 430, 280, 2150, 1400, -7, -3), (RasterPoint{-1, 0})); // toward zero
    // A logical range of zero gives the origin instead of a division by zero.
    EXPECT_EQ(MapPoint(sig, 430, 280, 0, 0, 1075, 700), (RasterPoint{0, 0}));
}

TEST(MapPoint, UsesTheJustificationInOtherModes) {
    Signature sig;
    sig.JustifyMode = 5;
    sig.DrawScale = 2000;
    sig.DrawOriginX = 300;
    sig.DrawOriginY = 200;
    sig.DrawOffsetX = 7;
    sig.DrawOffsetY = -3;
    // Origin off, scale, then offset on: (500-300)*2000/1000 + 7 = 407 and (300-200)*2000/1000 - 3
    // = 197.
    EXPECT_EQ(MapPoint(sig, 400, 200, 2150, 1400, 500, 300), (RasterPoint{407, 197}));
    EXPECT_EQ(MapPoint(sig, 400, 200, 2150, 1400, 299, 200), (RasterPoint{5, -3}));
    sig.DrawScale = 1500;
    // The scaled part is truncated before the offset is added: -1 + 7 = 6, whereas truncating the
    // sum 5.5 would give 5.
    EXPECT_EQ(MapPoint(sig, 400, 200, 2150, 1400, 299, 199), (RasterPoint{6, -4})); // -1.5 -> -1
    // The difference of 4,000,000,000 is already too large for 32 bits, and its product with the
    // scale, 8 * 10^18, only just fits a signed 64-bit value. The result must stop at the largest
    // 32-bit number rather than wrap round.
    sig.DrawScale = 2'000'000'000;
    sig.DrawOriginX = -2'000'000'000;
    const RasterPoint far = MapPoint(sig, 400, 200, 2150, 1400, 2'000'000'000, 0);
    EXPECT_EQ(far.X, std::numeric_limits<std::int32_t>::max());
}

TEST(PenWidth, ScalesWithTheRasterAndIsAtLeastOnePixel) {
    // Pen times raster width over logical width, in whole numbers: 1*430/2150 = 0, raised to one
    // pixel so that a thin pen still leaves ink.
    EXPECT_EQ(PenWidthPixels(1, 430, 2150), 1); // 0 becomes 1
    EXPECT_EQ(PenWidthPixels(3, 2150, 2150), 3);
    EXPECT_EQ(PenWidthPixels(10, 430, 2150), 2);
    EXPECT_EQ(PenWidthPixels(0, 640, 2150), 1);
    // A logical width of zero gives the same one-pixel floor, without dividing.
    EXPECT_EQ(PenWidthPixels(5, 640, 0), 1);
    // 70000 - 65536 = 4464.
    EXPECT_EQ(PenWidthPixels(70000, 2150, 2150), 4464); // held in 16 bits
}

TEST(DrawSignature, DrawsAtTheLogicalSizeWhenASizeIsZero) {
    Signature sig;
    RenderGeometry g{300, 200, 410};
    AddStroke(sig, {{10, 10}, {20, 10}});
    // One zero is enough to replace both sizes: a request of 0 x 50 gives 300 x 200, not 300 x 50.
    for (auto [xs, ys] : {std::pair{0, 50}, std::pair{50, 0}, std::pair{0, 0}}) {
        ASSERT_TRUE(DrawSignature(sig, g, 0, 0, xs, ys, 0, 1));
        EXPECT_EQ(sig.ImageXSize, 300);
        EXPECT_EQ(sig.ImageYSize, 200);
        EXPECT_EQ(sig.Raster.size(), 300u * 200u);
        // At one pixel per unit the default pen gives the documented band.
        EXPECT_EQ(At(sig, 15, 10), 207);
        EXPECT_EQ(At(sig, 15, 11), 78);
        // One pixel left of the first point: the line's end reaches past the point as far as its
        // sides do.
        EXPECT_EQ(At(sig, 9, 10), 78);
    }
}

TEST(DrawSignature, StoresTheJustificationItWasGiven) {
    Signature sig;
    RenderGeometry g;
    // After the geometry come the two justification values, the width, the height, the mode and
    // the pen. 70000 keeps 70000 - 65536 = 4464 in 16 bits, and -70000 becomes -4464. A signature
    // without strokes still draws successfully and stores its settings.
    ASSERT_TRUE(DrawSignature(sig, g, 70000, -70000, 64, 32, 3, 1));
    EXPECT_EQ(sig.JustifyMode, 3);
    EXPECT_EQ(sig.JustifyX, 4464); // low 16 bits
    EXPECT_EQ(sig.JustifyY, -4464);
    ASSERT_TRUE(DrawSignature(sig, g, 0, 0, 64, 32, 11, 1));
    EXPECT_EQ(sig.JustifyMode, 0); // never outside 0..10
    ASSERT_TRUE(DrawSignature(sig, g, 0, 0, 64, 32, -1, 1));
    EXPECT_EQ(sig.JustifyMode, 0);
}

TEST(DrawSignature, OneArgumentFormUsesTheStoredSettings) {
    Signature sig;
    RenderGeometry g;
    AddStroke(sig, {{300, 200}, {500, 300}});
    ASSERT_TRUE(DrawSignature(sig, g, 0, 0, 400, 200, 5, 1));
    // A copy, because the next drawing replaces the signature's own raster.
    const auto first = sig.Raster;
    // Clearing drops the strokes but must keep the image size and justification, which the short
    // form of DrawSignature below reads back.
    sig.ClearSignature();
    AddStroke(sig, {{300, 200}, {500, 300}});
    ASSERT_TRUE(DrawSignature(sig, g, 1));
    EXPECT_EQ(sig.ImageXSize, 400);
    EXPECT_EQ(sig.ImageYSize, 200);
    EXPECT_EQ(sig.Raster, first);
    EXPECT_EQ(sig.DrawScale, 2000);
}

TEST(DrawSignature, EachDrawingStartsFromAnEmptyRaster) {
    Signature sig;
    RenderGeometry g;
    AddStroke(sig, {{0, 0}, {2150, 1400}});
    ASSERT_TRUE(DrawSignature(sig, g, 0, 0, 430, 280, 0, 1));
    EXPECT_GT(Inked(sig.Raster), 0);
    // With no strokes left, any ink in the next raster could only be a remainder of the drawing
    // before.
    sig.ClearSignature();
    ASSERT_TRUE(DrawSignature(sig, g, 0, 0, 430, 280, 0, 1));
    EXPECT_EQ(Inked(sig.Raster), 0);
}

TEST(DrawSignature, ShortStrokesAndGapsBetweenStrokes) {
    Signature sig;
    // Logical size and raster size are equal, so one unit is one pixel and the expected positions
    // can be read straight from the points.
    RenderGeometry g{100, 100, 410};
    AddStroke(sig, {{10, 10}});                     // one point: no ink
    AddStroke(sig, {{50, 50}, {50, 50}});           // a dot
    AddStroke(sig, {{70, 20}, {80, 20}});           // two strokes...
    AddStroke(sig, {{84, 20}, {95, 20}});           // ...with a gap between them
    AddStroke(sig, {{20, 80}, {20, 80}, {20, 80}}); // repeated point: one dot
    ASSERT_TRUE(DrawSignature(sig, g, 0, 0, 100, 100, 0, 1));
    EXPECT_EQ(At(sig, 10, 10), 0);
    EXPECT_EQ(At(sig, 50, 50), 207);
    EXPECT_EQ(At(sig, 51, 51), 22);
    // The two lines end at 80 and start at 84, and each reaches one pixel further, to 81 and 83.
    // Column 82 stays empty; a line joining the strokes would ink it.
    EXPECT_EQ(At(sig, 82, 20), 0);
    EXPECT_EQ(At(sig, 81, 20), 78);
    EXPECT_EQ(At(sig, 83, 20), 78);
    EXPECT_EQ(At(sig, 20, 80), 207);
    // A dot covers 3 x 3 pixels. A line covers three rows over its columns, 70 to 80 making 11 and
    // 84 to 95 making 12, plus three pixels beyond each end. That is 9 + 39 + 42 + 9 = 99, with
    // nothing from the single point.
    EXPECT_EQ(Inked(sig.Raster), 9 + (11 * 3 + 6) + (12 * 3 + 6) + 9);
}

TEST(DrawSignature, RightAndBottomEdgesOfTheBoxArePartlyClipped) {
    // Mode 5 without margins: the box of 200 x 100 fills 400 x 200 and its
    // far corner lands one pixel beyond the last column and row.
    Signature sig;
    RenderGeometry g;
    // At scale 2000 the outline runs through (0, 0), (400, 0), (400, 200) and (0, 200), while the
    // last pixel of the raster is (399, 199). The top and left edges keep their centre line; the
    // other two keep just their inner side.
    AddStroke(sig, {{300, 200}, {500, 200}, {500, 300}, {300, 300}, {300, 200}});
    ASSERT_TRUE(DrawSignature(sig, g, 0, 0, 400, 200, 5, 1));
    EXPECT_EQ(At(sig, 200, 0), 207);
    EXPECT_EQ(At(sig, 0, 100), 207);
    EXPECT_EQ(At(sig, 399, 100), 78); // beside the right edge at x = 400
    EXPECT_EQ(At(sig, 200, 199), 78); // above the bottom edge at y = 200
    // The middle of the box stays empty: a closed stroke is drawn as an outline and not filled.
    EXPECT_EQ(At(sig, 200, 100), 0);
}

TEST(DrawSignature, DegenerateSizesDrawNoInkAndNeverDivideByZero) {
    struct Case {
        const char* Name;
        RenderGeometry G;
        std::int32_t XSize, YSize, Mode, JustifyX, Pen;
        std::int32_t ExpectW, ExpectH;
    };
    // A degenerate size still counts as a successful drawing. A negative request, or a zero
    // request that falls back on a logical size with a negative side, ends as an image of 0 x 0. A
    // valid request keeps its size even where the logical range is missing.
    const Case cases[] = {
        {"no_logical_width", {0, 1400, 410}, 64, 32, 0, 0, 1, 64, 32},
        {"no_logical_height", {2150, 0, 410}, 64, 32, 5, 0, 1, 64, 32},
        {"no_logical_size_at_logical_size", {0, 0, 410}, 0, 0, 1, 0, 1, 0, 0},
        {"negative_logical_size", {-10, 1400, 410}, 0, 32, 0, 0, 1, 0, 0},
        {"negative_request", {2150, 1400, 410}, -64, 32, 0, 0, 1, 0, 0},
        {"no_resolution", {2150, 1400, 0}, 64, 32, 8, 1000, 1, 64, 32},
        {"zero_pen", {2150, 1400, 410}, 64, 32, 0, 0, 0, 64, 32},
        {"negative_pen", {2150, 1400, 410}, 64, 32, 0, 0, -4, 64, 32},
    };
    Signature sig;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        sig.ClearSignature();
        AddStroke(sig, {{100, 100}, {2000, 1300}});
        ASSERT_TRUE(DrawSignature(sig, c.G, c.JustifyX, 0, c.XSize, c.YSize, c.Mode, c.Pen));
        EXPECT_EQ(sig.ImageXSize, c.ExpectW);
        EXPECT_EQ(sig.ImageYSize, c.ExpectH);
        EXPECT_EQ(sig.Raster.size(), static_cast<std::size_t>(c.ExpectW) * c.ExpectH);
        // Without a logical range there is nothing to map the points by, so no ink may appear. The
        // rows about pen and resolution are checked for their result and size alone.
        if (c.G.LogicalXSize <= 0 || c.G.LogicalYSize <= 0) {
            EXPECT_EQ(Inked(sig.Raster), 0);
        }
    }
}

TEST(DrawSignature, RefusesARasterTooLargeToMake) {
    Signature sig;
    RenderGeometry g;
    AddStroke(sig, {{0, 0}, {100, 100}});
    ASSERT_TRUE(DrawSignature(sig, g, 0, 0, 64, 32, 1, 1));
    // The state of a good drawing, to compare with after the refused one.
    const auto before = sig.Raster;
    // 100000 x 100000 would need 10^10 pixels. The call must refuse before it stores anything:
    // size, raster and mode below are still those of the drawing before, mode 1 and not 2.
    EXPECT_FALSE(DrawSignature(sig, g, 5, 5, 100000, 100000, 2, 1));
    EXPECT_EQ(sig.ImageXSize, 64);
    EXPECT_EQ(sig.ImageYSize, 32);
    EXPECT_EQ(sig.Raster, before);
    EXPECT_EQ(sig.JustifyMode, 1);
}

TEST(DrawSignature, DrawsIntoTheCallersRasterAlone) {
    Signature sig;
    RenderGeometry g;
    AddStroke(sig, {{300, 200}, {500, 300}});
    ASSERT_TRUE(DrawSignature(sig, g, 0, 0, 400, 200, 5, 1));
    const auto own = sig.Raster;
    CoverageRaster target;
    // Old contents of the wrong size and value: the drawing must resize the target and clear it,
    // or the comparison with the signature's own raster would fail.
    target.Pixels.assign(10, 99);
    ASSERT_TRUE(DrawSignature(sig, g, 0, 0, 400, 200, 5, 1, target));
    EXPECT_EQ(target.Width, 400);
    EXPECT_EQ(target.Height, 200);
    EXPECT_EQ(target.Pixels, own);
    // A second drawing of another size into the same target: it shrinks to 40 * 20 = 800 pixels,
    // while the signature keeps its own 400 x 200 image.
    ASSERT_TRUE(DrawSignature(sig, g, 0, 0, 40, 20, 0, 1, target));
    EXPECT_EQ(target.Pixels.size(), 800u);
    EXPECT_EQ(sig.ImageXSize, 400);
    EXPECT_EQ(sig.Raster, own);
}

TEST(DrawSignature, LongSegmentsAtTheLogicalSize) {
    // Long straight strokes drawn one logical unit per pixel: the side
    // distances drift on such segments (run under the sanitizers).
    Signature sig;
    RenderGeometry g;
    AddStroke(sig, {{0, 0}, {2149, 1399}, {0, 1399}, {2149, 0}, {1000, 700}, {1100, 1300}});
    // The zero sizes select the logical 2150 x 1400, where pen 3 is 3*2150/2150 = 3 pixels wide.
    // That is wide enough for the centre to reach the full 255 instead of the thin pen's 207.
    ASSERT_TRUE(DrawSignature(sig, g, 0, 0, 0, 0, 0, 3));
    EXPECT_EQ(sig.ImageXSize, 2150);
    EXPECT_EQ(At(sig, 0, 0), 255);
    EXPECT_EQ(At(sig, 2149, 1399), 255);
    EXPECT_EQ(At(sig, 1100, 1300), 255);
}

// Real signatures in modes 0, 5 and 6 at 640 x 200: ink stays inside the
// mapped bounding box (plus the pen's reach), every vertex of every stroke
// carries the pen's full centre value and every segment's middle is inked.
TEST(DrawSignature, RecordedSignatures) {
    auto& sigs = RecordedSignatures();
    if (sigs.empty())
        GTEST_SKIP() << "recorded signatures not present";
    RenderGeometry g;
    const int reach = 2;
    for (auto& [name, sig] : sigs) {
        for (std::int32_t mode : {0, 5, 6}) {
            SCOPED_TRACE(name + " mode " + std::to_string(mode));
            // Mode 6 fixes the scale through the width 11000: 640*1000/11000 = 58, then
            // 58*1000/410 = 141, or 0.141 pixels per unit. A signature 1400 units high then takes
            // 197 pixels and fits the 200 rows.
            ASSERT_TRUE(DrawSignature(*sig, g, mode == 6 ? 11000 : 0, 0, 640, 200, mode, 1));
            WritePictureIfAsked(name + "-mode" + std::to_string(mode), *sig);
            // Limits far outside any raster, so that the first mapped point replaces all four.
            int minX = 1 << 30, minY = 1 << 30, maxX = -(1 << 30), maxY = -(1 << 30);
            int weakVertices = 0, gaps = 0;
            for (const Stroke& s : sig->Strokes) {
                for (std::size_t i = 0; i < s.Points.size(); ++i) {
                    // Maps with the justification that the drawing just above left in the
                    // signature, so the sizes passed here must be the ones it was drawn with.
                    const RasterPoint p = MapPoint(*sig, 640, 200, g.LogicalXSize, g.LogicalYSize,
                                                   s.Points[i].X, s.Points[i].Y);
                    minX = std::min(minX, p.X);
                    maxX = std::max(maxX, p.X);
                    minY = std::min(minY, p.Y);
                    maxY = std::max(maxY, p.Y);
                    // Points on the far edge can map to column 640 or row 200, which At must not
                    // be asked for. They still count towards the bounding box above.
                    const bool inside = p.X >= 0 && p.Y >= 0 && p.X < 640 && p.Y < 200;
                    // A stroke of a single point draws no ink, so its vertex can't be tested.
                    if (s.Points.size() < 2 || !inside)
                        continue;
                    weakVertices += At(*sig, p.X, p.Y) < 207;
                    if (i == 0)
                        continue;
                    const RasterPoint q = MapPoint(*sig, 640, 200, g.LogicalXSize, g.LogicalYSize,
                                                   s.Points[i - 1].X, s.Points[i - 1].Y);
                    // Whole-number halving can put the middle beside the line, so the strongest of
                    // the nine pixels around it counts. The limit of 150 lies between the line's
                    // side, 78, and its centre, 207: a mere side pixel doesn't pass.
                    const int mx = (p.X + q.X) / 2, my = (p.Y + q.Y) / 2;
                    int best = 0;
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx)
                            if (mx + dx >= 0 && my + dy >= 0 && mx + dx < 640 && my + dy < 200)
                                best = std::max(best, At(*sig, mx + dx, my + dy));
                    gaps += best < 150;
                }
            }
            EXPECT_EQ(weakVertices, 0);
            EXPECT_EQ(gaps, 0);
            int strays = 0, inked = 0;
            for (int y = 0; y < 200; ++y)
                for (int x = 0; x < 640; ++x) {
                    if (!At(*sig, x, y))
                        continue;
                    ++inked;
                    strays += x < minX - reach || x > maxX + reach || y < minY - reach ||
                              y > maxY + reach;
                }
            // Keeps the check for strays meaningful, since an empty raster would have none.
            EXPECT_GT(inked, 500);
            EXPECT_EQ(strays, 0);
            if (mode == 5) {
                // Centred: the box touches two opposite edges, and the
                // margins on the other axis are equal to within a pixel.
                const bool wide = maxX - minX >= 638;
                EXPECT_TRUE(wide || maxY - minY >= 198);
                if (wide)
                    EXPECT_LE(std::abs(minY - (199 - maxY)), 2);
                else
                    EXPECT_LE(std::abs(minX - (639 - maxX)), 2);
            }
        }
    }
}

// DrawSignature passes over points that map to the pixel the chain stands
// on; drawing every segment as it comes must give the same pixels.
TEST(DrawSignature, PassingOverRepeatedPixelsChangesNothing) {
    auto& sigs = RecordedSignatures();
    if (sigs.empty())
        GTEST_SKIP() << "recorded signatures not present";
    const RenderGeometry g;
    for (auto& [name, sig] : sigs) {
        SCOPED_TRACE(name);
        // On the small raster many more neighbouring points fall on one pixel, which is the case
        // this test is about.
        for (auto [w, h, pen] : {std::tuple{160, 50, 1}, std::tuple{640, 200, 1}}) {
            ASSERT_TRUE(DrawSignature(*sig, g, 0, 0, w, h, 0, pen));
            RasteriserContext ctx;
            ctx.SetRasterTarget(w, h);
            // Must match the brush that DrawSignature sets, or the rasters would differ for a
            // reason that has nothing to do with repeated pixels. Both sizes give a pen of one
            // pixel here, so the brush is 0.7.
            ctx.SetBrush(static_cast<float>(PenWidthPixels(pen, w, g.LogicalXSize)) * 0.7f, 1.0f);
            std::vector<std::uint8_t> plain(static_cast<std::size_t>(w) * h, 0);
            for (const Stroke& s : sig->Strokes) {
                // Starts at the second point, so a stroke of one point gives no segment, as in
                // DrawSignature.
                for (std::size_t i = 1; i < s.Points.size(); ++i) {
                    const RasterPoint a = MapPoint(*sig, w, h, g.LogicalXSize, g.LogicalYSize,
                                                   s.Points[i - 1].X, s.Points[i - 1].Y);
                    const RasterPoint b = MapPoint(*sig, w, h, g.LogicalXSize, g.LogicalYSize,
                                                   s.Points[i].X, s.Points[i].Y);
                    // When both points map to one pixel this draws a segment of no length. Beside
                    // the longer segments of the same stroke it must add nothing, otherwise the
                    // comparison below fails.
                    ctx.DrawAntiAliasedLine(plain, a.X, a.Y, b.X, b.Y);
                }
            }
            EXPECT_EQ(sig->Raster, plain) << w << "x" << h;
        }
    }
}

TEST(DrawSignature, DrawsOnSeveralThreadsWhilePointsArrive) {
    Signature shared;
    AddStroke(shared, {{100, 100}, {2000, 1300}, {300, 1200}});
    Signature other;
    AddStroke(other, {{2000, 100}, {100, 1300}});
    RenderGeometry g;
    // Written by the main thread while the capture thread reads it, hence atomic.
    std::atomic<bool> stop{false};
    std::thread capture([&] {
        for (int i = 0; i < 2000 && !stop; ++i) {
            if (i % 100 == 0)
                shared.NewStroke();
            // The remainders keep x within 100 to 1999 and y within 100 to 1299, inside the
            // default logical range however long the loop runs.
            shared.AddPoint(100 + i % 1900, 100 + (i * 7) % 1200, i, 0);
        }
    });
    auto draw = [&](Signature& sig, std::int32_t mode, CoverageRaster* own) {
        for (int i = 0; i < 30; ++i) {
            if (own)
                EXPECT_TRUE(DrawSignature(sig, g, 0, 0, 320, 100, mode, 1, *own));
            else
                EXPECT_TRUE(DrawSignature(sig, g, 0, 0, 320, 100, mode, 1));
        }
    };
    CoverageRaster a, b;
    // Each raster has one thread writing to it: shared's own, a, b and other's own. The signatures
    // go through std::ref because std::thread would otherwise copy its arguments.
    std::thread t1(draw, std::ref(shared), 0, nullptr);
    std::thread t2(draw, std::ref(shared), 5, &a);
    std::thread t3(draw, std::ref(other), 0, &b);
    std::thread t4(draw, std::ref(other), 0, nullptr);
    t1.join();
    t2.join();
    t3.join();
    t4.join();
    // Set after the drawing threads have ended, so that points can keep arriving while they draw.
    // The capture loop also ends by itself after 2000 points.
    stop = true;
    capture.join();
    // Nobody adds points to this signature and both threads draw it in mode 0, so the two rasters
    // must agree exactly. The shared signature changes between drawings, so it is merely checked
    // for ink.
    EXPECT_EQ(b.Pixels, other.Raster);
    EXPECT_GT(Inked(shared.Raster), 0);
}
