#pragma once
// The inside of one plugin card on the Plugins, Automations and AI helper pages: the header with
// the plugin's icon, name, kind and on/off switch, the description (with a pointer to the plugin's
// documentation where it has one), the AI helper's question box, the status line, the running
// plugin's action buttons and the Settings section. The page draws the card's frame around it
// (ui/plugins_page.h).
#include <string>
#include <string_view>
#include <vector>

#include "plugins/plugin.h"
#include "ui/app.h"
#include "ui/plugin_common.h"
#include "util/json.h"

namespace quorrel {

// What the page hands a card every frame.
struct UiPluginCard {
    float column_width = 0;  // the card's width; its content is 38 narrower
    std::string id;
    bool enabled = false;
    const Plugin* plugin = nullptr;
    bool running = false;
    UiStatusLine status;
    Json settings;  // the plugin's effective settings
};

// The line under a card's description that points to the plugin's documentation, where its settings
// are explained beyond what fits on the card; none for a plugin without such a page.
const char* ui_plugin_help_line(std::string_view id);

// The kind's label: "Game", "Automation", "AI" or "Core".
std::string_view ui_plugin_kind_label(PluginKind kind);

// Places the next item of a row that wraps: on the same line when `width` still fits before the
// region's right edge (or it is the row's first item), else at the start of a new line.
void ui_flow_item(float width, bool first);

void ui_plugin_card_body(UiApp& app, const UiPluginCard& card);
void ui_plugin_card_header(UiApp& app, const UiPluginCard& card);
// Turning on a plugin that needs the user's permission asks for it (the Plugins page's prompt)
// instead of changing its settings.
void ui_plugin_enable_toggle(UiApp& app, const Plugin& plugin, const std::string& id, bool enabled);
void ui_plugin_action_buttons(UiApp& app, const std::string& id, const std::vector<std::string>& actions);

}  // namespace quorrel
