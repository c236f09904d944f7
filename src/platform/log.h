#pragma once
#include <string_view>

namespace quorrel {

// Writes `line` and a line break to standard error in one write, so lines from different threads
// never interleave.
void log_line(std::string_view line);

// Writes `text` (and a line break) to standard output in one write.
void print_line(std::string_view line);

}  // namespace quorrel
