#include "ui/topbar.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <optional>

#include "text/unicode.h"
#include "ui/chrome.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/kit.h"
#include "ui/page_card.h"
#include "update/update.h"

namespace quorrel {

namespace {

constexpr Rgba kWhite{255, 255, 255, 255};

float text_width(UiFamily family, float size, std::string_view text) {
    ImFont* font = ui_font(family, size);
    if (font == nullptr) font = ImGui::GetFont();
    return font->CalcTextSizeA(font->FontSize, FLT_MAX, -1.0f, text.data(), text.data() + text.size()).x;
}

float font_height(UiFamily family, float size) {
    ImFont* font = ui_font(family, size);
    return font != nullptr ? font->FontSize : ui_px(size);
}

// A clickable, focusable rectangle that takes no layout space; the pointer shows the hand over it.
struct Hit {
    bool hovered = false;
    bool clicked = false;
    bool focused = false;
};
Hit hit_area(const ImRect& rect, ImGuiID id) {
    Hit hit;
    if (!ImGui::ItemAdd(rect, id)) return hit;
    bool held = false;
    hit.clicked = ImGui::ButtonBehavior(rect, id, &hit.hovered, &held);
    if (hit.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImGuiContext& g = *GImGui;
    hit.focused = g.NavId == id && !g.NavDisableHighlight;
    return hit;
}

// The status block from `left`; each line is cut with an ellipsis where it would pass `max_width`
// pixels, so that it ends before the pills.
void status_block(const BusSnapshot& snapshot, const SkinPalette& p, float left, float mid, float max_width) {
    const bool game = !snapshot.game.empty();
    const float first = font_height(UiFamily::Proportional, 12);
    const float second = font_height(UiFamily::Display, game ? 26 : 24);
    ImGui::SetCursorScreenPos(ImVec2(left, mid - (first + ui_px(2) + second) / 2));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, ui_px(2)));
    const std::string line = game ? ui_detected_via_text(snapshot.via) : "Waiting for a game";
    ui_text_one_line(UiFamily::Proportional, 12, p.muted, line, max_width);
    if (game)
        ui_text_one_line(UiFamily::Display, 26, p.text, to_upper_full(snapshot.game), max_width);
    else
        ui_text_one_line(UiFamily::Display, 24, p.muted, to_upper_full("Nothing detected"), max_width);
    ImGui::PopStyleVar();
}

struct WindowButton {
    const char* id;
    const char* icon;
    const char* label;
    bool danger;
};

// The three window buttons from `right` leftwards; returns the left edge of the last one.
float window_buttons(UiApp& app, float right, float mid) {
    const SkinPalette& p = app.palette;
    const bool maximized = app.window != nullptr && app.window->maximized();
    const WindowButton buttons[] = {
        {"close", "x", "Close", true},
        {"maximize", "square", maximized ? "Restore" : "Maximize", false},
        {"minimize", "minus", "Minimize", false},
    };
    const float w = ui_px(40), h = ui_px(32);
    float x = right;
    for (size_t i = 0; i < std::size(buttons); ++i) {
        const WindowButton& b = buttons[i];
        if (i > 0) x -= ui_px(2);
        ImRect rect(x - w, mid - h / 2, x, mid + h / 2);
        x -= w;
        Hit hit = hit_area(rect, ImGui::GetID(b.id));
        const bool lit = hit.hovered || hit.focused;
        ImDrawList* draw = ImGui::GetWindowDrawList();
        if (lit) draw->AddRectFilled(rect.Min, rect.Max, ui_colour_u32(b.danger ? p.error : p.raised), ui_px(8));
        const float side = ui_px(std::string_view(b.icon) == "square" ? 12 : 16);
        const ImVec2 c = rect.GetCenter();
        ui_draw_icon(b.icon, ImVec2(c.x - side / 2, c.y - side / 2), ImVec2(c.x + side / 2, c.y + side / 2),
                     b.danger && lit ? kWhite : p.muted);
        if (hit.hovered) ImGui::SetTooltip("%s", b.label);
        if (!hit.clicked) continue;
        if (i == 0) {
            app.close_requested = true;
        } else if (app.window != nullptr) {
            if (i == 1)
                app.window->set_maximized(!maximized);
            else
                app.window->set_minimized();
        }
    }
    return x;
}

void skin_menu_items(const SkinPalette& p, std::optional<std::string>& picked) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    for (const SkinPalette& skin : ui_skins()) {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const ImVec2 size(ui_px(220), ui_px(40));
        const bool clicked = ImGui::InvisibleButton(skin.name.c_str(), size);
        const bool hovered = ImGui::IsItemHovered();
        ui_hand_over_last_item();
        const bool current = skin.name == p.name;
        ImDrawList* draw = ImGui::GetWindowDrawList();
        const ImVec2 end(at.x + size.x, at.y + size.y);
        if (current)
            draw->AddRectFilled(at, end, ui_colour_u32(p.accent_tint), ui_px(8));
        else if (hovered)
            draw->AddRectFilled(at, end, ui_colour_u32(p.raised), ui_px(8));
        const ImVec2 swatch(at.x + ui_px(10), at.y + ui_px(11));
        const ImVec2 swatch_end(swatch.x + ui_px(36), swatch.y + ui_px(18));
        draw->AddRectFilled(swatch, swatch_end, ui_colour_u32(skin.bg), ui_px(5));
        draw->AddRect(swatch, swatch_end, ui_colour_u32(skin.border), ui_px(5), 0, 1.0f);
        const ImVec2 centre((swatch.x + swatch_end.x) / 2, (swatch.y + swatch_end.y) / 2);
        draw->AddCircleFilled(ImVec2(centre.x - ui_px(6), centre.y), ui_px(5), ui_colour_u32(skin.accent));
        draw->AddCircleFilled(ImVec2(centre.x + ui_px(7), centre.y), ui_px(5), ui_colour_u32(skin.accent2));
        ImFont* font = ui_font(current ? UiFamily::Semibold : UiFamily::Medium, 14);
        if (font == nullptr) font = ImGui::GetFont();
        draw->AddText(font, font->FontSize, ImVec2(at.x + ui_px(58), at.y + (size.y - font->FontSize) / 2),
                      ui_colour_u32(p.text), skin.name.c_str());
        if (current) {
            const ImVec2 mark(end.x - ui_px(20), at.y + size.y / 2);
            ui_draw_icon("circle-check", ImVec2(mark.x - ui_px(8), mark.y - ui_px(8)),
                         ImVec2(mark.x + ui_px(8), mark.y + ui_px(8)), p.accent);
        }
        if (clicked) {
            picked = skin.name;
            ImGui::CloseCurrentPopup();
        }
    }
    ImGui::PopStyleVar();
}

