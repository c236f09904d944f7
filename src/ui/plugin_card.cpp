/*
 * Draws the content of one plugin card in ImGui, placing most of the header with absolute cursor
 * positions. A 40 px header row holds the icon badge, a title block cut with an ellipsis, and the
 * on/off switch. Under it come the description, an optional AI question box, the status line,
 * action buttons that wrap onto new lines, and a collapsible settings form. Clicks do not change
 * state directly: they go to the spawn helpers, which run the work on the job pool, or they set
 * app.consent_plugin so the permission prompt appears. The body is padded to a minimum height so
 * cards in a row match.
 */
#include "ui/plugin_card.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "platform/folders.h"
#include "text/unicode.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/kit.h"
#include "ui/plugin_settings.h"

namespace quorrel {

namespace {

// When the font is missing, the scaled point size stands in for its height.
float font_size(ImFont* font, float points) { return font != nullptr ? font->FontSize : ui_px(points); }

ImVec2 text_size(ImFont* font, std::string_view text) {
    if (font == nullptr) font = ImGui::GetFont();
    return font->CalcTextSizeA(font->FontSize, FLT_MAX, -1.0f, text.data(), text.data() + text.size());
}

// The name in semibold 16 on one line, cut with an ellipsis where it would pass `max_x`; under it
// the kind, upper-cased, in the display face at 12.
void title_block(const Plugin& plugin, ImVec2 at, float max_x, Rgba name_colour, Rgba kind_colour) {
    ImFont* name_font = ui_font(UiFamily::Semibold, 16);
    const std::string name = plugin.name();
    float name_h = font_size(name_font, 16);
    ImGui::SetCursorScreenPos(at);
    // RenderTextEllipsis only draws, so this Dummy reserves the name's line in the layout. The
    // width clamps to 0 when max_x lies left of `at`.
    ImGui::Dummy(ImVec2(std::max(0.0f, max_x - at.x), name_h));
    ImGui::PushFont(name_font);
    ImGui::PushStyleColor(ImGuiCol_Text, ui_colour_to_imgui(name_colour));
    // The text is clipped and cut with an ellipsis at the same max_x.
    ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), at, ImVec2(max_x, at.y + name_h), max_x, max_x,
                              name.c_str(), name.c_str() + name.size(), nullptr);
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + name_h + ui_px(2)));
    ui_add_display_text(ui_plugin_kind_label(plugin.kind()), 12, kind_colour);
}

// Must match title_block's spacing (name, 2 px gap, kind) so the header can centre the block on
// its 40 px row.
float title_block_height() {
    return font_size(ui_font(UiFamily::Semibold, 16), 16) + ui_px(2) + font_size(ui_font(UiFamily::Display, 12), 12);
}

// The form appears only if some key other than "enabled" exists, since the switch already covers
// that key. {"enabled":true} gives no form; {"enabled":true,"port":1} gives one.
bool has_form(const Json& defaults) {
    if (!defaults.is_object()) return false;
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        if (it.key() != "enabled") return true;
    return false;
}

}  // namespace

const char* ui_plugin_help_line(std::string_view id) {
    if (id == "automations") return "Rule format, every action, presets and event types: docs/automations.md";
    if (id == "logrules") return "Rule format, title templates, examples and error messages: docs/log-rules.md";
    return nullptr;
}

std::string_view ui_plugin_kind_label(PluginKind kind) {
    switch (kind) {
        case PluginKind::Game: return "Game";
        case PluginKind::Automation: return "Automation";
        case PluginKind::Ai: return "AI";
        case PluginKind::Core: return "Core";
    }
    // Reached only for a value outside the enum's four cases.
    return "Game";
}

// The first item of a row never moves. For example, with the right edge at 500, a 100 px item
// whose SameLine position is 420 ends at 520, so it moves to a new line.
void ui_flow_item(float width, bool first) {
    if (first) return;
    ImGui::SameLine();
    float right = ImGui::GetContentRegionMaxAbs().x;
    if (ImGui::GetCursorScreenPos().x + width > right) ImGui::NewLine();
}

void ui_plugin_enable_toggle(UiApp& app, const Plugin& plugin, const std::string& id, bool enabled) {
    bool value = enabled;
    const std::string label = "Turn " + plugin.name() + " on or off";
    if (!ui_toggle_switch(app.palette, value, label).changed) return;
    // Only turning a plugin on can raise the prompt, and only when a host exists to ask. Turning
    // one off always applies at once.
    if (value && app.handles.host && plugin_host_needs_permission(app.handles.host, plugin)) {
        // The settings stay as they are: the switch shows off again while the prompt asks.
        app.consent_plugin = id;
        return;
    }
    ui_spawn_apply_plugin_config(app, id, Json{{"enabled", value}}, value ? "turned on" : "turned off");
}

