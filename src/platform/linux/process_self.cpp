#include "platform/process_self.h"

#include <unistd.h>

namespace quorrel {

uint32_t current_process_id() { return static_cast<uint32_t>(getpid()); }

}  // namespace quorrel
