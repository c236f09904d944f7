// The plain pages of the window: enough to watch the bus and turn plugins on and off. Each page is
// its own function so the full pages can replace them one by one.
#include "ui/pages.h"

#include <imgui.h>

#include "platform/local_time.h"
#include "platform/task_pool.h"
#include "ui/explorer.h"
#include "ui/kit.h"
#include "ui/overlay_page.h"
#include "ui/now_playing.h"
#include "ui/settings_page.h"
#include "ui/sidebar.h"

namespace quorrel {

void ui_spawn(UiApp& app, std::function<void()> body) {
    Status queued = app.handles.jobs != nullptr
                        ? app.handles.jobs->submit([body = std::move(body)](std::stop_token) { body(); })
                        : Status(make_error("the window has no job pool"));
    if (!queued) app.notices.send("could not start: " + queued.error());
}

void ui_page_plugins(UiApp& app, const BusSnapshot& snapshot, PluginKind only_kind, bool filter_kind) {
    const PluginHost& host = app.handles.host;
    if (!host) return;
    for (const auto& plugin : plugin_host_plugins(host)) {
        if (filter_kind && plugin->kind() != only_kind) continue;
        const std::string id = plugin->id();
        ImGui::PushID(id.c_str());
        bool enabled = plugin_host_is_enabled(host, *plugin);
        bool toggled = enabled;
        if (ImGui::Checkbox("##on", &toggled)) {
            Json patch = Json{{"enabled", toggled}};
            if (toggled && plugin_host_needs_permission(host, *plugin)) {
                ImGui::OpenPopup("permission");
            } else {
                NoticeSender notices = app.notices;
                PluginHost h = host;
                std::string word = toggled ? "turned on" : "turned off";
                ui_spawn(app, [notices, id, patch, h, word] { plugin_config_thread(notices, id, patch, h, word); });
            }
        }
        if (ImGui::BeginPopup("permission")) {
            ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32);
            ImGui::TextUnformatted(plugin->consent_text().value_or("").c_str());
            ImGui::PopTextWrapPos();
            if (ImGui::Button("Allow")) {
                Json patch = Json{{"enabled", true}, {plugin->consent_key(), true}};
                NoticeSender notices = app.notices;
                PluginHost h = host;
                ui_spawn(app, [notices, id, patch, h] { plugin_config_thread(notices, id, patch, h, "allowed"); });
                ImGui::CloseCurrentPopup();
            }
            ImGui::SameLine();
            if (ImGui::Button("Not now")) ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
        ImGui::SameLine();
        ImGui::TextUnformatted(plugin->name().c_str());
        auto status = snapshot.statuses.find(id);
        if (status != snapshot.statuses.end()) {
            ImGui::SameLine();
            ImGui::TextDisabled("(%s)", status->second.message.c_str());
        }
        ImGui::PushTextWrapPos(0);
        ImGui::TextDisabled("%s", plugin->description().c_str());
        ImGui::PopTextWrapPos();
        for (const auto& action : plugin_host_action_names(host, id)) {
            if (ImGui::SmallButton(action.c_str())) {
                NoticeSender notices = app.notices;
                PluginHost h = host;
                ui_spawn(app, [notices, id, action, h] { plugin_action_thread(notices, id, action, Json(), h); });
            }
            ImGui::SameLine();
        }
        ImGui::NewLine();
        ImGui::Separator();
        ImGui::PopID();
    }
}

void ui_page_body(UiApp& app, const BusSnapshot& snapshot) {
    switch (app.page) {
        case UiPage::NowPlaying: ui_now_playing_page(app, snapshot); break;
        case UiPage::Plugins: ui_page_plugins(app, snapshot, PluginKind::Game, false); break;
        case UiPage::Automations: ui_page_plugins(app, snapshot, PluginKind::Automation, true); break;
        case UiPage::AiHelper: ui_page_plugins(app, snapshot, PluginKind::Ai, true); break;
        case UiPage::Overlay: ui_overlay_page(app); break;
        case UiPage::Settings: ui_settings_page(app); break;
    }
}

}  // namespace quorrel
