#pragma once
#include <optional>
#include <string>

namespace quorrel {

// The environment variable's value; nothing when it is absent. A present but empty variable gives
// an empty text (QUORREL_UPDATED and QUORREL_DEMO tell the two apart).
std::optional<std::string> env_var(const char* name);

}  // namespace quorrel
