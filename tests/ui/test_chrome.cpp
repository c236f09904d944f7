#include <gtest/gtest.h>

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
