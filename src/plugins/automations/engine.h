#pragma once
// The automations engine: the thread "automations" takes every bus event, matches it against the
// compiled rules and runs the actions of each rule that fires, one after another.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "bus/bus.h"
#include "obs/obs_client.h"
#include "plugins/automations/effects.h"
#include "plugins/workers.h"
#include "util/channel.h"
#include "util/json.h"

namespace quorrel {

struct AutomationRule {
    std::string label;  // "rule:{i}" or "preset:{name}:{i}": how failure lines name it
    Json rule;
    // How the status line names it, as the rule check's messages do: "rule {i + 1}" or
    // "preset {name}".
    std::string shown;
    // The key of its cooldown, made from what the rule says rather than where it stands, so that a
    // cooldown carried over a restart stays with its rule when rules are inserted, removed or moved
    // before it, and a new or changed rule starts afresh (see automations_cooldown_key).
    std::string cooldown_key;
};

struct AutomationsEngine {
    Receiver<EventPtr> events;
    // Events taken from `events` and not handled yet, oldest first (at most kAutomationsBatch).
    std::deque<EventPtr> waiting;
    std::vector<AutomationRule> rules;
    AutomationEffects effects;
    std::map<std::string, uint64_t> cooldowns;  // cooldown key to the time its rule last fired
    // Requested by the plugin's stop handle, which then joins the thread. The effects watch its
    // token, so an OBS request or an HTTP call in flight ends at once rather than at its time limit.
    std::stop_source stop;
    // Set by the stop of a restart: the engine finishes the event in hand, then ends and leaves the
    // rest to the next run. The restart waits for that at most kAutomationsActionLimit, then cuts.
    std::atomic<bool> finish = false;
    // The event whose actions the stop cut short, taken out of `waiting`; the rest of its actions
    // are not run by anyone.
    EventPtr cut;
    Bus bus;
    // The "ReplayBufferSaved" handler of this run; released with the engine, so a restarted
    // plugin never leaves a second handler behind.
    std::shared_ptr<ObsListener> replay_listener;

    // The plugin's status line as start set it ("2 rules active"), and the actions whose last run
    // failed, by (rule's place in `rules`, action's place in its "do" list), with the line each
    // adds. While any action is failing the status line shows them after the start line, not ok;
    // the entry goes when that action succeeds again.
    std::string plugin_id = "automations";
    bool start_ok = true;
    std::string start_status;
    std::map<std::pair<size_t, size_t>, std::string> failing;

    // The counters file is written once for all the events taken together, not after each change:
    // a burst of thousands of events would otherwise write the file thousands of times. The feed
    // gets them sooner: before any action that may wait on a peer, so that a counter shows as its
    // action runs rather than after the slow actions behind it. The effects' save_counters only
    // notes a change; publish_counters sets the statistics, write_counters sets them and writes.
    bool counters_changed = false;      // since the file was last written
    bool counters_unpublished = false;  // since the statistics were last set
    std::function<void(const Json& counters)> publish_counters;
    std::function<void(const Json& counters)> write_counters;
};

// Events the engine takes from its subscription at once, at most.
inline constexpr size_t kAutomationsBatch = 1024;

// The longest one request of an action may wait for its peer: an OBS request's limit (a POST has
// 5 s). A restart waits this long in all for the event in hand, then cuts it.
inline constexpr std::chrono::milliseconds kAutomationsActionLimit =
    std::max<std::chrono::milliseconds>(kObsRequestLimit, kAutomationsPostLimit);

// What a run of the engine leaves for the next one when the plugin is restarted for new settings:
// its subscription (with what is queued in it and what comes meanwhile), the events it had taken
// but not handled, the counters as it left them and when each rule last fired.
struct AutomationsHandover {
    Receiver<EventPtr> events;
    std::deque<EventPtr> waiting;
    Json counters = Json::object();
    std::map<std::string, uint64_t> cooldowns;
};

// The key under which a rule's last firing is kept: its kind ("rule", or "preset {name}" for a
// preset's rule), its text with every object's keys in sorted order (so that keys merely written
// in another order are the same rule) and, for the user's rules, which of several identical rules
// it is (#0 for the first, #1 for its first twin...), so that identical rules keep their cooldowns
// apart. The copies of a preset named twice are the same rules and share one cooldown.
std::string automations_cooldown_key(const std::string& kind, const Json& rule, size_t occurrence);

// Keeps only the cooldowns of these rules: what a restart carries over for rules that are gone
// would otherwise pile up over a long session of edits.
void automations_keep_cooldowns_of(std::map<std::string, uint64_t>& cooldowns,
                                   const std::vector<AutomationRule>& rules);

// Conditions of a rule other than its cooldown: not our own event, when, source, game, match.
bool automations_rule_matches(const Json& rule, const Event& event, const std::string& game);

// Runs every rule that fires for one event. The stop is checked before each action: a stopping
// engine starts no action, and the failure of an action in flight when the stop came is taken as
// the stop ending it and is not logged. False when the stop left some of the event's actions unrun
// (or ended one in flight); true when every action of every rule that fired ran to its end, also
// when the stop came after the last of them.
bool automations_handle_event(AutomationsEngine& engine, const Event& event, const std::string& game);

// The status line: the start line, then " · " and the failing actions joined with " | "; ok when
// the start line was ok and no action is failing.
std::pair<bool, std::string> automations_engine_status(const AutomationsEngine& engine);

// Sets the counters as the plugin's statistics when they changed since they were last set.
void automations_publish_counters(AutomationsEngine& engine);

// Writes the counters (file and statistics) when they changed since the last write.
void automations_write_counters(AutomationsEngine& engine);

// The thread body: takes the waiting events, then up to kAutomationsBatch at a time from the
// subscription, handles them in order and writes the counters after each batch. Returns once stop
// is requested (the event in hand is cut short and moved to `cut`) or, after the event in hand,
// once `finish` is set; the counters are written on the way out either way.
void automations_engine_loop(AutomationsEngine& engine);

}  // namespace quorrel
