/*
 * Turns tosu state messages into osu! events and statistics by comparing each message's screen
 * with the previous one kept in OsuState. Entering "play" starts a match. Leaving it decides pass
 * or fail from the results rank and the last play health, naming the map remembered from the play.
 * While playing, each message sets fresh statistics.
 */
#include "plugins/osu/osu_mapping.h"

#include <cmath>

#include "bus/bus.h"
#include "plugins/official/game_values.h"

namespace quorrel {

namespace gv = game_values;

namespace {

// A number that stands in for `fallback` when missing, of another type or not finite.
double number_or(const Json* value, double fallback) {
    // Missing, non-numeric and non-finite values all fall back, so one bad field cannot poison the
    // health test.
    if (value == nullptr || !value->is_number()) return fallback;
    double d = value->get<double>();
    return std::isfinite(d) ? d : fallback;
}

std::string results_rank(const Json& message) {
    const Json* rank = gv::at(message, {"resultsScreen", "rank"});
    if (rank == nullptr) return "";
    // A non-null rank.name is preferred over the rank value itself.
    if (const Json* name = json_find(*rank, "name"); name != nullptr && !name->is_null()) rank = name;
    return gv::text_chars(rank, 3);
}

Json play_stats(const Json& message, const std::string& map) {
    auto play = [&](std::initializer_list<std::string_view> path) {
        const Json* p = gv::at(message, {"play"});
        return p == nullptr ? nullptr : gv::at(*p, path);
    };
    Json stats = Json::object();
    stats["Map"] = map;
    // Rounds half up to two decimals: 98.456 gives 9846.1, floored to 9846, shown as "98.46%".
    stats["Accuracy"] = gv::number_text(std::floor(gv::number(play({"accuracy"})) * 100 + 0.5) / 100) + "%";
    stats["Combo"] = gv::number_json(gv::number(play({"combo", "current"})));
    stats["Max combo"] = gv::number_json(gv::number(play({"combo", "max"})));
    stats["Misses"] = gv::number_json(gv::number(play({"hits", "0"})));
    // PP also rounds half up: 123.5 gives 124.
    stats["PP"] = gv::number_json(std::floor(gv::number(play({"pp", "current"})) + 0.5));
    stats["Mods"] = gv::text_chars(play({"mods", "name"}), 20);
    return stats;
}

bool is_ss(const std::string& rank) { return rank == "X" || rank == "XH" || rank == "SS" || rank == "SSH"; }

}  // namespace

std::string osu_map_text(const Json& message) {
    std::string joined = join_parts(collect_nonempty_parts({gv::text_chars(gv::at(message, {"beatmap", "artist"}), 60),
                                                            gv::text_chars(gv::at(message, {"beatmap", "title"}), 80)}),
                                    " - ");
    const Json* version = gv::at(message, {"beatmap", "version"});
    if (!gv::present(version)) return joined;
    return joined + " [" + gv::text_chars(version, 40) + "]";
}

FeedUpdate osu_apply_message(OsuState& state, const Json& message) {
    const std::string screen = gv::text_chars(gv::at(message, {"state", "name"}), 30);
    const std::string map = osu_map_text(message);
    const bool playing = screen == "play";
    const bool was_playing = state.previous_screen == "play";

    FeedUpdate update;
    // Example: screens "menu", "play", "play", "resultScreen" with rank "S" and last health 0.4
    // give match.start once, then match.end and win, both titled "Passed".
    if (playing && !was_playing) update.events.push_back(event_object("match.start", "Play started", map));
    if (!playing && was_playing) {
        const std::string rank = results_rank(message);
        // Health is that of the last play message, read before this message could change it; a
        // rank of "F" fails the play even with health left.
        const bool failed = state.health <= 0 || rank == "F";
        const char* title = failed ? "Failed" : "Passed";
        if (screen == "resultScreen") {
            // state.map names the finished play, whatever this message's beatmap fields hold.
            update.events.push_back(event_object("match.end", title, state.map));
            std::optional<std::string> rank_text;
            if (!rank.empty()) rank_text = rank;
            update.events.push_back(event_object(failed ? "loss" : "win", title, rank_text));
            // "X" and "XH" count as SS as well.
            if (is_ss(rank)) update.events.push_back(event_object("highlight", "SS rank", state.map));
        } else if (state.health <= 0) {
            // Left the play some other way after running out of health; a quit or a restart from
            // the menu gives no event.
            update.events.push_back(event_object("loss", "Failed", state.map));
        }
        // Leaving play clears statistics in every branch, whichever events were sent.
        update.change = StatsChange::Clear;
    }
    if (playing) {
        // Defaults to 1 when the bar is missing, so a missing bar alone never makes a play count
        // as failed.
        state.health = number_or(gv::at(message, {"play", "healthBar", "normal"}), 1);
        state.map = map;
        update.change = StatsChange::Set;
        update.stats = play_stats(message, map);
    }
    // Stored last, so the transition checks above compare against the previous message.
    state.previous_screen = screen;
    return update;
}

}  // namespace quorrel
