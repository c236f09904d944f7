#pragma once
// Small text jobs that several readers share and that the standard library lacks.
#include <cstdint>
#include <string>
#include <string_view>

namespace quorrel {

// `text` with every occurrence of `from` (not empty) replaced by `to`, built in one pass: replacing
// in place would move the rest of the text at every hit, and a megabyte of hits would take seconds.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

// A count and the word it counts, in agreement: "1 call", "0 calls", "2 calls". `one` and `many`
// may be whole phrases ("live stat", "live stats") for a count that stands before an adjective.
std::string count_text(std::uint64_t count, std::string_view one, std::string_view many);

}  // namespace quorrel
