#pragma once
#include <cstdint>

namespace quorrel {

// The id of the running process.
uint32_t current_process_id();

// Hands the heap's free pages back to the system. Worth it once after a large, short-lived
// allocation (the font atlas is built in several MiB that are freed once it is on the GPU):
// the allocator would otherwise keep them resident for the whole run.
void release_free_memory();

}  // namespace quorrel
