/*
 * Keeps the shared state that plugins publish into and that the feed and event streams read.
 * bus_publish stamps each event with the next id and a time, adds it to a bounded history and
 * hands it to every subscriber, all under the state's one mutex. Statuses, statistics, game, app,
 * scene text and display patterns sit in the same state. The feed JSON is built from that state,
 * and its text is cached until a revision counter moves.
 */
#include "bus/bus.h"

#include <re2/re2.h>

#include <algorithm>

#include "bus/bus_state.h"
#include "platform/log.h"
#include "util/clock.h"

namespace quorrel {

Bus::Bus() : m_state(std::make_shared<BusState>()) {}

Bus bus_new() { return Bus(); }

Event clone_event(const Event& event) { return event; }

namespace {

// Moves the string out of the object, leaving an empty string under the key. Gives nullopt when
// the key is missing or not a string, so a non-string "title" falls back like an absent one.
std::optional<std::string> take_string(Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return std::move(it->get_ref<std::string&>());
}

constexpr auto k_behind_warning_interval = std::chrono::minutes(1);

// Counts an event dropped for a reader that fell behind, and says so in the log at most once a
// minute, giving the number dropped since the last line. A burst that overruns a reader is said
// once it is over (at the first event the reader has room for again), with all its drops in one
// line; a reader that never catches up is said a minute after its first drop, and every minute
// after that while it keeps dropping.
std::optional<std::string> note_dropped(BusSubscriber& sub, bool dropped_now,
                                        std::chrono::steady_clock::time_point now) {
    // The first drop of a run records its time, because `dropped` is zero only right after a
    // warning or before any drop.
    if (dropped_now) {
        if (sub.dropped++ == 0) sub.first_dropped = now;
    }
    if (sub.dropped == 0) return std::nullopt;
    // Inside the minute after the last warning nothing is logged, but the count keeps growing, so
    // the next line reports every drop since.
    if (sub.warned && now - *sub.warned < k_behind_warning_interval) return std::nullopt;
    // Example: drops from 0 s to 10 s, then room at 12 s. During the burst this line holds the
    // warning back; at 12 s `dropped_now` is false and one line reports all the drops.
    if (dropped_now && now - sub.first_dropped < k_behind_warning_interval) return std::nullopt;
    std::string warning = "[bus] WARN an event reader fell " + std::to_string(k_bus_subscriber_queue) +
                          " events behind; " + std::to_string(sub.dropped) + " of its oldest events dropped";
    sub.warned = now;
    sub.dropped = 0;
    return warning;
}

// Hands the event to every subscriber under the lock. A channel whose receiver is gone is dropped
// here (the rest keep their order), and so is one that was hung up for falling behind. Returns the
// warnings to log once the lock is released.
std::vector<std::string> deliver(BusState& state, const EventPtr& event) {
    std::vector<std::string> warnings;
    const auto now = std::chrono::steady_clock::now();
    auto& subs = state.subscribers;
    // HangUp readers never lose single events: a full queue hangs the channel up and removes the
    // reader, and so does any result other than Sent. DropOldest readers are removed only when
    // their channel is Closed.
    subs.erase(std::remove_if(subs.begin(), subs.end(),
                              [&](BusSubscriber& sub) {
                                  if (sub.when_behind == WhenBehind::HangUp) {
                                      const SendStatus sent = sub.sender.try_send(event);
                                      if (sent == SendStatus::Full) sub.sender.hang_up();
                                      return sent != SendStatus::Sent;
                                  }
                                  const SendStatus sent = sub.sender.send_dropping_oldest(event);
                                  if (sent == SendStatus::Closed) return true;
                                  if (auto warning = note_dropped(sub, sent == SendStatus::DroppedOldest, now))
                                      warnings.push_back(std::move(*warning));
                                  return false;
                              }),
               subs.end());
    return warnings;
}

// A plugin with no pattern always takes part. Otherwise its pattern must match somewhere in the
// current game name, not the whole name.
bool takes_part(const BusState& state, const std::string& plugin_id) {
    auto it = state.patterns.find(plugin_id);
    if (it == state.patterns.end()) return true;
    return RE2::PartialMatch(state.game, *it->second);
}

}  // namespace

std::optional<Event> bus_publish(const Bus& bus, Json object) {
    // The shape check runs before the lock so that a rejected object never uses up an id.
    if (!object.is_object()) return std::nullopt;
    auto type_it = object.find("type");
    if (type_it == object.end() || !type_it->is_string()) return std::nullopt;

    Event event;
    // `type_it` was checked above, so this moves the type out without another lookup.
    event.type = std::move(type_it->get_ref<std::string&>());
    event.source = take_string(object, "source").value_or("unknown");
    if (auto title = take_string(object, "title")) {
        event.title = std::move(*title);
    } else {
        // An event without a string title shows its type, so the feed never gets an untitled event
        // from this path.
        event.title = event.type;
    }
    event.text = take_string(object, "text");
    event.icon = take_string(object, "icon");
    // A null "data" counts as no data, so serialize_event leaves the key out.
    if (auto it = object.find("data"); it != object.end() && !it->is_null()) event.data = std::move(*it);

    auto shared = std::make_shared<Event>(std::move(event));
    std::vector<std::string> warnings;
    {
        BusState& state = bus.state();
        std::lock_guard lock(state.mutex);
        // Ids start at 1 and are taken under the lock together with delivery. This makes the
        // history order, the id order and every subscriber's order the same.
        shared->id = ++state.last_id;
        shared->at = now_unix_ms();
        state.history.push_back(shared);
        ++state.feed_revision;
        while (state.history.size() > k_bus_history_max) state.history.pop_front();
        // Delivery stays inside the lock, so a reader added by bus_subscribe_with_feed sees each
        // event either in its feed or in its channel, never both and never neither. Logging waits
        // until after the lock.
        warnings = deliver(state, shared);
    }
    for (const std::string& warning : warnings) log_line(warning);
    // Readers only ever see the shared event; the caller gets its own copy, made outside the lock.
    return *shared;
}

void bus_set_status(const Bus& bus, const std::string& plugin_id, bool ok, std::string message) {
    BusState& state = bus.state();
    std::lock_guard lock(state.mutex);
    state.statuses[plugin_id] = PluginStatus{std::move(message), ok, now_unix_ms()};
}

bool bus_set_status_if_absent(const Bus& bus, const std::string& plugin_id, bool ok, std::string message) {
    BusState& state = bus.state();
    std::lock_guard lock(state.mutex);
    // Only the first caller for a plugin sets the status; an existing one is left as is, and the
    // result says whether this call set it.
    return state.statuses.try_emplace(plugin_id, PluginStatus{std::move(message), ok, now_unix_ms()}).second;
}

void bus_clear_status(const Bus& bus, const std::string& plugin_id) {
    BusState& state = bus.state();
    std::lock_guard lock(state.mutex);
    state.statuses.erase(plugin_id);
}

void bus_set_plugin_stats(const Bus& bus, const std::string& plugin_id, std::optional<Json> stats) {
    // Statistics are label -> value objects; anything else cannot be merged into the feed.
    const bool remove = !stats || stats->is_null() || (stats->is_object() && stats->empty());
    if (!remove && !stats->is_object()) return;

    BusState& state = bus.state();
    std::lock_guard lock(state.mutex);
    // The revision moves even when the list is full and nothing is stored, which only costs one
    // rebuild of the feed text.
    ++state.feed_revision;
    auto it = std::find_if(state.stats.begin(), state.stats.end(),
                           [&](const auto& entry) { return entry.first == plugin_id; });
    if (remove) {
        if (it != state.stats.end()) state.stats.erase(it);
        return;
    }
    if (it != state.stats.end()) {
        it->second = std::move(*stats);
    } else if (state.stats.size() < k_bus_stats_max) {
        state.stats.emplace_back(plugin_id, std::move(*stats));
    }
}

void bus_set_game(const Bus& bus, const std::string& name, const std::string& via) {
    std::string old_game;
    {
        BusState& state = bus.state();
        std::lock_guard lock(state.mutex);
        // Setting the same name again publishes nothing and keeps the old `via`.
        if (state.game == name) return;
        ++state.feed_revision;
        state.via = via;
        old_game = std::exchange(state.game, name);
    }
    // Published without the lock: bus_publish takes it again.
    if (!old_game.empty()) {
        bus_publish(bus, Json{{"type", "game.end"}, {"source", "core"}, {"title", old_game}});
    }
    if (!name.empty()) {
        bus_publish(bus, Json{{"type", "game.start"}, {"source", "core"}, {"title", name}, {"data", Json{{"via", via}}}});
    }
}

void bus_set_app(const Bus& bus, std::string app) {
    BusState& state = bus.state();
    std::lock_guard lock(state.mutex);
    state.app = std::move(app);
    ++state.feed_revision;
}

void bus_set_scene_text(const Bus& bus, std::string text) {
    BusState& state = bus.state();
    std::lock_guard lock(state.mutex);
    state.text = std::move(text);
    ++state.feed_revision;
}

void bus_set_pattern(const Bus& bus, const std::string& plugin_id, Pattern pattern) {
    BusState& state = bus.state();
    std::lock_guard lock(state.mutex);
    ++state.feed_revision;
    // A missing pattern means "always shown", the same as never having registered one.
    if (!pattern) {
        state.patterns.erase(plugin_id);
        return;
    }
    state.patterns[plugin_id] = std::move(pattern);
}

Receiver<EventPtr> bus_subscribe(const Bus& bus) {
    auto [tx, rx] = make_bounded_channel<EventPtr>(k_bus_subscriber_queue);
    BusState& state = bus.state();
    std::lock_guard lock(state.mutex);
    state.subscribers.push_back(BusSubscriber{std::move(tx), WhenBehind::DropOldest});
    return std::move(rx);
}

std::pair<Json, Receiver<EventPtr>> bus_subscribe_with_feed(const Bus& bus) {
    auto [tx, rx] = make_bounded_channel<EventPtr>(k_bus_stream_queue);
    BusState& state = bus.state();
    std::lock_guard lock(state.mutex);
    state.subscribers.push_back(BusSubscriber{std::move(tx), WhenBehind::HangUp});
    // The feed is built under the same lock that registers the reader, so the snapshot and the
    // stream join without a gap.
    return {build_feed_json(state), std::move(rx)};
}

Json bus_feed_json(const Bus& bus) {
    BusState& state = bus.state();
    std::lock_guard lock(state.mutex);
    return build_feed_json(state);
}

// Statuses never move the revision, as they are not part of the feed, so a status change alone
// keeps the cached text.
std::shared_ptr<const std::string> bus_feed_text(const Bus& bus) {
    BusState& state = bus.state();
    std::lock_guard lock(state.mutex);
    if (state.feed_text_revision != state.feed_revision || !state.feed_text) {
        state.feed_text = std::make_shared<const std::string>(json_dump(build_feed_json(state)));
        state.feed_text_revision = state.feed_revision;
    }
    return state.feed_text;
}

BusSnapshot bus_snapshot(const Bus& bus) {
    BusState& state = bus.state();
    std::lock_guard lock(state.mutex);
    BusSnapshot snap;
    snap.game = state.game;
    snap.app = state.app;
    snap.via = state.via;
    snap.text = state.text;
    snap.stats = state.stats;
    snap.history.reserve(state.history.size());
    for (const EventPtr& event : state.history) snap.history.push_back(*event);
    snap.patterns = state.patterns;
    snap.statuses = state.statuses;
    // This counts every id handed out, including events already trimmed from the history, so it
    // can exceed the history's size.
    snap.events_published = state.last_id;
    return snap;
}

Json build_feed_json(const BusState& state) {
    Json stats = Json::object();
    // The first plugin in insertion order that has a label wins it; plugins whose pattern rejects
    // the current game give nothing.
    for (const auto& [plugin_id, object] : state.stats) {
        if (!takes_part(state, plugin_id)) continue;
        for (const auto& [label, value] : object.items()) {
            if (!stats.contains(label)) stats[label] = value;
        }
    }

    std::vector<const Event*> shown;
    for (const EventPtr& event : state.history) {
        // game.end events and untitled ones stay in the history and reach subscribers, but never
        // the feed.
        if (!event->title.empty() && event->type != "game.end") shown.push_back(event.get());
    }
    // Only the newest shown events are kept. Example: 25 shown with a limit of 20 gives first = 5.
    const size_t first = shown.size() > k_feed_events_max ? shown.size() - k_feed_events_max : 0;
    Json events = Json::array();
    for (size_t i = first; i < shown.size(); ++i) events.push_back(feed_event_json(*shown[i]));

    Json feed = Json::object();
    feed["game"] = state.game;
    feed["text"] = state.text;
    feed["stats"] = std::move(stats);
    feed["events"] = std::move(events);
    // The "app" key is absent, not empty, when no app is set.
    if (!state.app.empty()) feed["app"] = state.app;
    return feed;
}

Json event_object(std::string type, std::string title, std::optional<std::string> text) {
    Json object = Json::object();
    object["type"] = std::move(type);
    object["title"] = std::move(title);
    if (text) object["text"] = std::move(*text);
    return object;
}

// The feed form leaves out the source and the data; serialize_event writes both.
Json feed_event_json(const Event& event) {
    Json object = Json::object();
    object["id"] = event.id;
    object["type"] = event.type;
    object["at"] = event.at;
    object["title"] = event.title;
    if (event.text) object["text"] = *event.text;
    if (event.icon) object["icon"] = *event.icon;
    return object;
}

std::string serialize_event(const Event& event) {
    Json object = Json::object();
    object["id"] = event.id;
    object["type"] = event.type;
    object["source"] = event.source;
    object["at"] = event.at;
    object["title"] = event.title;
    if (event.text) object["text"] = *event.text;
    if (event.icon) object["icon"] = *event.icon;
    if (event.data) object["data"] = *event.data;
    return json_dump(object);
}

}  // namespace quorrel
