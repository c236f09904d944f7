/*
 * Turns a picture's bottom-right corner into a 72 x 72 grid of cell brightnesses and finds the
 * best perk template for each of the four slots. dbd_perk_bar_grid averages pixels per cell over
 * the rectangles from dbd_grid_cell_rect and cell_span, and marks reddish cells by sign.
 * dbd_match_perk_slots cuts a diamond of cells around each slot anchor at 25 offsets, and
 * score_patch correlates each with every template, keeping the best through Best.
 * dbd_read_perk_bar ties these together and may try other scales; the remaining functions derive
 * roles and names from the resulting slots.
 */
#include "plugins/dbd/perk_bar.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace quorrel {

namespace {

// Order matters: dbd_read_perk_bar tries other scales from index 0, the largest, downwards.
constexpr std::array<float, kPerkScaleCount> kScales{1.0f, 0.95f, 0.9f, 0.85f, 0.8f, 0.75f,
                                                     0.7f, 0.65f, 0.6f, 0.55f, 0.5f};
// A cell is reddish when its red exceeds the larger of blue and green by this much on average.
constexpr std::int64_t kReddishMargin = 40;
// Shifts tried around each anchor, in cells, per axis.
constexpr int kShifts = 5;
// Guards the division when normalising in plain mode; patches that short are already rejected by
// kFlatLength.
constexpr float kMinLength = 0.000001f;
// Patches this flat (length of the centred values) carry no icon.
constexpr float kFlatLength = 1.0f;
// A template whose plain cells are nearly uniform cannot be correlated, so it is offered the score
// -1 instead.
constexpr float kMinTemplateSpread = 0.000000001f;

// Half-open pixel range [begin, end) along one axis.
struct Span {
    int begin;
    int end;
};

// [floor(max(0, size - from * cell)), floor(max(0, size - to * cell))), kept inside [0, size) and
// at least one pixel wide.
Span cell_span(int size, float cell, int from, int to) {
    // Example: size 1080, cell 4 (scale 1.0), from 82 and to 81 give begin 1080 - 328 = 752 and
    // end 756. Counting from the far edge keeps the grid fixed to the bottom and right edges at
    // any picture size.
    const float extent = static_cast<float>(size);
    int begin = static_cast<int>(std::floor(std::max(0.0f, extent - static_cast<float>(from) * cell)));
    int end = static_cast<int>(std::floor(std::max(0.0f, extent - static_cast<float>(to) * cell)));
    // On a picture too small for the grid, both bounds clamp and the one-pixel minimum keeps every
    // cell non-empty, so the mean in dbd_perk_bar_grid never divides by zero.
    begin = std::clamp(begin, 0, std::max(0, size - 1));
    end = std::clamp(end, 0, size);
    if (end <= begin) end = begin + 1;
    return {begin, end};
}

// Four bytes per pixel; a picture whose buffer does not match its size is not read, and its grid
// stays all zeros.
bool picture_is_whole(const WindowPicture& picture) {
    return picture.width > 0 && picture.height > 0 &&
           picture.pixels.size() == std::size_t(picture.width) * std::size_t(picture.height) * 4;
}

// The best (score, template) of one slot so far.
struct Best {
    // Empty until the first offer, so a slot seen with no templates stays unmatched.
    std::optional<PerkSlotMatch> match;
    void offer(std::uint32_t index, float score) {
        // A tie keeps the earlier offer, which is the earlier shift and, within one shift, the
        // earlier template.
        if (!match || score > match->score) match = PerkSlotMatch{true, index, score};
    }
};

// Scores one diamond patch against every template and offers each score to best. values holds each
// cell's brightness with the reddish sign undone, and plain_cell marks the cells that were not
// reddish.
void score_patch(const std::vector<PerkTemplate>& templates, const std::array<float, kDiamondCells>& values,
                 const std::array<bool, kDiamondCells>& plain_cell, std::size_t plain_count, Best& best) {
    // Masked mode is used only when 182 to 363 of the 364 cells are plain. With no reddish cells,
    // or more than half of them reddish, every cell is used, the reddish ones at their restored
    // brightness.
    if (plain_count == kDiamondCells || plain_count < kDiamondCells / 2) {
        // Plain mode: every cell, the patch normalised once, one dot product per template.
        float sum = 0;
        for (float v : values) sum += v;
        const float mean = sum / static_cast<float>(kDiamondCells);
        std::array<float, kDiamondCells> patch{};
        float squares = 0;
        for (std::size_t k = 0; k < kDiamondCells; ++k) {
            patch[k] = values[k] - mean;
            squares += patch[k] * patch[k];
        }
        const float length = std::sqrt(squares);
        // A patch whose centred values have length at most 1 counts as empty background and offers
        // nothing, so the slot stays unmatched if every shift is like it.
        if (length <= kFlatLength) return;
        const float scale = 1.0f / std::max(length, kMinLength);
        for (float& v : patch) v *= scale;
        // Both vectors are centred and of length one, so the dot product is their correlation,
        // between -1 and 1.
        for (std::uint32_t t = 0; t < templates.size(); ++t) {
            const auto& features = templates[t].features;
            float dot = 0;
            for (std::size_t k = 0; k < kDiamondCells; ++k) dot += features[k] * patch[k];
            best.offer(t, dot);
        }
        return;
    }
    // Masked mode: the reddish cells (an icon's red glow) are left out of the correlation.
    const float n = static_cast<float>(plain_count);
    float sum = 0;
    for (std::size_t k = 0; k < kDiamondCells; ++k) {
        if (plain_cell[k]) sum += values[k];
    }
    const float mean = sum / n;
    std::array<float, kDiamondCells> patch{};
    float patch_squares = 0;
    for (std::size_t k = 0; k < kDiamondCells; ++k) {
        // Masked cells become 0 on the patch side, so they add nothing to the cross sum.
        patch[k] = plain_cell[k] ? values[k] - mean : 0.0f;
        patch_squares += patch[k] * patch[k];
    }
    const float patch_spread = std::sqrt(patch_squares);
    for (std::uint32_t t = 0; t < templates.size(); ++t) {
        const auto& features = templates[t].features;
        float t_sum = 0, t_squares = 0, cross = 0;
        for (std::size_t k = 0; k < kDiamondCells; ++k) {
            if (!plain_cell[k]) continue;
            t_sum += features[k];
            t_squares += features[k] * features[k];
            // The patch side is centred, so the template's own mean drops out of the cross sum.
            cross += features[k] * patch[k];
        }
        // Sum of squares of the template's plain cells about their own mean, i.e. n times their
        // variance, not yet rooted.
        const float t_spread = t_squares - t_sum * t_sum / n;
        // The negated comparisons also send NaN to the -1 score. Here a flat patch still offers -1
        // for each template, so unlike plain mode the slot becomes matched, though with a score
        // below kConfidentScore.
        if (!(t_spread > kMinTemplateSpread) || !(patch_spread > kFlatLength)) {
            best.offer(t, -1.0f);
            continue;
        }
        // Pearson correlation over the plain cells only.
        best.offer(t, cross / (std::sqrt(t_spread) * patch_spread));
    }
}

}  // namespace

