/*
 * Checks the rasteriser in two layers: the integer tables that a brush is turned into, and the
 * coverage bytes that drawing a line leaves in a raster. Canvas sets a target size and a brush and
 * then draws into its own pixels, so most drawing tests read exact values from it. FullBandWalk
 * draws the same line from the same tables without clipping across the band and serves as the
 * reference for random segments. Distances are 16.16 fixed point throughout, so 65536 is one
 * pixel, and where strokes overlap the larger coverage stays.
 */
#include "render/RasteriserContext.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace Orvane;

namespace {

// A raster with its own rasteriser, default brush of a 1-pixel pen.
struct Canvas {
    std::int32_t Width;
    std::int32_t Height;
    std::vector<std::uint8_t> Pixels;
    RasteriserContext Ctx;

    // The defaults are a pen of 1 times the line scale 0.7, with a spot of 1. Setting up the
    // target and brush here means that a test which calls SetBrush again starts from a context
    // that can already draw.
    Canvas(std::int32_t w, std::int32_t h, float halfWidth = 0.7f, float spot = 1.0f)
        : Width(w), Height(h), Pixels(static_cast<std::size_t>(w) * h, 0) {
        EXPECT_TRUE(Ctx.SetRasterTarget(w, h));
        EXPECT_TRUE(Ctx.SetBrush(halfWidth, spot));
    }
    void Line(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
        Ctx.DrawAntiAliasedLine(Pixels, x0, y0, x1, y1);
    }
    // Returns int so that a failure prints a number and not a character. The coordinates are not
    // checked.
    int At(std::int32_t x, std::int32_t y) const {
        return Pixels[static_cast<std::size_t>(y) * Width + x];
    }
    int Inked() const {
        int n = 0;
        for (auto v : Pixels)
            n += v != 0;
        return n;
    }
};

// The line walk as it was before it was clipped to the raster across the
// band: every column walks the band's whole width, pixels outside the raster
// skipped one by one. Built from the context's tables, it is the reference
// the clipped walk must match pixel for pixel.
class FullBandWalk {
public:
    // Keeps a reference to the context and copies its radius and reach, so the context must
    // outlive this object. After a new SetBrush the walk has to be built again, because Spot and
    // the copies would belong to the old brush.
    FullBandWalk(const RasteriserContext& ctx, std::int32_t width, std::int32_t height)
        : Ctx(ctx), A(width), B(height), N(ctx.DistanceRadius()), Rq(ctx.ReachFixed()) {
        // The distance table is a square of 2N + 1 entries per side with offset (0, 0) in the
        // middle. For N = 2, offset (1, 1) is entry 3 * 5 + 3.
        const std::int32_t side = 2 * N + 1;
        for (std::int32_t di = -N; di <= N; ++di)
            for (std::int32_t dj = -N; dj <= N; ++dj) {
                const std::int32_t d =
                    ctx.DistanceTable()[static_cast<std::size_t>(di + N) * side + (dj + N)];
                // Only offsets that leave ink are kept. With the default brush the reach is
                // 110592, so (1, 1) at 92682 stays, (0, 2) at 131072 drops out, and nine pixels
                // remain.
                if (d < Rq && CoverageAt(d) != 0)
                    Spot.push_back({di, dj, CoverageAt(d)});
            }
    }

