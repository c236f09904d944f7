#pragma once
// The table of game programs: lower-case program name without ".exe" -> display name. Built from
// the table carried in the program, with the user's games.json laid over it.
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

#include "util/json.h"

namespace quorrel {

using GameTable = std::unordered_map<std::string, std::string>;

// Last path component (either slash), lower-cased, without a final ".exe": C:\Games\CS2.EXE -> cs2.
std::string exe_stem_lower(std::string_view path);
// Backslashes made forward slashes, then lower-cased.
std::string path_lower_slashes(std::string_view path);

// Folds a parsed object into the table in member order; non-string values are skipped.
void detect_merge_games_table(GameTable& table, const Json& object);

// The built-in table, then games.json from the folder; a document that does not parse as an
// object is reported on standard error and ignored.
GameTable load_game_table(const std::filesystem::path& config_folder);

// The text of the built-in table.
std::string_view builtin_games_json();

}  // namespace quorrel
