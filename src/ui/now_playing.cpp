/*
 * Builds the Now playing page. With no game and no history, it draws a centred onboarding screen:
 * an icon tile, a heading, three step cards and two buttons. Otherwise it lays out the stats panel
 * and a side column that holds the Sources and On stream cards. At 860 points or wider the two sit
 * side by side: the panel takes all but 340 points, the column 320, with a 20 point gap. On
 * narrower windows they stack. Everything is recomputed each frame from the available width, and
 * the second onboarding step follows the OBS connection state.
 */
#include "ui/now_playing.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "text/unicode.h"
#include "ui/explorer.h"
#include "ui/icons.h"
#include "ui/kit.h"
#include "ui/page_card.h"
#include "ui/plugin_common.h"
#include "ui/sidebar.h"
#include "ui/stats_panel.h"
#include "ui/toast.h"

namespace quorrel {

namespace {

// A clickable line of text (no frame); true on a click.
bool text_link(std::string_view text, float size, Rgba colour) {
    // The position is taken before the invisible button moves the cursor on, so the text is drawn
    // over the button's own rectangle.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 extent(ui_text_width(UiFamily::Proportional, size, text), ui_line_height(UiFamily::Proportional, size));
    // The text is also the button's ImGui id, so each link's text has to be unique within the
    // current ID scope.
    const std::string id(text);
    const bool clicked = ImGui::InvisibleButton(id.c_str(), extent);
    ui_hand_over_last_item();
    ImFont* font = ui_font(UiFamily::Proportional, size);
    ui_fonts_note_text(font, text);
    // Without a loaded font the link still takes its space and its clicks but draws no text.
    if (font != nullptr)
        ImGui::GetWindowDrawList()->AddText(font, font->FontSize, at, ui_colour_u32(colour), text.data(),
                                            text.data() + text.size());
    return clicked;
}

void sources_card(UiApp& app, const BusSnapshot& snapshot) {
    const SkinPalette& p = app.palette;
    ui_display_label(p.text, "Sources");
    // Rows in the card are 6 points apart; the style is popped only after the Manage plugins link.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, ui_px(6)));
    std::vector<PluginPtr> listed;
    // A plugin is listed when the host has it enabled, or when the snapshot carries a status for
    // its id. A plugin turned off after reporting therefore stays listed. Without a host the list
    // is empty and the hint below shows.
    if (app.handles.host)
        for (const auto& plugin : plugin_host_plugins(app.handles.host))
            if (plugin_host_is_enabled(app.handles.host, *plugin) || snapshot.statuses.contains(plugin->id()))
                listed.push_back(plugin);
    if (listed.empty())
        ui_text(UiFamily::Proportional, 14, p.muted, "No plugins on. Turn on the games you play in Plugins.", true);
    for (const auto& plugin : listed) {
        const UiStatusLine status = ui_plugin_status_icon(app, *plugin, snapshot);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const float right = at.x + ImGui::GetContentRegionAvail().x;
        // The row is the tallest of the interact height, the 16 point icon and a 13 point line.
        // This lets rows line up with interactive widgets, and icon, name and status are each
        // centred vertically in it.
        const float row = std::max({ui_interact_height(), ui_px(16), ui_line_height(UiFamily::Proportional, 13)});
        ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + (row - ui_px(16)) / 2));
        ui_add_icon(status.icon, 16, status.colour);
        const std::string name = plugin->name();
        // The name starts 24 points in: 16 for the icon and 8 of gap.
        const float name_left = at.x + ui_px(24);
        const float line13 = ui_line_height(UiFamily::Proportional, 13);
        ImGui::SetCursorScreenPos(ImVec2(name_left, at.y + (row - line13) / 2));
        ui_text(UiFamily::Proportional, 13, p.text, name);
        const float name_right = name_left + ui_text_width(UiFamily::Proportional, 13, name) + ui_px(8);
        // The status is right-aligned in whatever is left after the name and 8 points. Example:
        // right at 320 with the name ending at 192 gives name_right 200 and room 120. A status 150
        // wide is then placed at 200 and limited to 120.
        const float room = std::max(0.0f, right - name_right);
        const float status_width = std::min(room, ui_text_width(UiFamily::Proportional, 12, status.text));
        ImGui::SetCursorScreenPos(
            ImVec2(right - status_width, at.y + (row - ui_line_height(UiFamily::Proportional, 12)) / 2));
        ui_text_one_line(UiFamily::Proportional, 12, p.muted, status.text, room);
        // The cursor returns to the row's start, and a full-width Dummy of the row height claims
        // the row. The next row then begins below it, wherever the texts left the cursor.
        ImGui::SetCursorScreenPos(at);
        ImGui::Dummy(ImVec2(right - at.x, row));
    }
    ui_space(2);
    // The link switches the app to the Plugins page.
    if (text_link("Manage plugins", 13, p.accent2)) app.page = UiPage::Plugins;
    ImGui::PopStyleVar();
}

