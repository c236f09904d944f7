#pragma once
// The stats panel, the main column of the Now playing page: a hero card for the current game, the
// banner when that game's plugin is off, the statistics the plugins publish (merged the way the
// feed merges them, so the window and the overlay agree), and the newest events of the bus. It is
// rebuilt every frame from the frame's bus snapshot and keeps nothing. The pure rules it follows
// (initials, the plugin that belongs to a game, event styles, age texts) are separate functions.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bus/bus.h"
#include "plugins/plugin.h"
#include "ui/app.h"
#include "ui/theme.h"
#include "util/json.h"

namespace quorrel {

// How an event row looks, chosen by the event's type (whole, case-sensitive).
struct UiEventStyle {
    std::string_view icon;
    std::string_view chip;
    Rgba colour;
    bool operator==(const UiEventStyle&) const = default;
};
UiEventStyle ui_event_style(std::string_view type, const SkinPalette& palette);

// "now", "{}s ago", "{}m ago" or "{}h ago" for an event at `at` (ms since 1970) seen at `now`
// (ms since 1970, negative when the clock reads a time before 1970). A time in the future is "now".
std::string ui_age_text_at(uint64_t at, int64_t now);
// The same against the system clock.
std::string ui_age_text(uint64_t at);

// Up to three upper-cased initials of the game's words, each word's first character used only
// when it is a letter or a number.
std::string ui_game_initials(std::string_view game);

// The key a plugin name gives for matching game names: before " (" and " /", trailing blanks and
// digits removed, lower-cased.
std::string ui_plugin_game_key(std::string_view plugin_name);

// The id of the first plugin whose key is a prefix of the game name or has it as a prefix.
std::optional<std::string> ui_find_plugin_for_game(const std::vector<PluginPtr>& plugins, std::string_view game);

// The statistics of all plugins merged as the feed merges them (one bus lock); an empty object
// when there are none.
Json ui_merged_stats(const Bus& bus);

// A statistic's value as shown: a string without quotes, anything else as compact JSON.
std::string ui_stat_value_text(const Json& value);

// The first line beside the hero tile, before upper-casing: "In game · {} sources live" (a
// plugin whose status line is ok is a live source) or "Between games" without a game.
std::string ui_now_playing_status_text(std::string_view game, unsigned live_sources);
// The third line: "{} events this session · {} live stats". The session's events are every event
// published on the bus since the program started, whatever its type or title (game starts and
// ends too), as the ids the bus gives them count; not only the last ones the bus keeps.
std::string ui_now_playing_session_text(const BusSnapshot& snapshot, std::size_t live_stats);

// Draws the panel into the current region.
void ui_stats_panel(UiApp& app, const BusSnapshot& snapshot);

}  // namespace quorrel
