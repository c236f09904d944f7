/*
 * Maps one Beat Saber status message into feed events and a statistics change. The message's
 * "event" kind picks the events to emit. Each call first decides which song the message belongs
 * to: the one it names, or the one kept in BeatSaberState from an earlier message. The state also
 * carries the previous combo, so combo highlights fire once per milestone. It forgets the song
 * when a song finishes, fails or the menu shows.
 */
#include "plugins/beatsaber/beatsaber_mapping.h"

#include <cmath>

#include "bus/bus.h"
#include "plugins/official/game_values.h"

namespace quorrel {

namespace gv = game_values;

namespace {

// Everything defaults to zero or empty, so a message without a performance object reads as all
// zeros.
struct Performance {
    double score = 0;
    double max_score = 0;
    std::string rank;
    double combo = 0;
    double max_combo = 0;
    double missed = 0;
    double bombs = 0;
};

// Each field is read from status.performance by the mod's own key name.
Performance read_performance(const Json& message) {
    const Json* p = gv::at(message, {"status", "performance"});
    if (p == nullptr) return {};
    return Performance{gv::number(json_find(*p, "score")),       gv::number(json_find(*p, "currentMaxScore")),
                       gv::text_chars(json_find(*p, "rank"), 3), gv::number(json_find(*p, "combo")),
                       gv::number(json_find(*p, "maxCombo")),    gv::number(json_find(*p, "missedNotes")),
                       gv::number(json_find(*p, "hitBombs"))};
}

std::string accuracy_text(const Performance& p) {
    double accuracy = 100;
    // Rounds to one decimal: 9876 of 10000 gives 987.6 + 0.5, floored to 988, then divided by 10
    // to make 98.8. With no maximum score yet, the accuracy shows as 100.
    if (p.max_score > 0) accuracy = std::floor(p.score / p.max_score * 1000 + 0.5) / 10;
    return gv::number_text(accuracy) + "%";
}

Json stats_object(const BeatSaberSong& song, const Performance& p) {
    Json stats = Json::object();
    stats["Song"] = song.text;
    stats["Difficulty"] = song.difficulty;
    stats["Score"] = gv::number_json(p.score);
    stats["Rank"] = p.rank;
    stats["Combo"] = gv::number_json(p.combo);
    stats["Max combo"] = gv::number_json(p.max_combo);
    // Hit bombs count as misses.
    stats["Misses"] = gv::number_json(p.missed + p.bombs);
    stats["Accuracy"] = accuracy_text(p);
    return stats;
}

bool is_object_at(const Json& message, std::initializer_list<std::string_view> path) {
    const Json* value = gv::at(message, path);
    return value != nullptr && value->is_object();
}

}  // namespace

FeedUpdate beatsaber_apply_message(BeatSaberState& state, const Json& message) {
    const std::string kind = gv::text_chars(json_find(message, "event"), 30);
    const Json* beatmap = gv::at(message, {"status", "beatmap"});
    // A song counts as named only when the beatmap carries "songName"; an author alone does not.
    const bool named = gv::present(beatmap == nullptr ? nullptr : json_find(*beatmap, "songName"));

    BeatSaberSong song;
    if (beatmap != nullptr) {
        // Author and name are joined with " - ", and an empty part is dropped, so only one of them
        // leaves no dash.
        song.text = join_parts(collect_nonempty_parts({gv::text_chars(json_find(*beatmap, "songAuthorName"), 50),
                                                       gv::text_chars(json_find(*beatmap, "songName"), 80)}),
                               " - ");
        song.difficulty = gv::text_chars(json_find(*beatmap, "difficulty"), 20);
    }
    // Statistics follow a message that names its song, or one that carries only the performance
    // of the song remembered.
    bool song_known = named;
    // A message that names a song replaces the remembered one.
    if (named) {
        state.song = song;
    } else if (!is_object_at(message, {"status", "beatmap"}) && state.song) {
        song = *state.song;
        song_known = is_object_at(message, {"status", "performance"});
    }
    const Performance performance = read_performance(message);

    FeedUpdate update;
    auto set_stats = [&] {
        update.change = StatsChange::Set;
        update.stats = stats_object(song, performance);
    };
    // By default the combo of this message is remembered for the next call.
    double next_combo = performance.combo;
    // "hello" emits nothing and leaves the statistics as they are.
    if (kind == "hello") {
    } else if (kind == "songStart") {
        update.events.push_back(event_object("match.start", "Song started", song.text));
        if (song_known) set_stats();
    } else if (kind == "noteCut") {
        const double combo = performance.combo;
        // Fires at each multiple of 100. Comparing with the previous combo keeps a repeated 200
        // from firing twice: 199 then 200 emits an event, and a second 200 does not.
        if (combo > 0 && std::fmod(combo, 100.0) == 0.0 && combo != state.combo)
            update.events.push_back(event_object("highlight", gv::number_text(combo) + " combo", song.text));
        if (song_known) set_stats();
    } else if (kind == "finished") {
        update.events.push_back(event_object("match.end", "Song finished",
                                             gv::number_text(performance.score) + " (" + performance.rank + ")"));
        update.events.push_back(event_object("win", "Cleared", song.text));
        if (performance.missed == 0 && performance.bombs == 0)
            update.events.push_back(event_object("highlight", "Full combo", song.text));
        // A finished or failed song sets statistics even when no song is known, in which case the
        // song text is empty.
        set_stats();
        // Resetting the combo lets the next song's first 100 fire even if the last song ended on
        // 100.
        next_combo = 0;
    } else if (kind == "failed") {
        update.events.push_back(event_object("match.end", "Song failed"));
        update.events.push_back(event_object("loss", "Failed", song.text));
        set_stats();
        next_combo = 0;
    } else if (kind == "menu") {
        // The menu clears the statistics rather than setting them.
        update.change = StatsChange::Clear;
        next_combo = 0;
    } else if (song_known) {
        set_stats();
    }
    // The song is forgotten after the events above have used it, so the next note messages carry
    // no song until one is named again.
    if (kind == "finished" || kind == "failed" || kind == "menu") state.song.reset();
    state.combo = next_combo;
    return update;
}

}  // namespace quorrel
