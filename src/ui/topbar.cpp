/*
 * Draws the title bar across the top of the window. The status block about the detected game sits
 * at the left, and the pills, the skin menu and the three window buttons sit at the right. Each
 * frame every item is measured, and ui_top_bar_layout reduces or hides items step by step until
 * they fit; only the items it places are drawn. Hit areas are registered with ItemAdd and
 * ButtonBehavior, so they take clicks and keyboard focus without taking layout space. Clicks act
 * on UiApp directly: closing, maximising, opening Settings or saving a skin.
 */
#include "ui/topbar.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <optional>

#include "text/unicode.h"
#include "text/utf8.h"
#include "ui/chrome.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/kit.h"
#include "ui/page_card.h"
#include "ui/settings_page.h"
#include "update/update.h"

namespace quorrel {

namespace {

// The text and icon colour on the REC and LIVE pills and on the hovered close button.
constexpr Rgba kWhite{255, 255, 255, 255};

// Measures with the family's font at that size, falling back to the current font when none is
// returned. FLT_MAX and −1 turn off width limits and wrapping, so the result is the single-line
// width.
float text_width(UiFamily family, float size, std::string_view text) {
    ImFont* font = ui_font(family, size);
    if (font == nullptr) font = ImGui::GetFont();
    return font->CalcTextSizeA(font->FontSize, FLT_MAX, -1.0f, text.data(), text.data() + text.size()).x;
}

float font_height(UiFamily family, float size) {
    ImFont* font = ui_font(family, size);
    // When no font is returned, the height is the point size converted to pixels.
    return font != nullptr ? font->FontSize : ui_px(size);
}

// A clickable, focusable rectangle that takes no layout space; the pointer shows the hand over it.
struct Hit {
    bool hovered = false;
    bool clicked = false;
    bool focused = false;
};
// ItemAdd returns false when the rectangle is clipped, and the Hit then stays all false. Focus
// counts only while the navigation highlight is shown.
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
    // The game name is drawn at 26 points and the placeholder at 24. The height used for centring
    // must match the one drawn.
    const float second = font_height(UiFamily::Display, game ? 26 : 24);
    // Centres both lines and the 2-pixel gap between them on mid. Example: lines of 15 and 32
    // pixels put the top at mid − (15 + 2 + 32) / 2 = mid − 24.5.
    ImGui::SetCursorScreenPos(ImVec2(left, mid - (first + ui_px(2) + second) / 2));
    // Narrowing the item spacing to 2 pixels puts the second line exactly where the centring above
    // assumed.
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
    // The click handling below goes by index: 0 is close, 1 is maximize and 2 is minimize. The
    // loop lays them out from the right in this order.
    const WindowButton buttons[] = {
        {"close", "x", "Close", true},
        {"maximize", "square", maximized ? "Restore" : "Maximize", false},
        {"minimize", "minus", "Minimize", false},
    };
    const float w = ui_px(40), h = ui_px(32);
    float x = right;
    for (size_t i = 0; i < std::size(buttons); ++i) {
        const WindowButton& b = buttons[i];
        // The 2-pixel gaps between buttons match the 3 × 40 + 2 × 2 width that ui_top_bar
        // reserves.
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
        // Close only raises a flag for the app to act on. Maximize and minimize need a window
        // object and do nothing without one.
        if (i == 0) {
            app.close_requested = true;
        } else if (app.window != nullptr) {
            if (i == 1)
                app.window->set_maximized(!maximized);
            else
                app.window->set_minimized();
        }
    }
    // x has moved past the last button's width, so it is that button's left edge.
    return x;
}

void skin_menu_items(const SkinPalette& p, std::optional<std::string>& picked) {
    // Zero spacing stacks the 40-pixel rows without gaps.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    for (const SkinPalette& skin : ui_skins()) {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const ImVec2 size(ui_px(220), ui_px(40));
        // The skin name serves as the button id, so each row gets its own id within the popup.
        const bool clicked = ImGui::InvisibleButton(skin.name.c_str(), size);
        const bool hovered = ImGui::IsItemHovered();
        ui_hand_over_last_item();
        // The current skin is found by exact name.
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
        // This only records the pick; the caller saves it after EndPopup, once every row has been
        // drawn.
        if (clicked) {
            picked = skin.name;
            ImGui::CloseCurrentPopup();
        }
    }
    ImGui::PopStyleVar();
}