// An out-of-range index clamps to the nearest end, so 11 reads as 0.5 and -1 as 1.0.
float dbd_perk_scale(int scale_index) {
    return kScales[static_cast<std::size_t>(std::clamp(scale_index, 0, kPerkScaleCount - 1))];
}

PixelRect dbd_grid_cell_rect(int width, int height, float scale, int row, int column) {
    // At scale 1 a cell is 1/270 of the height, 4 pixels at 1080; row 0 begins 82 cells above the
    // bottom edge and row 71 ends 10 cells above it.
    const float cell = scale * static_cast<float>(height) / 270.0f;
    const Span rows = cell_span(height, cell, 82 - row, 81 - row);
    const Span columns = cell_span(width, cell, 84 - column, 83 - column);
    return {rows.begin, rows.end, columns.begin, columns.end};
}

PerkGrid dbd_perk_bar_grid(const WindowPicture& picture, float scale) {
    // Starts full of zeros, so an unreadable picture still yields a grid of the full size.
    PerkGrid grid(std::size_t(kPerkGridSide) * kPerkGridSide, 0.0f);
    if (!picture_is_whole(picture)) return grid;
    const std::uint8_t* pixels = picture.pixels.data();
    for (int i = 0; i < kPerkGridSide; ++i) {
        for (int j = 0; j < kPerkGridSide; ++j) {
            const PixelRect r = dbd_grid_cell_rect(picture.width, picture.height, scale, i, j);
            std::int64_t min_sum = 0, blue_green_sum = 0, red_sum = 0, count = 0;
            for (int y = r.top; y < r.bottom; ++y) {
                const std::uint8_t* p =
                    pixels + (std::size_t(y) * std::size_t(picture.width) + std::size_t(r.left)) * 4;
                for (int x = r.left; x < r.right; ++x, p += 4) {
                    // Bytes come in blue, green, red order; the fourth byte is not read.
                    const std::uint8_t blue = p[0], green = p[1], red = p[2];
                    min_sum += std::min({red, green, blue});
                    blue_green_sum += std::max(blue, green);
                    red_sum += red;
                    ++count;
                }
            }
            const float mean = static_cast<float>(min_sum) / static_cast<float>(count);
            // Compares sums rather than means: the mean red must exceed the mean of max(blue,
            // green) by more than 40. Example: 16 pixels with red 200 and max(blue, green) 150
            // give 3200 > 2400 + 640.
            const bool reddish = red_sum > blue_green_sum + kReddishMargin * count;
            // A reddish mean of 30 is stored as -31, and dbd_match_perk_slots recovers 30 as -1 -
            // (-31); the +1 keeps a reddish mean of 0 negative.
            grid[std::size_t(i) * kPerkGridSide + std::size_t(j)] = reddish ? -(mean + 1.0f) : mean;
        }
    }
    return grid;
}

