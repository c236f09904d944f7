// The font atlas built from what frames draw, with a real toolkit context and its FreeType builder
// (no window: frames are laid out and never rendered).
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/installed_fonts.h"
#include "text/utf8.h"
#include "ui/fonts.h"
#include "ui/toolkit_context.h"

using namespace quorrel;
using namespace std::chrono_literals;

namespace {

class Fonts : public peers::ToolkitContextTest {
protected:

    // One frame of a page that draws with `draw`, then the rebuild between frames; true when the
    // atlas was built again. Each frame comes two seconds after the last, so pacing never holds a
    // rebuild back.
    bool frame(const std::function<void()>& draw) {
        ImGui::NewFrame();
        ui_fonts_watch_begin();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
        draw();
        ImGui::End();
        ui_fonts_watch_end();
        ImGui::Render();
        m_now += 2s;
        return ui_fonts_refresh(*ImGui::GetIO().Fonts, 1.0f, m_now);
    }

    // Frames until one builds nothing; how many did.
    int settle(const std::function<void()>& draw) {
        int builds = 0;
        while (frame(draw) && builds < 20) ++builds;
        return builds;
    }

    static void text(UiFamily family, float size, const std::string& line) {
        ImGui::PushFont(ui_font(family, size));
        ImGui::TextUnformatted(line.c_str());
        ImGui::PopFont();
    }

    static bool has_glyph(UiFamily family, float size, char32_t c) {
        return ui_font(family, size)->FindGlyphNoFallback(static_cast<ImWchar>(c)) != nullptr;
    }

    std::chrono::steady_clock::time_point m_now = std::chrono::steady_clock::now();
};

std::string ideographs(char32_t first, std::size_t count) {
    std::string text;
    for (char32_t c = first; c < first + count; ++c) utf8_append(text, c);
    return text;
}

}  // namespace

// Each font holds the characters drawn in it: a rebuild for a new character no longer builds it
// at every size of every family.
TEST_F(Fonts, ACharacterIsBuiltOnlyInTheFontsThatDrewIt) {
    EXPECT_EQ(settle([] {
                  text(UiFamily::Display, 30, "Omega");
                  text(UiFamily::Semibold, 14, "plain");
              }),
              1);
    const auto page = [] {
        text(UiFamily::Proportional, 14, "Жук");
        text(UiFamily::Display, 30, "Ωμέγα");
        text(UiFamily::Semibold, 14, "plain");
    };
    EXPECT_EQ(settle(page), 1);
    EXPECT_TRUE(has_glyph(UiFamily::Proportional, 14, U'Ж'));
    EXPECT_TRUE(has_glyph(UiFamily::Display, 30, U'Ω'));
    EXPECT_FALSE(has_glyph(UiFamily::Display, 30, U'Ж'));
    EXPECT_FALSE(has_glyph(UiFamily::Proportional, 14, U'Ω'));
    EXPECT_FALSE(has_glyph(UiFamily::Semibold, 14, U'Ж'));
    EXPECT_FALSE(has_glyph(UiFamily::Semibold, 14, U'Ω'));
    EXPECT_TRUE(has_glyph(UiFamily::Semibold, 14, U'p')) << "ASCII in every font";

    // A size asked for the first time comes in one build with the characters drawn in its
    // stand-in meanwhile; text drawn straight onto a draw list counts for the font it is drawn in.
    const auto drawn = [&] {
        page();
        ImFont* font = ui_font(UiFamily::Heading, 44);
        ui_fonts_note_text(font, "Ю");
        ImGui::GetWindowDrawList()->AddText(font, font->FontSize, ImVec2(10, 10), 0xFFFFFFFF, "Ю");
    };
    EXPECT_EQ(settle(drawn), 1);
    EXPECT_TRUE(has_glyph(UiFamily::Heading, 44, U'Ю'));
    EXPECT_FALSE(has_glyph(UiFamily::Display, 30, U'Ю'));
}

