#pragma once

#include "render/SignatureDrawing.h"

#include <cstdint>

namespace Orvane {

class Signature;
struct TabletParameters;

// The drawing's view of a pad configuration: its logical range and its
// resolution.
RenderGeometry GeometryFromParameters(const TabletParameters& parameters);

// The geometry of the signature's Tablet, from its live parameters as they
// stand now. False, leaving `geometry` alone, when the signature has no Tablet.
bool TabletGeometry(const Signature& sig, RenderGeometry& geometry);

// DrawSignature on the signature's own pad: the logical range and resolution
// come from its Tablet at the time of the call. False, with nothing changed,
// when the signature has no Tablet (or the raster is too large to make).
bool DrawSignature(Signature& sig, std::int32_t justifyX, std::int32_t justifyY, std::int32_t xSize,
                   std::int32_t ySize, std::int32_t justifyMode, std::int32_t penWidth);

// The same with the signature's stored JustifyX, JustifyY, ImageXSize,
// ImageYSize and JustifyMode.
bool DrawSignature(Signature& sig, std::int32_t penWidth);

} // namespace Orvane