// The compact width holds only the icon and the chevron: 10 + 16 + 10 + 14 + 10 = 60 points before
// zoom. The whole width adds the measured text and another gap, and it is never narrower than 170
// points.
float skin_menu_width(const std::string& text, bool compact) {
    const float pad = ui_px(10), gap = ui_px(10);
    if (compact) return pad + ui_px(16) + gap + ui_px(14) + pad;
    return std::max(ui_px(170), pad + ui_px(16) + gap + text_width(UiFamily::Medium, 14, text) + gap + ui_px(14) + pad);
}

// The skin menu's trigger over `span`; reduced, it shows its icons alone and names the skin in a
// tooltip.
void skin_menu(UiApp& app, const UiTopBarSpan& span, float mid) {
    const SkinPalette& p = app.palette;
    const std::string text = "Skin: " + p.name;
    const bool compact = span.fit == UiTopBarFit::Compact;
    const float pad = ui_px(10), gap = ui_px(10);
    const float h = ui_px(40);
    ImRect rect(span.x0, mid - h / 2, span.x1, mid + h / 2);
    Hit hit = hit_area(rect, ImGui::GetID("skin menu button"));
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(rect.Min, rect.Max, ui_colour_u32(hit.hovered ? p.raised : p.panel), ui_px(10));
    draw->AddRect(rect.Min, rect.Max, ui_colour_u32(p.border), ui_px(10), 0, 1.0f);
    float x = rect.Min.x + pad;
    ui_draw_icon("palette", ImVec2(x, mid - ui_px(8)), ImVec2(x + ui_px(16), mid + ui_px(8)), p.accent2);
    x += ui_px(16) + gap;
    if (!compact) {
        ImFont* font = ui_font(UiFamily::Medium, 14);
        if (font == nullptr) font = ImGui::GetFont();
        draw->AddText(font, font->FontSize, ImVec2(x, mid - font->FontSize / 2), ui_colour_u32(p.text), text.c_str());
    } else if (hit.hovered) {
        ImGui::SetTooltip("%s", text.c_str());
    }
    // The chevron is placed from the right edge. At compact width this puts it exactly one gap
    // after the icon.
    const float chevron = rect.Max.x - pad - ui_px(14);
    ui_draw_icon("chevron-down", ImVec2(chevron, mid - ui_px(7)), ImVec2(chevron + ui_px(14), mid + ui_px(7)),
                 p.muted);
    // The popup block below runs every frame, but it shows content only once this has opened it.
    if (hit.clicked) ImGui::OpenPopup("skin menu");

    std::optional<std::string> picked;
    // Anchored by its top-right corner just below the trigger's right edge. The position is set
    // only on the frame the popup appears.
    ImGui::SetNextWindowPos(ImVec2(rect.Max.x, rect.Max.y + ui_px(6)), ImGuiCond_Appearing, ImVec2(1, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(ui_px(6), ui_px(6)));
    if (ImGui::BeginPopup("skin menu")) {
        skin_menu_items(p, picked);
        ImGui::EndPopup();
    }
    ImGui::PopStyleVar();
    // The pick is saved once the popup has ended and every item has been drawn.
    if (picked) ui_save_skin(app, *picked);
}

// One pill of the title-bar group: the OBS pill, the update notice or a badge.
struct TopPill {
    Rgba fill, outline;
    std::string icon, text;
    Rgba text_colour, icon_colour;
    const char* click_id = nullptr;  // set for a pill that opens Settings when clicked
    std::string tooltip;
};

// The whole width is the 12-point text plus 44 points. The compact pill below is a fixed 28
// points, which matches the 28-point height, mid ± 14, that draw_pill uses.
float pill_width(std::string_view text) { return text_width(UiFamily::Medium, 12, text) + ui_px(44); }
float compact_pill_width() { return ui_px(28); }

// The pill over `span`, centred on `mid`. Reduced to its icon, it names itself in a tooltip.
void draw_pill(UiApp& app, const TopPill& pill, const UiTopBarSpan& span, float mid) {
    const bool compact = span.fit == UiTopBarFit::Compact;
    const ImRect rect(span.x0, mid - ui_px(14), span.x1, mid + ui_px(14));
    // ui_status_pill draws at the cursor, so the cursor is moved to the span first.
    ImGui::SetCursorScreenPos(rect.Min);
    bool hovered = false;
    if (!compact) {
        hovered =
            ui_status_pill(pill.fill, pill.outline, pill.icon, pill.text, pill.text_colour, pill.icon_colour).hovered;
    } else {
        // Dummy makes the rectangle a layout item, so IsItemHovered works for the compact form.
        ImGui::Dummy(rect.GetSize());
        hovered = ImGui::IsItemHovered();
        ImDrawList* draw = ImGui::GetWindowDrawList();
        draw->AddRectFilled(rect.Min, rect.Max, ui_colour_u32(pill.fill), ui_px(14));
        draw->AddRect(rect.Min, rect.Max, ui_colour_u32(pill.outline), ui_px(14), 0, 1.0f);
        const ImVec2 c = rect.GetCenter();
        ui_draw_icon(pill.icon, ImVec2(c.x - ui_px(7), c.y - ui_px(7)), ImVec2(c.x + ui_px(7), c.y + ui_px(7)),
                     pill.icon_colour);
    }
    // A clickable pill registers its own hit area over the same rectangle, and that hover replaces
    // the one found above.
    if (pill.click_id != nullptr) {
        Hit hit = hit_area(rect, ImGui::GetID(pill.click_id));
        hovered = hit.hovered;
        if (hit.clicked) app.page = UiPage::Settings;
    }
    if (!hovered) return;
    // A compact pill shows its label, with the tooltip on a second line when there is one. A whole
    // pill already shows its label, so it shows only the tooltip.
    if (compact && !pill.tooltip.empty())
        ImGui::SetTooltip("%s\n%s", pill.text.c_str(), pill.tooltip.c_str());
    else if (compact)
        ImGui::SetTooltip("%s", pill.text.c_str());
    else if (!pill.tooltip.empty())
        ImGui::SetTooltip("%s", pill.tooltip.c_str());
}

TopPill obs_pill(const UiApp& app) {
    const SkinPalette& p = app.palette;
    // Without a handle, a default ObsStatus is used. The initial values below are also the look
    // kept for Kind::Off.
    ObsStatus status = app.handles.obs ? obs_status(app.handles.obs) : ObsStatus{};
    TopPill pill{p.panel, p.border, "circle-minus", "OBS off", p.text, p.muted, nullptr, {}};
    switch (status.kind) {
        case ObsStatus::Kind::Off: break;
        case ObsStatus::Kind::Connecting:
            pill.text = "OBS connecting", pill.icon = "hourglass", pill.icon_colour = p.warn;
            break;
        case ObsStatus::Kind::Connected:
            pill.text = "OBS connected", pill.icon = "circle-check", pill.icon_colour = p.ok;
            break;
        case ObsStatus::Kind::Error:
            pill.text = "OBS not connected", pill.icon = "circle-alert", pill.icon_colour = p.error;
            break;
    }
    // Only an error that carries a message becomes clickable; clicking leads to Settings, and the
    // message serves as the tooltip.
    if (status.kind == ObsStatus::Kind::Error && !status.error.empty()) {
        pill.click_id = "obs pill";
        pill.tooltip = status.error + ". Click for the steps in Settings.";
    }
    return pill;
}

// The pills of this frame, from the right: OBS, the update notice, REC, LIVE.
std::vector<TopPill> top_pills(const UiApp& app, const BusSnapshot& snapshot) {
    const SkinPalette& p = app.palette;
    // The vector runs right to left: the first pill sits next to the skin menu, and the layout
    // gives way from the last pill.
    std::vector<TopPill> pills{obs_pill(app)};
    UpdateState update = update_state();
    if (update.status == UpdateStatus::Available)
        pills.push_back(TopPill{p.panel, p.accent, "sparkles", "Update " + update.manifest.version, p.text, p.accent,
                                "update pill", "Open Settings to install it"});
    const UiSceneBadges badges = ui_scene_badges(snapshot.text);
    // Both badges share one pulse colour, so they pulse in step.
    const Rgba fill = ui_badge_pulse(p.error, app.config.reduce_motion, ImGui::GetTime());
    if (badges.rec) pills.push_back(TopPill{fill, p.error, "radio", "REC", kWhite, kWhite, nullptr, {}});
    if (badges.live) pills.push_back(TopPill{fill, p.error, "radio", "LIVE", kWhite, kWhite, nullptr, {}});
    return pills;
}

// The second line of the status block as it is drawn, and the width it needs whole: a name longer
// than 20 characters is measured up to its 20th, so that a long name does not push every pill out.
std::string status_name(const BusSnapshot& snapshot) {
    return to_upper_full(snapshot.game.empty() ? std::string("Nothing detected") : snapshot.game);
}
// Example: a 30-character name is measured as its first 20 characters, upper-cased, plus the
// appended mark. The status then asks for less room than the whole name.
float status_need(const BusSnapshot& snapshot) {
    if (snapshot.game.empty()) return text_width(UiFamily::Display, 24, status_name(snapshot));
    constexpr size_t kWholeName = 20;
    if (utf8_length(snapshot.game) <= kWholeName) return text_width(UiFamily::Display, 26, status_name(snapshot));
    return text_width(UiFamily::Display, 26, to_upper_full(utf8_cut(snapshot.game, kWholeName)) + "\xE2\x80\xA6");
}

}  // namespace

