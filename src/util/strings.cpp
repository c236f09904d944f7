/*
 * Replaces every occurrence of a substring in one forward pass, and writes a count with its
 * singular or plural word.
 */
#include "util/strings.h"

namespace quorrel {

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    if (from.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t done = 0;
    // Searching restarts after each hit, so hits never overlap: in "aaa", replacing "aa" by "b"
    // gives "ba".
    for (std::size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, done)) {
        out.append(text, done, at - done);
        out.append(to);
        done = at + from.size();
    }
    out.append(text, done, std::string_view::npos);
    return out;
}

std::string count_text(std::uint64_t count, std::string_view one, std::string_view many) {
    std::string out = std::to_string(count);
    out += ' ';
    out += count == 1 ? one : many;
    return out;
}

}  // namespace quorrel
