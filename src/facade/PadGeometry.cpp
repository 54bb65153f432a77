/*
 * Turns pad parameters into the geometry that drawing and ISO records take, and draws a signature
 * with its own pad's geometry. The calls that take a signature go through the bool form of
 * TabletGeometry, which reads the parameters afresh each time. Without a Tablet they give up
 * before drawing.
 */
#include "facade/PadGeometry.h"

#include "pad/TabletInterface.h"
#include "pad/TabletParameters.h"
#include "signature/Signature.h"

#include <cstdlib>

namespace Orvane {

RenderGeometry GeometryFromParameters(const TabletParameters& parameters) {
    return {parameters.TabletLogicalXSize, parameters.TabletLogicalYSize,
            parameters.TabletResolution};
}

IsoGeometry IsoGeometryFromParameters(const TabletParameters& parameters) {
    const std::int32_t rotation = parameters.TabletRotation;
    // Any other value counts as unturned; a half turn of 180 keeps each logical axis on its own
    // raw axis.
    const bool turned = rotation == 90 || rotation == 270;
    const double resolution = parameters.TabletResolution;
    auto density = [&](std::int32_t logical, std::int32_t start, std::int32_t stop) {
        const std::int32_t window = std::abs(std::int32_t{stop} - start);
        // Multiplying by the double first avoids integer overflow and truncation: 2540 points per
        // inch with 2000 units over 10000 points gives 508. The zero test guards the division.
        return window == 0 ? resolution : resolution * logical / window;
    };
    const std::int32_t rawX[2] = {parameters.TabletXStart, parameters.TabletXStop};
    const std::int32_t rawY[2] = {parameters.TabletYStart, parameters.TabletYStop};
    // Only the raw windows trade places; the logical sizes are used as configured.
    const std::int32_t* forX = turned ? rawY : rawX;
    const std::int32_t* forY = turned ? rawX : rawY;
    IsoGeometry g;
    g.LogicalXSize = parameters.TabletLogicalXSize;
    g.LogicalYSize = parameters.TabletLogicalYSize;
    g.XUnitsPerInch = density(parameters.TabletLogicalXSize, forX[0], forX[1]);
    g.YUnitsPerInch = density(parameters.TabletLogicalYSize, forY[0], forY[1]);
    g.MaxPressure = 1023;
    return g;
}

bool TabletGeometry(const Signature& sig, RenderGeometry& geometry) {
    if (sig.Tablet == nullptr)
        return false;
    TabletParameters parameters;
    sig.Tablet->GetTabletParameters(parameters);
    geometry = GeometryFromParameters(parameters);
    return true;
}

std::optional<RenderGeometry> TabletGeometry(const Signature& sig) {
    RenderGeometry geometry;
    if (!TabletGeometry(sig, geometry))
        return std::nullopt;
    return geometry;
}

bool DrawSignature(Signature& sig, std::int32_t justifyX, std::int32_t justifyY, std::int32_t xSize,
                   std::int32_t ySize, std::int32_t justifyMode, std::int32_t penWidth) {
    RenderGeometry geometry;
    if (!TabletGeometry(sig, geometry))
        return false;
    // The geometry argument selects the overload that draws, so this is no call to itself.
    return DrawSignature(sig, geometry, justifyX, justifyY, xSize, ySize, justifyMode, penWidth);
}

bool DrawSignature(Signature& sig, std::int32_t penWidth) {
    RenderGeometry geometry;
    if (!TabletGeometry(sig, geometry))
        return false;
    return DrawSignature(sig, geometry, penWidth);
}

} // namespace Orvane
