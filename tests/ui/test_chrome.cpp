#include <gtest/gtest.h>

#include <algorithm>

#include "ui/chrome.h"
#include "ui/topbar.h"

using namespace quorrel;

TEST(UiTopBar, TheDetectionSourceReadsAsASentence) {
    const std::pair<const char*, const char*> cases[] = {
        {"process", "Detected from the running program"},
        {"obs", "Detected from OBS game capture"},
        {"", "Detected"},
        {"foreground", "Detected via foreground"},
        {"Process", "Detected via Process"},
        {"obs ", "Detected via obs "},
    };
    for (const auto& [via, text] : cases) EXPECT_EQ(ui_detected_via_text(via), text) << "'" << via << "'";
}

TEST(UiTopBar, BadgesComeFromWholePiecesOfTheSceneLine) {
    struct Case {
        const char* line;
        UiSceneBadges badges;
    };
    const Case cases[] = {
        {"Gameplay \xC2\xB7 LIVE \xC2\xB7 REC", {true, true}},
        {"Gameplay \xC2\xB7 LIVE", {false, true}},
        {"LIVE", {false, true}},
        {"REC", {true, false}},
        {"LIVE2", {false, false}},
        {"LIVEly scene", {false, false}},
        {"Gameplay \xC2\xB7 live", {false, false}},
        {"Gameplay\xC2\xB7LIVE", {false, false}},
        {"REC \xC2\xB7 ", {true, false}},
        {"", {false, false}},
    };
    for (const auto& c : cases) EXPECT_EQ(ui_scene_badges(c.line), c.badges) << c.line;
}

TEST(UiTopBar, TheBadgePulsesBetweenFourFifthsAndTheWholeColour) {
    const Rgba red{255, 90, 90, 255};
    EXPECT_EQ(ui_badge_pulse(red, false, 0.0), (Rgba{204, 72, 72, 204})) << "sin 0: 80 %";
    EXPECT_EQ(ui_badge_pulse(red, false, 3.14159265358979 / 6), red) << "sin(pi/2): 100 %";
    EXPECT_EQ(ui_badge_pulse(red, true, 0.0), red) << "reduced motion: no pulse";
}

