#pragma once
// Small text jobs that several readers share and that the standard library lacks.
#include <string>
#include <string_view>

namespace quorrel {

// `text` with every occurrence of `from` (not empty) replaced by `to`, built in one pass: replacing
// in place would move the rest of the text at every hit, and a megabyte of hits would take seconds.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

}  // namespace quorrel
