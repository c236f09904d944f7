/*
 * Checks the icon set through the ui/icons.h functions: a name lookup that returns the icon's
 * name, a bytes URI, its size and its tint; the SVG text each icon carries; rasterising that SVG
 * to RGBA pixels at any width and height; and the fixed mapping from plugin ids to icon names. Any
 * name or id not matched exactly falls back to one default icon ("info" for names, "plug" for
 * plugin ids).
 */
#include <gtest/gtest.h>

#include "ui/icons.h"

using namespace quorrel;

TEST(UiIcons, FortyFourIconsAndUnknownNamesGiveInfo) {
    EXPECT_EQ(ui_icon_names().size(), 44u);
    struct Case {
        const char* asked;
        const char* found;
    };
    // The match is exact and case-sensitive: "Gamepad-2", the prefix "gamepad" and the empty name
    // all give "info", and the URI is built from the name found, not the name asked for.
    const Case cases[] = {{"gamepad-2", "gamepad-2"}, {"Gamepad-2", "info"}, {"", "info"},
                          {"gamepad", "info"},        {"zap", "zap"},        {"ban", "ban"}};
    for (const auto& c : cases) {
        UiIconImage image = ui_icon_lookup(c.asked, 16, Rgba{1, 2, 3, 255});
        EXPECT_EQ(image.name, c.found) << c.asked;
        EXPECT_EQ(image.uri, std::string("bytes://quorrel/icons/") + c.found + ".svg");
        EXPECT_EQ(image.size, 16);
        EXPECT_EQ(image.tint, (Rgba{1, 2, 3, 255}));
    }
    // Two different names must give different SVG text, so a lookup that always returned the
    // fallback would fail here.
    EXPECT_NE(ui_icon_lookup("gamepad-2", 16, {}).svg, ui_icon_lookup("info", 16, {}).svg);
}

TEST(UiIcons, EveryIconRendersWhiteStrokesOnTransparent) {
    for (std::string_view name : ui_icon_names()) {
        UiIconImage image = ui_icon_lookup(name, 24, {});
        EXPECT_NE(image.svg.find("stroke=\"#ffffff\""), std::string_view::npos) << name;
        EXPECT_NE(image.svg.find("stroke-width=\"1.75\""), std::string_view::npos) << name;
        auto picture = ui_render_svg(image.svg, 24, 24);
        ASSERT_TRUE(picture.ok()) << name << ": " << picture.error();
        ASSERT_EQ(picture->pixels.size(), 24u * 24u * 4u);
        int covered = 0;
        // Pixels are four bytes each, RGBA; only pixels with nonzero alpha are checked, so
        // anti-aliased edges may differ from the strokes in alpha alone, never in colour.
        for (size_t i = 0; i < picture->pixels.size(); i += 4) {
            const uint8_t* p = &picture->pixels[i];
            if (p[3] == 0) continue;
            ++covered;
            EXPECT_EQ(p[0], 255) << name;
            EXPECT_EQ(p[1], 255) << name;
            EXPECT_EQ(p[2], 255) << name;
        }
        // More than 10 covered pixels out of 576 rules out an icon that rasterises blank.
        EXPECT_GT(covered, 10) << name;
        // Byte 3 is the alpha of the top-left pixel.
        EXPECT_EQ(picture->pixels[3], 0) << name << ": the corner stays transparent";
    }
}

TEST(UiIcons, RasterisedAtThePixelSizeAskedFor) {
    auto big = ui_render_svg(ui_icon_lookup("settings", 24, {}).svg, 36, 24);
    ASSERT_TRUE(big.ok());
    EXPECT_EQ(big->width, 36);
    EXPECT_EQ(big->height, 24);
    // A truncated document and a zero width both report failure through ok() instead of returning
    // a picture.
    EXPECT_FALSE(ui_render_svg("<svg", 16, 16).ok());
    EXPECT_FALSE(ui_render_svg(ui_icon_lookup("x", 0, {}).svg, 0, 16).ok());
}

TEST(UiIcons, PluginIconsByExactId) {
    struct Case {
        const char* id;
        const char* icon;
    };
    // Ids match exactly, so "CS2" and "" fall back to "plug", as do ids with no icon of their own.
    const Case cases[] = {
        {"detect", "search"},    {"cs2", "crosshair"},
        {"dota2", "swords"},     {"lol", "swords"},
        {"rocketleague", "car"}, {"f1", "flag"},
        {"osu", "music"},        {"beatsaber", "music"},
        {"automations", "zap"},  {"ai", "sparkles"},
        {"minecraft", "box"},    {"poe", "skull"},
        {"elite", "globe"},      {"hearthstone", "star"},
        {"eve", "globe"},        {"logrules", "folder-open"},
        {"memory", "cpu"},       {"valorant", "plug"},
        {"dbd", "plug"},         {"chatbot", "plug"},
        {"CS2", "plug"},         {"", "plug"},
    };
    for (const auto& c : cases) EXPECT_EQ(ui_icon_for_plugin(c.id), c.icon) << c.id;
}