    void Line(std::vector<std::uint8_t>& raster, std::int32_t x0, std::int32_t y0, std::int32_t x1,
              std::int32_t y1) const {
        std::uint8_t* const out = raster.data();
        // Widened to 64 bits, since the difference of two 32 bit ends can be as large as
        // 4294967295.
        std::int64_t sx = x0, sy = y0, ex = x1, ey = y1;
        // Walking from left to right makes a segment and its reverse take the same steps. A
        // vertical segment is not swapped and keeps its direction.
        if (sx > ex) {
            std::swap(sx, ex);
            std::swap(sy, ey);
        }
        const std::int64_t dx = ex - sx;
        std::int64_t dy = ey - sy;
        // Bit 1 says that y falls along the walk and bit 0 that y is the major axis. From (0, 0)
        // to (4, -15) this gives 2 + 1 = 3, and an exact diagonal counts as steep.
        int octant = 0;
        if (dy < 0) {
            octant = 2;
            dy = -dy;
        }
        if (dy >= dx)
            octant += 1;
        const bool steep = (octant & 1) != 0;
        const std::int64_t major = steep ? dy : dx;
        const std::int64_t minor = steep ? dx : dy;
        // For each octant, the pixel step along the major axis and the one across it. Octant 3
        // moves by (0, -1) and drifts by (1, 0).
        static constexpr int MajorX[4] = {1, 0, 1, 0};
        static constexpr int MajorY[4] = {0, 1, 0, -1};
        static constexpr int MinorX[4] = {0, 1, 0, 1};
        static constexpr int MinorY[4] = {1, 0, -1, 0};
        const int majX = MajorX[octant], majY = MajorY[octant];
        const int minX = MinorX[octant], minY = MinorY[octant];

        std::int64_t cosine = 0, sine = 0;
        // A dot has no slope, and the test avoids dividing by zero. Its cosine stays 0, which is
        // why the band below is skipped when major is 0.
        if (major > 0) {
            // The slope in 16.16 runs from 0 to 65536, so the shift by 6 gives a table index from
            // 0 to 1024. Slope 1/2 is 32768, entry 512, cosine 58617.
            const std::int64_t m = (minor * 65536) / major;
            cosine = RasteriserContext::SlopeTable()[static_cast<std::size_t>(m >> 6)];
            // Both factors lose their low 8 bits, so the sine comes out slightly small: for slope
            // 1/2 it is 228 * 128 = 29184 where the exact value is about 29309. The error adds up
            // along a segment.
            sine = (cosine >> 8) * (m >> 8);
        }
        const std::int64_t majorStart = steep ? sy : sx;
        const std::int64_t majorSize = steep ? B : A;
        // Positions up to N pixels outside the raster still count, because their ink can reach
        // into it.
        const std::int64_t lo = -N, hi = majorSize - 1 + N;
        std::int64_t kLo, kHi;
        // Octant 3 walks towards smaller y, so the limits swap roles. With B = 20, N = 2 and a
        // start at y = 30, the steps that matter are 30 - 21 = 9 to 30 + 2 = 32.
        if (octant == 3) {
            kLo = majorStart - hi;
            kHi = majorStart - lo;
        } else {
            kLo = lo - majorStart;
            kHi = hi - majorStart;
        }
        kLo = std::max<std::int64_t>(kLo, 0);
        kHi = std::min(kHi, major);
        if (kLo > kHi)
            return;
        // The number of minor steps already taken when the walk begins at kLo, rounded to nearest
        // with halves up. For major 15, minor 4 and kLo 6 it is (48 + 15) / 30 = 2. The product
        // can exceed 64 bits, hence the wider type.
        std::int64_t j = 0;
        if (major > 0)
            j = static_cast<std::int64_t>(
                (static_cast<unsigned __int128>(2 * kLo) * static_cast<std::uint64_t>(minor) +
                 static_cast<std::uint64_t>(major)) /
                (2 * static_cast<std::uint64_t>(major)));
        const std::int64_t incE = 2 * minor;
        const std::int64_t incNE = 2 * (minor - major);
        // Puts the decision value where stepping from the start would have brought it. In the same
        // example it is -7 + 6 * 8 - 2 * 30 = -19, so a clipped walk picks the same pixels as a
        // full one.
        std::int64_t d = static_cast<std::int64_t>(static_cast<__int128>(2 * minor - major) +
                                                   static_cast<__int128>(kLo) * incE -
                                                   static_cast<__int128>(j) * (2 * major));
        // The signed distance of the walk's pixel from the line: each major step adds the sine and
        // each minor step takes off the cosine.
        std::int64_t d0 = kLo * sine - j * cosine;
        std::int64_t x = sx + kLo * majX + j * minX;
        std::int64_t y = sy + kLo * majY + j * minY;
        // The round spot is stamped at the first and last ReachInt + 2 positions, and the band is
        // drawn from ReachInt - 1 positions inside each end. The two ranges overlap, which is
        // harmless since the larger coverage wins.
        const std::int64_t ends = static_cast<std::int64_t>(Ctx.ReachInt()) + 2;
        const std::int64_t bandFrom = static_cast<std::int64_t>(Ctx.ReachInt()) - 1;
        const std::int64_t rq = Rq;

        // Taking the maximum makes the order of spot, band and earlier segments irrelevant. The
        // bounds are tested in 64 bits before the index is formed.
        auto put = [&](std::int64_t px, std::int64_t py, std::uint8_t v) {
            if (v == 0 || px < 0 || py < 0 || px >= A || py >= B)
                return;
            std::uint8_t& dst = out[py * A + px];
            if (v > dst)
                dst = v;
        };
        auto side = [&](std::int64_t qx, std::int64_t qy, int stepX, int stepY, std::int64_t dist) {
            // On long segments the drift can put the start of a side beyond the reach on the far
            // side of the line. The jump lands on the first pixel within reach: with rq 100,
            // cosine 30 and distance -170, skip is 70 / 30 + 1 = 3 and the distance becomes -80.
            if (dist <= -rq) {
                const std::int64_t skip = (-rq - dist) / cosine + 1;
                dist += skip * cosine;
                qx += skip * stepX;
                qy += skip * stepY;
            }
            for (; dist < rq; dist += cosine, qx += stepX, qy += stepY)
                put(qx, qy, CoverageAt(dist));
        };
        for (std::int64_t k = kLo; k <= kHi; ++k) {
            const std::int64_t r = major - k;
            if (k < ends || r < ends)
                for (const SpotPixel& sp : Spot)
                    put(x + sp.Dx, y + sp.Dy, sp.Value);
            // The centre pixel first, then outward on both sides. One pixel across the walk
            // changes the distance by the cosine, so the sides start at cosine - d0 and cosine +
            // d0.
            if (major > 0 && k >= bandFrom && r >= bandFrom) {
                put(x, y, CoverageAt(d0));
                side(x + minX, y + minY, minX, minY, cosine - d0);
                side(x - minX, y - minY, -minX, -minY, cosine + d0);
            }
            // A negative decision value steps along the major axis only; otherwise the walk also
            // moves one pixel across. The distance d0 has to be updated in step with x and y, or
            // the band would leave the line.
            if (d < 0) {
                d += incE;
                x += majX;
                y += majY;
                d0 += sine;
            } else {
                d += incNE;
                x += majX + minX;
                y += majY + minY;
                d0 += sine - cosine;
            }
        }
    }

private:
    struct SpotPixel {
        std::int32_t Dx, Dy;
        std::uint8_t Value;
    };
    // Coverage depends only on how far the pixel is, not on which side. Distances at or beyond the
    // reach return 0 without touching the table, and 65536 >> 10 = 64 reads 78 with the default
    // brush.
    std::uint8_t CoverageAt(std::int64_t d) const {
        const std::int64_t m = d < 0 ? -d : d;
        return m < Rq ? static_cast<std::uint8_t>(
                            Ctx.CoverageTable()[static_cast<std::size_t>(m >> Ctx.TableShift())])
                      : 0;
    }