void ui_plugin_card_header(UiApp& app, const UiPluginCard& card) {
    const SkinPalette& p = app.palette;
    const float row = ui_px(40);
    ImVec2 at = ImGui::GetCursorScreenPos();
    float right = ImGui::GetContentRegionMaxAbs().x;
    ui_icon_badge(p, ui_icon_for_plugin(card.id), 40, card.enabled ? p.accent : p.muted);
    const float toggle_w = ui_px(44);
    // The title starts after the 40 px badge plus one item spacing and stops one spacing before
    // the 44 px switch.
    float title_x = at.x + row + ImGui::GetStyle().ItemSpacing.x;
    float title_max = right - toggle_w - ImGui::GetStyle().ItemSpacing.x;
    // The title block is centred on the row: (40 - block height) / 2 from the top.
    title_block(*card.plugin, ImVec2(title_x, at.y + (row - title_block_height()) / 2), title_max, p.text, p.muted);
    // The switch is centred as if it were 24 px high.
    ImGui::SetCursorScreenPos(ImVec2(right - toggle_w, at.y + (row - ui_px(24)) / 2));
    ui_plugin_enable_toggle(app, *card.plugin, card.id, card.enabled);
    // The cursor returns to just below the row whatever the title or switch did. The Dummy commits
    // that position so the group's extent covers the row.
    ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + row));
    ImGui::Dummy(ImVec2(0, 0));
}

void ui_plugin_action_buttons(UiApp& app, const std::string& id, const std::vector<std::string>& actions) {
    ImFont* font = ui_font(UiFamily::Display, 15);
    for (std::size_t i = 0; i < actions.size(); ++i) {
        // The width is estimated from the upper-cased label in the display face at 15, plus 14 px
        // a side, and is only used to decide where the row wraps.
        float width = text_size(font, to_upper_full(actions[i])).x + 2 * ui_px(14);
        ui_flow_item(width, i == 0);
        if (ui_page_button(app.palette, UiButtonStyle::Secondary, actions[i]).clicked)
            ui_spawn_plugin_action(app, id, actions[i]);
    }
}

void ui_plugin_card_body(UiApp& app, const UiPluginCard& card) {
    const SkinPalette& p = app.palette;
    const Plugin& plugin = *card.plugin;
    ImVec2 top = ImGui::GetCursorScreenPos();
    ImGui::BeginGroup();
    ui_plugin_card_header(app, card);

    ui_space(4);
    ImGui::PushFont(ui_font(UiFamily::Proportional, 14));
    ImGui::PushStyleColor(ImGuiCol_Text, ui_colour_to_imgui(p.muted));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(plugin.description().c_str());
    if (const char* help = ui_plugin_help_line(card.id)) ImGui::TextUnformatted(help);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ui_space(6);

    // Without a host there are no actions, so neither the question box nor the buttons appear.
    std::vector<std::string> actions =
        app.handles.host ? plugin_host_action_names(app.handles.host, card.id) : std::vector<std::string>{};
    if (card.running && std::find(actions.begin(), actions.end(), "Ask") != actions.end()) {
        // operator[] makes an empty entry on first use. The text persists per plugin id across
        // frames, and ui_spawn_plugin_action reads it.
        std::string& question = app.ai_questions[card.id];
        ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
        ui_push_field_padding(10);
        ImGui::InputTextWithHint("##question", "Question for the AI", &question);
        ImGui::PopStyleVar();
    }
    ui_card_header(p, card.status.icon, card.status.text, card.status.colour);
    if (card.running && !actions.empty()) ui_plugin_action_buttons(app, card.id, actions);

    // The defaults are fetched every frame to decide whether the form is offered.
    Json defaults = plugin.default_settings();
    if (has_form(defaults)) {
        ImGui::PushFont(ui_font(UiFamily::Semibold, 14));
        ImGui::PushStyleColor(ImGuiCol_Text, ui_colour_to_imgui(p.text));
        // Open from the first frame in screenshot mode, so pictures show the form.
        ImGui::SetNextItemOpen(env_var("QUORREL_SHOT").has_value(), ImGuiCond_Once);
        bool open = ui_collapsing_header("Settings##settings");
        ImGui::PopStyleColor();
        ImGui::PopFont();
        if (open) ui_plugin_settings_editor(app, card.id, card.settings, defaults);
    }
    ImGui::EndGroup();
    // The body is at least 172 high, so that short cards in a row still look like cards.
    float bottom = ImGui::GetItemRectMax().y;
    // The Dummy subtracts ItemSpacing.y because ImGui adds that spacing after it, so the next item
    // starts exactly 172 px below the top.
    if (bottom < top.y + ui_px(172)) {
        ImGui::SetCursorScreenPos(ImVec2(top.x, bottom));
        ImGui::Dummy(ImVec2(0, top.y + ui_px(172) - bottom - ImGui::GetStyle().ItemSpacing.y));
    }
}

}  // namespace quorrel
