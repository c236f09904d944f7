#pragma once
// What the plugin cards, the Now playing page and the Overlay page share about plugins: the status
// line a plugin shows, the two short jobs through which the window runs a plugin action or applies
// new settings without waiting, the banner for a detected game whose plugin is off, and buttons
// that can be shown disabled.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bus/bus.h"
#include "plugins/plugin.h"
#include "ui/app.h"
#include "ui/kit.h"
#include "ui/theme.h"
#include "util/json.h"

namespace quorrel {

// The first character replaced by its full Unicode upper-case form (which may be longer), the
// rest kept; an empty text stays empty.
std::string ui_capitalize(std::string_view text);

struct UiStatusLine {
    std::string text;
    std::string icon;
    Rgba colour;
    bool operator==(const UiStatusLine&) const = default;
};

// The status line of a plugin from its last status on the bus (absent when it never reported),
// whether it is enabled and whether it runs.
UiStatusLine ui_plugin_status_line(const std::optional<PluginStatus>& status, bool enabled, bool running,
                                   const SkinPalette& palette);
// The same for a plugin of the host, with the statuses of the frame's bus snapshot.
UiStatusLine ui_plugin_status_icon(const UiApp& app, const Plugin& plugin, const BusSnapshot& snapshot);

// Runs a plugin action on the window's job pool: "Ask" takes the plugin's question text as its
// argument, every other action null. One notice tells the outcome.
void ui_spawn_plugin_action(UiApp& app, const std::string& id, const std::string& action);
// Lays `patch` over the plugin's settings on the job pool, taking the keys in `removed` out of them
// (saving config.json and restarting the plugin); the notice is "{id}: {word}" or "{id}: {error}".
// The unsaved edits of the plugin's card stay in its form.
void ui_spawn_apply_plugin_config(UiApp& app, const std::string& id, Json patch, const std::string& word,
                                  std::vector<std::string> removed = {});

// The alert that the detected game's plugin is off, with "Turn it on": a plugin that needs consent
// opens its permission prompt on the Plugins page, any other is turned on.
void ui_plugin_off_banner(UiApp& app, const std::string& game_name, const Plugin& plugin);

// A page button that is drawn faded and takes no clicks while `enabled` is false ("Save and
// restart", "Revert", "Connect", "Save", "Apply and reconnect").
UiResponse ui_page_button_enabled(const SkinPalette& palette, UiButtonStyle style, std::string_view label,
                                  bool enabled);

}  // namespace quorrel
