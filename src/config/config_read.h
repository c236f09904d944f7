#pragma once
// Reading config.json: the whole text must be one JSON object whose known keys have their types,
// appear once each, and are never null. Any problem sets the whole file aside.
#include <string>
#include <string_view>

#include "config/config.h"

namespace quorrel {

// The Config the text describes, or a description of the first problem naming its line and column.
Result<Config> parse_config_text(std::string_view text);

}  // namespace quorrel
