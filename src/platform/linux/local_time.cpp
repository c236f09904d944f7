/*
 * Formats a millisecond Unix time as the local time of day, such as 14:05:09, or as an empty
 * string when conversion fails.
 */
#include "platform/local_time.h"

#include <ctime>

namespace quorrel {

std::string local_clock_text(uint64_t unix_ms) {
    // Milliseconds are dropped, so 1500 ms falls in second 1.
    std::time_t seconds = static_cast<std::time_t>(unix_ms / 1000);
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) return "";
    char buffer[16];
    if (std::strftime(buffer, sizeof buffer, "%H:%M:%S", &local) == 0) return "";
    return buffer;
}

}  // namespace quorrel
