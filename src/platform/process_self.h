#pragma once
#include <cstdint>

namespace quorrel {

// The id of the running process.
uint32_t current_process_id();

}  // namespace quorrel
