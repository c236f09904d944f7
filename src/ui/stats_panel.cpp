/*
 * Draws the Now playing page. It shows a hero card with a tile of the game's initials and three
 * summary lines, and a banner when the running game's plugin is off or lacks permission. Below
 * that come a wrapping grid of stat cards taken from the bus feed's "stats" object, and a card
 * listing the most recent live events. ui_stats_panel reads the merged stats once per frame and
 * passes them, with the bus snapshot, to the private drawing helpers. The public text helpers
 * (ages, initials, plugin-to-game matching and status lines) depend only on their arguments,
 * except for ui_age_text, which reads the clock.
 */
#include "ui/stats_panel.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <mutex>

#include "bus/bus_state.h"
#include "text/unicode.h"
#include "text/utf8.h"
#include "ui/icons.h"
#include "ui/kit.h"
#include "ui/page_card.h"
#include "ui/plugin_common.h"
#include "util/strings.h"

namespace quorrel {

namespace {

// Maps a set of event types to an icon, a chip word and a pointer to a SkinPalette member, so the
// colour is read from whichever palette is passed in.
struct StyleRow {
    std::initializer_list<std::string_view> types;
    std::string_view icon;
    std::string_view chip;
    Rgba SkinPalette::*colour;
};

// Types are matched exactly, and the first row listing the type wins.
const StyleRow kStyles[] = {
    {{"win", "round.win", "match.win"}, "trophy", "WIN", &SkinPalette::warn},
    {{"kill", "multikill"}, "crosshair", "KILL", &SkinPalette::error},
    {{"death", "loss"}, "skull", "DEATH", &SkinPalette::error},
    {{"clip", "obs.replay"}, "clapperboard", "CLIP", &SkinPalette::accent2},
    {{"game.start", "match.start", "round.start"}, "play", "START", &SkinPalette::accent2},
    {{"level.up", "achievement", "highlight"}, "star", "UNLOCK", &SkinPalette::ok},
    {{"game.end", "match.end"}, "flag", "END", &SkinPalette::muted},
    {{"recap", "ai.answer"}, "sparkles", "AI", &SkinPalette::ok},
};

// At most this many events are drawn, walking the history from its end.
constexpr std::size_t kShownEvents = 12;

// Used to strip trailing blanks and digits from plugin names.
bool is_blank_or_digit(char c) { return c == ' ' || c == '\t' || (c >= '0' && c <= '9'); }

// The three lines beside the tile.
void hero_summary(const UiApp& app, const BusSnapshot& snapshot, const Json& stats) {
    const SkinPalette& p = app.palette;
    // Counts plugins whose snapshot status reports ok; a plugin with no status entry does not
    // count as live.
    unsigned live = 0;
    if (app.handles.host)
        for (const auto& plugin : plugin_host_plugins(app.handles.host)) {
            auto status = snapshot.statuses.find(plugin->id());
            if (status != snapshot.statuses.end() && status->second.ok) ++live;
        }
    // A card narrower than a line cuts it with an ellipsis (and shows it whole on hover).
    const float width = ImGui::GetContentRegionAvail().x;
    ui_text_one_line(UiFamily::Display, 13, p.accent, to_upper_full(ui_now_playing_status_text(snapshot.game, live)),
                     width);
    ui_text_one_line(UiFamily::Heading, 36, p.text,
                     to_upper_full(snapshot.game.empty() ? "Nothing running" : snapshot.game), width);
    // The number of live stats is the member count of the merged stats object.
    ui_text_one_line(UiFamily::Proportional, 14, p.muted, ui_now_playing_session_text(snapshot, stats.size()), width);
}

void hero(const UiApp& app, const BusSnapshot& snapshot, const Json& stats) {
    const SkinPalette& p = app.palette;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 tile(ui_px(132), ui_px(88));
    const float gap = ui_px(4);
    const float summary_height = ui_line_height(UiFamily::Display, 13) + ui_line_height(UiFamily::Heading, 36) +
                                 ui_line_height(UiFamily::Proportional, 14) + 2 * gap;
    // The row takes the taller of the tile and the three text lines, and each is centred in it:
    // with an 88 px tile and 100 px of text, the tile starts 6 px down.
    const float row_height = std::max(tile.y, summary_height);

    const ImVec2 tile_min(at.x, at.y + (row_height - tile.y) / 2);
    const ImVec2 tile_max(tile_min.x + tile.x, tile_min.y + tile.y);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(tile_min, tile_max, ui_colour_u32(p.accent_tint), ui_px(12));
    draw->AddRect(tile_min, tile_max, ui_colour_u32(ui_fade(p.accent, 0.6f)), ui_px(12), 0, 1.0f);
    const ImVec2 centre((tile_min.x + tile_max.x) / 2, (tile_min.y + tile_max.y) / 2);
    const std::string initials = ui_game_initials(snapshot.game);
    if (!initials.empty()) {
        ImFont* font = ui_font(UiFamily::Heading, 44);
        // Falls back to the current font when the sized heading font is not available.
        if (font == nullptr) font = ImGui::GetFont();
        const ImVec2 size = font->CalcTextSizeA(font->FontSize, FLT_MAX, -1.0f, initials.c_str());
        ui_fonts_note_text(font, initials);
        draw->AddText(font, font->FontSize, ImVec2(centre.x - size.x / 2, centre.y - size.y / 2),
                      ui_colour_u32(p.accent), initials.c_str());
    } else {
        // When there are no initials, a 36 px gamepad icon is centred in the tile instead.
        const float half = ui_px(18);
        ui_draw_icon("gamepad-2", ImVec2(centre.x - half, centre.y - half), ImVec2(centre.x + half, centre.y + half),
                     p.accent);
    }

    ImGui::SetCursorScreenPos(ImVec2(at.x + tile.x + ui_px(16), at.y + (row_height - summary_height) / 2));
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, gap));
    hero_summary(app, snapshot, stats);
    ImGui::PopStyleVar();
    ImGui::EndGroup();
    // The cursor goes back to the row start, and a dummy of the row's height is reserved there, so
    // the next item lays out below the whole row.
    ImGui::SetCursorScreenPos(at);
    ImGui::Dummy(ImVec2(tile.x, row_height));
}

