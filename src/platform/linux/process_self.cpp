/*
 * Reports this process's id, and asks the C allocator to hand free heap memory back to the system.
 */
#include "platform/process_self.h"

#include <malloc.h>
#include <unistd.h>

namespace quorrel {

uint32_t current_process_id() { return static_cast<uint32_t>(getpid()); }

void release_free_memory() { malloc_trim(0); }

}  // namespace quorrel