// More distinct characters on screen than the atlas holds: built once, then no rebuild while the
// same text stays; the first drawn have their glyphs and the rest are boxes.
TEST_F(Fonts, MoreCharactersThanTheAtlasHoldsAreBuiltOnceWhileTheTextStays) {
    ASSERT_TRUE(installed_font_for(0x4E00)) << "no CJK font installed (scripts/setup.sh installs one)";
    std::vector<std::string> lines;
    for (char32_t first = 0x4E00; first < 0x4E00 + 3000; first += 100) lines.push_back(ideographs(first, 100));
    const auto page = [&] {
        for (const auto& line : lines) text(UiFamily::Proportional, 14, line);
    };
    EXPECT_LE(settle(page), 3);
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(frame(page)) << "frame " << i;
    // The start of every line: 2,048 = 30 lines of 68 characters, and 8 lines of one more.
    const auto has = [](char32_t c) { return has_glyph(UiFamily::Proportional, 14, c); };
    for (char32_t line_start = 0x4E00; line_start < 0x4E00 + 3000; line_start += 100) {
        EXPECT_TRUE(has(line_start + 67)) << static_cast<unsigned>(line_start);
        EXPECT_FALSE(has(line_start + 69)) << static_cast<unsigned>(line_start);
    }
    EXPECT_TRUE(has(0x4E00 + 68));
    EXPECT_FALSE(has(0x4E00 + 2900 + 68));

    // A new line on screen is built once; it takes the place of the characters furthest into
    // their lines.
    lines.insert(lines.begin(), ideographs(0x9000, 10));
    EXPECT_EQ(settle(page), 1);
    EXPECT_TRUE(has(0x9000));
    EXPECT_TRUE(has(0x9009));
    EXPECT_TRUE(has(0x4E00 + 67));
    EXPECT_FALSE(has(0x4E00 + 68));
}

// A long text field past the bound, focused and taken to its end with the End key: what the
// field shows there is drawn with its glyphs, also while the user types (it used to stay boxes,
// since the whole text counted from its start and the end came last).
TEST_F(Fonts, TheEndOfAFocusedLongFieldIsBuiltPastTheBound) {
    ASSERT_TRUE(installed_font_for(0x4E00)) << "no CJK font installed (scripts/setup.sh installs one)";
    const std::string scene = ideographs(0x4E00, 2700);
    const std::string channel = ideographs(0x6000, 300);
    std::vector<char> buffer(16384, '\0');
    std::copy(scene.begin(), scene.end(), buffer.begin());
    bool focus = true;
    const auto page = [&] {
        text(UiFamily::Proportional, 14, channel);
        if (std::exchange(focus, false)) ImGui::SetKeyboardFocusHere();
        ImGui::SetNextItemWidth(400);
        ImGui::InputText("##scene", buffer.data(), buffer.size());
    };
    const auto has = [](char32_t c) { return has_glyph(UiFamily::Proportional, 14, c); };
    // A key pressed for one frame (the toolkit's key map, as the GLFW backend fills it).
    ImGuiIO& io = ImGui::GetIO();
    const auto press = [&](ImGuiKey key, int code) {
        io.KeyMap[key] = code;
        io.KeysDown[code] = true;
        frame(page);
        io.KeysDown[code] = false;
    };
    settle(page);
    ASSERT_NE(ImGui::GetActiveID(), 0u) << "the field has the focus";
    // Home: the field shows its start.
    press(ImGuiKey_Home, 268);
    EXPECT_LE(settle(page), 3);
    EXPECT_TRUE(has(0x4E00));
    EXPECT_TRUE(has(0x4E00 + 20));
    EXPECT_FALSE(has(0x4E00 + 2699));

    // End: the field shows its last characters.
    press(ImGuiKey_End, 269);
    EXPECT_LE(settle(page), 3);
    for (char32_t c = 0x4E00 + 2670; c < 0x4E00 + 2700; ++c) EXPECT_TRUE(has(c)) << static_cast<unsigned>(c);
    EXPECT_TRUE(has(0x6000 + 299)) << "the rest of the screen as before";
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(frame(page)) << "settled, frame " << i;

    // Typing at the end: the new character is built, and the end stays.
    io.AddInputCharacter(0x9000);
    EXPECT_LE(settle(page), 3);
    EXPECT_TRUE(has(0x9000));
    EXPECT_TRUE(has(0x4E00 + 2699));
}

// The renderer is told to let go of the old atlas before the new one is built, while it is
// still whole, once per build.
TEST_F(Fonts, TheOldAtlasIsLetGoBeforeEachBuild) {
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    std::vector<int> fonts_at_release;
    ui_fonts_before_build([&] { fonts_at_release.push_back(atlas.Fonts.Size); });
    int builds = settle([] { text(UiFamily::Proportional, 14, "Жук"); });
    builds += settle([] { text(UiFamily::Display, 30, "Ω"); });
    builds += settle([] {
        text(UiFamily::Display, 30, "Ω");
        text(UiFamily::Semibold, 14, "Ю");
    });
    EXPECT_EQ(builds, 3);
    EXPECT_EQ(fonts_at_release, (std::vector<int>{1, 1, 2})) << "the fonts of the old atlas, still there";
}
