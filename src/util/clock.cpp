/*
 * Reads the system clock as whole milliseconds since 1970, and gives 0 before it.
 */
#include "util/clock.h"

#include <chrono>

namespace quorrel {

uint64_t unix_ms_from_reading(int64_t seconds, int64_t nanoseconds) {
    if (seconds < 0 || (seconds == 0 && nanoseconds < 0)) return 0;
    return static_cast<uint64_t>(seconds) * 1000u + static_cast<uint64_t>(nanoseconds) / 1000000u;
}

uint64_t now_unix_ms() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    int64_t seconds = ns / 1000000000;
    int64_t rest = ns % 1000000000;
    // Division truncates toward zero, so ns = -1500000000 gives -1 s and -500000000 ns, which the
    // borrow turns into -2 s and 500000000 ns.
    if (rest < 0) {
        rest += 1000000000;
        seconds -= 1;
    }
    return unix_ms_from_reading(seconds, rest);
}

}  // namespace quorrel
