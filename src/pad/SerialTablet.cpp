#include "pad/SerialTablet.h"

#include "pad/TabletInterface.h"

namespace Orvane {

SerialTablet::SerialTablet(TabletInterface* owner) : Owner(owner) {
    if (Owner != nullptr)
        Port.SetHangUpHandler([owner](const std::string& why) { owner->NotePadLost(why); });
}

bool SerialTablet::Open() {
    // The owner builds its transports before its queues; by the first open
    // the byte queue is there.
    if (Owner == nullptr || !Owner->InputBytes)
        return false;
    return Port.Open(*Owner->InputBytes);
}

} // namespace Orvane
