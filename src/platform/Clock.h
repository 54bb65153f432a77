#pragma once

#include <cstdint>

namespace Orvane {

// Milliseconds since system start, truncated to 32 bits: the clock that
// stamps decoded points and log lines. It wraps after about 49.7 days, so
// callers compare differences of it, never absolute values.
std::uint32_t TickCount();

// Replaces the clock for the whole process (tests step it, or place it just
// before the wrap). Passing nullptr restores the monotonic clock.
using TickSource = std::uint32_t (*)();
void SetTickSource(TickSource source);

// Suspends the calling thread for the given number of milliseconds.
void SigSleep(std::uint32_t milliseconds);

} // namespace Orvane
