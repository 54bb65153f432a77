#pragma once

#include "signature/StrokePoint.h"

#include <vector>

namespace Orvane {

// An ordered run of points from pen-down to pen-up. Also the type of the
// signature's list of points captured outside its window. Points are kept by
// value: a 10 000-point signature is a handful of allocations, not 10 000.
struct Stroke {
    std::vector<StrokePoint> Points;

    friend bool operator==(const Stroke&, const Stroke&) = default;
};

} // namespace Orvane