    const RasteriserContext& Ctx;
    // The raster size as 64 bit values, so that the limits and pixel indexes in Line are computed
    // without narrowing.
    std::int64_t A, B;
    std::int32_t N, Rq;
    std::vector<SpotPixel> Spot;
};

// The default brush is the float product of the pen width and the line scale.
float DefaultHalfWidth(float pen) {
    return pen * 0.7f;
}

} // namespace

// Entry k is the cosine for slope k / 1024, so entry 512 is 65536 / sqrt(1.25) = 58617. The values
// must never rise, since a steeper slope has a smaller cosine.
TEST(RasteriserTables, SlopeTableHoldsCosinesOfSlopesInSixteenSixteen) {
    const auto& t = RasteriserContext::SlopeTable();
    EXPECT_EQ(t[0], 65536);
    EXPECT_EQ(t[512], 58617);  // slope 1/2
    EXPECT_EQ(t[1023], 46364); // just below 45 degrees
    EXPECT_EQ(t[1024], 46341); // sqrt(1/2)
    for (int k = 1; k <= 1024; ++k)
        EXPECT_LE(t[k], t[k - 1]) << k;
}

TEST(RasteriserTables, DefaultBrush) {
    RasteriserContext ctx;
    ASSERT_TRUE(ctx.SetBrush(DefaultHalfWidth(1), 1.0f));
    EXPECT_EQ(ctx.TableShift(), 10);
    // The reach is 0.7 + 1.0 = 1.7 pixels, or 111411 in fixed point. Whole steps of 1024 fit 108
    // times, which gives the reach of 110592 below and, with two empty entries, a table of 110.
    EXPECT_EQ(ctx.SampleCount(), 108);
    EXPECT_EQ(ctx.ReachFixed(), 110592);
    EXPECT_EQ(ctx.DistanceRadius(), 2);
    EXPECT_EQ(ctx.ReachInt(), 1);
    // Every entry, as the disk-fraction formula gives them with the distance
    // steps accumulated; the last two entries are empty.
    const std::vector<std::int32_t> expected = {
        207, 207, 207, 207, 206, 206, 206, 205, 204, 204, 203, 202, 201, 200, 199, 198,
        196, 195, 193, 191, 188, 186, 184, 181, 179, 176, 174, 172, 169, 167, 164, 162,
        159, 157, 154, 152, 149, 147, 144, 141, 139, 136, 134, 131, 129, 126, 124, 121,
        118, 116, 113, 111, 108, 106, 103, 101, 98,  96,  93,  91,  88,  86,  83,  81,
        78,  76,  74,  71,  69,  66,  64,  62,  59,  57,  55,  53,  50,  48,  46,  44,
        42,  40,  38,  35,  33,  31,  30,  28,  26,  24,  22,  20,  19,  17,  15,  14,
        12,  11,  9,   8,   7,   6,   4,   3,   2,   2,   1,   0,   0,   0};
    EXPECT_EQ(ctx.CoverageTable(), expected);
    EXPECT_EQ(ctx.CoverageTable()[64], 78); // exactly one pixel away

    const auto& dist = ctx.DistanceTable();
    // A radius of 2 makes a 5 x 5 table. Entries are rounded lengths: (1, 1) is sqrt(2) * 65536 =
    // 92682.
    ASSERT_EQ(dist.size(), 25u);
    EXPECT_EQ(dist[2 * 5 + 2], 0);      // (0, 0)
    EXPECT_EQ(dist[2 * 5 + 3], 65536);  // (0, 1)
    EXPECT_EQ(dist[3 * 5 + 3], 92682);  // (1, 1)
    EXPECT_EQ(dist[0 * 5 + 4], 185364); // (-2, 2)
    EXPECT_EQ(dist[4 * 5 + 2], 131072); // (2, 0)
}

