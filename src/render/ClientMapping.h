#pragma once

#include "render/SignatureDrawing.h"

#include <cstdint>

namespace Orvane {

class Signature;

// A position in the logical coordinates of the pad (those of the stored
// points).
struct PadPosition {
    std::int32_t X = 0;
    std::int32_t Y = 0;

    friend bool operator==(const PadPosition&, const PadPosition&) = default;
};

// The way back from the display to the pad, for pens, fingers and mice that
// write on the display itself: the logical position under the client
// position (x, y) of a clientWidth x clientHeight display of the signature.
// Client positions are continuous: pixel p covers [p, p + 1).
//
// The display's mapping is inverted where it is a fixed function of the pad
// position: in mode 0 (the logical range stretched over the client area)
// and in mode 10 with a physical scale (JustifyX above 0 and a known
// resolution). Every other mode places the signature by its bounding box,
// which moves as the pen writes: there no position stays under the pen, and
// input takes the mode-0 stretch instead.
//
// The result is the logical position nearest to (x, y) among those the
// display draws on the pixel under it, wherever such positions exist (a
// client no larger than the logical range). Positions outside the client
// area count as its nearest edge (NaN as 0); the result lies in 0..logical
// size, as the decoder keeps a pad's positions, and an axis of logical size
// 0 or less gives 0. The caller holds the signature lock and checks that
// both client sides are above 0 (otherwise the result is (0, 0)).
PadPosition ClientToPad(const Signature& sig, const RenderGeometry& geometry,
                        std::int32_t clientWidth, std::int32_t clientHeight, double x, double y);

} // namespace Orvane
