// The perk bar reader on pictures composed from the built-in table: the grid's geometry, slot
// matching in plain and masked mode, ties, the scale search and the role.
#include <gtest/gtest.h>

#include "plugins/dbd/dbd_pictures.h"
#include "plugins/dbd/perk_bar.h"

namespace quorrel {
namespace {

using namespace dbd_test;

const std::vector<std::string> kKillerBuild{"Barbecue & Chilli", "Hex: Ruin", "Pop Goes the Weasel", "Nowhere to Hide"};
const std::vector<std::string> kSurvivorBuild{"Dead Hard", "Adrenaline", "Borrowed Time", "Sprint Burst"};

TEST(PerkGrid, CellsFollowTheBottomRightCornerAndTheHeight) {
    struct Case {
        int width, height;
        float scale;
        int row, column;
        PixelRect rect;
    } cases[] = {
        // The top-left cells of the four slots' diamonds at 1920 x 1080, scale 1: 4 x 4 pixels.
        {1920, 1080, 1.0f, 6, 22, {776, 780, 1672, 1676}},
        {1920, 1080, 1.0f, 22, 5, {840, 844, 1604, 1608}},
        {1920, 1080, 1.0f, 22, 40, {840, 844, 1744, 1748}},
        {1920, 1080, 1.0f, 40, 23, {912, 916, 1676, 1680}},
        {1920, 1080, 1.0f, 71, 71, {1036, 1040, 1868, 1872}},
        // Half the size at half the height; a wider window only moves the grid right.
        {960, 540, 1.0f, 6, 22, {388, 390, 836, 838}},
        {2560, 1080, 1.0f, 6, 22, {776, 780, 2312, 2316}},
        // Fractional cells at scale 0.8: 3.2 pixels.
        {1920, 1080, 0.8f, 0, 0, {817, 820, 1651, 1654}},
        {1920, 1080, 0.8f, 2, 2, {824, 827, 1657, 1660}},
        // A picture too narrow for the grid, and cells below a pixel: one pixel each, inside.
        {20, 100, 1.0f, 10, 0, {73, 74, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " cell " + std::to_string(c.row) + "," +
                     std::to_string(c.column));
        const PixelRect r = dbd_grid_cell_rect(c.width, c.height, c.scale, c.row, c.column);
        EXPECT_EQ(r.top, c.rect.top);
        EXPECT_EQ(r.bottom, c.rect.bottom);
        EXPECT_EQ(r.left, c.rect.left);
        EXPECT_EQ(r.right, c.rect.right);
    }
}

TEST(PerkGrid, CellsHoldTheMinChannelMeanAndMarkReddishOnes) {
    WindowPicture picture = plain_picture(1920, 1080, {90, 100, 110});
    // Cell (0, 0): red beyond blue and green by more than 40 on average.
    fill_reference(picture, 1584, 752, 1587, 755, {20, 30, 200});
    // Cell (0, 1): two pixels of 0 and two of 60 in their min channel.
    set_pixel(picture, 1588, 752, {0, 0, 0});
    set_pixel(picture, 1589, 752, {0, 0, 0});
    const PerkGrid grid = dbd_perk_bar_grid(picture, 1.0f);
    ASSERT_EQ(grid.size(), 72u * 72u);
    EXPECT_FLOAT_EQ(grid[0], -(20.0f + 1.0f));
    EXPECT_FLOAT_EQ(grid[1], 90.0f * 14 / 16);
    EXPECT_FLOAT_EQ(grid[72 * 72 - 1], 90.0f);
}

TEST(PerkSlots, ComposedBuildScoresAtLeast099) {
    for (const auto& build : {kKillerBuild, kSurvivorBuild}) {
        WindowPicture picture = plain_picture(1920, 1080);
        draw_perks(picture, build, 1.0f);
        const PerkBarReading reading = dbd_read_perk_bar(templates(), picture, 0, false, false);
        EXPECT_EQ(reading.scale_index, 0);
        for (std::size_t slot = 0; slot < 4; ++slot) {
            SCOPED_TRACE(build[slot]);
            EXPECT_TRUE(reading.slots[slot].matched);
            EXPECT_EQ(reading.slots[slot].template_index, perk_index(build[slot]));
            EXPECT_GE(reading.slots[slot].score, 0.99f);
        }
        EXPECT_EQ(dbd_slot_perk_names(reading.slots, templates()), build);
        EXPECT_EQ(dbd_confident_slots(reading.slots), (std::vector<int>{1, 2, 3, 4}));
    }
}

TEST(PerkSlots, TheSameBuildAtOtherHeightsAndBackgrounds) {
    struct Case {
        int width, height;
        Bgr background;
    } cases[] = {{2560, 1440, {}}, {1280, 720, {}}, {1920, 1080, {40, 60, 50}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        WindowPicture picture = plain_picture(c.width, c.height, c.background);
        draw_perks(picture, kKillerBuild, 1.0f);
        const PerkBarReading reading = dbd_read_perk_bar(templates(), picture, 0, true, false);
        EXPECT_EQ(dbd_slot_perk_names(reading.slots, templates()), kKillerBuild);
        for (const auto& slot : reading.slots) EXPECT_GE(slot.score, 0.99f);
    }
}

TEST(PerkSlots, FlatPicturesMatchNothing) {
    for (Bgr colour : {Bgr{0, 0, 0}, Bgr{128, 128, 128}, Bgr{0, 0, 255}}) {
        const PerkBarReading reading =
            dbd_read_perk_bar(templates(), plain_picture(1920, 1080, colour), 0, false, true);
        for (const auto& slot : reading.slots) EXPECT_FALSE(slot.matched);
        EXPECT_EQ(reading.scale_index, 0);
        EXPECT_EQ(dbd_role_from_slots(reading.slots, templates()), DbdRole::None);
    }
}

// A grid holding the icon of `index` at slot 1's anchor in its first `plain` diamond cells; every
// other cell reddish, restored to the levels of another icon, so that only the masked correlation
// ignores them.
PerkGrid grid_with_reddish_cells(std::uint32_t index, std::uint32_t other, std::size_t plain) {
    PerkGrid grid(72 * 72);
    const auto& icon = table_records()[index].icon;
    const auto& noise = table_records()[other].icon;
    for (std::size_t i = 0; i < grid.size(); ++i) grid[i] = -1.0f - float(noise[i % kPerkIconBytes]);
    const auto& cells = dbd_diamond_cells();
    for (std::size_t k = 0; k < kDiamondCells; ++k) {
        const std::size_t row = 6 + cells[k] / 28, column = 22 + cells[k] % 28;
        const float level = k < plain ? float(icon[cells[k]]) : float(noise[cells[k]]);
        grid[row * 72 + column] = k < plain ? level : -1.0f - level;
    }
    return grid;
}

TEST(PerkSlots, HalfReddishPatchesAreComparedOverTheirPlainCellsOnly) {
    const std::uint32_t index = perk_index("Hex: Ruin");
    const std::uint32_t other = perk_index("Dead Hard");
    // 182 plain cells: masked mode, a perfect correlation over them.
    const auto masked = dbd_match_perk_slots(templates(), grid_with_reddish_cells(index, other, 182));
    EXPECT_TRUE(masked[0].matched);
    EXPECT_EQ(masked[0].template_index, index);
    EXPECT_GE(masked[0].score, 0.999f);
    // 181: plain mode over all cells, the reddish half included.
    const auto plain = dbd_match_perk_slots(templates(), grid_with_reddish_cells(index, other, 181));
    EXPECT_LT(plain[0].score, 0.9f);
}

TEST(PerkSlots, EqualScoresKeepTheEarlierTemplate) {
    std::vector<PerkTemplate> doubled = {templates()[5], templates()[9], templates()[9], templates()[5]};
    WindowPicture picture = plain_picture(1920, 1080);
    draw_perk(picture, 9, 1, 1.0f);
    draw_perk(picture, 5, 2, 1.0f);
    const auto slots = dbd_read_perk_bar(doubled, picture, 0, true, false).slots;
    EXPECT_EQ(slots[0].template_index, 1u);
    EXPECT_EQ(slots[1].template_index, 0u);
}

TEST(PerkSearch, SearchPicturesFindTheInterfaceScale) {
    WindowPicture small = plain_picture(1920, 1080);
    draw_perks(small, kSurvivorBuild, dbd_perk_scale(4));

    struct Case {
        const char* name;
        int scale_index;
        bool in_match, search;
        int expected_index;
    } cases[] = {
        {"search picture outside a match", 0, false, true, 4}, {"search starting elsewhere", 9, false, true, 4},
        {"not a search picture", 0, false, false, 0},          {"in a match", 0, true, true, 0},
        {"already at the scale", 4, false, true, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PerkBarReading reading = dbd_read_perk_bar(templates(), small, c.scale_index, c.in_match, c.search);
        EXPECT_EQ(reading.scale_index, c.expected_index);
        if (c.expected_index == 4) {
            EXPECT_EQ(dbd_slot_perk_names(reading.slots, templates()), kSurvivorBuild);
            EXPECT_EQ(dbd_confident_slots(reading.slots).size(), 4u);
        } else {
            EXPECT_LT(dbd_confident_slots(reading.slots).size(), 2u);
        }
    }
}

TEST(PerkSearch, OneConfidentSlotMovesOnlyToAScaleWithTwo) {
    // One perk at the current scale: no other scale gives two, the reading stays.
    WindowPicture lone = plain_picture(1920, 1080);
    draw_perk(lone, perk_index("Dead Hard"), 2, 1.0f);
    PerkBarReading reading = dbd_read_perk_bar(templates(), lone, 0, false, true);
    EXPECT_EQ(reading.scale_index, 0);
    EXPECT_EQ(dbd_confident_slots(reading.slots), std::vector<int>{2});

    // The same, and a whole build at the smallest scale, clear of it.
    draw_perks(lone, kKillerBuild, dbd_perk_scale(10));
    reading = dbd_read_perk_bar(templates(), lone, 0, false, true);
    EXPECT_EQ(reading.scale_index, 10);
    EXPECT_EQ(dbd_slot_perk_names(reading.slots, templates()), kKillerBuild);
}

TEST(PerkRole, KillerOnlyWithMoreThanHalfKillerPerks) {
    const std::uint32_t killer = perk_index("Hex: Ruin"), survivor = perk_index("Dead Hard");
    auto slots_of = [](std::vector<std::optional<std::uint32_t>> picks) {
        PerkSlots slots{};
        for (std::size_t i = 0; i < picks.size(); ++i) {
            if (picks[i]) slots[i] = PerkSlotMatch{true, *picks[i], 0.9f};
        }
        return slots;
    };
    struct Case {
        const char* name;
        std::vector<std::optional<std::uint32_t>> picks;
        DbdRole role;
    } cases[] = {
        {"nothing matched", {}, DbdRole::None},
        {"one killer perk", {killer}, DbdRole::Killer},
        {"one of two", {killer, survivor}, DbdRole::Survivor},
        {"two of three", {killer, std::nullopt, killer, survivor}, DbdRole::Killer},
        {"two of four", {killer, survivor, killer, survivor}, DbdRole::Survivor},
        {"survivor perks", {survivor, survivor}, DbdRole::Survivor},
    };
    for (const auto& c : cases) EXPECT_EQ(dbd_role_from_slots(slots_of(c.picks), templates()), c.role) << c.name;
}

}  // namespace
}  // namespace quorrel