TEST(RasteriserTables, TwoPixelPenIsSolidInTheMiddle) {
    RasteriserContext ctx;
    ASSERT_TRUE(ctx.SetBrush(DefaultHalfWidth(2), 1.0f));
    // The step doubles to 2048 for the wider pen. A reach of 2.4 pixels is 157286, which holds 76
    // whole steps, and the two extra entries make 78.
    EXPECT_EQ(ctx.TableShift(), 11);
    EXPECT_EQ(ctx.SampleCount(), 76);
    EXPECT_EQ(ctx.ReachInt(), 2);
    EXPECT_EQ(ctx.DistanceRadius(), 3);
    const auto& cov = ctx.CoverageTable();
    ASSERT_EQ(cov.size(), 78u);
    // Full ink for distances up to 0.4 pixel (13 steps of 2.4/76), the
    // next one rounds to full as well.
    for (int i = 0; i <= 13; ++i)
        EXPECT_EQ(cov[i], 255) << i;
    EXPECT_EQ(cov[14], 254);
    EXPECT_EQ(cov[76], 0);
    EXPECT_EQ(cov[77], 0);
}

TEST(RasteriserTables, BrushesOutsideTheTablesAreRefusedOrLimited) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* Name;
        float W, S;
        bool Taken;
        float ExpectW, ExpectS;
    };
    // A reach of exactly 1/2048 pixel is refused and anything just above it is taken. A negative
    // part counts as zero when the other part is usable. When the sum is too large the spot is
    // limited first and the pen gets what remains of MaxReach.
    const Case cases[] = {
        {"zero", 0.0f, 0.0f, false, 0, 0},
        {"negative_both", -1.0f, -2.0f, false, 0, 0},
        {"reach_at_limit", 1.0f / 4096, 1.0f / 4096, false, 0, 0},
        {"reach_just_above_limit", 1.0f / 2048, 1.0f / 65536, true, 1.0f / 2048, 1.0f / 65536},
        {"not_finite_w", inf, 1.0f, false, 0, 0},
        {"not_finite_s", 0.7f, nan, false, 0, 0},
        {"negative_w_is_zero", -3.0f, 1.0f, true, 0.0f, 1.0f},
        {"no_spot", 1.5f, 0.0f, true, 1.5f, 0.0f},
        {"small", 0.1f, 0.1f, true, 0.1f, 0.1f},
        {"huge_pen_is_limited", 30000.0f, 1.0f, true, RasteriserContext::MaxReach - 1.0f, 1.0f},
        {"huge_spot_is_limited", 1.0f, 1e9f, true, 0.0f, RasteriserContext::MaxReach},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The canvas already has a working brush, so the empty result for refused cases shows that
        // a failed SetBrush stops drawing and does not leave the old brush in force.
        Canvas canvas(20, 20);
        EXPECT_EQ(canvas.Ctx.SetBrush(c.W, c.S), c.Taken);
        canvas.Line(5, 5, 15, 12);
        canvas.Line(10, 10, 10, 10);
        if (!c.Taken) {
            EXPECT_EQ(canvas.Inked(), 0);
            continue;
        }
        EXPECT_FLOAT_EQ(canvas.Ctx.HalfWidth(), c.ExpectW);
        EXPECT_FLOAT_EQ(canvas.Ctx.SpotRadius(), c.ExpectS);
        const auto& cov = canvas.Ctx.CoverageTable();
        // The two entries past the last sample give a distance right at the end of the reach a
        // valid, empty entry to read.
        EXPECT_EQ(cov.size(), static_cast<std::size_t>(canvas.Ctx.SampleCount()) + 2);
        EXPECT_EQ(cov.back(), 0);
        // Coverage is stored in a byte when drawn, so a value outside 0 to 255 would wrap.
        for (auto v : cov) {
            EXPECT_GE(v, 0);
            EXPECT_LE(v, 255);
        }
    }
}

