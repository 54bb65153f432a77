#pragma once

#include "scrivel/ScrivelControl.h"

#include <atomic>

namespace Orvane::FacadeTest {

// The headless control with the repaints it asks its host for counted, as a
// widget would receive them (from any thread).
class CountingControl : public ScrivelControl {
public:
    std::atomic<int> Repaints{0};

protected:
    void RequestRepaint() override { ++Repaints; }
};

} // namespace Orvane::FacadeTest
