#include "pad/SerialTablet.h"

#include "pad/TabletInterface.h"

namespace Orvane {

bool SerialTablet::Open() {
    // The owner builds its transports before its queues; by the first open
    // the byte queue is there.
    if (Owner == nullptr || !Owner->InputBytes)
        return false;
    return Port.Open(*Owner->InputBytes);
}

} // namespace Orvane
