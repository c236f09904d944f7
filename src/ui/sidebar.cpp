/*
 * Draws the window's left column: a draggable top strip with the accent square and the program
 * name, one icon row per navigation entry that sets app.page, a spacer that pushes the overlay
 * feed card to the bottom, and the card itself. The card shows the local feed address and copies
 * it to the clipboard on click. The spacer's height depends on ui_sidebar and feed_card computing
 * the card's height the same way, so the two must change together.
 */
#include "ui/sidebar.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "ui/chrome.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/kit.h"

namespace quorrel {

namespace {

void sidebar_header(const SkinPalette& p) {
    ImVec2 at = ImGui::GetCursorScreenPos();
    const float side = ui_px(36);
    // Reserves the 36-pixel square in the layout; the square and the icon are then drawn into that
    // space through the draw list, with the icon inset by 8 on each side.
    ImGui::Dummy(ImVec2(side, side));
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(at, ImVec2(at.x + side, at.y + side), ui_colour_u32(p.accent), ui_px(10));
    ui_draw_icon("radio", ImVec2(at.x + ui_px(8), at.y + ui_px(8)),
                 ImVec2(at.x + side - ui_px(8), at.y + side - ui_px(8)), p.on_accent);
    ImGui::SameLine(0, ui_px(4));
    // The name is centred on the square.
    ImFont* font = ui_font(UiFamily::Display, 20);
    float height = font != nullptr ? font->FontSize : ui_px(20);
    // Moves down by half the difference in height: with a 36 square and a 20 font, the name starts
    // 8 below the square's top.
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, at.y + (side - height) / 2));
    ui_add_display_text("Quorrel", 20, p.text);
    // Then 24 of space before the page rows.
    ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + side + ui_px(24)));
}

void feed_card(UiApp& app, const std::string& address) {
    const SkinPalette& p = app.palette;
    ImFont* font = ui_font(UiFamily::Proportional, 12);
    const float line = font != nullptr ? font->FontSize : ui_px(12);
    const float pad = ui_px(10);
    ImVec2 at = ImGui::GetCursorScreenPos();
    // Two text lines, 4 between them and 10 of padding above and below; ui_sidebar repeats this
    // sum when it sizes its spacer.
    ImVec2 size(ImGui::GetContentRegionAvail().x, 2 * line + ui_px(4) + 2 * pad);
    // The invisible button takes the hover and the click, while everything visible is drawn by
    // hand over its rectangle.
    bool clicked = ImGui::InvisibleButton("feed card", size);
    bool hovered = ImGui::IsItemHovered();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y), ui_colour_u32(p.raised), ui_px(12));
    draw->AddRect(at, ImVec2(at.x + size.x, at.y + size.y), ui_colour_u32(p.border), ui_px(12), 0, 1.0f);
    std::string shown = address;
    while (shown.starts_with("http://")) shown.erase(0, 7);
    draw->AddText(font, line, ImVec2(at.x + pad, at.y + pad), ui_colour_u32(p.muted), "Overlay feed");
    draw->AddText(font, line, ImVec2(at.x + pad, at.y + pad + line + ui_px(4)), ui_colour_u32(p.accent2),
                  shown.c_str());
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::SetTooltip("Copy the feed link");
    }
    if (clicked) {
        ImGui::SetClipboardText(address.c_str());
        ui_set_toast(app.toast, "Feed link copied");
    }
}

}  // namespace

std::string ui_feed_address(const UiApp& app) {
    return "http://127.0.0.1:" + std::to_string(static_cast<unsigned>(app.handles.port));
}

void ui_sidebar(UiApp& app) {
    // The top of the column moves the window too; the header drawn over it takes no pointer.
    const ImVec2 top = ImGui::GetCursorScreenPos();
    // The 56-pixel strip covers the 36 header square plus part of the 24 gap below it.
    ui_window_drag_area(app, top.x, top.y, top.x + ImGui::GetContentRegionAvail().x, top.y + ui_px(56));
    sidebar_header(app.palette);
    // Sets vertical spacing to 4 for the rows, the spacer and the card; the pop at the end must
    // stay paired with this push.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, ui_px(4)));
    for (const auto& row : kNavRows) {
        // The row for the current page is drawn selected, and a click sets app.page to that row's
        // page.
        if (ui_icon_button(app.palette, row.icon, row.label, app.page == row.page).clicked) app.page = row.page;
    }
    ImFont* font = ui_font(UiFamily::Proportional, 12);
    const float line = font != nullptr ? font->FontSize : ui_px(12);
    const float card = 2 * line + ui_px(4) + ui_px(20);
    // Fills the space left above the card, minus the item spacing the Dummy adds before it, and
    // never goes below 8; with 500 left, a 48-high card and a spacing of 4, the spacer is 448.
    float spacer = std::max(ui_px(8), ImGui::GetContentRegionAvail().y - card - ImGui::GetStyle().ItemSpacing.y);
    // Rounded to a multiple of 1/32 of a pixel.
    ImGui::Dummy(ImVec2(0, std::round(spacer * 32) / 32));
    feed_card(app, ui_feed_address(app));
    ImGui::PopStyleVar();
}

}  // namespace quorrel
