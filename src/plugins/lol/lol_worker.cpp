/*
 * One worker thread polls allgamedata. After a failed poll it shows the waiting status, and when a
 * match had been seen it clears the stats and its tracking. After a successful one it publishes
 * new events, a level-up and the stats. in_game, last_event_id and last_level live in
 * lol_thread_main and carry from one poll to the next. lol_start sets the waiting status before
 * the thread starts.
 */
#include "plugins/lol/lol_worker.h"

#include <memory>
#include <utility>

#include "plugins/lol/lol_mapping.h"
#include "plugins/official/game_values.h"

namespace quorrel {

namespace {

constexpr const char* kWaiting = "waiting for a game";

// Failures that only mean that no match is running (the API is not listening yet).
bool worth_logging(HttpErrorKind kind) { return kind == HttpErrorKind::Other; }

double level_of(const Json& stats) {
    const Json* level = json_find(stats, "Level");
    return game_values::number(level);  // a missing or non-finite level reads as 0
}

}  // namespace

HttpAgent lol_agent(const LolOptions& options) {
    HttpAgent agent;
    agent.timeout = options.timeout;
    agent.max_body_bytes = options.max_body_bytes;
    agent.verify_tls = false;
    return agent;
}

HttpOutcome<Json> lol_fetch_allgamedata(const HttpAgent& agent, const std::string& url) {
    return http_get_json(agent, url);
}

void lol_thread_main(PluginContext context, HttpAgent agent, LolOptions options, StopFlag stop) {
    // The abort callback lets a request in flight end once stop is set, which shows up below as
    // HttpErrorKind::Cancelled.
    agent.abort = [stop] { return stop->load(); };
    bool in_game = false;
    int64_t last_event_id = -1;
    double last_level = 0;
    bool error_logged = false;

    while (!stop->load()) {
        auto fetched = lol_fetch_allgamedata(agent, options.url);
        if (!fetched) {
            if (fetched.error_kind() == HttpErrorKind::Cancelled) return;  // stopping: leave the bus to the host
            // Leaving a match clears the stats. last_event_id goes back to -1 so the next match's
            // list counts from scratch, and last_level to 0 so the next match's first level is no
            // level-up.
            if (in_game) {
                bus_set_plugin_stats(context.bus, context.id, std::nullopt);
                last_event_id = -1;
                last_level = 0;
            }
            bus_set_status(context.bus, context.id, true, kWaiting);
            // error_logged is never reset, so at most one line is logged per worker life, even
            // across several matches.
            if (!error_logged && worth_logging(fetched.error_kind())) {
                log_plugin_error(context.id, "live client: " + fetched.error());
                error_logged = true;
            }
            in_game = false;
        } else {
            const Json& document = *fetched;
            LolNameSet names = lol_active_player_name(document);
            const Json* list = game_values::at(document, {"events", "Events"});
            // A missing list is passed as a null Json, which lol_new_events treats as empty; after
            // a positive last_event_id that sets it back to -1.
            LolNewEvents fresh = lol_new_events(list != nullptr ? *list : Json(), names, last_event_id);
            last_event_id = fresh.last_event_id;
            // On the first success after waiting, the mapped events are dropped while
            // last_event_id still moves past them.
            if (in_game) {
                emit_plugin_events(context, std::move(fresh.events));
            } else {
                // The backlog of a match already under way is only marked as seen.
                bus_set_status(context.bus, context.id, true, "in game");
            }
            Json stats = lol_stats(document);
            double level = level_of(stats);
            // A level-up needs an earlier poll in this match with a level above 0, so the first
            // poll and a missing level (read as 0) never produce one; a jump from 3 to 5 gives one
            // "Level 5" event.
            if (in_game && last_level > 0 && level > last_level) {
                std::vector<Json> level_up;
                level_up.push_back(event_object("level.up", "Level " + game_values::number_text(level),
                                                game_values::text_chars(json_find(stats, "Champion"), kLolNameChars)));
                emit_plugin_events(context, std::move(level_up));
            }
            bus_set_plugin_stats(context.bus, context.id, std::move(stats));
            in_game = true;
            last_level = level;
        }
        // A true result from the wait ends the worker without another poll.
        if (sleep_unless_stopped(*stop, options.poll_interval)) return;
    }
}

Result<StopHandle> lol_start(PluginContext context, LolOptions options) {
    // The agent is built once and moved into the worker, where lol_thread_main adds its abort
    // callback.
    HttpAgent agent = lol_agent(options);
    bus_set_status(context.bus, context.id, true, kWaiting);
    return start_one_worker("lol", [context = std::move(context), agent = std::move(agent),
                                    options = std::move(options)](StopFlag stop) mutable {
        lol_thread_main(std::move(context), std::move(agent), std::move(options), std::move(stop));
    });
}

}  // namespace quorrel
