#pragma once
// The names of the game's perks, as the game writes them (precomposed UTF-8), by role. The perk
// table holds exactly these, so that a table made from the player's own copy of the game and the
// placeholder table name the same perks.
#include <string>
#include <vector>

namespace quorrel {

const std::vector<std::string>& dbd_killer_perk_names();
const std::vector<std::string>& dbd_survivor_perk_names();

}  // namespace quorrel
