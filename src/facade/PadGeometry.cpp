#include "facade/PadGeometry.h"

#include "pad/TabletInterface.h"
#include "pad/TabletParameters.h"
#include "signature/Signature.h"

namespace Orvane {

RenderGeometry GeometryFromParameters(const TabletParameters& parameters) {
    return {parameters.TabletLogicalXSize, parameters.TabletLogicalYSize,
            parameters.TabletResolution};
}

bool TabletGeometry(const Signature& sig, RenderGeometry& geometry) {
    if (sig.Tablet == nullptr)
        return false;
    TabletParameters parameters;
    sig.Tablet->GetTabletParameters(parameters);
    geometry = GeometryFromParameters(parameters);
    return true;
}

bool DrawSignature(Signature& sig, std::int32_t justifyX, std::int32_t justifyY, std::int32_t xSize,
                   std::int32_t ySize, std::int32_t justifyMode, std::int32_t penWidth) {
    RenderGeometry geometry;
    if (!TabletGeometry(sig, geometry))
        return false;
    return DrawSignature(sig, geometry, justifyX, justifyY, xSize, ySize, justifyMode, penWidth);
}

bool DrawSignature(Signature& sig, std::int32_t penWidth) {
    RenderGeometry geometry;
    if (!TabletGeometry(sig, geometry))
        return false;
    return DrawSignature(sig, geometry, penWidth);
}

} // namespace Orvane
