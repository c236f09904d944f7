#pragma once
#include <cstdint>
#include <string>

namespace quorrel {

// "HH:MM:SS" of a time in milliseconds since 1970, in the user's local time zone.
std::string local_clock_text(uint64_t unix_ms);

}  // namespace quorrel