// Lays cards out left to right and wraps them. Each card is as wide as the largest of 72 px, its
// key and its value, plus margins. Example with 0..500 px available, 150 px cards and 12 px
// spacing: cards end at 150, 312 and 474, and the fourth would end at 636, so it starts a new
// line.
void stat_cards(const SkinPalette& p, const Json& stats) {
    const float spacing = ui_px(12);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(spacing, spacing));
    const float left = ImGui::GetCursorScreenPos().x;
    const float right = left + ImGui::GetContentRegionAvail().x;
    const ImVec2 margin(ui_px(14), ui_px(10));
    const float key_line = ui_line_height(UiFamily::Proportional, 12);
    const float value_line = ui_line_height(UiFamily::Heading, 30);
    float line_end = left;
    bool first = true;
    // Cards follow the iteration order of the Json object's items.
    for (const auto& [key, value] : stats.items()) {
        const std::string shown = ui_stat_value_text(value);
        const float content = std::max({ui_px(72), ui_text_width(UiFamily::Proportional, 12, key),
                                        ui_text_width(UiFamily::Heading, 30, shown)});
        const ImVec2 size(content + 2 * margin.x, key_line + value_line + 2 * margin.y);
        // SameLine is used only when the card still fits before the right edge; otherwise ImGui's
        // default new line starts the next row.
        if (!first && line_end + spacing + size.x <= right) ImGui::SameLine(0, spacing);
        first = false;
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::Dummy(size);
        // Recorded after placement, so after a wrap it measures the new line from its left edge.
        line_end = at.x + size.x;
        ImDrawList* draw = ImGui::GetWindowDrawList();
        const ImVec2 end(at.x + size.x, at.y + size.y);
        draw->AddRectFilled(at, end, ui_colour_u32(p.panel), ui_px(12));
        draw->AddRect(at, end, ui_colour_u32(p.border), ui_px(12), 0, 1.0f);
        ImFont* key_font = ui_font(UiFamily::Proportional, 12);
        ImFont* value_font = ui_font(UiFamily::Heading, 30);
        // Without either font, the card's frame is still drawn and its space reserved, but it
        // stays empty.
        if (key_font == nullptr || value_font == nullptr) continue;
        ui_fonts_note_text(key_font, key);
        ui_fonts_note_text(value_font, shown);
        draw->AddText(key_font, key_font->FontSize, ImVec2(at.x + margin.x, at.y + margin.y), ui_colour_u32(p.muted),
                      key.c_str());
        draw->AddText(value_font, value_font->FontSize, ImVec2(at.x + margin.x, at.y + margin.y + key_line),
                      ui_colour_u32(p.text), shown.c_str());
    }
    ImGui::PopStyleVar();
}

void live_events_header(const SkinPalette& p) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float right = at.x + ImGui::GetContentRegionAvail().x;
    ui_display_label(p.text, "Live events");
    // The note is right-aligned and vertically centred on the label's height. The cursor is then
    // restored to just after the label, so the note takes no layout space.
    const float label_height = ImGui::GetItemRectSize().y;
    const std::string note = "Shown on stream as pop-ups";
    const float width = ui_text_width(UiFamily::Proportional, 12, note);
    const ImVec2 after = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(
        ImVec2(right - width, at.y + (label_height - ui_line_height(UiFamily::Proportional, 12)) / 2));
    ui_text(UiFamily::Proportional, 12, p.muted, note);
    ImGui::SetCursorScreenPos(after);
}