void on_stream_card(UiApp& app) {
    const SkinPalette& p = app.palette;
    ui_display_label(p.text, "On stream");
    ui_text(UiFamily::Proportional, 14, p.muted,
            "Your overlay reads this app every few seconds. Pop-ups appear within a second.", true);
    ui_space(4);
    if (ui_page_button(p, UiButtonStyle::Primary, "Copy link").clicked) {
        ImGui::SetClipboardText(ui_feed_json_link(app).c_str());
        ui_set_toast(app.toast, "Feed link copied. Paste it in the builder.");
    }
    ImGui::SameLine();
    if (ui_page_button(p, UiButtonStyle::Secondary, "Builder").clicked) ui_open_in_explorer(ui_builder_address());
}

void side_column(UiApp& app, const BusSnapshot& snapshot) {
    // The two cards are 16 points apart and share the column's full width.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, ui_px(16)));
    const float width = ImGui::GetContentRegionAvail().x;
    {
        // Each card lives in its own block, so one card ends before the next begins.
        UiCard card(app.palette, width);
        sources_card(app, snapshot);
    }
    {
        UiCard card(app.palette, width);
        on_stream_card(app);
    }
    ImGui::PopStyleVar();
}

// Draws `text` centred in the row from `left` over `width`.
void centred_text(UiFamily family, float size, Rgba colour, const std::string& text, float left, float width) {
    const float text_width = ui_text_width(family, size, text);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Text that fits is centred on one line; longer text wraps inside a region of `width` starting
    // at `left`.
    if (text_width <= width) {
        ImGui::SetCursorScreenPos(ImVec2(left + (width - text_width) / 2, at.y));
        ui_text(family, size, colour, text);
    } else {
        ImGui::SetCursorScreenPos(ImVec2(left, at.y));
        UiRegion region(width);
        ui_text(family, size, colour, text, true);
    }
    // The cursor's x goes back to `left` so the caller's next item lines up with the row again.
    ImGui::SetCursorScreenPos(ImVec2(left, ImGui::GetCursorScreenPos().y));
}

void onboarding_step(int number, const OnboardingStep& step, const SkinPalette& p) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float content = ImGui::GetContentRegionAvail().x;
    // The number sits in a 40 point circle of radius 20 and is shown one-based: step index 0 shows
    // 1.
    const float side = ui_px(40);
    ImGui::Dummy(ImVec2(side, side));
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 centre(at.x + side / 2, at.y + side / 2);
    draw->AddCircleFilled(centre, ui_px(20), ui_colour_u32(p.accent_tint), 48);
    const std::string digits = std::to_string(number + 1);
    if (ImFont* font = ui_font(UiFamily::Display, 20)) {
        const ImVec2 size = font->CalcTextSizeA(font->FontSize, FLT_MAX, -1.0f, digits.c_str());
        draw->AddText(font, font->FontSize, ImVec2(centre.x - size.x / 2, centre.y - size.y / 2),
                      ui_colour_u32(p.accent), digits.c_str());
    }
    ImGui::SameLine(0, ui_px(16));
    // The text column starts 16 points right of the circle and takes the rest of the width, never
    // less than zero.
    const float text_width = std::max(0.0f, content - side - ui_px(16));
    UiRegion column(text_width);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, ui_px(4)));
    ui_text(UiFamily::Semibold, 16, p.text, step.title);
    ui_text(UiFamily::Proportional, 14, p.muted, step.help, true);
    // The step's state line reuses the card header widget, with the step's icon and state colour.
    ui_card_header(p, step.icon, step.state, step.state_colour);
    ImGui::PopStyleVar();
}

void onboarding_buttons(UiApp& app, float left, float width) {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID key = ImGui::GetID("fr_buttons");
    // The buttons are centred without knowing their width in advance, using the span measured last
    // frame from ImGui state storage (300 points on the first frame). Example: width 800 and a
    // span of 300 leave 250 on the left. The side space is rounded to 1/32.
    const float remembered = storage->GetFloat(key, ui_px(300));
    const float space = std::round(std::max(0.0f, (width - remembered) / 2) * 32) / 32;
    const float start = left + space;
    ImGui::SetCursorScreenPos(ImVec2(start, ImGui::GetCursorScreenPos().y));
    const SkinPalette& p = app.palette;
    if (ui_page_button(p, UiButtonStyle::Primary, "Open builder").clicked) ui_open_in_explorer(ui_builder_address());
    ImGui::SameLine();
    if (ui_page_button(p, UiButtonStyle::Secondary, "OBS settings").clicked) app.page = UiPage::Settings;
    // The span is stored from the row start to the second button's right edge, for the next
    // frame's centring.
    storage->SetFloat(key, ImGui::GetItemRectMax().x - start);
}

