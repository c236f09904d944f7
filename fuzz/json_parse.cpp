// Any text through the program's one JSON reader. An accepted text is no deeper than the limit and
// gives a value that the writer writes and the reader reads back equal. Wrapped in just enough
// arrays to reach the limit it is still accepted; one array more and it is refused, with the
// reason named.
#include <string>

#include "fuzz_input.h"
#include "util/json.h"

using namespace quorrel;

namespace {

// Arrays and objects inside one another; 0 for a scalar. The value is at most the limit deep, so
// the recursion is bounded.
size_t depth_of(const Json& value) {
    if (!value.is_structured()) return 0;
    size_t deepest = 0;
    for (const Json& item : value) deepest = std::max(deepest, depth_of(item));
    return deepest + 1;
}

// The deepest nesting of brackets in valid JSON text, outside strings. It can exceed the value's
// depth: of a key given twice, the value keeps only the last.
size_t text_depth(std::string_view text) {
    size_t depth = 0, deepest = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

std::string wrapped(std::string_view text, size_t arrays) {
    return std::string(arrays, '[') + std::string(text) + std::string(arrays, ']');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = fuzz::input_text(data, size);
    Result<Json> parsed = json_parse_with_error(text);
    if (!parsed) {
        fuzz::require(!parsed.error().empty(), "a refused text has a reason");
        fuzz::require(!json_parse(text), "both readers refuse the same text");
        return 0;
    }
    const size_t depth = text_depth(text);
    fuzz::require(depth <= k_json_max_depth, "an accepted text keeps the depth limit");
    fuzz::require(depth_of(*parsed) <= depth, "a value is no deeper than its text");

    const std::string written = json_dump(*parsed);
    auto again = json_parse(written);
    fuzz::require(again.has_value(), "what the writer writes reads back");
    fuzz::require(*again == *parsed, "what the writer writes reads back equal");
    fuzz::require(json_dump(*again) == written, "writing is stable");
    auto pretty = json_parse(json_dump_pretty(*parsed, 2));
    fuzz::require(pretty && *pretty == *parsed, "the pretty form reads back equal");

    auto at_limit = json_parse(wrapped(text, k_json_max_depth - depth));
    fuzz::require(at_limit.has_value(), "a value exactly at the depth limit is accepted");
    Result<Json> over = json_parse_with_error(wrapped(text, k_json_max_depth - depth + 1));
    fuzz::require(!over, "a value one level over the depth limit is refused");
    fuzz::require(over.error() == "nesting deeper than 128 levels", "the refusal names the depth");
    return 0;
}
