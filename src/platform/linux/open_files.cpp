/*
 * Reads this process's limit on open descriptors, and raises it.
 */
#include "platform/open_files.h"

#include <sys/resource.h>

namespace quorrel {

std::size_t raise_open_file_limit() {
    rlimit limit{};
    // Returns 0 when the limit cannot be read.
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    // The soft limit is raised to the hard limit. If setrlimit fails, the old soft limit is
    // returned.
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return static_cast<std::size_t>(limit.rlim_cur);
}

std::size_t open_file_limit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    // An unlimited soft limit is reported as the largest size_t.
    if (limit.rlim_cur == RLIM_INFINITY) return static_cast<std::size_t>(-1);
    return static_cast<std::size_t>(limit.rlim_cur);
}

}  // namespace quorrel
