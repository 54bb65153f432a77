#pragma once

#include "render/SignatureDrawing.h"
#include "storage/IsoSignature.h"

#include <cstdint>
#include <optional>

namespace Orvane {

class Signature;
struct TabletParameters;

// Where the pad meets the drawing and the records: render/ and storage/ know
// nothing of the pad and are handed its geometry as a value; these read it
// from a pad configuration or from the signature's live Tablet.

// The drawing's view of a pad configuration: its logical range and its
// resolution.
RenderGeometry GeometryFromParameters(const TabletParameters& parameters);

// The geometry of a pad configuration for ISO records. TabletResolution
// counts the pad's own (raw) points per inch; the pad window of
// |XStop - XStart| raw points is spread over LogicalXSize logical units (the
// Y window likewise), so
//     XUnitsPerInch = TabletResolution * LogicalXSize / |XStop - XStart|
// and the same for Y. Under a rotation of 90 or 270 the logical X axis comes
// from the raw Y window and the logical Y axis from the raw X window. An axis
// whose window has no extent counts one logical unit per raw point. The
// default configuration gives 2150 x 1400 units at 410 and 328 per inch.
// MaxPressure is 1023, the pads' 10-bit pressure.
IsoGeometry IsoGeometryFromParameters(const TabletParameters& parameters);

// The geometry of the signature's Tablet, from its live parameters as they
// stand now. False, leaving `geometry` alone, when the signature has no Tablet.
bool TabletGeometry(const Signature& sig, RenderGeometry& geometry);
// The same as a value; none when the signature has no Tablet.
std::optional<RenderGeometry> TabletGeometry(const Signature& sig);

// DrawSignature on the signature's own pad: the logical range and resolution
// come from its Tablet at the time of the call. False, with nothing changed,
// when the signature has no Tablet (or the raster is too large to make).
bool DrawSignature(Signature& sig, std::int32_t justifyX, std::int32_t justifyY, std::int32_t xSize,
                   std::int32_t ySize, std::int32_t justifyMode, std::int32_t penWidth);

// The same with the signature's stored JustifyX, JustifyY, ImageXSize,
// ImageYSize and JustifyMode.
bool DrawSignature(Signature& sig, std::int32_t penWidth);

} // namespace Orvane
