/*
 * Checks the window's look: skin lookup and palette values, colour fades and the conversion of
 * premultiplied colours for ImGui, the zoom clamp, animation time, repaint pacing and full Unicode
 * upper-casing. Each test calls one function with fixed inputs and compares exact or near values.
 */
#include <gtest/gtest.h>

#include <imgui.h>

#include <cmath>

#include "text/unicode.h"
#include "ui/app.h"
#include "ui/theme.h"

using namespace quorrel;

TEST(UiSkins, LookupIsWholeNameAsciiCaseFoldingWithGraphiteFallback) {
    struct Case {
        const char* name;
        const char* skin;
    };
    // Only a whole name, ASCII case ignored, finds a skin; a trailing space, a prefix or a longer
    // name falls back to Graphite.
    const Case cases[] = {
        {"Neon", "Neon"},           {"NEON", "Neon"},       {"neon", "Neon"},         {"Neon ", "Graphite"},
        {"", "Graphite"},           {"Pastel", "Graphite"}, {"DAYLIGHT", "Daylight"}, {"tombwatch", "Tombwatch"},
        {"TOMBWATCH", "Tombwatch"}, {"Neo", "Graphite"},    {"NEONS", "Graphite"},    {"midnight", "Midnight"},
    };
    for (const auto& c : cases) EXPECT_EQ(ui_palette_for_skin(c.name).name, c.skin) << '"' << c.name << '"';
}

TEST(UiSkins, NineSkinsInMenuOrderAndOnlyDaylightIsLight) {
    const char* names[] = {"Graphite", "Carbon", "Ember",     "Midnight", "Neon",
                           "Arcade",   "Toxic",  "Tombwatch", "Daylight"};
    ASSERT_EQ(ui_skins().size(), 9u);
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(ui_skins()[i].name, names[i]);
        EXPECT_EQ(ui_skins()[i].light, i == 8) << names[i];
    }
    EXPECT_EQ(ui_palette_for_skin("TOMBWATCH").on_accent, (Rgba{255, 244, 236, 255}));
    EXPECT_EQ(ui_palette_for_skin("Neon").panel, (Rgba{21, 14, 38, 255}));
    EXPECT_EQ(ui_palette_for_skin("Neon").bg, (Rgba{11, 7, 22, 255}));
}

TEST(UiSkins, SelectionFillIsTheAccentAt35PercentPremultiplied) {
    // Alpha 89 is 255 * 0.35 = 89.25 cut down.
    EXPECT_EQ(ui_selection_fill(ui_palette_for_skin("Graphite")), (Rgba{27, 49, 89, 89}));
    // The hover fill of a navigation row: each channel times h plus 0.5, cut.
    EXPECT_EQ(ui_fade(Rgba{31, 21, 56, 255}, 0.5f), (Rgba{16, 11, 28, 128}));
    EXPECT_EQ(ui_fade(Rgba{31, 21, 56, 255}, 0.0f), (Rgba{0, 0, 0, 0}));
}

TEST(UiSkins, PremultipliedColoursReachImGuiWithStraightAlpha) {
    // Colour channels are divided by alpha to undo premultiplying, so blue 89 over alpha 89 gives
    // 1.0, while alpha alone is divided by 255.
    ImVec4 v = ui_colour_to_imgui(Rgba{27, 49, 89, 89});
    EXPECT_NEAR(v.x, 27.0 / 89, 1e-6);
    EXPECT_NEAR(v.y, 49.0 / 89, 1e-6);
    EXPECT_NEAR(v.z, 1.0, 1e-6);
    EXPECT_NEAR(v.w, 89.0 / 255, 1e-6);
    ImVec4 opaque = ui_colour_to_imgui(Rgba{255, 46, 136, 255});
    EXPECT_NEAR(opaque.y, 46.0 / 255, 1e-6);
    EXPECT_EQ(ui_colour_to_imgui(Rgba{0, 0, 0, 0}).w, 0.0f);
}

TEST(UiLook, ZoomIsTheUiScaleClampedToPointNineAndOnePointSix) {
    struct Case {
        float scale, zoom;
    };
    // Scales clamp into 0.9..1.6, negatives to 0.9; NaN gives 1.0.
    const Case cases[] = {{2.0f, 1.6f}, {0.5f, 0.9f}, {1.2f, 1.2f}, {1.0f, 1.0f},
                          {0.9f, 0.9f}, {1.6f, 1.6f}, {-3.0f, 0.9f}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(ui_zoom_for_scale(c.scale), c.zoom) << c.scale;
    EXPECT_FLOAT_EQ(ui_zoom_for_scale(std::nanf("")), 1.0f);
}

TEST(UiLook, AnimationTimeIsZeroWithReduceMotion) {
    EXPECT_FLOAT_EQ(ui_animation_time(false), 0.14f);
    EXPECT_EQ(ui_animation_time(true), 0.0f);
}

TEST(UiFrame, RepaintsEvery33msOnlyWhileLiveAndMotionIsOn) {
    using std::chrono::milliseconds;
    struct Case {
        const char* scene;
        bool reduce;
        milliseconds wait;
    };
    // 33 ms needs LIVE anywhere in the scene, case-sensitive, so OLIVER counts and live doesn't,
    // and reduce motion off; otherwise 250 ms.
    const Case cases[] = {
        {"Gameplay \xC2\xB7 LIVE", false, milliseconds(33)},
        {"Gameplay \xC2\xB7 LIVE", true, milliseconds(250)},
        {"LIVE", false, milliseconds(33)},
        {"Gameplay \xC2\xB7 REC", false, milliseconds(250)},
        {"", false, milliseconds(250)},
        {"live", false, milliseconds(250)},
        {"OLIVER", false, milliseconds(33)},
    };
    for (const auto& c : cases) EXPECT_EQ(ui_repaint_interval(c.scene, c.reduce), c.wait) << c.scene << c.reduce;
}

TEST(UiText, UpperCasingIsFullUnicode) {
    // The literal is split so the e isn't read as one more hex digit of the \x9F escape.
    EXPECT_EQ(to_upper_full("Stra\xC3\x9F"
                            "e"),
              "STRASSE");
    EXPECT_EQ(to_upper_full("\xC3\x9F"), "SS");
    EXPECT_EQ(to_upper_full("Open builder"), "OPEN BUILDER");
    EXPECT_EQ(to_upper_full("Config folder"), "CONFIG FOLDER");
}