void event_row(const SkinPalette& p, const Event& event) {
    const UiEventStyle style = ui_event_style(event.type, p);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float right = at.x + ImGui::GetContentRegionAvail().x;
    const float badge = ui_px(32);
    const float column_height =
        ui_line_height(UiFamily::Semibold, 14) + ui_px(2) + ui_line_height(UiFamily::Proportional, 12);
    // The row is as tall as the largest of the badge, the two text lines and the interactive
    // height; the badge, chip and text column are each centred in it.
    const float row_height = std::max({badge, column_height, ui_interact_height()});

    ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + (row_height - badge) / 2));
    ui_icon_badge(p, style.icon, 32, style.colour);

    const std::string chip = to_upper_full(style.chip);
    const float chip_width = ui_text_width(UiFamily::Display, 12, chip);
    ImGui::SetCursorScreenPos(ImVec2(right - chip_width, at.y + (row_height - ui_line_height(UiFamily::Display, 12)) / 2));
    ui_text(UiFamily::Display, 12, style.colour, chip);

    const float text_left = at.x + badge + ui_px(12);
    // Clamped at zero, for when the chip and the badge together fill the row.
    const float text_width = std::max(0.0f, right - chip_width - ui_px(8) - text_left);
    // Title and text are joined by the separator only when the text is present and not empty;
    // otherwise the title stands alone.
    const std::string first =
        event.text && !event.text->empty() ? event.title + " \xC2\xB7 " + *event.text : event.title;
    ImGui::SetCursorScreenPos(ImVec2(text_left, at.y + (row_height - column_height) / 2));
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, ui_px(2)));
    ui_text_one_line(UiFamily::Semibold, 14, p.text, first, text_width);
    ui_text_one_line(UiFamily::Proportional, 12, p.muted, event.source + " \xC2\xB7 " + ui_age_text(event.at),
                     text_width);
    ImGui::PopStyleVar();
    ImGui::EndGroup();

    ImGui::SetCursorScreenPos(at);
    ImGui::Dummy(ImVec2(right - at.x, row_height));
}

void live_events(const SkinPalette& p, const BusSnapshot& snapshot) {
    live_events_header(p);
    ui_space(4);
    if (snapshot.history.empty()) {
        ui_card_header(p, "hourglass", "Nothing yet. Kills, wins and unlocks show up here and on the overlay.", p.muted);
        return;
    }
    std::size_t shown = 0;
    for (auto it = snapshot.history.rbegin(); it != snapshot.history.rend() && shown < kShownEvents; ++it, ++shown) {
        // Each row after the first gets a 1 px border line drawn 4 px above it.
        if (shown > 0) {
            const ImVec2 at = ImGui::GetCursorScreenPos();
            const float y = at.y - ui_px(4);
            ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(at.x, y),
                                                      ImVec2(at.x + ImGui::GetContentRegionAvail().x, y + 1),
                                                      ui_colour_u32(p.border));
        }
        event_row(p, *it);
    }
}

}  // namespace

UiEventStyle ui_event_style(std::string_view type, const SkinPalette& palette) {
    for (const auto& row : kStyles)
        for (std::string_view t : row.types)
            if (t == type) return {row.icon, row.chip, palette.*row.colour};
    // A type found in no row gets a generic info style in the muted colour.
    return {"info", "EVENT", palette.muted};
}

// A negative clock and a time stamp in the future both give "now". Whole units are taken by
// integer division: 1999 ms gives "now", 59999 gives "59s ago", 119999 gives "1m ago" and 3600000
// gives "1h ago".
std::string ui_age_text_at(uint64_t at, int64_t now) {
    if (now < 0) return "now";
    const uint64_t now_ms = static_cast<uint64_t>(now);
    const uint64_t elapsed = now_ms > at ? now_ms - at : 0;
    if (elapsed < 2000) return "now";
    if (elapsed < 60000) return std::to_string(elapsed / 1000) + "s ago";
    if (elapsed < 3600000) return std::to_string(elapsed / 60000) + "m ago";
    return std::to_string(elapsed / 3600000) + "h ago";
}

std::string ui_age_text(uint64_t at) {
    // Milliseconds since the system clock's epoch, so `at` must use the same unit and epoch.
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return ui_age_text_at(at, static_cast<int64_t>(now.count()));
}