TEST(UiChrome, ResizeBandsAreTheLastSixPixelsAndCornersWinOverSides) {
    struct Case {
        float x, y;
        std::optional<WindowEdge> edge;
    };
    const float w = 1280, h = 800;
    const Case cases[] = {
        {5, 5, WindowEdge::NorthWest},
        {6, 6, std::nullopt},
        {5, 6, WindowEdge::West},
        {6, 5, WindowEdge::North},
        {0, 400, WindowEdge::West},
        {1279, 400, WindowEdge::East},
        {w - 5, 400, WindowEdge::East},
        {w - 6, 400, std::nullopt},
        {640, 0, WindowEdge::North},
        {640, 799, WindowEdge::South},
        {640, h - 6, std::nullopt},
        {1279, 0, WindowEdge::NorthEast},
        {1279, 799, WindowEdge::SouthEast},
        {0, 799, WindowEdge::SouthWest},
        {640, 400, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ui_resize_edge(c.x, c.y, w, h), c.edge) << c.x << "," << c.y;
}

namespace {

// The top bar's row at a window width and zoom, with the widths of the real items in points at
// zoom 1 (as the window's fonts measure them): the window buttons, the skin menu whole and
// reduced, the pills (from the right) whole, and the name line.
UiTopBarRow top_bar_row(float window_width, float zoom, std::vector<float> pills, float name) {
    UiTopBarRow row;
    row.left = (248 + 28) * zoom;
    row.right = window_width - 10 * zoom;
    row.buttons = (3 * 40 + 2 * 2) * zoom;
    row.buttons_gap = 12 * zoom;
    row.gap = 10 * zoom;
    row.skin = 170 * zoom;
    row.skin_compact = 60 * zoom;
    for (float pill : pills) row.pills.push_back({pill * zoom, 28 * zoom});
    row.status = name * zoom;
    row.status_min = 12 * zoom;
    return row;
}

// How far the row gave way: 0 nothing, 1 the skin menu's label, then one step for each pill
// reduced and each pill gone, then the name cut, then the skin menu gone.
int give_way_level(const UiTopBarLayout& layout) {
    int level = layout.skin.fit == UiTopBarFit::Whole ? 0 : 1;
    for (const UiTopBarSpan& pill : layout.pills) level += pill.fit == UiTopBarFit::Whole ? 0 : 1;
    for (const UiTopBarSpan& pill : layout.pills) level += pill.fit == UiTopBarFit::Hidden ? 1 : 0;
    if (layout.status.fit != UiTopBarFit::Whole) ++level;
    if (layout.skin.fit == UiTopBarFit::Hidden) ++level;
    return level;
}

// Every rule the layout keeps, whatever the widths: the items stand in the row in their order,
// apart by their gaps; they give way in the fixed order, each time the leftmost pill first.
void expect_sound(const UiTopBarRow& row, const UiTopBarLayout& layout) {
    auto fits = [](const UiTopBarSpan& s) { return s.fit != UiTopBarFit::Hidden; };
    // From the right: buttons, skin menu, pills, status block.
    std::vector<std::pair<UiTopBarSpan, float>> shown;  // each with the gap that must stand left of it
    shown.push_back({layout.buttons, row.buttons_gap});
    if (fits(layout.skin)) shown.push_back({layout.skin, row.gap});
    for (const UiTopBarSpan& pill : layout.pills)
        if (fits(pill)) shown.push_back({pill, row.gap});
    EXPECT_FLOAT_EQ(layout.buttons.x1, row.right);
    for (size_t i = 0; i < shown.size(); ++i) {
        const UiTopBarSpan& span = shown[i].first;
        EXPECT_LE(span.x0, span.x1);
        EXPECT_GE(span.x0, row.left) << "item " << i;
        if (i + 1 < shown.size()) {
            EXPECT_LE(shown[i + 1].first.x1, span.x0 - shown[i].second + 0.01f) << "item " << i;
        }
    }
    const float room_end = shown.back().first.x0 - shown.back().second;
    if (fits(layout.status)) {
        EXPECT_FLOAT_EQ(layout.status.x0, row.left);
        EXPECT_LE(layout.status.x1, room_end + 0.01f);
        EXPECT_GE(layout.status.x1 - layout.status.x0, row.status_min);
    }
    // The order of giving way.
    const bool pills_reduced = std::any_of(layout.pills.begin(), layout.pills.end(),
                                           [](const UiTopBarSpan& s) { return s.fit != UiTopBarFit::Whole; });
    const bool pills_gone = std::any_of(layout.pills.begin(), layout.pills.end(),
                                        [](const UiTopBarSpan& s) { return s.fit == UiTopBarFit::Hidden; });
    if (pills_reduced) {
        EXPECT_NE(layout.skin.fit, UiTopBarFit::Whole) << "a pill before the skin menu's label";
    }
    if (pills_gone) {
        for (const UiTopBarSpan& pill : layout.pills) EXPECT_NE(pill.fit, UiTopBarFit::Whole) << "gone before reduced";
    }
    for (size_t i = 0; i + 1 < layout.pills.size(); ++i)
        EXPECT_LE(layout.pills[i].fit, layout.pills[i + 1].fit)
            << "pill " << i << " gave way before the one left of it";
    if (layout.status.fit != UiTopBarFit::Whole) {
        EXPECT_TRUE(std::all_of(layout.pills.begin(), layout.pills.end(), [](const UiTopBarSpan& s) {
            return s.fit == UiTopBarFit::Hidden;
        })) << "the name was cut while a pill stood";
        EXPECT_NE(layout.skin.fit, UiTopBarFit::Whole);
    }
}

}  // namespace

TEST(UiTopBarLayout, NoTwoItemsOverlapAtAnyWidthTheWindowAllowsAndAnyScale) {
    // OBS off, an update, REC, LIVE; the name Counter-Strike 2, a name of 20 characters and a
    // name cut at its 20th.
    const std::vector<std::vector<float>> pill_sets = {{}, {79}, {79, 64}, {110, 79, 62, 64}, {124, 110, 62, 64}};
    const float names[] = {0, 151, 205, 290};
    for (float width : {860.0f, 900.0f, 1024.0f, 1280.0f, 1366.0f, 1600.0f, 1920.0f, 2560.0f})
        for (float zoom : {0.9f, 1.0f, 1.25f, 1.6f})
            for (const auto& pills : pill_sets)
                for (float name : names) {
                    SCOPED_TRACE(::testing::Message()
                                 << width << " wide at " << zoom << ", " << pills.size() << " pills, name " << name);
                    const UiTopBarRow row = top_bar_row(width, zoom, pills, name);
                    expect_sound(row, ui_top_bar_layout(row));
                }
}

TEST(UiTopBarLayout, TheGameNameStaysWholeInTheDefaultWindowAtEveryScale) {
    // Counter-Strike 2 and a name of 20 characters, with the OBS pill and the LIVE badge.
    for (float name : {151.0f, 205.0f})
        for (float zoom : {0.9f, 1.0f, 1.25f, 1.6f}) {
            SCOPED_TRACE(::testing::Message() << "name " << name << " at " << zoom);
            const UiTopBarLayout layout = ui_top_bar_layout(top_bar_row(1280, zoom, {79, 64}, name));
            EXPECT_EQ(layout.status.fit, UiTopBarFit::Whole);
            EXPECT_NE(layout.pills[0].fit, UiTopBarFit::Hidden) << "the OBS pill stays";
            EXPECT_NE(layout.skin.fit, UiTopBarFit::Hidden);
        }
    // At scale 1 in the default window nothing needs to give way.
    const UiTopBarLayout at_one = ui_top_bar_layout(top_bar_row(1280, 1.0f, {79, 64}, 151));
    EXPECT_EQ(give_way_level(at_one), 0);
}

TEST(UiTopBarLayout, ItemsGiveWayOneAtATimeInTheirOrderAsTheRowNarrows) {
    // From a row wide enough for everything down to one narrower than the buttons and the skin
    // menu's icons: every step of giving way shows, in order, and none is undone.
    const std::vector<float> pills = {79, 110, 62, 64};
    std::vector<int> levels;
    for (float width = 2400; width >= 600; width -= 1) {
        const UiTopBarRow row = top_bar_row(width, 1.6f, pills, 151);
        const UiTopBarLayout layout = ui_top_bar_layout(row);
        const int level = give_way_level(layout);
        if (levels.empty() || levels.back() != level) levels.push_back(level);
    }
    const std::vector<int> expected = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    EXPECT_EQ(levels, expected);
    // Where it gave way, the leftmost pill went first: LIVE is reduced while OBS is whole.
    const UiTopBarLayout some = ui_top_bar_layout(top_bar_row(1500, 1.6f, pills, 151));
    EXPECT_EQ(some.skin.fit, UiTopBarFit::Compact);
    EXPECT_EQ(some.pills[3].fit, UiTopBarFit::Compact);
    EXPECT_EQ(some.pills[0].fit, UiTopBarFit::Whole);
}

TEST(UiTopBarLayout, AtTheSmallestWindowAndLargestScaleTheButtonsAndTheSkinMenuStayWhole) {
    const UiTopBarRow row = top_bar_row(860, 1.6f, {79, 64}, 151);
    const UiTopBarLayout layout = ui_top_bar_layout(row);
    EXPECT_EQ(layout.skin.fit, UiTopBarFit::Compact);
    for (const UiTopBarSpan& pill : layout.pills) EXPECT_EQ(pill.fit, UiTopBarFit::Hidden);
    EXPECT_EQ(layout.status.fit, UiTopBarFit::Compact) << "the name is cut, not hidden";
    EXPECT_GE(layout.skin.x0, row.left);
}
