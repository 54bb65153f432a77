// Positions on the display taken back to the pad: under the pen the display
// draws the position it gives (where the client is no larger than the
// logical range), the nearest one otherwise, for the stretch and for the
// fixed physical scale; box-placed modes take the stretch; positions outside
// the client and degenerate sizes stay in range.
#include "render/ClientMapping.h"

#include "render/SignatureDrawing.h"
#include "signature/Signature.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace Orvane;

namespace {

RenderGeometry Geometry(std::int16_t sW, std::int16_t sH, std::int32_t resolution = 410) {
    RenderGeometry g;
    g.LogicalXSize = sW;
    g.LogicalYSize = sH;
    g.Resolution = resolution;
    return g;
}

struct AxisCase {
    std::int32_t Client;
    std::int16_t Logical;
};

// Client sides against logical sizes: uneven and even ratios, equal sizes, a
// single pixel, and clients larger than the range.
const AxisCase AxisCases[] = {{640, 2150}, {430, 2150}, {2150, 2150}, {2149, 2150}, {1, 2150},
                              {200, 1400}, {333, 1400}, {3000, 2150}, {5000, 1400}, {7, 3}};

TEST(ClientMapping, StretchPutsTheInkUnderThePen) {
    Signature sig;
    for (const AxisCase& c : AxisCases) {
        SCOPED_TRACE(testing::Message() << c.Client << " pixels for " << c.Logical);
        // Both axes alike, so X and Y are checked by the same numbers.
        const RenderGeometry g = Geometry(c.Logical, c.Logical);
        const double unitsPerPixel = static_cast<double>(c.Logical) / c.Client;
        for (std::int32_t p = 0; p < c.Client; ++p) {
            for (double within : {0.0, 0.25, 0.5, 0.999}) {
                const double at = p + within;
                const PadPosition pos = ClientToPad(sig, g, c.Client, c.Client, at, at);
                ASSERT_EQ(pos.X, pos.Y);
                ASSERT_GE(pos.X, 0);
                ASSERT_LE(pos.X, c.Logical);
                const double exact = at * unitsPerPixel;
                ASSERT_LE(std::abs(pos.X - exact), std::max(unitsPerPixel, 1.0)) << "at " << at;
                const auto drawnX = [&](std::int32_t x) {
                    return MapPoint(sig, c.Client, c.Client, c.Logical, c.Logical, x, x).X;
                };
                if (drawnX(pos.X) == p)
                    continue;
                // Only a client larger than the range has pixels that no
                // logical unit is drawn on; those get the nearest unit.
                ASSERT_GT(c.Client, c.Logical) << "at " << at;
                for (auto x = static_cast<std::int32_t>(exact) - 1; x <= exact + 1; ++x)
                    ASSERT_NE(drawnX(x), p) << "at " << at;
                ASSERT_LE(std::abs(pos.X - exact), 0.5 + 1e-9) << "at " << at;
            }
        }
    }
}

TEST(ClientMapping, FixedScaleInvertsTheDisplaysOwnScale) {
    // JustifyX in thousandths of an inch across the client: 2 inches (a
    // pixel spans more than one logical unit), half an inch (less than one),
    // 20 inches (the logical range ends inside the client).
    for (std::int16_t inches1000 : {2000, 500, 20000}) {
        SCOPED_TRACE(inches1000);
        Signature sig;
        sig.NewStroke();
        sig.AddPoint(300, 200, 0, 0);
        sig.AddPoint(900, 700, 0, 0);
        sig.JustifyMode = 10;
        sig.JustifyX = inches1000;
        const RenderGeometry g = Geometry(2150, 1400);
        ComputeJustification(sig, 640, 200, g.LogicalXSize, g.LogicalYSize, g.Resolution);
        ASSERT_GT(sig.DrawScale, 0);
        const double unitsPerPixel = 1000.0 / sig.DrawScale;
        for (std::int32_t p = 0; p < 640; ++p) {
            const double at = p + 0.5;
            const PadPosition pos = ClientToPad(sig, g, 640, 200, at, at / 4);
            const double exactX = at * unitsPerPixel;
            if (exactX > g.LogicalXSize) {
                ASSERT_EQ(pos.X, g.LogicalXSize);
                continue;
            }
            const RasterPoint drawn = MapPoint(sig, 640, 200, 2150, 1400, pos.X, pos.Y);
            if (unitsPerPixel >= 1) {
                ASSERT_EQ(drawn.X, p);
                ASSERT_EQ(drawn.Y, static_cast<std::int32_t>(at / 4));
            } else {
                ASSERT_LE(std::abs(pos.X - exactX), 0.5 + 1e-9);
            }
        }
    }
}

TEST(ClientMapping, BoxPlacedModesTakeTheStretch) {
    const RenderGeometry g = Geometry(2150, 1400);
    Signature stretch;
    struct Case {
        std::int32_t Mode;
        std::int16_t JustifyX;
        std::int32_t Resolution;
    };
    const Case cases[] = {{1, 50, 410},   {2, 50, 410},   {3, 0, 410},    {4, 0, 410},
                          {5, 100, 410},  {6, 2000, 410}, {7, 2000, 410}, {8, 2000, 410},
                          {9, 2000, 410}, {10, 0, 410},   {10, 2000, 0},  {10, -2000, 410}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.Mode << " JustifyX " << c.JustifyX);
        Signature sig;
        sig.JustifyMode = c.Mode;
        sig.JustifyX = c.JustifyX;
        sig.JustifyY = 30;
        RenderGeometry gc = g;
        gc.Resolution = c.Resolution;
        for (double at : {0.0, 17.5, 123.0, 399.9, 639.0})
            EXPECT_EQ(ClientToPad(sig, gc, 640, 400, at, at / 2),
                      ClientToPad(stretch, g, 640, 400, at, at / 2));
    }
}

TEST(ClientMapping, OutsideTheClientAndDegenerateSizes) {
    Signature sig;
    const RenderGeometry g = Geometry(2150, 1400);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double X, Y;
        PadPosition Expected;
    };
    // The right and bottom edges give the last logical unit drawn inside the
    // client.
    const Case cases[] = {
        {-5, -0.5, {0, 0}},     {640, 200, {2149, 1399}}, {1e9, 1e12, {2149, 1399}},
        {-inf, inf, {0, 1399}}, {nan, nan, {0, 0}},       {0, 0, {0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClientToPad(sig, g, 640, 200, c.X, c.Y), c.Expected) << c.X << ", " << c.Y;

    EXPECT_EQ(ClientToPad(sig, Geometry(0, -5), 640, 200, 320, 100), (PadPosition{0, 0}));
    EXPECT_EQ(ClientToPad(sig, Geometry(2150, 0), 640, 200, 320, 100), (PadPosition{1075, 0}));
    EXPECT_EQ(ClientToPad(sig, g, 0, 200, 320, 100), (PadPosition{0, 0}));
    EXPECT_EQ(ClientToPad(sig, g, 640, -1, 320, 100), (PadPosition{0, 0}));
}

} // namespace
