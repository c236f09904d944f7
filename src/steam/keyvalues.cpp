/*
 * Reads Steam KeyValues text line by line: split_to_owned_parts cuts the text into lines,
 * vdf_line_value takes each line apart at its quotes, and vdf_unescape halves doubled backslashes
 * in the value. vdf_find_value keeps only the first match.
 */
#include "steam/keyvalues.h"

#include "text/unicode.h"

namespace quorrel {

std::string vdf_unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        out.push_back(text[i]);
        // Skipping the second backslash makes pairs not overlap: three backslashes become two,
        // four become two.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') ++i;
    }
    return out;
}

std::optional<std::string> vdf_line_value(std::string_view line, std::string_view key) {
    // Pieces between quotes: 0 before the first quote, 1 the key, 2 the gap, 3 the value.
    std::string_view pieces[4];
    std::size_t count = 0;
    std::size_t start = 0;
    // Stops after four pieces, so anything past the fourth quote is ignored; with exactly three
    // quotes the fourth piece is the rest of the line.
    while (count < 4) {
        std::size_t quote = line.find('"', start);
        if (quote == std::string_view::npos) {
            pieces[count++] = line.substr(start);
            break;
        }
        pieces[count++] = line.substr(start, quote - start);
        start = quote + 1;
    }
    // Four pieces need at least three quotes; with fewer the loop ended on the last piece.
    if (count < 4) return std::nullopt;
    if (!ascii_iequals(pieces[1], key)) return std::nullopt;
    return vdf_unescape(pieces[3]);
}

std::vector<std::string> split_to_owned_parts(std::string_view text, std::string_view key) {
    std::vector<std::string> values;
    std::size_t start = 0;
    // The <= lets the piece after a final '\n' be read, so empty text is one empty line, which no
    // key matches.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (auto value = vdf_line_value(line, key)) values.push_back(std::move(*value));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return values;
}

std::optional<std::string> vdf_find_value(std::string_view text, std::string_view key) {
    auto values = split_to_owned_parts(text, key);
    // An empty first value counts as missing even when a later line carries a value.
    if (values.empty() || values.front().empty()) return std::nullopt;
    return std::move(values.front());
}

}  // namespace quorrel
