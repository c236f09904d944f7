#pragma once
#include <cstdint>

namespace quorrel {

// Milliseconds since 1970-01-01 00:00 UTC; 0 for a clock reading before 1970.
uint64_t now_unix_ms();

// The computation behind now_unix_ms, for a reading split into seconds and nanoseconds since 1970
// (negative before it). Kept apart so the edge cases can be tested without changing the clock.
uint64_t unix_ms_from_reading(int64_t seconds, int64_t nanoseconds);

}  // namespace quorrel
