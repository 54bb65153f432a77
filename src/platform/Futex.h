#pragma once

#include <atomic>
#include <cstdint>

namespace Orvane {

// The kernel's wait on a 32-bit word, for queues whose hot path takes no
// lock: a consumer that found nothing sleeps on a sequence word, and a
// producer bumps the word and wakes it only when a consumer says it sleeps.

// Sleeps while `word` holds `expected`, at most timeoutMs milliseconds (a
// negative value: without limit). May return early (a signal, a spurious
// wake); the caller looks again.
void FutexWait(const std::atomic<std::uint32_t>& word, std::uint32_t expected, int timeoutMs);
// Wakes every thread sleeping on `word`.
void FutexWakeAll(const std::atomic<std::uint32_t>& word);

} // namespace Orvane
