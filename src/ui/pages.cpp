// The plain pages of the window: enough to watch the bus and turn plugins on and off. Each page is
// its own function so the full pages can replace them one by one.
#include "ui/pages.h"

#include <imgui.h>

#include "platform/local_time.h"
#include "platform/task_pool.h"
#include "ui/explorer.h"
#include "ui/kit.h"
#include "ui/overlay_page.h"
#include "ui/sidebar.h"

namespace quorrel {

namespace {

std::string obs_status_text(const ObsClient& obs) {
    if (!obs) return "OBS: off";
    ObsStatus status = obs_status(obs);
    switch (status.kind) {
        case ObsStatus::Kind::Off: return "OBS: off";
        case ObsStatus::Kind::Connecting: return "OBS: connecting";
        case ObsStatus::Kind::Connected: return "OBS: connected";
        case ObsStatus::Kind::Error: return "OBS: " + status.error;
    }
    return "OBS";
}

void status_lines(const BusSnapshot& snapshot) {
    if (snapshot.statuses.empty()) {
        ImGui::TextDisabled("No plugin has reported yet.");
        return;
    }
    if (ImGui::BeginTable("##statuses", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
        for (const auto& [id, status] : snapshot.statuses) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(id.c_str());
            ImGui::TableNextColumn();
            ImVec4 colour = status.ok ? ImVec4(0.4f, 0.9f, 0.5f, 1) : ImVec4(0.95f, 0.55f, 0.4f, 1);
            ImGui::TextColored(colour, "%s", status.message.c_str());
            ImGui::TableNextColumn();
            ImGui::TextDisabled("%s", local_clock_text(status.at).c_str());
        }
        ImGui::EndTable();
    }
}

}  // namespace

void ui_spawn(UiApp& app, std::function<void()> body) {
    Status queued = app.handles.jobs != nullptr
                        ? app.handles.jobs->submit([body = std::move(body)](std::stop_token) { body(); })
                        : Status(make_error("the window has no job pool"));
    if (!queued) app.notices.send("could not start: " + queued.error());
}

void ui_page_now_playing(UiApp& app, const BusSnapshot& snapshot) {
    ImGui::Text("Game: %s", snapshot.game.empty() ? "none detected" : snapshot.game.c_str());
    if (!snapshot.game.empty()) ImGui::TextDisabled("found via %s", snapshot.via.c_str());
    if (!snapshot.app.empty()) ImGui::TextDisabled("Steam app %s", snapshot.app.c_str());
    if (!snapshot.text.empty()) ImGui::Text("Scene: %s", snapshot.text.c_str());
    ImGui::TextUnformatted(obs_status_text(app.handles.obs).c_str());
    ImGui::Separator();
    ImGui::TextUnformatted("Statistics");
    for (const auto& [id, stats] : snapshot.stats) {
        ImGui::TextDisabled("%s", id.c_str());
        for (const auto& [label, value] : stats.items())
            ImGui::BulletText("%s: %s", label.c_str(),
                              value.is_string() ? value.get<std::string>().c_str() : json_dump(value).c_str());
    }
    ImGui::Separator();
    ImGui::TextUnformatted("Status");
    status_lines(snapshot);
    ImGui::Separator();
    ImGui::TextUnformatted("Live events");
    for (auto it = snapshot.history.rbegin(); it != snapshot.history.rend(); ++it) {
        ImGui::TextDisabled("%s", local_clock_text(it->at).c_str());
        ImGui::SameLine();
        ImGui::Text("%s  %s", it->type.c_str(), it->title.c_str());
        if (it->text && !it->text->empty()) {
            ImGui::SameLine();
            ImGui::TextDisabled("%s", it->text->c_str());
        }
    }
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

void ui_page_settings(UiApp& app, const BusSnapshot&) {
    ui_page_title(app.palette, "Settings", "Saved in the config file; the Node app reads the same one.");
    std::string folder = app.handles.config_store.folder().string();
    ImGui::Text("Config folder: %s", folder.c_str());
    if (app.handles.config_warning)
        ImGui::TextColored(ui_colour_to_imgui(app.palette.warn), "%s", app.handles.config_warning->c_str());
    if (ui_page_button(app.palette, UiButtonStyle::Secondary, "Open folder").clicked) ui_open_in_explorer(folder);
    ImGui::Text("Skin: %s", app.config.skin.c_str());
}

void ui_page_body(UiApp& app, const BusSnapshot& snapshot) {
    switch (app.page) {
        case UiPage::NowPlaying: ui_page_now_playing(app, snapshot); break;
        case UiPage::Plugins: ui_page_plugins(app, snapshot, PluginKind::Game, false); break;
        case UiPage::Automations: ui_page_plugins(app, snapshot, PluginKind::Automation, true); break;
        case UiPage::AiHelper: ui_page_plugins(app, snapshot, PluginKind::Ai, true); break;
        case UiPage::Overlay: ui_overlay_page(app); break;
        case UiPage::Settings: ui_page_settings(app, snapshot); break;
    }
}

}  // namespace quorrel
