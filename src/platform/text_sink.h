#pragma once
// A C stream whose writes are handed to a function instead of a file: for libraries that report
// text only by writing it to a FILE*.
#include <cstdio>
#include <functional>
#include <string_view>

namespace quorrel {

// A stream that passes every write to `each` at once, whole (it has no buffer); fclose releases
// it. Null when the stream cannot be made.
std::FILE* open_text_sink(std::function<void(std::string_view)> each);

}  // namespace quorrel