// The skin menu's trigger ending at `right`; returns its left edge.
float skin_menu(UiApp& app, float right, float mid) {
    const SkinPalette& p = app.palette;
    const std::string text = "Skin: " + p.name;
    const float pad = ui_px(10), gap = ui_px(10);
    const float width = std::max(ui_px(170), pad + ui_px(16) + gap + text_width(UiFamily::Medium, 14, text) + gap +
                                                 ui_px(14) + pad);
    const float h = ui_px(40);
    ImRect rect(right - width, mid - h / 2, right, mid + h / 2);
    Hit hit = hit_area(rect, ImGui::GetID("skin menu button"));
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(rect.Min, rect.Max, ui_colour_u32(hit.hovered ? p.raised : p.panel), ui_px(10));
    draw->AddRect(rect.Min, rect.Max, ui_colour_u32(p.border), ui_px(10), 0, 1.0f);
    float x = rect.Min.x + pad;
    ui_draw_icon("palette", ImVec2(x, mid - ui_px(8)), ImVec2(x + ui_px(16), mid + ui_px(8)), p.accent2);
    x += ui_px(16) + gap;
    ImFont* font = ui_font(UiFamily::Medium, 14);
    if (font == nullptr) font = ImGui::GetFont();
    draw->AddText(font, font->FontSize, ImVec2(x, mid - font->FontSize / 2), ui_colour_u32(p.text), text.c_str());
    const float chevron = rect.Max.x - pad - ui_px(14);
    ui_draw_icon("chevron-down", ImVec2(chevron, mid - ui_px(7)), ImVec2(chevron + ui_px(14), mid + ui_px(7)),
                 p.muted);
    if (hit.clicked) ImGui::OpenPopup("skin menu");

    std::optional<std::string> picked;
    ImGui::SetNextWindowPos(ImVec2(rect.Max.x, rect.Max.y + ui_px(6)), ImGuiCond_Appearing, ImVec2(1, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(ui_px(6), ui_px(6)));
    if (ImGui::BeginPopup("skin menu")) {
        skin_menu_items(p, picked);
        ImGui::EndPopup();
    }
    ImGui::PopStyleVar();
    if (picked) {
        Status saved = config_set_skin(app.handles.config_store, *picked);
        if (!saved) ui_set_toast(app.toast, saved.error());
        app.config = config_snapshot(app.handles.config_store);
    }
    return rect.Min.x;
}

float pill_width(std::string_view text) { return text_width(UiFamily::Medium, 12, text) + ui_px(44); }

// A pill ending at `right`, centred on `mid`; returns its left edge. A clickable pill reports its
// click in `clicked`.
float pill(float right, float mid, Rgba fill, Rgba outline, std::string_view icon, std::string_view text,
           Rgba text_colour, Rgba icon_colour, const char* click_id = nullptr, bool* clicked = nullptr,
           bool* hovered = nullptr) {
    const float width = pill_width(text);
    ImGui::SetCursorScreenPos(ImVec2(right - width, mid - ui_px(14)));
    UiResponse response = ui_status_pill(fill, outline, icon, text, text_colour, icon_colour);
    if (click_id != nullptr) {
        ImRect rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        Hit hit = hit_area(rect, ImGui::GetID(click_id));
        if (clicked != nullptr) *clicked = hit.clicked;
        if (hovered != nullptr) *hovered = hit.hovered;
    } else if (hovered != nullptr) {
        *hovered = response.hovered;
    }
    return right - width;
}

float obs_pill(UiApp& app, float right, float mid) {
    const SkinPalette& p = app.palette;
    ObsStatus status = app.handles.obs ? obs_status(app.handles.obs) : ObsStatus{};
    const char* text = "OBS off";
    const char* icon = "circle-minus";
    Rgba tint = p.muted;
    switch (status.kind) {
        case ObsStatus::Kind::Off: break;
        case ObsStatus::Kind::Connecting: text = "OBS connecting", icon = "hourglass", tint = p.warn; break;
        case ObsStatus::Kind::Connected: text = "OBS connected", icon = "circle-check", tint = p.ok; break;
        case ObsStatus::Kind::Error: text = "OBS not connected", icon = "circle-alert", tint = p.error; break;
    }
    if (status.kind != ObsStatus::Kind::Error || status.error.empty())
        return pill(right, mid, p.panel, p.border, icon, text, p.text, tint);
    bool clicked = false, hovered = false;
    float left = pill(right, mid, p.panel, p.border, icon, text, p.text, tint, "obs pill", &clicked, &hovered);
    if (hovered) ImGui::SetTooltip("%s. Click for the steps in Settings.", status.error.c_str());
    if (clicked) app.page = UiPage::Settings;
    return left;
}

}  // namespace

