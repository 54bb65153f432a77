/*
 * Turns the stored points of a signature into an anti-aliased coverage raster. The public
 * overloads all lead to Draw, which fixes the size, locks the signature, clears the raster and
 * stores the justification. For a non-zero mode ComputeJustification then writes the scale, origin
 * and offset into the signature, and DrawStrokes sends every point it draws through MapPoint,
 * which reads them back. MapPoint therefore depends on ComputeJustification having run for the
 * same raster size and mode.
 */
#include "render/SignatureDrawing.h"

#include "render/RasteriserContext.h"
#include "signature/Signature.h"

#include <algorithm>
#include <limits>
#include <new>

namespace Orvane {

namespace {

// Saturates instead of wrapping, so a point far outside the raster stays on its own side of it.
std::int32_t ClampToInt32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

struct DrawSize {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    bool Fits = true;
};

// Destination size: the request, or the logical size when either side is 0.
// Negative sides give an empty raster.
DrawSize DestinationSize(const RenderGeometry& g, std::int32_t xSize, std::int32_t ySize) {
    DrawSize size{xSize, ySize};
    if (xSize == 0 || ySize == 0)
        size = {g.LogicalXSize, g.LogicalYSize};
    // Both sides are zeroed together, so Draw can recognise an empty raster by its width alone.
    if (size.Width <= 0 || size.Height <= 0)
        size = {0, 0};
    // The product is formed in 64 bits so that it cannot overflow before the test. 8192 x 8192 is
    // exactly the limit and passes; 8193 x 8192 does not.
    size.Fits = static_cast<std::int64_t>(size.Width) * size.Height <= MaxRasterPixels;
    return size;
}

// Draws every stroke as a chain of segments from point to point. Consecutive
// points that map to the same pixel are passed over: every segment stamps the
// round spot at both of its ends, so a zero-length segment there would stamp
// the same spot again. A stroke whose points all map to one pixel still gets
// its dot.
void DrawStrokes(const Signature& sig, const RenderGeometry& g, std::int32_t dW, std::int32_t dH,
                 std::int32_t penWidth, std::vector<std::uint8_t>& raster) {
    const std::int32_t sW = g.LogicalXSize;
    const std::int32_t sH = g.LogicalYSize;
    RasteriserContext ctx;
    if (!ctx.SetRasterTarget(dW, dH) || sW <= 0 || sH <= 0)
        return;
    const float w = static_cast<float>(PenWidthPixels(penWidth, dW, sW)) * sig.AntiAliasLineScale;
    // A refused brush leaves the raster blank, and Draw still reports success.
    if (!ctx.SetBrush(w, sig.AntiAliasSpotSize))
        return;
    for (const Stroke& stroke : sig.Strokes) {
        const auto& pts = stroke.Points;
        // A stroke needs two points to leave ink; a lone point draws nothing, not even a dot.
        if (pts.size() < 2)
            continue;
        RasterPoint from = MapPoint(sig, dW, dH, sW, sH, pts[0].X, pts[0].Y);
        bool drewSegment = false;
        for (std::size_t i = 1; i < pts.size(); ++i) {
            const RasterPoint to = MapPoint(sig, dW, dH, sW, sH, pts[i].X, pts[i].Y);
            if (to == from)
                continue;
            ctx.DrawAntiAliasedLine(raster, from.X, from.Y, to.X, to.Y);
            // The start moves on only after a segment is drawn, so skipped points leave no gap in
            // the chain.
            from = to;
            drewSegment = true;
        }
        if (!drewSegment)
            ctx.DrawAntiAliasedLine(raster, from.X, from.Y, from.X, from.Y);
    }
}

bool Draw(Signature& sig, const RenderGeometry& g, std::int32_t justifyX, std::int32_t justifyY,
          std::int32_t xSize, std::int32_t ySize, std::int32_t justifyMode, std::int32_t penWidth,
          std::vector<std::uint8_t>& raster, std::int32_t& width, std::int32_t& height) {
    const DrawSize size = DestinationSize(g, xSize, ySize);
    if (!size.Fits)
        return false;
    SignatureLock lock(sig);
    try {
        // Allocation comes before any other write, so on failure the dimensions and the
        // justification fields keep their values.
        raster.assign(static_cast<std::size_t>(size.Width) * size.Height, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    width = size.Width;
    height = size.Height;
    sig.JustifyMode = justifyMode >= 0 && justifyMode < JustifyModeCount ? justifyMode : 0;
    // Narrowing keeps the low 16 bits, so 70000 is stored as 4464, and the stored value is what
    // ComputeJustification reads.
    sig.JustifyX = static_cast<std::int16_t>(justifyX);
    sig.JustifyY = static_cast<std::int16_t>(justifyY);
    // A pad without a logical range has nothing to map from: no ink.
    if (g.LogicalXSize <= 0 || g.LogicalYSize <= 0 || size.Width == 0)
        return true;
    // Mode 0 maps straight from the two sizes, so the scale, origin and offset fields are left as
    // they were.
    if (sig.JustifyMode != 0)
        ComputeJustification(sig, size.Width, size.Height, g.LogicalXSize, g.LogicalYSize,
                             g.Resolution);
    DrawStrokes(sig, g, size.Width, size.Height, penWidth, raster);
    return true;
}

} // namespace

bool DrawSignature(Signature& sig, const RenderGeometry& geometry, std::int32_t justifyX,
                   std::int32_t justifyY, std::int32_t xSize, std::int32_t ySize,
                   std::int32_t justifyMode, std::int32_t penWidth) {
    return Draw(sig, geometry, justifyX, justifyY, xSize, ySize, justifyMode, penWidth, sig.Raster,
                sig.ImageXSize, sig.ImageYSize);
}

bool DrawSignature(Signature& sig, const RenderGeometry& geometry, std::int32_t penWidth) {
    // Held from here so that the stored settings read below belong to the same state as the
    // strokes drawn. Draw locks again on this thread, which relies on SignatureLock being
    // re-entrant.
    SignatureLock lock(sig);
    return DrawSignature(sig, geometry, sig.JustifyX, sig.JustifyY, sig.ImageXSize, sig.ImageYSize,
                         sig.JustifyMode, penWidth);
}

bool DrawSignature(Signature& sig, const RenderGeometry& geometry, std::int32_t justifyX,
                   std::int32_t justifyY, std::int32_t xSize, std::int32_t ySize,
                   std::int32_t justifyMode, std::int32_t penWidth, CoverageRaster& target) {
    return Draw(sig, geometry, justifyX, justifyY, xSize, ySize, justifyMode, penWidth,
                target.Pixels, target.Width, target.Height);
}

void ComputeJustification(Signature& sig, std::int32_t dW, std::int32_t dH, std::int32_t sW,
                          std::int32_t sH, std::int32_t resolution) {
    // 64-bit arithmetic: the results equal the 32-bit ones wherever those do
    // not overflow, and stay defined where they would.
    const std::int64_t mode = sig.JustifyMode;
    const bool fixedScale = mode >= 6 && mode <= 10;
    // Without the pad's resolution no physical scale can be formed: such a
    // drawing is made as one without a physical width.
    const std::int64_t justifyX = fixedScale && resolution <= 0 ? 0 : sig.JustifyX;
    const std::int64_t justifyY = sig.JustifyY;
    // Both margins are computed together and halved afterwards, which keeps an odd pixel: 50 units
    // with dW 500 and sW 2150 give 23 for the pair and 11 for one side.
    const std::int64_t mX2 = sW != 0 ? justifyX * dW * 2 / sW : 0;
    const std::int64_t mY2 = sH != 0 ? justifyY * dH * 2 / sH : 0;
    const std::int64_t mX = mX2 / 2;
    const std::int64_t mY = mY2 / 2;

    // The maxima start at 0, so a signature without points gets an empty box at the origin.
    std::int64_t maxX = 0, maxY = 0;
    for (const Stroke& stroke : sig.Strokes) {
        for (const StrokePoint& p : stroke.Points) {
            maxX = std::max<std::int64_t>(maxX, p.X);
            maxY = std::max<std::int64_t>(maxY, p.Y);
        }
    }
    std::int64_t minX = maxX, minY = maxY;
    for (const Stroke& stroke : sig.Strokes) {
        for (const StrokePoint& p : stroke.Points) {
            minX = std::min<std::int64_t>(minX, p.X);
            minY = std::min<std::int64_t>(minY, p.Y);
        }
    }
    const std::int64_t W = maxX - minX;
    const std::int64_t H = maxY - minY;

    std::int64_t S;
    if (fixedScale && justifyX != 0) {
        // Pixels per inch, then thousandths of a pixel per logical unit. With dW 820, justifyX
        // 2000 and resolution 410 this is 410, then 1000, or one pixel per unit. The resolution is
        // above 0 here, because justifyX was zeroed otherwise.
        S = (std::int64_t{dW} * 1000 / justifyX) * 1000 / resolution;
    } else {
        // An axis without extent offers 1000, and the smaller scale wins, so a perfectly flat
        // signature is never enlarged. With dW 500, margins of 46 and W 908, sx is 500, half size.
        const std::int64_t sx = W <= 0 ? 1000 : (dW - mX2) * 1000 / W;
        const std::int64_t sy = H <= 0 ? 1000 : (dH - mY2) * 1000 / H;
        S = std::min(sx, sy);
    }
    S = ClampToInt32(S);
    const std::int64_t ws = W * S / 1000;
    const std::int64_t hs = H * S / 1000;

    std::int64_t offX = 0, offY = 0;
    switch (mode) {
    case 1:
        offX = mX;
        offY = mY;
        break;
    case 2:
        offX = dW - mX - ws;
        offY = mY;
        break;
    case 3:
        offX = dW - mX - ws;
        offY = dH - mY - hs;
        break;
    case 4:
        offX = mX;
        offY = dH - mY - hs;
        break;
    case 5:
        // Dividing by 2000 takes half the scaled width in one step: 250 - 908 * 500 / 2000 = 23.
        offX = dW / 2 - W * S / 2000;
        offY = dH / 2 - H * S / 2000;
        break;
    case 7:
        offX = dW - ws;
        break;
    case 8:
        offX = dW - ws;
        offY = dH - hs;
        break;
    case 9:
        offY = dH - hs;
        break;
    case 10:
        // W and H are already taken, so moving the origin to 0 changes the position but not the
        // scale.
        minX = 0;
        minY = 0;
        break;
    default: // 6: the box's top-left corner at (0, 0)
        break;
    }
    sig.DrawScale = static_cast<std::int32_t>(S);
    sig.DrawOriginX = ClampToInt32(minX);
    sig.DrawOriginY = ClampToInt32(minY);
    sig.DrawOffsetX = ClampToInt32(offX);
    sig.DrawOffsetY = ClampToInt32(offY);
}

RasterPoint MapPoint(const Signature& sig, std::int32_t dW, std::int32_t dH, std::int32_t sW,
                     std::int32_t sH, std::int32_t x, std::int32_t y) {
    if (sig.JustifyMode == 0)
        return {sW != 0 ? ClampToInt32(std::int64_t{x} * dW / sW) : 0,
                sH != 0 ? ClampToInt32(std::int64_t{y} * dH / sH) : 0};
    // |DrawScale * (x - origin)| < 2^31 * 2^32: the product fits in 64 bits.
    const std::int64_t scale = sig.DrawScale;
    // Multiplying before dividing keeps the fraction of the scale. With scale 500, origin 100 and
    // offset 23, x 1008 gives 454 + 23 = 477.
    return {ClampToInt32(sig.DrawOffsetX + scale * (std::int64_t{x} - sig.DrawOriginX) / 1000),
            ClampToInt32(scale * (std::int64_t{y} - sig.DrawOriginY) / 1000 + sig.DrawOffsetY)};
}

std::int16_t PenWidthPixels(std::int32_t penWidth, std::int32_t dW, std::int32_t sW) {
    if (sW == 0)
        return 1;
    const auto pw = static_cast<std::int16_t>(std::int64_t{penWidth} * dW / sW);
    // A thin pen can truncate to 0, as 4 * 500 / 2150 does, and is raised to one pixel so that it
    // still leaves a line.
    return pw == 0 ? std::int16_t{1} : pw;
}

} // namespace Orvane
