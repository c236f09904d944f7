/*
 * Fixed-width layout regions, framed cards and text helpers built on ImGui's internal window
 * state. UiRegion narrows the current window's work and content edges to a set width inside a
 * group, and puts them back when it is destroyed. UiCard opens a group, splits the draw list into
 * two channels and lays its content out in channel 1 inside an inset UiRegion. When the card is
 * destroyed it measures that content, draws the rounded frame in channel 0 and merges the
 * channels. Regions and cards must be destroyed in reverse order of creation, in the same window
 * and frame.
 */
#include "ui/page_card.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "text/utf8.h"

namespace quorrel {

// The group makes the whole region one item for the layout around it. A negative width is clamped,
// which gives an empty region.
UiRegion::UiRegion(float width) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImGui::BeginGroup();
    m_left = window->DC.CursorPos.x;
    m_right = m_left + std::max(0.0f, width);
    m_saved_work = window->WorkRect.Max.x;
    m_saved_content = window->ContentRegionRect.Max.x;
    // Wrapping, right alignment and the available width all read these two edges.
    window->WorkRect.Max.x = m_right;
    window->ContentRegionRect.Max.x = m_right;
}

// Restoring the edges before EndGroup means the parent's own edges apply again once the group
// closes.
UiRegion::~UiRegion() {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    window->WorkRect.Max.x = m_saved_work;
    window->ContentRegionRect.Max.x = m_saved_content;
    // The region takes its whole width even when its content is narrower.
    window->DC.CursorMaxPos.x = std::max(window->DC.CursorMaxPos.x, m_right);
    ImGui::EndGroup();
}

UiCard::UiCard(const SkinPalette& palette, float outer_width) : m_palette(palette) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    m_left = at.x;
    m_top = at.y;
    // At a scale of 1, a 400 px card leaves 400 - 38 = 362 px for content. A card narrower than
    // its chrome gets 0.
    m_content_width = std::max(0.0f, outer_width - ui_px(kCardChrome));
    m_draw = ImGui::GetWindowDrawList();
    // The frame is drawn once the content's height is known, behind it.
    m_splitter = std::make_unique<ImDrawListSplitter>();
    // Channel 0 stays empty until the destructor fills it. Merge draws channel 0 first, so the
    // frame lands under the content.
    m_splitter->Split(m_draw, 2);
    m_splitter->SetCurrentChannel(m_draw, 1);
    ImGui::BeginGroup();
    // The inset is the margin plus 1 px for the outline. At a scale of 1 that is 19 px a side, and
    // 2 × 19 = 38 matches kCardChrome.
    const float inset = ui_px(kCardMargin) + 1;
    ImGui::SetCursorScreenPos(ImVec2(at.x + inset, at.y + inset));
    m_region = std::make_unique<UiRegion>(m_content_width);
}

UiCard::~UiCard() {
    // Ending the region first closes its group inside the card's group and restores the window
    // edges before anything is measured.
    m_region.reset();
    const float inset = ui_px(kCardMargin) + 1;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // The region's EndGroup just made it the last item, so its rectangle's bottom is the content's
    // bottom.
    const float bottom = ImGui::GetItemRectMax().y + inset;
    const float right = m_left + m_content_width + 2 * inset;
    // The card's own rectangle, so the next item follows below it.
    window->DC.CursorMaxPos.x = std::max(window->DC.CursorMaxPos.x, right);
    window->DC.CursorMaxPos.y = std::max(window->DC.CursorMaxPos.y, bottom);
    ImGui::EndGroup();
    m_splitter->SetCurrentChannel(m_draw, 0);
    const float radius = ui_px(14);
    m_draw->AddRectFilled(ImVec2(m_left, m_top), ImVec2(right, bottom), ui_colour_u32(m_palette.panel), radius);
    m_draw->AddRect(ImVec2(m_left, m_top), ImVec2(right, bottom),
                    ui_colour_u32(m_palette.border), radius, 0, 1.0f);
    m_splitter->Merge(m_draw);
}

// The font is pushed only when one exists for the family and size; otherwise the current font
// draws. A wrap position of 0 breaks at the content edge, which UiRegion sets.
void ui_text(UiFamily family, float size, Rgba colour, std::string_view text, bool wrap) {
    ImFont* font = ui_font(family, size);
    if (font != nullptr) ImGui::PushFont(font);
    ImGui::PushStyleColor(ImGuiCol_Text, ui_colour_to_imgui(colour));
    if (wrap) ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (wrap) ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    if (font != nullptr) ImGui::PopFont();
}

float ui_line_height(UiFamily family, float size) {
    ImFont* font = ui_font(family, size);
    // Without a loaded font, the scaled point size stands in for the line height.
    return font != nullptr ? font->FontSize : ui_px(size);
}

float ui_text_width(UiFamily family, float size, std::string_view text) {
    ImFont* font = ui_font(family, size);
    if (font == nullptr) font = ImGui::GetFont();
    // A wrap width of -1 measures the text as one unwrapped run.
    return font->CalcTextSizeA(font->FontSize, FLT_MAX, -1.0f, text.data(), text.data() + text.size()).x;
}

float ui_tooltip_wrap_width(float viewport_width, const ImGuiStyle& style) {
    const float margins = 2 * (style.DisplaySafeAreaPadding.x + style.WindowPadding.x);
    // With padding of 3 and 8, a 1280 px window gives min(480, 1258) = 480 at a scale of 1. A 300
    // px window gives 278, and anything tiny clamps to 1.
    return std::max(1.0f, std::min(ui_px(480), std::floor(viewport_width - margins)));
}

void ui_wrapped_tooltip(std::string_view text) {
    ImGui::BeginTooltip();
    const float width = ui_tooltip_wrap_width(ImGui::GetMainViewport()->Size.x, ImGui::GetStyle());
    // The wrap position is window-local, so it is offset from the tooltip's own cursor.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

void ui_text_one_line(UiFamily family, float size, Rgba colour, std::string_view text, float max_width) {
    // When the whole text fits, it costs one measurement and no tooltip is added.
    if (ui_text_width(family, size, text) <= max_width) {
        ui_text(family, size, colour, text);
        return;
    }
    // The most whole characters that fit with the ellipsis (the width grows with every character,
    // so a binary search finds them; a long AI answer costs a few measurements, not thousands).
    const std::string ellipsis = "\xE2\x80\xA6";
    std::size_t fits = 0;
    std::size_t too_many = utf8_length(text);
    // Invariant: `fits` characters plus the ellipsis fit, and `too_many` do not. For 10
    // characters: 5 fits, 7 does not, 6 fits, so the label shows 6 characters.
    while (too_many - fits > 1) {
        const std::size_t middle = fits + (too_many - fits) / 2;
        if (ui_text_width(family, size, utf8_cut(text, middle) + ellipsis) <= max_width)
            fits = middle;
        else
            too_many = middle;
    }
    // When not even one character fits with the ellipsis, `fits` stays 0 and only the ellipsis is
    // drawn.
    ui_text(family, size, colour, utf8_cut(text, fits) + ellipsis);
    if (ImGui::IsItemHovered()) ui_wrapped_tooltip(text);
}

}  // namespace quorrel
