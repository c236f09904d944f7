#pragma once
// Where Steam may be installed on this machine, most likely first. Candidates are not checked for
// existence; the caller drops the ones that do not exist.
#include <filesystem>
#include <vector>

namespace quorrel {

// Linux: ~/.steam/steam, then ~/.local/share/Steam (empty when the home folder is unknown).
std::vector<std::filesystem::path> steam_folder_candidates();

}  // namespace quorrel
