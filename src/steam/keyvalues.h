#pragma once
// Valve's KeyValues text, as Steam writes it ("libraryfolders.vdf", "appmanifest_*.acf"), read one
// line at a time: a line holding a quoted key, blanks and a quoted value gives that pair. Block
// nesting is not followed: the files this program reads name each key it wants once, and a line
// rule never fails on a file that is cut short or malformed.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorrel {

// Every pair of backslashes becomes one (left to right, pairs do not overlap).
std::string vdf_unescape(std::string_view text);

// The value of one line ("key" <blanks> "value") when its key equals `key` with ASCII letters
// compared without case; the line is split at every double quote, the second piece is the key and
// the fourth the value. None for lines with fewer than four pieces or another key.
std::optional<std::string> vdf_line_value(std::string_view line, std::string_view key);

// The values of every line whose key is `key`, in text order (lines split at '\n', one trailing
// '\r' dropped).
std::vector<std::string> split_to_owned_parts(std::string_view text, std::string_view key);

// The value of the first line whose key is `key`; none when there is no such line or its value is
// empty (a later line with the same key is not consulted).
std::optional<std::string> vdf_find_value(std::string_view text, std::string_view key);

}  // namespace quorrel
