#pragma once
// The placeholder perk table shipped with the program. The game's perk icons are not ours to
// ship, so each perk gets a made-up icon instead: a smooth 28 x 28 grey pattern seeded from its
// name, different enough from every other that no two correlate at 0.6 or more over the diamond.
// With it no real perk is recognised; a player builds the program with a table made from their
// own copy of the game (the QUORREL_DBD_PERK_TABLE build option) for that.
//
// Everything here is whole-number arithmetic on fixed seeds, so every machine makes the same bytes.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/dbd/perk_templates.h"

namespace quorrel {

struct PerkTableEntry {
    bool killer = false;
    std::string name;
};

// The table's order key: the name fully lower-cased, without accents.
std::string dbd_perk_sort_key(std::string_view name);

// Every perk of both roles, ordered by that key compared character by character.
std::vector<PerkTableEntry> dbd_perk_table_order();

using PerkIcon = std::array<std::uint8_t, kPerkIconBytes>;

// The pattern of one seed: smoothly interpolated random levels on an 8 x 8 lattice, stretched to
// the grey levels 16 to 240.
PerkIcon dbd_placeholder_pattern(std::uint64_t seed);

// Pearson correlation of two icons over the diamond's cells.
double dbd_icon_correlation(const PerkIcon& a, const PerkIcon& b);

// Icons this similar to an earlier one are drawn again from the next seed.
inline constexpr double kPlaceholderMaxCorrelation = 0.6;

// The whole table file: every perk in table order with its placeholder icon.
std::string dbd_placeholder_perk_table();

}  // namespace quorrel