// Takes the first code point of up to three words, counting only words that begin with a letter or
// digit; a word starting otherwise is skipped and not counted. For example, "night run three four"
// gives "NRT".
std::string ui_game_initials(std::string_view game) {
    std::string initials;
    int used = 0;
    for (std::string_view word : unicode_words(game)) {
        const Utf8Step first = utf8_decode_next(word);
        if (!first.valid || !is_unicode_alphanumeric(first.code_point)) continue;
        initials.append(word.substr(0, first.length));
        if (++used == 3) break;
    }
    return to_upper_full(initials);
}

// Cuts at " (" and then at " /", strips trailing blanks and digits, and lowercases: "Night Run 3 /
// Tools" becomes "night run". A name made only of digits becomes empty.
std::string ui_plugin_game_key(std::string_view plugin_name) {
    std::string_view key = plugin_name;
    if (auto at = key.find(" ("); at != std::string_view::npos) key = key.substr(0, at);
    if (auto at = key.find(" /"); at != std::string_view::npos) key = key.substr(0, at);
    while (!key.empty() && is_blank_or_digit(key.back())) key.remove_suffix(1);
    return to_lower_full(key);
}

// The game and a key match when either one starts with the other, so "night run remastered"
// matches the key "night run". The first plugin in list order wins, and empty keys are skipped
// because an empty key would match every game.
std::optional<std::string> ui_find_plugin_for_game(const std::vector<PluginPtr>& plugins, std::string_view game) {
    const std::string g = to_lower_full(trim_unicode_whitespace(game));
    if (g.empty()) return std::nullopt;
    for (const auto& plugin : plugins) {
        const std::string key = ui_plugin_game_key(plugin->name());
        if (!key.empty() && (g.starts_with(key) || key.starts_with(g))) return plugin->id();
    }
    return std::nullopt;
}

Json ui_merged_stats(const Bus& bus) {
    Json feed;
    {
        std::lock_guard lock(bus.state().mutex);
        // The feed is built while the bus state's mutex is held; the stats member is taken out
        // after the lock is released.
        feed = build_feed_json(bus.state());
    }
    auto stats = feed.find("stats");
    // A feed with no "stats" member, or one that is not an object, gives an empty object.
    if (stats != feed.end() && stats->is_object()) return *stats;
    return Json::object();
}

std::string ui_now_playing_status_text(std::string_view game, unsigned live_sources) {
    if (game.empty()) return "Between games";
    return "In game \xC2\xB7 " + count_text(live_sources, "source", "sources") + " live";
}

std::string ui_now_playing_session_text(const BusSnapshot& snapshot, std::size_t live_stats) {
    return count_text(snapshot.events_published, "event", "events") + " this session \xC2\xB7 " +
           count_text(live_stats, "live stat", "live stats");
}

std::string ui_stat_value_text(const Json& value) {
    // Strings are shown as their text without quotes; every other kind is shown as its JSON text.
    if (value.is_string()) return value.get<std::string>();
    return json_dump(value);
}

void ui_stats_panel(UiApp& app, const BusSnapshot& snapshot) {
    const SkinPalette& p = app.palette;
    // Sets 16 px of spacing between the page's cards; it is popped at the end of the function.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, ui_px(16)));
    const Json stats = ui_merged_stats(app.handles.bus);
    const float width = ImGui::GetContentRegionAvail().x;
    {
        UiCard card(p, width);
        hero(app, snapshot, stats);
    }
    bool banner = false;
    if (app.handles.host) {
        const auto& plugins = plugin_host_plugins(app.handles.host);
        if (auto id = ui_find_plugin_for_game(plugins, snapshot.game)) {
            auto found = std::find_if(plugins.begin(), plugins.end(), [&](const PluginPtr& x) { return x->id() == *id; });
            const PluginHost& host = app.handles.host;
            // The banner appears only when the matched plugin is disabled or still needs a
            // permission.
            if (found != plugins.end() &&
                (!plugin_host_is_enabled(host, **found) || plugin_host_needs_permission(host, **found))) {
                banner = true;
                PluginPtr plugin = *found;
                UiCard card(p, width);
                ui_plugin_off_banner(app, snapshot.game, *plugin);
            }
        }
    }
    if (stats.empty()) {
        // When the banner is shown, the "No stats yet" note is left out, so only the banner
        // explains the empty page.
        if (!banner)
            ui_card_header(p, "info",
                           "No stats yet. Game plugins publish them while you play (turn them on in Plugins).",
                           p.muted);
    } else {
        stat_cards(p, stats);
    }
    {
        UiCard card(p, width);
        live_events(p, snapshot);
    }
    ImGui::PopStyleVar();
}

}  // namespace quorrel
