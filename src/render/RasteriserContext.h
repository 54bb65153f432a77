#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace Orvane {

// Draws anti-aliased segments with a round pen into a coverage raster (one
// byte per pixel, top row first, 0 background .. 255 full ink).
//
// Model: a stroke is a band of half-width w around the segment's centre line
// with round ends; a pixel's ink is the share of a disk of radius s (the spot)
// centred on the pixel that lies inside the band. All per-pixel work is
// integer and 16.16 fixed point on three tables built by SetRasterTarget and
// SetBrush; a pixel keeps the largest coverage any segment gave it, so
// overlapping segments never add up.
//
// One context per drawing (or per thread): a context is not shared, and two
// contexts may draw at the same time. Use: SetRasterTarget, SetBrush, then
// any number of DrawAntiAliasedLine calls on a raster of width x height bytes.
class RasteriserContext {
public:
    // 16.16 cosines of the angle of slopes 0/1024 .. 1024/1024.
    static constexpr int SlopeTableSize = 1025;
    // Brushes are limited to this reach (w + s) in pixels; a wider pen gives
    // a pen of this width instead of tables of unbounded size.
    static constexpr float MaxReach = 64.0f;

    RasteriserContext();

    // Records the raster geometry. A width or height of 0 or less (or a pixel
    // count beyond int32) leaves the context without a target: lines then
    // draw nothing. Returns whether the target was taken.
    bool SetRasterTarget(std::int32_t width, std::int32_t height);

    // Records the brush (half-width w, spot radius s, in pixels) and builds
    // the coverage and distance tables. Negative values are taken as 0, a
    // reach above MaxReach is limited to it (the spot first keeps its size);
    // a reach not above 1/2048 pixel, or a value that is not finite, leaves
    // the context without a brush and returns false.
    bool SetBrush(float w, float s);

    // Draws the segment between the pixel centres (x0, y0) and (x1, y1), with
    // round ends; a segment whose ends coincide draws a round dot. Either end
    // may lie anywhere: pixels outside the raster are skipped and never wrap
    // into a neighbouring row. Nothing is drawn without a target and a brush,
    // or when the raster is smaller than the target.
    void DrawAntiAliasedLine(std::span<std::uint8_t> raster, std::int32_t x0, std::int32_t y0,
                             std::int32_t x1, std::int32_t y1) const;

    // The tables, for inspection.
    static const std::array<std::int32_t, SlopeTableSize>& SlopeTable();
    const std::vector<std::int32_t>& CoverageTable() const { return Coverage; }
    const std::vector<std::int32_t>& DistanceTable() const { return Distance; }
    std::int32_t TableShift() const { return Shift; }
    std::int32_t SampleCount() const { return Samples; }
    std::int32_t ReachFixed() const { return Rq; }
    std::int32_t DistanceRadius() const { return N; }
    std::int32_t ReachInt() const { return Rint; }
    float HalfWidth() const { return W; }
    float SpotRadius() const { return S; }

private:
    struct StampPixel {
        std::int32_t Dx;
        std::int32_t Dy;
        std::uint8_t Value;
    };

    // Coverage of a pixel whose centre lies at the 16.16 distance d from the
    // centre line. The side distances are carried incrementally with an
    // approximate sine and drift on long segments, so d can come out
    // negative; a distance has no sign, and anything at or beyond the reach
    // gets no ink.
    std::uint8_t CoverageAt(std::int64_t d) const {
        const std::int64_t m = d < 0 ? -d : d;
        return m < Rq ? static_cast<std::uint8_t>(Coverage[static_cast<std::size_t>(m >> Shift)])
                      : 0;
    }

    void Stamp(std::uint8_t* raster, std::int64_t x, std::int64_t y) const;

    std::int32_t A = 0; // raster width
    std::int32_t B = 0; // raster height
    bool HasTarget = false;

    float W = 0.0f;
    float S = 0.0f;
    bool HasBrush = false;
    std::int32_t Shift = 0;   // sh: distance >> sh indexes the coverage table
    std::int32_t Samples = 0; // M
    std::int32_t Rq = 0;      // M << sh: distances from here on get no ink
    std::int32_t N = 0;       // half-size of the distance table
    std::int32_t Rint = 0;    // whole pixels of reach, for the round ends

    std::vector<std::int32_t> Coverage;
    std::vector<std::int32_t> Distance;
    // The round-end spot: the offsets of the distance table that get ink.
    std::vector<StampPixel> StampPixels;
};

} // namespace Orvane
