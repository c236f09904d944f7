#pragma once
// The Plugins, Automations and AI helper pages: one page function over the plugin catalogue with a
// title, a search box, category tabs (Plugins only), a grid of plugin cards and the permission
// prompt of a plugin that is turned on but not yet allowed to run.
#include <string>
#include <string_view>

#include "bus/bus.h"
#include "plugins/plugin.h"
#include "ui/app.h"

namespace quorrel {

// The search box's text as the filter uses it: trimmed, fully lower-cased.
std::string ui_plugin_search_term(std::string_view search);

// Whether a plugin shows: its kind passes the filter (255 passes all) and the term is empty or a
// substring of its lower-cased name or description.
bool ui_plugin_matches(const Plugin& plugin, uint8_t kind_filter, std::string_view term);

// The grid for an available width in points: its number of columns (1 to 4) and their width in
// points (the cards stand 16 points apart).
struct UiGrid {
    int columns = 1;
    float column_width = 0;
};
UiGrid ui_plugin_grid(float width);

void ui_plugin_list_page(UiApp& app, const BusSnapshot& snapshot, std::string_view title, std::string_view intro,
                         uint8_t kind_filter);

}  // namespace quorrel
