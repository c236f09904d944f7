/*
 * Runs the VALORANT poll loop on one worker thread. Each round reads the presence and turns the
 * change from the last presence into events and the win/loss count. On some polls it asks the
 * remote services for the agent or the finished match's result, and it then publishes the status
 * line and the statistics. The remote steps share state across rounds: the match id and agent
 * found in agent select or a match, and a countdown of result attempts that starts when a match is
 * left.
 */
#include "plugins/valorant/valorant_worker.h"

#include <memory>
#include <optional>
#include <utility>

#include "plugins/valorant/valorant_match.h"
#include "plugins/valorant/valorant_presence.h"

namespace quorrel {

namespace {

// At the default 3 s interval, with one remote step in four polls, eight attempts span about 96 s.
constexpr int kResultTries = 8;
constexpr const char* kHint = " · set matchService to true for your agent and K / D / A";

class ValorantWorker {
public:
    ValorantWorker(PluginContext context, HttpAgent local, ValorantOptions options)
        : m_context(std::move(context)), m_local(std::move(local)), m_options(std::move(options)) {
        const Json* setting = json_find(m_context.settings, "matchService");
        // Only a JSON true turns the match service on. A missing or non-boolean setting leaves it
        // off, and the status texts then carry kHint.
        m_match_service = setting != nullptr && setting->is_boolean() && setting->get<bool>();
        m_open_text = std::string("VALORANT is open") + (m_match_service ? "" : kHint);
        m_in_match_text = std::string("in a match") + (m_match_service ? "" : kHint);
    }

    // One poll; false when the stop came during it.
    bool round(const std::atomic<bool>& stop) {
        std::optional<ValorantPresence> presence = valorant_read_presence(m_local, m_puuid);
        // The stop flag can abort the request, so a stop during it must not be read as a missing
        // client.
        if (stop.load()) return false;
        if (!presence) {
            // Dropping the previous presence means the first poll after the client returns
            // compares with nothing and raises no events. The puuid is cleared so it is fetched
            // again.
            if (m_previous) {
                m_previous.reset();
                bus_set_plugin_stats(m_context.bus, m_context.id, std::nullopt);
            }
            m_puuid.clear();
            bus_set_status(m_context.bus, m_context.id, true, kValorantWaiting);
            return true;
        }
        const ValorantPresence& now = *presence;
        if (m_previous) {
            emit_plugin_events(m_context, valorant_events(*m_previous, now));
            valorant_count_result(*m_previous, now, m_totals);
            // Leaving a match whose id is known starts the result attempts.
            if (m_previous->state == "INGAME" && now.state != "INGAME" && !m_match_id.empty())
                m_result_countdown = kResultTries;
        }
        ++m_polls;
        // m_polls counts only polls that found a presence, so remote steps run on the 1st, 5th,
        // 9th and so on.
        if (m_match_service && m_polls % 4 == 1) remote_step(now);
        if (stop.load()) return false;

        Json stats = valorant_status_lines(now);
        if (m_agent && now.state != "MENUS") stats["Agent"] = *m_agent;
        if (m_last_match) stats["Last match K / D / A"] = *m_last_match;
        for (auto& [key, value] : valorant_session_stats(m_totals)) stats[key] = std::move(value);
        bus_set_status(m_context.bus, m_context.id, true, now.state == "INGAME" ? m_in_match_text : m_open_text);
        bus_set_plugin_stats(m_context.bus, m_context.id, std::move(stats));
        m_previous = std::move(presence);
        return true;
    }

private:
    // In a match, the agent is looked up only once. Outside agent select and a match, result
    // attempts run while the countdown lasts.
    void remote_step(const ValorantPresence& now) {
        if (now.state == "INGAME") {
            if (!m_agent) look_up_agent(now, false);
        } else if (now.state == "PREGAME") {
            look_up_agent(now, true);  // every time: the pick can change until the match starts
        } else if (m_result_countdown > 0) {
            fetch_result(now);
        }
    }

    void look_up_agent(const ValorantPresence& now, bool pregame) {
        auto session = valorant_remote_session(m_local, now.client_version, m_options.remote);
        if (!session) return;
        auto current = valorant_current_agent(*session, m_puuid, pregame);
        if (!current) return;
        // Each lookup replaces the match id, so a new agent select points fetch_result at the new
        // match.
        m_match_id = std::move(current->match_id);
        m_agent = std::move(current->agent);
    }

    void fetch_result(const ValorantPresence& now) {
        std::optional<ValorantMatchResult> result;
        if (auto session = valorant_remote_session(m_local, now.client_version, m_options.remote))
            result = valorant_match_details(*session, m_puuid, m_match_id);
        if (!result) {
            // Each failure uses up one try, and the last one drops the match id and agent, which
            // removes the Agent line.
            if (--m_result_countdown == 0) forget_match();
            return;
        }
        // The totals grow once per match, since forget_match and the zeroed countdown stop further
        // attempts.
        m_totals.score += result->score;
        m_totals.rounds_played += result->rounds_played;
        m_totals.headshots += result->headshots;
        m_totals.shots += result->shots;
        m_totals.kills += result->kills;
        m_totals.deaths += result->deaths;
        m_totals.assists += result->assists;
        m_last_match = std::to_string(result->kills) + " / " + std::to_string(result->deaths) + " / " +
                       std::to_string(result->assists);
        std::string prefix = m_agent ? *m_agent + " · " : std::string();
        std::vector<Json> events;
        events.push_back(event_object("match.stats", "Your match", prefix + *m_last_match + " (kills / deaths / assists)"));
        emit_plugin_events(m_context, std::move(events));
        forget_match();
        m_result_countdown = 0;
    }

    void forget_match() {
        m_match_id.clear();
        m_agent.reset();
    }

    PluginContext m_context;
    HttpAgent m_local;
    ValorantOptions m_options;
    bool m_match_service = false;
    std::string m_open_text;
    std::string m_in_match_text;

    std::optional<ValorantPresence> m_previous;
    std::string m_puuid;
    uint64_t m_polls = 0;
    std::optional<std::string> m_agent;
    std::string m_match_id;
    int m_result_countdown = 0;
    std::optional<std::string> m_last_match;
    ValorantSessionTotals m_totals;
};

}  // namespace

HttpAgent valorant_local_agent(const ValorantOptions& options) {
    HttpAgent agent;
    agent.timeout = options.local_timeout;
    agent.max_body_bytes = options.max_body_bytes;
    agent.verify_tls = false;
    return agent;
}

void valorant_thread_main(PluginContext context, HttpAgent local, ValorantOptions options, StopFlag stop) {
    // Lets a request in flight end as soon as the stop flag is set.
    local.abort = [stop] { return stop->load(); };
    const auto interval = options.poll_interval;
    ValorantWorker worker(std::move(context), std::move(local), std::move(options));
    while (!stop->load()) {
        if (!worker.round(*stop)) return;
        if (sleep_unless_stopped(*stop, interval)) return;
    }
}

Result<StopHandle> valorant_start(PluginContext context, ValorantOptions options) {
    HttpAgent local = valorant_local_agent(options);
    // The status is set before the thread starts, so it shows even if the first poll is slow.
    bus_set_status(context.bus, context.id, true, kValorantWaiting);
    return start_one_worker("valorant", [context = std::move(context), local = std::move(local),
                                         options = std::move(options)](StopFlag stop) mutable {
        valorant_thread_main(std::move(context), std::move(local), std::move(options), std::move(stop));
    });
}

}  // namespace quorrel
