// The pad's geometry as the drawing and the ISO records are handed it: read
// from a pad configuration, or from the signature's live Tablet.
#include "facade/PadGeometry.h"

#include "pad/TabletInterface.h"
#include "pad/TabletParameters.h"
#include "signature/Signature.h"

#include <gtest/gtest.h>
#include <utility>

using namespace Orvane;

namespace {

void AddStroke(Signature& sig, std::initializer_list<std::pair<int, int>> pts) {
    sig.NewStroke();
    for (auto [x, y] : pts)
        sig.AddPoint(x, y, 0, 0);
}

TEST(PadGeometry, DrawingTakesTheTabletsLiveParameters) {
    Signature sig;
    AddStroke(sig, {{10, 10}, {90, 40}});
    sig.JustifyMode = 4;
    EXPECT_FALSE(DrawSignature(sig, 0, 0, 30, 20, 1, 1));
    EXPECT_FALSE(DrawSignature(sig, 1));
    EXPECT_TRUE(sig.Raster.empty());
    EXPECT_EQ(sig.ImageXSize, 0);
    EXPECT_EQ(sig.JustifyMode, 4);
    EXPECT_FALSE(TabletGeometry(sig).has_value());

    TabletInterface tablet;
    sig.Tablet = &tablet;
    TabletParameters p;
    tablet.GetTabletParameters(p);
    p.TabletLogicalXSize = 100;
    p.TabletLogicalYSize = 50;
    p.TabletResolution = 200;
    tablet.SetTabletParameters(p);
    RenderGeometry g;
    ASSERT_TRUE(TabletGeometry(sig, g));
    EXPECT_EQ(g.LogicalXSize, 100);
    EXPECT_EQ(g.LogicalYSize, 50);
    EXPECT_EQ(g.Resolution, 200);
    EXPECT_EQ(TabletGeometry(sig)->LogicalXSize, 100);

    ASSERT_TRUE(DrawSignature(sig, 0, 0, 0, 0, 0, 1)); // at the logical size
    EXPECT_EQ(sig.ImageXSize, 100);
    EXPECT_EQ(sig.ImageYSize, 50);
    // Mode 6 with a width of one inch: 200 pixels stand for 200 logical units.
    ASSERT_TRUE(DrawSignature(sig, 1000, 0, 200, 100, 6, 1));
    EXPECT_EQ(sig.DrawScale, 1000);
    sig.ImageXSize = 50;
    sig.ImageYSize = 25;
    ASSERT_TRUE(DrawSignature(sig, 1));
    EXPECT_EQ(sig.Raster.size(), 50u * 25);
    EXPECT_EQ(sig.JustifyMode, 6);
}

TEST(IsoGeometry, FromThePadWindowAndResolution) {
    TabletParameters p; // 500..2650 x 350..2100 onto 2150 x 1400 at 410
    IsoGeometry g = IsoGeometryFromParameters(p);
    EXPECT_EQ(g.LogicalXSize, 2150);
    EXPECT_EQ(g.LogicalYSize, 1400);
    EXPECT_DOUBLE_EQ(g.XUnitsPerInch, 410.0);
    EXPECT_DOUBLE_EQ(g.YUnitsPerInch, 328.0);
    EXPECT_EQ(g.MaxPressure, 1023);

    // A reversed window counts its extent the same way.
    std::swap(p.TabletXStart, p.TabletXStop);
    EXPECT_DOUBLE_EQ(IsoGeometryFromParameters(p).XUnitsPerInch, 410.0);

    // Turned a quarter: logical X runs along the raw Y window.
    for (std::int32_t rotation : {90, 270}) {
        p.TabletRotation = rotation;
        g = IsoGeometryFromParameters(p);
        EXPECT_DOUBLE_EQ(g.XUnitsPerInch, 410.0 * 2150 / 1750) << rotation;
        EXPECT_DOUBLE_EQ(g.YUnitsPerInch, 410.0 * 1400 / 2150) << rotation;
    }
    p.TabletRotation = 180;
    EXPECT_DOUBLE_EQ(IsoGeometryFromParameters(p).YUnitsPerInch, 328.0);

    // A window without extent: one logical unit per raw point.
    p.TabletYStop = p.TabletYStart;
    EXPECT_DOUBLE_EQ(IsoGeometryFromParameters(p).YUnitsPerInch, 410.0);
}

} // namespace