// A pixel farther from the line must never be darker than a nearer one, for thin and wide pens
// alike.
TEST(RasteriserTables, CoverageFallsWithDistance) {
    for (float pen : {1.0f, 2.0f, 3.0f, 7.0f}) {
        RasteriserContext ctx;
        ASSERT_TRUE(ctx.SetBrush(DefaultHalfWidth(pen), 1.0f));
        const auto& cov = ctx.CoverageTable();
        for (std::size_t i = 1; i < cov.size(); ++i)
            EXPECT_LE(cov[i], cov[i - 1]) << "pen " << pen << " entry " << i;
    }
}

TEST(Rasteriser, HorizontalSegmentWithTheDefaultBrush) {
    Canvas c(32, 20);
    c.Line(10, 10, 20, 10);
    for (int x = 10; x <= 20; ++x) {
        // On the line the distance is 0, entry 0, 207. One row away it is 65536, entry 64, 78. Two
        // rows away is 131072, beyond the reach of 110592, so nothing is drawn.
        EXPECT_EQ(c.At(x, 10), 207) << x;
        EXPECT_EQ(c.At(x, 9), 78) << x;
        EXPECT_EQ(c.At(x, 11), 78) << x;
        EXPECT_EQ(c.At(x, 8), 0) << x;
        EXPECT_EQ(c.At(x, 12), 0) << x;
    }
    // These columns lie past the ends and get ink only from the round spot: 78 straight ahead and
    // 22 diagonally.
    for (int x : {9, 21}) {
        EXPECT_EQ(c.At(x, 10), 78) << x;
        EXPECT_EQ(c.At(x, 9), 22) << x;
        EXPECT_EQ(c.At(x, 11), 22) << x;
    }
    for (int y = 0; y < 20; ++y) {
        EXPECT_EQ(c.At(8, y), 0) << y;
        EXPECT_EQ(c.At(22, y), 0) << y;
    }
    // Eleven columns from 10 to 20 and one more at each end, three pixels high: 39 in all. Any
    // stray pixel elsewhere would raise the count.
    EXPECT_EQ(c.Inked(), 11 * 3 + 2 * 3);
}

TEST(Rasteriser, EveryOctantDrawsTheMirrorImageOfTheFirst) {
    // A segment of octant 0 from the centre; mirrored top to bottom it falls
    // in octant 2, transposed in octant 1, transposed and then mirrored in
    // octant 3. Each walks from
    // the same end with the same decisions, so the pixels are exactly the
    // mirrored ones; drawing a segment backwards changes nothing.
    const int size = 41, c = 20;
    const int ends[][2] = {{15, 4}, {9, 0}, {13, 6}, {17, 16}, {20, 1}};
    for (const auto& e : ends) {
        Canvas ref(size, size);
        ref.Line(c, c, c + e[0], c + e[1]);
        // Bit 0 of t flips top to bottom and bit 1 transposes, so the four values cover the four
        // octants.
        for (int t = 0; t < 4; ++t) {
            const bool flip = t & 1, transpose = t & 2;
            // Transposes first and then flips. The end (35, 24) becomes (24, 35) and then (24, 40
            // - 35) = (24, 5), a steep segment with falling y, which is octant 3.
            auto map = [&](int x, int y) {
                if (transpose)
                    std::swap(x, y);
                return std::pair{x, flip ? 2 * c - y : y};
            };
            const auto [ex, ey] = map(c + e[0], c + e[1]);
            for (bool backwards : {false, true}) {
                Canvas m(size, size);
                if (backwards)
                    m.Line(ex, ey, c, c);
                else
                    m.Line(c, c, ex, ey);
                int diff = 0;
                for (int y = 0; y < size; ++y)
                    for (int x = 0; x < size; ++x) {
                        // Reads the mirrored canvas where the reference pixel should have landed,
                        // so a perfect mirror image gives no differences.
                        const auto [mx, my] = map(x, y);
                        diff += m.At(mx, my) != ref.At(x, y);
                    }
                EXPECT_EQ(diff, 0) << e[0] << "," << e[1] << " flip " << flip << " transpose "
                                   << transpose << " backwards " << backwards;
            }
        }
    }
}

