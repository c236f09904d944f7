#pragma once
// The worker shared by the readers that follow a program's local WebSocket feed of JSON messages
// (Beat Saber's HTTP Status mod, tosu for osu!): keep a connection, hand each message to the game's
// mapping (a pure function of its own state), publish the events at once and the statistics through
// a StatsThrottle, keep the status line, and retry a lost or refused connection after a pause. The
// mapping's state lives in the handler and so survives reconnections, and so do the statistics on
// the bus.
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "plugins/official/stats_throttle.h"
#include "plugins/plugin.h"
#include "util/json.h"
#include "util/result.h"

namespace quorrel {

// What one message does to the plugin's statistics.
enum class StatsChange {
    Leave,  // nothing
    Set,    // `stats` becomes the object waiting for the bus
    Clear,  // the waiting object is dropped and the bus's statistics removed at once
};

struct FeedUpdate {
    std::vector<Json> events;  // event objects, in publishing order
    StatsChange change = StatsChange::Leave;
    Json stats;  // for Set
};

struct WsFeedReader {
    std::string url;               // a local ws:// address (is_local_ws_url)
    std::string connected_status;  // "connected to tosu"
    std::string waiting_status;    // "waiting for tosu"; after a pause "waiting for tosu ({reason})"
    std::function<FeedUpdate(const Json& message)> on_message;  // called on the worker thread only
};

// Fixed by the product; tests shorten them.
struct WsFeedOptions {
    std::chrono::milliseconds retry{3000};          // pause before the next connection attempt
    std::chrono::milliseconds stats_interval{250};  // statistics reach the bus at most this often
};

// Publishes the events, then applies the statistics change.
void apply_feed_update(const PluginContext& context, StatsThrottle& throttle, FeedUpdate update);

// Sets the status `waiting_status` and starts the worker thread named after the plugin id.
Result<StopHandle> ws_feed_start(PluginContext context, WsFeedReader reader, WsFeedOptions options = {});

}  // namespace quorrel