std::string ui_detected_via_text(std::string_view via) {
    if (via == "process") return "Detected from the running program";
    if (via == "obs") return "Detected from OBS game capture";
    if (via.empty()) return "Detected";
    return "Detected via " + std::string(via);
}

UiSceneBadges ui_scene_badges(std::string_view scene_line) {
    UiSceneBadges badges;
    constexpr std::string_view kSeparator = " \xC2\xB7 ";
    size_t start = 0;
    while (true) {
        const size_t end = scene_line.find(kSeparator, start);
        const std::string_view piece = scene_line.substr(start, end == std::string_view::npos ? end : end - start);
        if (piece == "REC") badges.rec = true;
        if (piece == "LIVE") badges.live = true;
        if (end == std::string_view::npos) break;
        start = end + kSeparator.size();
    }
    return badges;
}

Rgba ui_badge_pulse(Rgba colour, bool reduce_motion, double seconds) {
    const double factor = reduce_motion ? 1.0 : std::abs(std::sin(3.0 * seconds)) * 0.2 + 0.8;
    return ui_fade(colour, static_cast<float>(factor));
}

void ui_top_bar(UiApp& app, const BusSnapshot& snapshot) {
    const SkinPalette& p = app.palette;
    const ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    // The margins are 28 at the left and 10 elsewhere; the panel's own padding is the same on
    // both sides, so the bar places its content itself and may draw up to the panel's edges.
    ImGui::PushClipRect(pos, ImVec2(pos.x + size.x, pos.y + size.y), false);
    const float left = pos.x + ui_px(28), right = pos.x + size.x - ui_px(10);
    const float top = pos.y + ui_px(10), bottom = pos.y + size.y - ui_px(10);
    const float mid = std::round((top + bottom) / 2);

    ui_window_drag_area(app, left, top, right, bottom);

    float x = window_buttons(app, right, mid) - ui_px(12);
    x = skin_menu(app, x, mid) - ui_px(10);
    x = obs_pill(app, x, mid) - ui_px(10);
    UpdateState update = update_state();
    if (update.status == UpdateStatus::Available) {
        bool clicked = false, hovered = false;
        x = pill(x, mid, p.panel, p.accent, "sparkles", "Update " + update.manifest.version, p.text, p.accent,
                 "update pill", &clicked, &hovered) -
            ui_px(10);
        if (hovered) ImGui::SetTooltip("Open Settings to install it");
        if (clicked) app.page = UiPage::Settings;
    }
    const UiSceneBadges badges = ui_scene_badges(snapshot.text);
    const Rgba fill = ui_badge_pulse(p.error, app.config.reduce_motion, ImGui::GetTime());
    if (badges.rec) x = pill(x, mid, fill, p.error, "radio", "REC", kWhite, kWhite) - ui_px(10);
    if (badges.live) x = pill(x, mid, fill, p.error, "radio", "LIVE", kWhite, kWhite) - ui_px(10);
    // The status block takes what the right group leaves, ending one item spacing before it.
    status_block(snapshot, p, left, mid, std::max(0.0f, x - left));

    // The bottom line runs across the whole panel, margins included.
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(pos.x, pos.y + size.y - 1), ImVec2(pos.x + size.x, pos.y + size.y),
                                              ui_colour_u32(p.border));
    ImGui::PopClipRect();
}

}  // namespace quorrel
