#pragma once
// The one shared event bus. Every source publishes its events, sets its statistics and its status
// line here; game detection stores the current game. Readers: the feed server, the automations
// engine, the AI helper, the window and the plugin host.
//
// All operations take the bus lock for their whole body (bus_set_game releases it before it
// publishes). The bus lock is a leaf lock: no other lock is taken under it, no plugin code runs
// under it, and publishing only hands shared events to channels that never wait.
//
// Subscribers receive the same immutable event (EventPtr), not copies. Each subscriber's queue is
// bounded: a reader of the program's own (bus_subscribe) that falls k_bus_subscriber_queue events
// behind loses its oldest events, and the log says how many (at most one line a minute); an
// overlay's /events stream (bus_subscribe_with_feed) that has k_bus_stream_queue events waiting is
// cut off, and its browser reconnects and starts over from a fresh feed.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/channel.h"
#include "util/json.h"

namespace re2 {
class RE2;
}

namespace quorrel {

struct Event {
    uint64_t id = 0;
    std::string type;
    std::string source;
    uint64_t at = 0;
    std::string title;
    std::optional<std::string> text;
    std::optional<std::string> icon;
    std::optional<Json> data;  // never JSON null
};

struct PluginStatus {
    std::string message;
    bool ok = false;
    uint64_t at = 0;
};

// Published events are immutable and shared by the history and every subscriber.
using EventPtr = std::shared_ptr<const Event>;

using Pattern = std::shared_ptr<const re2::RE2>;

// The queues of a reader of the program's own (the automations engine, the AI helper) and of an
// /events stream. A game can log tens of thousands of lines in one write, and the bus takes them
// all before a reader's thread gets to take one: the whole burst must fit, or a reader that keeps
// working through its queue would lose events (or be cut off) for the publisher's haste. The
// queues hold shared pointers to the one copy of each event, so their length costs little.
inline constexpr size_t k_bus_subscriber_queue = 65536;
inline constexpr size_t k_bus_stream_queue = 65536;

struct BusSnapshot {
    std::string game;
    std::string app;
    std::string via;
    std::string text;
    std::vector<std::pair<std::string, Json>> stats;  // insertion order
    std::vector<Event> history;                        // oldest first
    std::map<std::string, Pattern> patterns;
    std::map<std::string, PluginStatus> statuses;      // ordered by plugin id
    uint64_t events_published = 0;                     // every event since start (the last id given)
};

struct BusState;  // defined in bus/bus_state.h, for callers that must hold the lock themselves

// A shared handle; copies refer to the same bus.
class Bus {
public:
    Bus();
    BusState& state() const { return *m_state; }

private:
    std::shared_ptr<BusState> m_state;
};

Bus bus_new();
std::optional<Event> bus_publish(const Bus& bus, Json object);
void bus_set_status(const Bus& bus, const std::string& plugin_id, bool ok, std::string message);
void bus_clear_status(const Bus& bus, const std::string& plugin_id);
// Sets the status only when the plugin has none, in one step, so that a status the plugin's own
// thread sets meanwhile is never overwritten by this default. True when it was set.
bool bus_set_status_if_absent(const Bus& bus, const std::string& plugin_id, bool ok, std::string message);
// An empty object or nullopt removes the entry.
void bus_set_plugin_stats(const Bus& bus, const std::string& plugin_id, std::optional<Json> stats);
void bus_set_game(const Bus& bus, const std::string& name, const std::string& via);
void bus_set_app(const Bus& bus, std::string app);
void bus_set_scene_text(const Bus& bus, std::string text);
void bus_set_pattern(const Bus& bus, const std::string& plugin_id, Pattern pattern);
// Every event published after the call, in id order; past k_bus_subscriber_queue unread events the
// oldest are dropped. The log line "[bus] WARN an event reader fell {queue} events behind; {n} of
// its oldest events dropped" gives the number dropped since the last such line: once a burst is
// over (the next event the reader has room for), or a minute into a run of drops that goes on.
Receiver<EventPtr> bus_subscribe(const Bus& bus);
// The feed and a subscription taken together; past k_bus_stream_queue unread events the channel is
// hung up (the receiver sees Closed) and the subscriber removed.
std::pair<Json, Receiver<EventPtr>> bus_subscribe_with_feed(const Bus& bus);
Json bus_feed_json(const Bus& bus);
// The feed as compact JSON text, shared until the next change that alters it.
std::shared_ptr<const std::string> bus_feed_text(const Bus& bus);
BusSnapshot bus_snapshot(const Bus& bus);

// {"type", "title", "text"}; "text" only when given (an empty text included).
Json event_object(std::string type, std::string title, std::optional<std::string> text = std::nullopt);

// Stream form (for /events): id, type, source, at, title, text?, icon?, data? — compact JSON.
std::string serialize_event(const Event& event);
// Feed form: id, type, at, title, text?, icon? (no source, no data).
Json feed_event_json(const Event& event);

// The feed document itself; the caller holds state.mutex.
Json build_feed_json(const BusState& state);
// A deep copy of an event.
Event clone_event(const Event& event);

}  // namespace quorrel
