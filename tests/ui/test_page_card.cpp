// The tooltip that shows a cut one-line label whole (a long recap in the live events), with a real
// toolkit context and the program's fonts (no window: frames are laid out and never rendered).
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <string>

#include "ui/fonts.h"
#include "ui/page_card.h"
#include "ui/toolkit_context.h"

using namespace quorrel;
using namespace std::chrono_literals;

TEST(UiTooltipWrapWidth, AReadableLineThatFitsBetweenTheWindowsEdges) {
    const ImGuiStyle style;  // padding 8, safe area 3: a tooltip is 22 wider than its text
    struct Case {
        float viewport;
        float wrap;
    };
    // A wide window gives a line of 480 points; a narrower one as wide as fits; one with no room
    // at all still a width the toolkit can wrap at.
    const Case cases[] = {{1280, 480}, {502, 480}, {501, 479}, {300, 278}, {300.5f, 278}, {22, 1}, {0, 1}};
    for (const auto& c : cases) EXPECT_EQ(ui_tooltip_wrap_width(c.viewport, style), c.wrap) << c.viewport;
}

namespace {

class CutLabel : public peers::ToolkitContextTest {
protected:
    CutLabel() : ToolkitContextTest(ImVec2(kWidth, kHeight)) {}

    // One frame with the label at the top left of the page and the pointer resting on it.
    void frame(const std::string& text) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(30, 30);
        ImGui::NewFrame();
        ui_fonts_watch_begin();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::SetCursorScreenPos(ImVec2(20, 20));
        ui_text_one_line(UiFamily::Semibold, 14, Rgba{255, 255, 255, 255}, text, 300);
        ImGui::End();
        ui_fonts_watch_end();
        ImGui::Render();
        m_now += 2s;
        ui_fonts_refresh(*io.Fonts, 1.0f, m_now);
    }

    static constexpr float kWidth = 900;
    static constexpr float kHeight = 700;
    std::chrono::steady_clock::time_point m_now = std::chrono::steady_clock::now();
};

}  // namespace

// A recap of a few hundred words: the tooltip shows all of it, in lines that stay inside the
// window, however far the pointer is to the right.
TEST_F(CutLabel, ItsTooltipWrapsWithinTheWindow) {
    std::string recap = "Session recap";
    for (int n = 0; n < 120; ++n) recap += " round" + std::to_string(n) + " went well.";
    for (int n = 0; n < 8; ++n) frame(recap);
    ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
    ASSERT_NE(tooltip, nullptr) << "hovering the cut label shows a tooltip";
    EXPECT_TRUE(tooltip->Active);
    EXPECT_GE(tooltip->Pos.x, 0);
    EXPECT_LE(tooltip->Pos.x + tooltip->Size.x, kWidth);
    EXPECT_GE(tooltip->Pos.y, 0);
    EXPECT_LE(tooltip->Pos.y + tooltip->Size.y, kHeight);
    EXPECT_GT(tooltip->Size.y, 10 * ImGui::GetFontSize()) << "the text is on many lines";
}