std::array<PerkSlotMatch, 4> dbd_match_perk_slots(const std::vector<PerkTemplate>& templates, const PerkGrid& grid) {
    std::array<PerkSlotMatch, 4> slots{};
    // A grid of the wrong size leaves all four slots unmatched.
    if (grid.size() != std::size_t(kPerkGridSide) * kPerkGridSide) return slots;
    const auto& cells = dbd_diamond_cells();
    for (std::size_t slot = 0; slot < slots.size(); ++slot) {
        const int anchor_column = kPerkSlotAnchors[slot][0];
        const int anchor_row = kPerkSlotAnchors[slot][1];
        Best best;
        for (int dy = 0; dy < kShifts; ++dy) {
            for (int dx = 0; dx < kShifts; ++dx) {
                // Shifts run from -2 to +2 cells around the anchor on each axis; with the given
                // anchors every shifted 28 x 28 block stays inside the grid, the largest index
                // being 40 + 2 + 27 = 69.
                const int top = anchor_row - 2 + dy;
                const int left = anchor_column - 2 + dx;
                std::array<float, kDiamondCells> values{};
                std::array<bool, kDiamondCells> plain_cell{};
                std::size_t plain_count = 0;
                for (std::size_t k = 0; k < kDiamondCells; ++k) {
                    // cells[k] is row * 28 + column within the block, so value k sits at the same
                    // icon cell as the template's feature k.
                    const int row = top + cells[k] / kPerkIconSide;
                    const int column = left + cells[k] % kPerkIconSide;
                    const float v = grid[std::size_t(row) * kPerkGridSide + std::size_t(column)];
                    plain_cell[k] = v >= 0;
                    values[k] = plain_cell[k] ? v : -1.0f - v;
                    if (plain_cell[k]) ++plain_count;
                }
                score_patch(templates, values, plain_cell, plain_count, best);
            }
        }
        // The best over all 25 shifts and all templates; without any offer the slot keeps its
        // default, unmatched.
        if (best.match) slots[slot] = *best.match;
    }
    return slots;
}

bool dbd_slot_confident(const PerkSlotMatch& slot) { return slot.matched && slot.score >= kConfidentScore; }

std::vector<int> dbd_confident_slots(const PerkSlots& slots) {
    std::vector<int> numbers;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (dbd_slot_confident(slots[i])) numbers.push_back(static_cast<int>(i) + 1);
    }
    return numbers;
}

PerkBarReading dbd_read_perk_bar(const std::vector<PerkTemplate>& templates, const WindowPicture& picture,
                                 int scale_index, bool in_match, bool search_picture) {
    scale_index = std::clamp(scale_index, 0, kPerkScaleCount - 1);
    auto read_at = [&](int index) {
        return PerkBarReading{dbd_match_perk_slots(templates, dbd_perk_bar_grid(picture, dbd_perk_scale(index))),
                              index};
    };
    PerkBarReading reading = read_at(scale_index);
    // The current scale's reading stands inside a match, on a non-search picture, or when it
    // already shows two confident slots.
    if (in_match || !search_picture || dbd_confident_slots(reading.slots).size() >= 2) return reading;
    // The first other scale from index 0 with two confident slots wins, even if a later one would
    // score higher; if none qualifies, the current scale's reading is returned and the scale does
    // not change.
    for (int index = 0; index < kPerkScaleCount; ++index) {
        if (index == scale_index) continue;
        PerkBarReading other = read_at(index);
        if (dbd_confident_slots(other.slots).size() >= 2) return other;
    }
    return reading;
}

std::vector<bool> dbd_slot_killer_flags(const PerkSlots& slots, const std::vector<PerkTemplate>& templates) {
    std::vector<bool> flags;
    for (const PerkSlotMatch& slot : slots) {
        // Matched slots whose index lies past the templates are skipped, so the result may hold
        // fewer entries than matched slots.
        if (slot.matched && slot.template_index < templates.size())
            flags.push_back(templates[slot.template_index].killer);
    }
    return flags;
}

std::vector<std::string> dbd_slot_perk_names(const PerkSlots& slots, const std::vector<PerkTemplate>& templates) {
    std::vector<std::string> names;
    for (const PerkSlotMatch& slot : slots) {
        if (slot.matched && slot.template_index < templates.size())
            names.push_back(templates[slot.template_index].name);
    }
    return names;
}

DbdRole dbd_role_from_slots(const PerkSlots& slots, const std::vector<PerkTemplate>& templates) {
    const std::vector<bool> flags = dbd_slot_killer_flags(slots, templates);
    if (flags.empty()) return DbdRole::None;
    const auto killers = static_cast<std::size_t>(std::count(flags.begin(), flags.end(), true));
    // Example: flags [true, true, false] give 4 > 3, Killer; [true, true, false, false] give 4 >
    // 4, false, Survivor.
    return 2 * killers > flags.size() ? DbdRole::Killer : DbdRole::Survivor;
}

}  // namespace quorrel