// "process" and "obs" get fixed sentences, and an empty source gives plain "Detected". Any other
// source is shown as given after "Detected via".
std::string ui_detected_via_text(std::string_view via) {
    if (via == "process") return "Detected from the running program";
    if (via == "obs") return "Detected from OBS game capture";
    if (via.empty()) return "Detected";
    return "Detected via " + std::string(via);
}

UiTopBarLayout ui_top_bar_layout(const UiTopBarRow& row) {
    const size_t pills = row.pills.size();
    // Give-way step k: 1 takes the skin menu's label; 2 .. pills + 1 shrink the pills, the
    // leftmost first; pills + 2 .. 2 pills + 1 take them away in the same order. `squeezed` is set
    // when an item had to go only for want of room, out of that order.
    auto place = [&](size_t steps, bool& squeezed) {
        UiTopBarLayout out;
        squeezed = false;
        float x = row.right;
        // The buttons are always placed whole at the far right; only the items to their left give
        // way.
        out.buttons = {x - row.buttons, x, UiTopBarFit::Whole};
        x = out.buttons.x0 - row.buttons_gap;
        const bool skin_compact = steps >= 1;
        const float skin = skin_compact ? row.skin_compact : row.skin;
        // A skin menu that does not fit at this step's width is hidden and marks the layout
        // squeezed. This also hides every pill, because each pill checks squeezed.
        if (x - skin < row.left) {
            out.skin = {x, x, UiTopBarFit::Hidden};
            squeezed = true;
        } else {
            out.skin = {x - skin, x, skin_compact ? UiTopBarFit::Compact : UiTopBarFit::Whole};
            x = out.skin.x0 - row.gap;
        }
        out.pills.resize(pills);
        for (size_t i = 0; i < pills; ++i) {
            const size_t from_left = pills - 1 - i;  // 0 for the leftmost pill
            UiTopBarFit fit = UiTopBarFit::Whole;
            // Example with three pills: i = 0 is the rightmost pill (from_left 2), which turns
            // compact at step 4 and hides at step 7. The leftmost pill, i = 2, turns compact at
            // step 2 and hides at step 5.
            if (steps >= 2 + from_left) fit = UiTopBarFit::Compact;
            if (steps >= 2 + pills + from_left) fit = UiTopBarFit::Hidden;
            const float width = fit == UiTopBarFit::Whole ? row.pills[i].whole : row.pills[i].compact;
            if (fit != UiTopBarFit::Hidden && (squeezed || x - width < row.left)) {
                fit = UiTopBarFit::Hidden;
                squeezed = true;  // and every pill left of this one goes too
            }
            if (fit == UiTopBarFit::Hidden) {
                out.pills[i] = {x, x, UiTopBarFit::Hidden};
                continue;
            }
            out.pills[i] = {x - width, x, fit};
            x -= width + row.gap;
        }
        // The status gets whatever room is left. Whole needs its measured width and at least
        // status_min. Compact accepts any positive room from status_min up. Less than that hides
        // it.
        const float room = x - row.left;
        if (room >= std::max(row.status, row.status_min))
            out.status = {row.left, x, UiTopBarFit::Whole};
        else if (room >= row.status_min && room > 0)
            out.status = {row.left, x, UiTopBarFit::Compact};
        else
            out.status = {row.left, row.left, UiTopBarFit::Hidden};
        return out;
    };
    // At step last = 2 × pills + 1 every pill is hidden. The loop returns the first earlier step
    // that squeezes nothing and keeps the status whole; otherwise step last is used as it is, even
    // with a compact or hidden status. Example: with no pills, step 0 tries the whole skin menu
    // and step 1 the compact one.
    const size_t last = 2 * pills + 1;
    bool squeezed = false;
    for (size_t steps = 0; steps < last; ++steps) {
        UiTopBarLayout layout = place(steps, squeezed);
        if (!squeezed && layout.status.fit == UiTopBarFit::Whole) return layout;
    }
    return place(last, squeezed);
}

