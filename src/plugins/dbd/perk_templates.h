#pragma once
// The perk icons the Dead by Daylight reader compares the perk bar with. The table is a block of
// records carried inside the program (assets/dbd/perk_templates.bin, or the file named by the
// QUORREL_DBD_PERK_TABLE build option), one per perk, back to back without header or terminator:
//
//   1 byte     role: "k" for a killer perk, anything else (the table uses "s") for a survivor perk
//   1 byte     name length L
//   L bytes    the perk name, UTF-8
//   784 bytes  the icon as 28 x 28 grey levels, row by row from the top
//
// Users build the table from their own copy of the game, so its bytes are outside input: the
// reader takes what fits and never reads past the end.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorrel {

inline constexpr int kPerkIconSide = 28;
inline constexpr std::size_t kPerkIconBytes = 28 * 28;
// Cells of the 28 x 28 block inside the diamond |row - 13.5| + |column - 13.5| <= 13.5.
inline constexpr std::size_t kDiamondCells = 364;

// The diamond's cells as row * 28 + column, ascending. Templates and picture patches both use
// this order, so feature k always means the same cell.
const std::array<std::uint16_t, kDiamondCells>& dbd_diamond_cells();

// One record of the table as stored.
struct PerkRecord {
    bool killer = false;
    std::string name;  // as stored (not checked)
    std::array<std::uint8_t, kPerkIconBytes> icon{};
};

// The records of a table: walked from the start while more than one byte remains and the rest
// holds the whole record; whatever does not fit at the end is ignored.
std::vector<PerkRecord> dbd_read_perk_records(std::string_view table);

// One record turned into what the matcher compares: the icon's grey levels at the diamond cells,
// minus their mean, divided by their length (floored at 0.000001).
struct PerkTemplate {
    std::string name;  // valid UTF-8 (bad bytes of the table became U+FFFD)
    std::array<float, kDiamondCells> features{};
    bool killer = false;
};

std::vector<PerkTemplate> dbd_perk_templates_from_table(std::string_view table);

// The table built into the program.
std::string_view dbd_builtin_perk_table();

// The templates of the built-in table, in table order.
std::vector<PerkTemplate> dbd_load_perk_templates();

}  // namespace quorrel
