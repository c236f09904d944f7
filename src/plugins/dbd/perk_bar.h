#pragma once
// Reading the four equipped perks from the diamond at the bottom right of the game's window.
//
// The bottom-right corner of the picture becomes a coarse 72 x 72 grid of brightness cells whose
// size follows the window's height and one of eleven interface scales; four diamond-shaped patches
// of the grid, each tried at 25 small shifts, are compared with every perk template by normalised
// correlation. Pure computation on a picture: nothing is kept between calls.
#include <array>
#include <cstdint>
#include <vector>

#include "platform/window_picture.h"
#include "plugins/dbd/perk_templates.h"

namespace quorrel {

inline constexpr int kPerkGridSide = 72;
inline constexpr int kPerkScaleCount = 11;
// A slot's match counts as seen only from this score on.
inline constexpr float kConfidentScore = 0.75f;

// The interface scales the game offers, largest first; index 0 is the only one at which hook
// marks and survivor states are read.
float dbd_perk_scale(int scale_index);

// The pixels one grid cell covers: rows [top, bottom) and columns [left, right).
struct PixelRect {
    int top = 0;
    int bottom = 0;
    int left = 0;
    int right = 0;
};

// Cell (row, column) of the grid for a picture of `width` x `height` at `scale`: the grid spans
// from 82 to 10 cell sizes above the bottom edge and from 84 to 12 cell sizes left of the right
// edge, a cell size being scale * height / 270. Always inside the picture, at least one pixel.
PixelRect dbd_grid_cell_rect(int width, int height, float scale, int row, int column);

// 72 x 72 cells, row by row: the mean of min(red, green, blue) over the cell's pixels, or, for a
// reddish cell, -(mean + 1), so that the sign marks it and the mean can be restored.
using PerkGrid = std::vector<float>;
PerkGrid dbd_perk_bar_grid(const WindowPicture& picture, float scale);

struct PerkSlotMatch {
    bool matched = false;
    std::uint32_t template_index = 0;
    float score = 0;
    friend bool operator==(const PerkSlotMatch&, const PerkSlotMatch&) = default;
};

using PerkSlots = std::array<PerkSlotMatch, 4>;

struct PerkBarReading {
    PerkSlots slots{};
    int scale_index = 0;
};

// Slot anchors (column, row) of the grid, in slot order.
inline constexpr std::array<std::array<int, 2>, 4> kPerkSlotAnchors{{{22, 6}, {5, 22}, {40, 22}, {23, 40}}};

std::array<PerkSlotMatch, 4> dbd_match_perk_slots(const std::vector<PerkTemplate>& templates, const PerkGrid& grid);

// The slots at `scale_index` (0 to 10). Outside a match, on a search picture, when fewer than two
// slots are confident, the other scales are tried from index 0 up and the first giving two
// confident slots is returned with its own index.
PerkBarReading dbd_read_perk_bar(const std::vector<PerkTemplate>& templates, const WindowPicture& picture,
                                 int scale_index, bool in_match, bool search_picture);

bool dbd_slot_confident(const PerkSlotMatch& slot);
// Slot numbers (1 to 4) of the confident slots.
std::vector<int> dbd_confident_slots(const PerkSlots& slots);
// For each matched slot in slot order, whether its template is a killer perk.
std::vector<bool> dbd_slot_killer_flags(const PerkSlots& slots, const std::vector<PerkTemplate>& templates);
// The template names of the matched slots in slot order.
std::vector<std::string> dbd_slot_perk_names(const PerkSlots& slots, const std::vector<PerkTemplate>& templates);

enum class DbdRole { Survivor = 0, Killer = 1, None = 2 };

// None without a matched slot; Killer when killer perks are more than half of the matched slots;
// Survivor otherwise (a tie included).
DbdRole dbd_role_from_slots(const PerkSlots& slots, const std::vector<PerkTemplate>& templates);

}  // namespace quorrel
