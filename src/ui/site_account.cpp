/*
 * Handles the account controls on the Overlay page: connecting with a typed token, reloading, and
 * disconnecting. Each one saves the token through the configuration setter, discards unsaved look
 * edits, and resets or starts a call in ui/site.
 */
#include "ui/site_account.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "text/unicode.h"
#include "ui/kit.h"
#include "ui/plugin_common.h"
#include "ui/settings_page.h"
#include "ui/toast.h"

namespace quorrel {

SiteLink ui_site_link(UiApp& app) { return SiteLink{app.site, app.handles.jobs, app.repaint, app.notices}; }

void ui_site_connect(UiApp& app, std::string_view typed_token) {
    std::string token(trim_unicode_whitespace(typed_token));
    // The order matters: the token is saved and the edits are dropped before site_reset raises the
    // call number. The spawned call then carries the new number, and answers of calls for the
    // previous account are dropped.
    ui_save_account_token(app, token);
    app.token_input.clear();
    app.overlay_look.reset();
    site_reset(*app.site);
    site_spawn_sync(ui_site_link(app), token, std::nullopt);
}

void ui_site_disconnect(UiApp& app) {
    ui_save_account_token(app, std::string());
    // No call is started; the reset alone discards answers of calls still running.
    site_reset(*app.site);
    app.overlay_look.reset();
}

void ui_agent_token_field(UiApp& app) {
    // The field is centred on the row of the (taller) button.
    const float row_top = ImGui::GetCursorPosY();
    ui_push_field_padding(10);
    // Centres the field on the 40 px button row: with a 30 px frame the field moves down 5 px, and
    // never above the row top.
    ImGui::SetCursorPosY(row_top + std::max(0.0f, (ui_px(40) - ImGui::GetFrameHeight()) / 2));
    ImGui::SetNextItemWidth(ui_px(320));
    ImGui::InputTextWithHint("##agent_token", "Agent token", &app.token_input, ImGuiInputTextFlags_Password);
    ImGui::PopStyleVar();
    ImGui::SameLine();
    // The button goes back to the row top so it lines up with the row rather than the shifted
    // field.
    ImGui::SetCursorPosY(row_top);
    const bool filled = !trim_unicode_whitespace(app.token_input).empty();
    if (ui_page_button_enabled(app.palette, UiButtonStyle::Primary, "Connect", filled).clicked)
        ui_site_connect(app, app.token_input);
}

void ui_site_account_row(UiApp& app, bool loaded) {
    if (ui_page_button(app.palette, UiButtonStyle::Secondary, loaded ? "Reload from the website" : "Try again")
            .clicked) {
        app.overlay_look.reset();  // unsaved edits give way to what the website holds
        // Reloads with the stored token, not with the token field.
        site_spawn_sync(ui_site_link(app), app.config.account_token, std::nullopt);
    }
    ImGui::SameLine();
    if (ui_page_button(app.palette, UiButtonStyle::Secondary, "Disconnect").clicked) ui_site_disconnect(app);
}

}  // namespace quorrel
