/*
 * Matches bus events against the compiled rules, applies each rule's cooldown and runs the actions
 * of the rules that fire in order through the engine's effects. The loop takes events from the
 * receiver into `waiting` in batches and handles each with the game from a fresh bus snapshot.
 * Every action's outcome goes through note_outcome into `failing`, which, together with the start
 * line, makes the status line. Counters are published to the feed before each non-counter action
 * and written once per batch. The stop source is checked before each action and after a failure,
 * and `finish` after each event.
 */
#include "plugins/automations/engine.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "plugins/automations/templates.h"
#include "text/unicode.h"

namespace quorrel {
namespace {

// The pointer refers into `object` and is valid only while it lives; it is null for a missing or
// non-string member.
const std::string* text_of(const Json& object, const char* key) {
    const Json* v = json_find(object, key);
    return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

// Each key of `match` is a path into the event's data. Numbers compare as doubles, so 3 matches
// 3.0; other values use JSON equality.
bool match_holds(const Json& match, const Event& event) {
    if (!match.is_object()) return true;
    const Json no_data;
    // An event without data has its paths walked from an empty Json value.
    const Json* data = event.data ? &*event.data : &no_data;
    for (const auto& [path, wanted] : match.items()) {
        const Json* found = automations_walk_path(data, path);
        if (!found) return false;
        if (found->is_number() && wanted.is_number()) {
            if (found->get<double>() != wanted.get<double>()) return false;
        } else if (*found != wanted) {
            return false;
        }
    }
    return true;
}

bool stopped(const AutomationsEngine& engine) { return engine.stop.stop_requested(); }

// Records how one action ended and rewrites the status line when that changes what it shows.
void note_outcome(AutomationsEngine& engine, size_t rule, size_t action, const std::optional<std::string>& line) {
    const auto key = std::make_pair(rule, action);
    auto found = engine.failing.find(key);
    // A success removes the entry and rewrites the status only if the action had been failing. A
    // repeat of the same failure text returns early.
    if (!line) {
        if (found == engine.failing.end()) return;
        engine.failing.erase(found);
    } else {
        if (found != engine.failing.end() && found->second == *line) return;
        engine.failing[key] = *line;
    }
    auto [ok, status] = automations_engine_status(engine);
    bus_set_status(engine.bus, engine.plugin_id, ok, status);
}

// The rule's JSON text with each object's keys in sorted order.
void append_canonical(std::string& out, const Json& value) {
    // Keys are sorted bytewise at every depth and arrays keep their order. Example:
    // {"b":1,"a":{"d":2,"c":3}} becomes {"a":{"c":3,"d":2},"b":1}.
    if (value.is_object()) {
        std::vector<std::pair<std::string_view, const Json*>> items;
        for (const auto& [key, member] : value.items()) items.emplace_back(key, &member);
        std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        out += '{';
        for (size_t i = 0; i < items.size(); ++i) {
            if (i) out += ',';
            // The key is dumped as a JSON string, so it is quoted and escaped like any other
            // string.
            out += json_dump(Json(std::string(items[i].first)));
            out += ':';
            append_canonical(out, *items[i].second);
        }
        out += '}';
    } else if (value.is_array()) {
        out += '[';
        for (size_t i = 0; i < value.size(); ++i) {
            if (i) out += ',';
            append_canonical(out, value[i]);
        }
        out += ']';
    } else {
        out += json_dump(value);
    }
}

}  // namespace

std::string automations_cooldown_key(const std::string& kind, const Json& rule, size_t occurrence) {
    // Example: kind "rule", occurrence 1, rule {"when":"*"} gives `rule #1 {"when":"*"}`.
    std::string key = kind + " #" + std::to_string(occurrence) + " ";
    append_canonical(key, rule);
    return key;
}

void automations_keep_cooldowns_of(std::map<std::string, uint64_t>& cooldowns,
                                   const std::vector<AutomationRule>& rules) {
    // The views point into the rules' own keys, so `rules` must outlive this call.
    std::set<std::string_view> wanted;
    for (const AutomationRule& rule : rules) wanted.insert(rule.cooldown_key);
    std::erase_if(cooldowns, [&](const auto& entry) { return !wanted.count(entry.first); });
}

bool automations_rule_matches(const Json& rule, const Event& event, const std::string& game) {
    // The engine's own events never match, so an action cannot set off rules again.
    if (event.source == "automations") return false;
    const std::string* when = text_of(rule, "when");
    // A rule needs a "when" text, and "*" accepts any event type.
    if (!when || (*when != "*" && *when != event.type)) return false;
    if (const std::string* source = text_of(rule, "source"); source && *source != event.source) return false;
    // The game compares case-insensitively through full Unicode lowercasing.
    if (const std::string* wanted = text_of(rule, "game"); wanted && to_lower_full(*wanted) != to_lower_full(game))
        return false;
    if (const Json* match = json_find(rule, "match"); match && !match_holds(*match, event)) return false;
    return true;
}

std::pair<bool, std::string> automations_engine_status(const AutomationsEngine& engine) {
    if (engine.failing.empty()) return {engine.start_ok, engine.start_status};
    // Failures follow the map's (rule, action) order.
    std::string line = engine.start_status + " \u00b7 ";
    bool first = true;
    for (const auto& [key, failure] : engine.failing) {
        if (!first) line += " | ";
        line += failure;
        first = false;
    }
    return {false, line};
}

bool automations_handle_event(AutomationsEngine& engine, const Event& event, const std::string& game) {
    for (size_t index = 0; index < engine.rules.size(); ++index) {
        const AutomationRule& compiled = engine.rules[index];
        if (!automations_rule_matches(compiled.rule, event, game)) continue;
        const uint64_t now = engine.effects.clock();
        const Json* cooldown = json_find(compiled.rule, "cooldownMs");
        auto last = engine.cooldowns.find(compiled.cooldown_key);
        // A cooldown holds only when it is a positive number and the rule has fired before.
        // Example: cooldownMs 3000, last firing 10000, now 12000, elapsed 2000, so the rule is
        // skipped.
        if (cooldown && cooldown->is_number() && cooldown->get<double>() > 0 && last != engine.cooldowns.end()) {
            const uint64_t elapsed = now >= last->second ? now - last->second : 0;
            if (static_cast<double>(elapsed) < cooldown->get<double>()) continue;
        }
        const Json* actions = json_find(compiled.rule, "do");
        // A rule without actions does not fire and does not start its cooldown.
        if (!actions || !actions->is_array() || actions->empty()) continue;
        // A stopping engine starts no action: this rule's are left unrun, and it has not fired.
        if (stopped(engine)) return false;
        // Stamped with the time taken before the actions run, so a rule whose actions fail still
        // cools down.
        engine.cooldowns[compiled.cooldown_key] = now;
        for (size_t number = 0; number < actions->size(); ++number) {
            const Json& action = (*actions)[number];
            if (stopped(engine)) return false;
            const std::string* type = text_of(action, "type");
            const std::string type_text = type ? *type : "";
            // Every other action may wait on a peer: the counters changed so far reach the feed first.
            if (type_text != "counter") automations_publish_counters(engine);
            auto failure = automations_run_action(engine.effects, action, event, game);
            if (!failure) {
                // Done, also when the stop came meanwhile: only what follows is left unrun.
                note_outcome(engine, index, number, std::nullopt);
                continue;
            }
            // A failure while stopping is the stop ending the action in flight: it says nothing
            // about the rule, and the action did not run to its end.
            if (stopped(engine)) return false;
            // The log names the rule by label; the status line names it by `shown`, as in "rule 2:
            // action 1 (webhook) failed: ...".
            if (engine.effects.error_log) engine.effects.error_log(compiled.label + " " + type_text + ": " + *failure);
            note_outcome(
                engine, index, number,
                compiled.shown + ": action " + std::to_string(number + 1) + " (" + type_text + ") failed: " + *failure);
        }
    }
    return true;
}

void automations_publish_counters(AutomationsEngine& engine) {
    // Publishes only when something is unpublished, and clears the flag first.
    if (!engine.counters_unpublished) return;
    engine.counters_unpublished = false;
    if (engine.publish_counters) engine.publish_counters(engine.effects.counters);
}

void automations_write_counters(AutomationsEngine& engine) {
    if (!engine.counters_changed) return;
    engine.counters_changed = false;
    // Writing also sets the statistics, so nothing stays unpublished.
    engine.counters_unpublished = false;
    if (engine.write_counters) engine.write_counters(engine.effects.counters);
}

void automations_engine_loop(AutomationsEngine& engine) {
    while (!stopped(engine) && !engine.finish) {
        if (engine.waiting.empty()) {
            EventPtr event;
            // The 200 ms wait lets an idle engine see a stop or finish within about that time.
            RecvStatus got = engine.events.recv_timeout(event, std::chrono::milliseconds(200));
            // A closed channel answers at once, so the sleep keeps the loop from spinning until it
            // is stopped.
            if (got == RecvStatus::Closed) std::this_thread::sleep_for(std::chrono::milliseconds(200));
            if (got != RecvStatus::Value) continue;
            engine.waiting.push_back(std::move(event));
            // One event plus at most kAutomationsBatch - 1 more keeps `waiting` within the batch
            // size.
            engine.events.try_recv_many(engine.waiting, kAutomationsBatch - 1);
        }
        while (!engine.waiting.empty() && !stopped(engine)) {
            // The game is read for each event, so a change during a batch applies to the events
            // after it.
            const std::string game = bus_snapshot(engine.bus).game;
            const bool whole = automations_handle_event(engine, *engine.waiting.front(), game);
            // The event leaves `waiting` either way; a cut one goes to `cut`, so a handover of
            // `waiting` does not run it again.
            EventPtr handled = std::move(engine.waiting.front());
            engine.waiting.pop_front();
            if (!whole) {
                engine.cut = std::move(handled);
                break;
            }
            // After the event in hand, a finish leaves the rest in `waiting` for the next run.
            if (engine.finish) break;
        }
        // One write per batch, however many counter actions ran.
        automations_write_counters(engine);
    }
    // Writes once more on the way out, so changes from a cut event are not lost.
    automations_write_counters(engine);
}

}  // namespace quorrel
