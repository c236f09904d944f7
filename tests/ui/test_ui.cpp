/*
 * Tests how a start-page name picks a page, that the program icon decodes, and that undecodable
 * bytes give an error result.
 */
#include <gtest/gtest.h>

#include "ui/app.h"
#include "ui/icon.h"

using namespace quorrel;

TEST(UiStartPage, NamesWithoutSpacesInAnyCase) {
    struct Case {
        std::optional<std::string> value;
        UiPage page;
    };
    // Case is ignored but spaces are not: "AI Helper" and " settings" fall back to NowPlaying, as
    // do unset, empty and unknown names.
    const Case cases[] = {
        {std::nullopt, UiPage::NowPlaying}, {"", UiPage::NowPlaying},          {"plugins", UiPage::Plugins},
        {"PLUGINS", UiPage::Plugins},       {"aihelper", UiPage::AiHelper},    {"AiHelper", UiPage::AiHelper},
        {"AIHELPER", UiPage::AiHelper},     {"AI Helper", UiPage::NowPlaying}, {"ai helper", UiPage::NowPlaying},
        {"SETTINGS", UiPage::Settings},     {"overlay", UiPage::Overlay},      {"automations", UiPage::Automations},
        {"nowplaying", UiPage::NowPlaying}, {" settings", UiPage::NowPlaying}, {"nonsense", UiPage::NowPlaying},
    };
    for (const auto& c : cases) EXPECT_EQ(ui_start_page(c.value), c.page) << c.value.value_or("(unset)");
}

TEST(UiIcon, TheProgramIconDecodesTo256SquareRgba) {
    auto icon = program_icon();
    ASSERT_TRUE(icon.ok()) << icon.error();
    EXPECT_EQ(icon->width, 256);
    EXPECT_EQ(icon->height, 256);
    ASSERT_EQ(icon->pixels.size(), 256u * 256u * 4u);
    EXPECT_EQ(icon->pixels[3], 0);                           // transparent corner
    // Alpha of the pixel at row 128, column 20, with four bytes per pixel and 256 pixels per row.
    EXPECT_EQ(icon->pixels[(128 * 256 + 20) * 4 + 3], 255);  // opaque inside
}

TEST(UiIcon, GarbageIsAnErrorNotACrash) {
    const unsigned char junk[] = {0x89, 'P', 'N', 'G', 1, 2, 3};
    // Input that is not a complete image must come back as a result whose ok() is false.
    EXPECT_FALSE(decode_png_rgba(junk, sizeof junk).ok());
}
