/*
 * Helpers shared by the plugin pages. They turn a plugin's reported status, enabled flag and
 * running flag into a status line. They start plugin actions and settings changes as pool jobs,
 * which copy the notice sender and host from the app. The remaining pieces are the banner for a
 * running game whose plugin is off and a button that can be shown disabled.
 */
#include "ui/plugin_common.h"

#include <imgui.h>

#include "text/unicode.h"
#include "text/utf8.h"
#include "ui/pages.h"

namespace quorrel {

// Only the first UTF-8 character is upper-cased: "running late" becomes "Running late". A decode
// length of 0 counts as one byte, and the cut never passes the end of the text.
std::string ui_capitalize(std::string_view text) {
    if (text.empty()) return {};
    Utf8Step first = utf8_decode_next(text);
    std::size_t length = first.length == 0 ? 1 : first.length;
    if (length > text.size()) length = text.size();
    return to_upper_full(text.substr(0, length)) + std::string(text.substr(length));
}

// Without a status, running gives Running, enabled gives Starting, and otherwise the line reads
// Off. An ok status shows Running for an empty or "running" message, else the message capitalised.
// A failed status on a disabled plugin hides its message. An "off" message on an enabled plugin
// reads Starting until it runs; any other failure shows its message in the error colour.
UiStatusLine ui_plugin_status_line(const std::optional<PluginStatus>& status, bool enabled, bool running,
                                   const SkinPalette& palette) {
    const UiStatusLine running_line{"Running", "circle-check", palette.ok};
    const UiStatusLine starting_line{"Starting", "circle-pause", palette.warn};
    const UiStatusLine off_line{"Off", "circle-minus", palette.muted};
    if (!status) {
        if (running) return running_line;
        return enabled ? starting_line : off_line;
    }
    if (status->ok) {
        if (status->message.empty() || status->message == "running") return running_line;
        return {ui_capitalize(status->message), "circle-check", palette.ok};
    }
    if (!enabled) return running ? running_line : off_line;
    if (status->message == "off") return running ? running_line : starting_line;
    return {ui_capitalize(status->message), "circle-alert", palette.error};
}

UiStatusLine ui_plugin_status_icon(const UiApp& app, const Plugin& plugin, const BusSnapshot& snapshot) {
    const PluginHost& host = app.handles.host;
    bool enabled = host && plugin_host_is_enabled(host, plugin);
    const std::string id = plugin.id();
    bool running = host && plugin_host_is_running(host, id);
    std::optional<PluginStatus> status;
    // No status is set for a plugin that has not reported one.
    if (auto found = snapshot.statuses.find(id); found != snapshot.statuses.end()) status = found->second;
    return ui_plugin_status_line(status, enabled, running, app.palette);
}

void ui_spawn_plugin_action(UiApp& app, const std::string& id, const std::string& action) {
    // Actions other than Ask send a null argument. Ask sends the typed question, or an empty
    // string when none was typed.
    Json argument;
    if (action == "Ask") {
        auto question = app.ai_questions.find(id);
        argument = question != app.ai_questions.end() ? question->second : std::string();
    }
    // The job runs after this frame on a pool thread, so it captures its own copies of the sender
    // and host, not the app.
    NoticeSender notices = app.notices;
    PluginHost host = app.handles.host;
    ui_spawn(app, [notices, id, action, argument, host] { plugin_action_thread(notices, id, action, argument, host); });
}

void ui_spawn_apply_plugin_config(UiApp& app, const std::string& id, Json patch, const std::string& word,
                                  std::vector<std::string> removed) {
    // The card's unsaved edits stay in its form: a patch from the switch, the banner or the
    // permission prompt changes only what it names, and the form lays the edits over the settings
    // the restart brings. "Save and restart" sets the form to what it saved itself.
    NoticeSender notices = app.notices;
    PluginHost host = app.handles.host;
    ui_spawn(app, [notices, id, patch = std::move(patch), host, word, removed = std::move(removed)] {
        plugin_config_thread(notices, id, patch, host, word, removed);
    });
}

void ui_plugin_off_banner(UiApp& app, const std::string& game_name, const Plugin& plugin) {
    ui_card_header(app.palette, "circle-alert",
                   game_name + " is running, but its plugin is off, so the overlay cannot show the match.",
                   app.palette.warn);
    if (ui_page_button(app.palette, UiButtonStyle::Primary, "Turn it on").clicked) {
        // A plugin with consent text is sent to the Plugins page, where app.consent_plugin opens
        // the prompt. Any other plugin is turned on directly.
        if (plugin.consent_text()) {
            app.consent_plugin = plugin.id();
            app.page = UiPage::Plugins;
        } else {
            ui_spawn_apply_plugin_config(app, plugin.id(), Json{{"enabled", true}}, "turned on");
        }
    }
}

UiResponse ui_page_button_enabled(const SkinPalette& palette, UiButtonStyle style, std::string_view label,
                                  bool enabled) {
    if (enabled) return ui_page_button(palette, style, label);
    ImGui::BeginDisabled(true);
    UiResponse response = ui_page_button(palette, style, label);
    ImGui::EndDisabled();
    // `clicked` is forced false, so a disabled button never reports a click whatever
    // ui_page_button returned.
    response.clicked = false;
    return response;
}

}  // namespace quorrel