UiSceneBadges ui_scene_badges(std::string_view scene_line) {
    UiSceneBadges badges;
    // Splits the scene line on the separator and flags only a piece that equals REC or LIVE
    // exactly. Example: the pieces Main and REC set rec alone, while a piece such as RECORD sets
    // nothing.
    constexpr std::string_view kSeparator = " \xC2\xB7 ";
    size_t start = 0;
    while (true) {
        const size_t end = scene_line.find(kSeparator, start);
        // With end at npos, substr takes the rest of the line.
        const std::string_view piece = scene_line.substr(start, end == std::string_view::npos ? end : end - start);
        if (piece == "REC") badges.rec = true;
        if (piece == "LIVE") badges.live = true;
        if (end == std::string_view::npos) break;
        start = end + kSeparator.size();
    }
    return badges;
}

Rgba ui_badge_pulse(Rgba colour, bool reduce_motion, double seconds) {
    // Without reduced motion, the factor swings between 0.8 and 1.0. Since |sin(3t)| repeats every
    // π / 3 seconds, a full cycle lasts about 1.05 s.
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
    // Rounding puts mid on a whole pixel, so items centred on it do too.
    const float mid = std::round((top + bottom) / 2);

    ui_window_drag_area(app, left, top, right, bottom);

    const std::vector<TopPill> pills = top_pills(app, snapshot);
    UiTopBarRow row;
    row.left = left;
    row.right = right;
    // Three 40-point buttons with two 2-point gaps, which matches what window_buttons draws.
    row.buttons = 3 * ui_px(40) + 2 * ui_px(2);
    row.buttons_gap = ui_px(12);
    row.gap = ui_px(10);
    row.skin = skin_menu_width("Skin: " + p.name, false);
    // The compact width does not depend on the text, so an empty string is passed.
    row.skin_compact = skin_menu_width({}, true);
    for (const TopPill& pill : pills) row.pills.push_back({pill_width(pill.text), compact_pill_width()});
    row.status = status_need(snapshot);
    // status_min is the width of the same short mark that status_need appends, measured at 26
    // points.
    row.status_min = text_width(UiFamily::Display, 26, "\xE2\x80\xA6");
    const UiTopBarLayout layout = ui_top_bar_layout(row);

    // The return value is not used, because the layout has already fixed every span.
    window_buttons(app, layout.buttons.x1, mid);
    if (layout.skin.fit != UiTopBarFit::Hidden) skin_menu(app, layout.skin, mid);
    for (size_t i = 0; i < pills.size(); ++i)
        if (layout.pills[i].fit != UiTopBarFit::Hidden) draw_pill(app, pills[i], layout.pills[i], mid);
    if (layout.status.fit != UiTopBarFit::Hidden)
        status_block(snapshot, p, left, mid, layout.status.x1 - layout.status.x0);

    // The bottom line runs across the whole panel, margins included.
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(pos.x, pos.y + size.y - 1), ImVec2(pos.x + size.x, pos.y + size.y),
                                              ui_colour_u32(p.border));
    ImGui::PopClipRect();
}

}  // namespace quorrel