TEST(Rasteriser, CoincidentEndsDrawARoundDot) {
    Canvas c(9, 9);
    // With equal ends there is no direction and no band, so only the spot is stamped. The expected
    // square starts at (2, 2), which puts the dot at its centre.
    c.Line(4, 4, 4, 4);
    const int expected[5][5] = {{0, 0, 0, 0, 0},
                                {0, 22, 78, 22, 0},
                                {0, 78, 207, 78, 0},
                                {0, 22, 78, 22, 0},
                                {0, 0, 0, 0, 0}};
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(c.At(2 + x, 2 + y), expected[y][x]) << x << "," << y;
    EXPECT_EQ(c.Inked(), 9);
}

TEST(Rasteriser, FortyFiveDegreeSegmentNeighboursSitAtHalfRootTwo) {
    Canvas c(40, 40);
    c.Line(5, 5, 30, 30);
    // One pixel sideways from a diagonal is 46341 away from it, and 46341 >> 10 = 45 reads 126.
    // Two pixels sideways is 92682, entry 90, which is the 22 expected below.
    const int neighbour = c.Ctx.CoverageTable()[46341 >> 10];
    EXPECT_EQ(neighbour, 126);
    // Away from the round ends only the band reaches a pixel.
    for (int i = 10; i <= 25; ++i) {
        EXPECT_EQ(c.At(i, i), 207) << i;
        EXPECT_EQ(c.At(i + 1, i), neighbour) << i;
        EXPECT_EQ(c.At(i, i + 1), neighbour) << i;
        EXPECT_EQ(c.At(i + 2, i), 22) << i;
        EXPECT_EQ(c.At(i + 3, i), 0) << i;
    }
}

TEST(Rasteriser, CrossingSegmentsKeepTheLargerCoverage) {
    Canvas c(30, 30);
    c.Line(5, 15, 25, 15);
    c.Line(15, 5, 15, 25);
    EXPECT_EQ(c.At(15, 15), 207);
    EXPECT_EQ(c.At(14, 15), 207);
    // One pixel from both lines, this corner gets 78 from each and must stay at 78, not 156.
    EXPECT_EQ(c.At(14, 14), 78);
    Canvas twice(30, 30);
    twice.Line(5, 15, 25, 15);
    twice.Line(5, 15, 25, 15);
    // Drawing the same segment again must not darken it, so repeated points in a stroke leave no
    // marks.
    EXPECT_EQ(twice.At(15, 15), 207);
    EXPECT_EQ(twice.At(15, 14), 78);
}

