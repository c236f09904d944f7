/*
 * Reads environment variables through std::getenv, returning a copy of the value.
 */
#include "platform/env.h"

#include <cstdlib>

namespace quorrel {

std::optional<std::string> env_var(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

}  // namespace quorrel
