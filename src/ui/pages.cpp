// The page switch: each of the six pages lives in its own file.
#include "ui/pages.h"

#include "platform/task_pool.h"
#include "ui/now_playing.h"
#include "ui/overlay_page.h"
#include "ui/plugins_page.h"
#include "ui/settings_page.h"

namespace quorrel {

// The job's stop token is ignored. A missing pool and a refused submit both end up as the notice
// "could not start: " followed by the error.
void ui_spawn(UiApp& app, std::function<void()> body) {
    Status queued = app.handles.jobs != nullptr
                        ? app.handles.jobs->submit([body = std::move(body)](std::stop_token) { body(); })
                        : Status(make_error("the window has no job pool"));
    if (!queued) app.notices.send("could not start: " + queued.error());
}

// Three pages share the plugin list, which takes a title, a subtitle and a tab filter:
// kAllPluginTabs for Plugins and a single kind's value for the other two. Only the Now playing
// page and the plugin lists receive the snapshot.
void ui_page_body(UiApp& app, const BusSnapshot& snapshot) {
    switch (app.page) {
        case UiPage::NowPlaying: ui_now_playing_page(app, snapshot); break;
        case UiPage::Plugins: ui_plugin_list_page(app, snapshot, "Plugins", "", kAllPluginTabs); break;
        case UiPage::Automations:
            ui_plugin_list_page(app, snapshot, "Automations",
                                "Rules that react to game events: OBS scenes, clips, webhooks.",
                                static_cast<uint8_t>(PluginKind::Automation));
            break;
        case UiPage::AiHelper:
            ui_plugin_list_page(app, snapshot, "AI helper", "Optional helpers that use your own model or key.",
                                static_cast<uint8_t>(PluginKind::Ai));
            break;
        case UiPage::Overlay: ui_overlay_page(app); break;
        case UiPage::Settings: ui_settings_page(app); break;
    }
}

}  // namespace quorrel
