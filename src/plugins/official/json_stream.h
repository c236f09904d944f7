#pragma once
// Cuts whole JSON objects out of a byte stream that has no message framing (Rocket League's raw TCP
// Stats API sends objects back to back).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"

namespace quorrel {

inline constexpr std::size_t kJsonStreamLimit = 1'048'576;

// Appends `received` to `buffer` and returns every complete top-level object it now holds, in
// order; objects that do not parse are dropped. Afterwards the buffer holds nothing or the start of
// one unfinished object. A buffer that would pass 1 MiB is emptied (the new bytes too), so the
// stream resynchronises at the next opening brace.
std::vector<Json> split_json_objects(std::string& buffer, std::string_view received);

}  // namespace quorrel