// Clipping: a segment drawn into a small raster must give exactly the pixels
// that the same segment gives inside a larger raster, cut to the small one.
TEST(Rasteriser, ClipsAtEveryEdgeWithoutWrapping) {
    // A margin of 40 holds every segment below together with its brush, so the larger canvas never
    // has to clip. The lowest coordinate, -30, lands at 10.
    const int w = 24, h = 16, margin = 40;
    struct Case {
        const char* Name;
        int X0, Y0, X1, Y1;
    };
    // A missing check on x would write to the neighbouring row: in this 24 pixel wide raster, x =
    // 24 in row 4 is the same byte as x = 0 in row 5.
    const Case cases[] = {
        {"through_left", -10, 5, 8, 9},      {"through_right", 15, 3, 35, 12},
        {"through_top", 6, -12, 12, 7},      {"through_bottom", 20, 9, 3, 30},
        {"across_all", -20, -10, 44, 26},    {"steep_across", 13, -30, 9, 45},
        {"along_left_edge", 0, -5, 0, 20},   {"along_bottom_edge", -5, 15, 30, 15},
        {"just_left", -3, 2, -2, 14},        {"just_below", 2, 17, 20, 18},
        {"outside_left", -30, 2, -5, 14},    {"outside_above", 0, -20, 23, -4},
        {"outside_corner", 26, 18, 36, 30},  {"dot_off_edge", -1, 7, -1, 7},
        {"dot_in_corner", 23, 15, 23, 15},   {"rising_across", -15, 20, 40, -5},
        {"left_edge_row_end", 23, 4, 30, 5}, {"first_column", -6, 8, 0, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Canvas big(w + 2 * margin, h + 2 * margin);
        big.Line(c.X0 + margin, c.Y0 + margin, c.X1 + margin, c.Y1 + margin);
        Canvas small(w, h);
        small.Line(c.X0, c.Y0, c.X1, c.Y1);
        int mismatches = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                mismatches += small.At(x, y) != big.At(x + margin, y + margin);
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(Rasteriser, HugeCoordinatesClipAndFinish) {
    const std::int32_t lo = std::numeric_limits<std::int32_t>::min();
    const std::int32_t hi = std::numeric_limits<std::int32_t>::max();
    Canvas c(40, 20);
    // A horizontal line has no slope to drift on: the visible part is exact.
    c.Line(lo, 7, hi, 7);
    for (int x = 0; x < 40; ++x) {
        EXPECT_EQ(c.At(x, 7), 207) << x;
        EXPECT_EQ(c.At(x, 6), 78) << x;
        EXPECT_EQ(c.At(x, 5), 0) << x;
    }
    Canvas v(40, 20);
    // A vertical line drawn upwards, which takes the octant whose clipping limits are reversed.
    v.Line(12, hi, 12, lo);
    for (int y = 0; y < 20; ++y)
        EXPECT_EQ(v.At(12, y), 207) << y;

    // Far-away ends of every kind: only that nothing is read or written
    // outside (under the sanitizers) and that each call returns.
    Canvas any(40, 20);
    const std::int32_t ends[][4] = {{lo, lo, hi, hi},     {hi, lo, lo, hi},     {lo, 10, hi, 11},
                                    {-5, -5, hi, hi / 3}, {20, 10, lo, lo + 7}, {hi, hi, hi, hi},
                                    {lo, lo, lo, lo},     {0, 0, hi, 1}};
    for (const auto& e : ends)
        any.Line(e[0], e[1], e[2], e[3]);
    for (auto px : any.Pixels)
        EXPECT_LE(px, 255);
}

// The side distances are carried with an approximate sine and run below
// zero on long segments: the band must still read inside its table and ink
// every position of the walk.
TEST(Rasteriser, LongSegmentsStayInTheirTables) {
    struct Case {
        int X1, Y1;
    };
    // A shallow, a nearly diagonal, a steep and an almost level segment, so the rounding of the
    // slope differs from case to case.
    for (const Case& c : {Case{1000, 300}, Case{1200, 1199}, Case{700, 1900}, Case{1990, 13}}) {
        SCOPED_TRACE(std::to_string(c.X1) + "," + std::to_string(c.Y1));
        Canvas canvas(2000, 2000);
        canvas.Line(0, 0, c.X1, c.Y1);
        const bool steep = c.Y1 > c.X1;
        const int major = steep ? c.Y1 : c.X1;
        // Scans the raster across the major axis at each step, so a band that had drifted off the
        // line completely would leave a gap here.
        for (int k = 0; k <= major; ++k) {
            int inked = 0;
            for (int i = 0; i < 2000; ++i)
                inked += steep ? canvas.At(i, k) != 0 : canvas.At(k, i) != 0;
            EXPECT_GT(inked, 0) << k;
        }
    }
}

// Each column inks only the part of the band inside the raster, starting at
// the first pixel inside: the same pixels as walking the whole band, for
// segments of every direction and length, ends inside and far outside,
// brushes from hairline to the widest, and rasters down to one pixel across.
TEST(Rasteriser, ClippedBandInksExactlyAsTheWholeBand) {
    // The fixed seed makes a failing segment come back on the next run.
    std::mt19937 random(20240517);
    // Drawn in 64 bits so that one helper serves small ranges around the raster as well as the
    // full 32 bit range. The bounds passed in always fit the result type.
    auto uniform = [&](std::int64_t lo, std::int64_t hi) {
        return static_cast<std::int32_t>(
            std::uniform_int_distribution<std::int64_t>(lo, hi)(random));
    };
    struct Size {
        std::int32_t W, H;
    };
    const Size sizes[] = {{1, 1},  {1, 300}, {300, 1}, {2, 90},
                          {90, 3}, {40, 40}, {97, 13}, {5000, 1}};
    const float brushes[][2] = {{0.7f, 1.0f},  {0.0f, 0.3f},  {2.1f, 0.5f},    {6.0f, 4.0f},
                                {63.0f, 1.0f}, {0.0f, 64.0f}, {100.0f, 100.0f}};
    int segments = 0, inked = 0;
    for (const Size& size : sizes)
        for (const auto& brush : brushes) {
            RasteriserContext ctx;
            ASSERT_TRUE(ctx.SetRasterTarget(size.W, size.H));
            ASSERT_TRUE(ctx.SetBrush(brush[0], brush[1]));
            // Built only after the brush is set, because it copies the reach and the spot from the
            // context.
            const FullBandWalk reference(ctx, size.W, size.H);
            const std::int32_t reach = ctx.DistanceRadius() + 3;
            for (int i = 0; i < 60; ++i) {
                // Ends near the raster (within the reach and a bit), far from
                // it, or anywhere at all.
                std::int32_t e[4];
                // Even entries are x and odd ones y, each with the matching side length. Adding c
                // to i gives the four coordinates of one segment different kinds: for i = 0 two
                // are near, one is farther off and one is within 100000.
                for (int c = 0; c < 4; ++c) {
                    const std::int32_t side = c % 2 == 0 ? size.W : size.H;
                    switch ((i + c) % 5) {
                    case 0:
                    case 1:
                        e[c] = uniform(-reach, side + reach);
                        break;
                    case 2:
                        e[c] = uniform(-4 * side - 200, 4 * side + 200);
                        break;
                    case 3:
                        e[c] = uniform(-100000, 100000);
                        break;
                    default:
                        e[c] = uniform(std::numeric_limits<std::int32_t>::min(),
                                       std::numeric_limits<std::int32_t>::max());
                        break;
                    }
                }
                // Every seventh segment is vertical and every fourteenth is a dot, shapes that
                // random ends would hardly ever produce.
                if (i % 7 == 0) { // along the thin axis, or a dot
                    e[2] = e[0];
                    if (i % 14 == 0)
                        e[3] = e[1];
                }
                std::vector<std::uint8_t> want(static_cast<std::size_t>(size.W) * size.H, 0);
                std::vector<std::uint8_t> got = want;
                reference.Line(want, e[0], e[1], e[2], e[3]);
                ctx.DrawAntiAliasedLine(got, e[0], e[1], e[2], e[3]);
                // The raster is compared as a whole. The message carries the size, brush and ends,
                // enough to draw the failing segment alone.
                ASSERT_EQ(got, want)
                    << size.W << "x" << size.H << " brush " << brush[0] << "/" << brush[1]
                    << " from " << e[0] << "," << e[1] << " to " << e[2] << "," << e[3];
                ++segments;
                inked += want != std::vector<std::uint8_t>(want.size(), 0);
            }
        }
    // Enough of them reach the raster for the comparison to mean something.
    EXPECT_GT(inked, segments / 5);
}

TEST(Rasteriser, NoTargetOrShortRasterDrawsNothing) {
    RasteriserContext ctx;
    std::vector<std::uint8_t> raster(100, 0);
    ctx.SetBrush(0.7f, 1.0f);
    // A brush alone is not enough: without a target size the call must return with the raster
    // untouched.
    ctx.DrawAntiAliasedLine(raster, 1, 1, 8, 8);
    EXPECT_FALSE(ctx.SetRasterTarget(0, 10));
    EXPECT_FALSE(ctx.SetRasterTarget(10, -1));
    // 65536 * 65536 is 2^32 pixels, which would wrap to 0 in 32 bits. After the refused sizes,
    // drawing must still do nothing.
    EXPECT_FALSE(ctx.SetRasterTarget(65536, 65536));
    ctx.DrawAntiAliasedLine(raster, 1, 1, 8, 8);
    ASSERT_TRUE(ctx.SetRasterTarget(10, 11)); // one row more than the raster has
    // The target needs 110 bytes and the raster has 100. Nothing may be drawn, not even the part
    // of the line that would fit.
    ctx.DrawAntiAliasedLine(raster, 1, 1, 8, 8);
    for (auto v : raster)
        EXPECT_EQ(v, 0);
}

TEST(Rasteriser, ContextsDrawOnSeveralThreadsAtOnce) {
    Canvas ref(64, 64);
    for (int i = 0; i < 60; i += 3)
        ref.Line(i, 0, 63 - i, 63);
    std::vector<std::thread> threads;
    // Sized before the threads start, so the vector never moves and each thread writes only to its
    // own element.
    std::vector<std::vector<std::uint8_t>> results(4);
    for (int t = 0; t < 4; ++t) {
        // The index is captured by value because the loop changes it while earlier threads are
        // running.
        threads.emplace_back([&results, t] {
            RasteriserContext ctx;
            ctx.SetRasterTarget(64, 64);
            // Half of the threads set a wider brush first. If brush tables were shared between
            // contexts, or left over from the earlier brush, the results would differ from the
            // reference.
            ctx.SetBrush(t % 2 ? 1.4f : 0.7f, 1.0f);
            ctx.SetBrush(0.7f, 1.0f);
            results[t].assign(64 * 64, 0);
            for (int i = 0; i < 60; i += 3)
                ctx.DrawAntiAliasedLine(results[t], i, 0, 63 - i, 63);
        });
    }
    // All threads must be finished before the results are read, and before the vector they refer
    // to goes away.
    for (auto& th : threads)
        th.join();
    for (const auto& r : results)
        EXPECT_EQ(r, ref.Pixels);
}