void onboarding(UiApp& app) {
    const SkinPalette& p = app.palette;
    ObsStatus obs;
    // Without an OBS handle the steps are built from a default ObsStatus.
    if (app.handles.obs) obs = obs_status(app.handles.obs);
    const auto steps = ui_onboarding_steps(obs, p);

    const float left = ImGui::GetCursorScreenPos().x;
    const float width = ImGui::GetContentRegionAvail().x;
    // The step cards are at most 640 points wide and centred in the page.
    const float w = std::min(width, ui_px(640));
    ui_space(12);

    const float tile = ui_px(84);
    // An 84 point tile is centred horizontally with corner radius 22. The icon is inset 22 on each
    // side, leaving it 40 points square.
    ImGui::SetCursorScreenPos(ImVec2(left + (width - tile) / 2, ImGui::GetCursorScreenPos().y));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(tile, tile));
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 end(at.x + tile, at.y + tile);
    draw->AddRectFilled(at, end, ui_colour_u32(p.accent_tint), ui_px(22));
    draw->AddRect(at, end, ui_colour_u32(p.accent), ui_px(22), 0, 1.0f);
    const float inset = ui_px(22);
    ui_draw_icon("gamepad-2", ImVec2(at.x + inset, at.y + inset), ImVec2(end.x - inset, end.y - inset), p.accent);
    // The Dummy left the cursor at the tile's x, so x is set back to the page's left edge before
    // spacing on.
    ImGui::SetCursorScreenPos(ImVec2(left, ImGui::GetCursorScreenPos().y));
    ui_space(16);

    centred_text(UiFamily::Display, 32, p.text, to_upper_full("Ready when you are"), left, width);
    ui_space(4);
    centred_text(UiFamily::Proportional, 15, p.muted,
                 "No game detected yet. Three steps and your overlay shows live stats, pop-ups and clips.", left,
                 width);
    ui_space(16);

    // The loop runs over exactly the three steps ui_onboarding_steps returns.
    for (int n = 0; n < 3; ++n) {
        ImGui::SetCursorScreenPos(ImVec2(left + (width - w) / 2, ImGui::GetCursorScreenPos().y));
        {
            UiCard card(p, w);
            onboarding_step(n, steps[static_cast<std::size_t>(n)], p);
        }
        ImGui::SetCursorScreenPos(ImVec2(left, ImGui::GetCursorScreenPos().y));
        ui_space(4);
    }
    ui_space(12);
    onboarding_buttons(app, left, width);
}

}  // namespace

std::array<OnboardingStep, 3> ui_onboarding_steps(const ObsStatus& obs, const SkinPalette& palette) {
    OnboardingStep game{"Waiting for a game\xE2\x80\xA6", "Start any game",
                        "Steam, Epic, Battle.net, emulators: the app spots it by its program or by what OBS captures.",
                        "hourglass", palette.warn};
    OnboardingStep connect{"", "Connect OBS (optional)",
                           "In OBS: Tools \xE2\x80\xBA WebSocket Server Settings \xE2\x80\xBA Enable. Paste the password "
                           "in Settings.",
                           "plug", palette.warn};
    // Only the second step changes. Off keeps the plug in warn colour, Connecting shows the
    // hourglass in warn, Connected a check in the ok colour, and Error appends obs.error in the
    // error colour.
    switch (obs.kind) {
        case ObsStatus::Kind::Off: connect.state = "Not connected"; break;
        case ObsStatus::Kind::Connecting:
            connect.state = "Connecting\xE2\x80\xA6";
            connect.icon = "hourglass";
            break;
        case ObsStatus::Kind::Connected:
            connect.state = "Connected";
            connect.icon = "circle-check";
            connect.state_colour = palette.ok;
            break;
        case ObsStatus::Kind::Error:
            connect.state = "Not connected: " + obs.error;
            connect.icon = "circle-alert";
            connect.state_colour = palette.error;
            break;
    }
    OnboardingStep overlay{"Feed link at the bottom left", "Add the overlay",
                           "Open the builder, tick \xE2\x80\x9CUse the companion app\xE2\x80\x9D, copy the link into a "
                           "Browser source.",
                           "link", palette.accent2};
    return {std::move(game), std::move(connect), std::move(overlay)};
}

// The feed address of this run with "/feed.json" appended.
std::string ui_feed_json_link(const UiApp& app) { return ui_feed_address(app) + "/feed.json"; }

std::string ui_builder_address() { return QUORREL_SITE_BASE; }

void ui_now_playing_page(UiApp& app, const BusSnapshot& snapshot) {
    // Onboarding shows only while the snapshot has neither a game nor any history entry.
    if (snapshot.game.empty() && snapshot.history.empty()) {
        onboarding(app);
        return;
    }
    const float width = ImGui::GetContentRegionAvail().x;
    // 860 points hold a stats panel of at least 520, the 20 point gap and the 320 point column.
    if (width >= ui_px(860)) {
        {
            UiRegion left(width - ui_px(340));
            ui_stats_panel(app, snapshot);
        }
        ImGui::SameLine(0, ui_px(20));
        UiRegion right(ui_px(320));
        side_column(app, snapshot);
        return;
    }
    ui_stats_panel(app, snapshot);
    side_column(app, snapshot);
}

}  // namespace quorrel
