/*
 * Finds the complete top-level JSON objects in a byte stream kept across calls, tracking brace
 * depth and string state, and keeps only the unfinished object's start for the next call.
 */
#include "plugins/official/json_stream.h"

namespace quorrel {

std::vector<Json> split_json_objects(std::string& buffer, std::string_view received) {
    buffer.append(received);
    // The whole buffer, new bytes included, is dropped, so a stream that never closes its object
    // cannot grow it without bound.
    if (buffer.size() > kJsonStreamLimit) buffer.clear();

    std::vector<Json> objects;
    bool in_string = false;
    bool escape = false;
    std::size_t depth = 0;
    std::size_t object_start = 0;
    // Each call rescans from the buffer's start, which is at most one unfinished object, so its
    // braces are counted again.
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        char c = buffer[i];
        // Braces inside strings, escaped quotes included, do not count toward depth.
        if (in_string) {
            if (escape)
                escape = false;
            else if (c == '\\')
                escape = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '{') {
            if (depth == 0) object_start = i;
            ++depth;
        } else if (c == '}') {
            // A stray closing brace outside any object is skipped.
            if (depth == 0) continue;
            if (--depth == 0) {
                auto parsed = json_parse(std::string_view(buffer).substr(object_start, i - object_start + 1));
                if (parsed) objects.push_back(std::move(*parsed));
            }
        }
    }
    // Text between or after whole objects is discarded; only an open object's bytes are kept.
    if (depth > 0)
        buffer.erase(0, object_start);
    else
        buffer.clear();
    return objects;
}

}  // namespace quorrel
