#pragma once
// The state behind a Bus handle. Most code never needs it: the bus_* operations take the lock
// themselves. It is visible for the few callers that build the feed while already holding the lock.
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bus/bus.h"

namespace quorrel {

inline constexpr size_t k_bus_history_max = 30;
inline constexpr size_t k_bus_stats_max = 20;
inline constexpr size_t k_feed_events_max = 10;

// What a subscriber's reader falling as far behind as its queue holds means.
enum class WhenBehind { DropOldest, HangUp };

struct BusSubscriber {
    Sender<EventPtr> sender;
    WhenBehind when_behind = WhenBehind::DropOldest;
    uint64_t dropped = 0;  // events dropped since the last warning
    std::chrono::steady_clock::time_point first_dropped{};        // the first of those
    std::optional<std::chrono::steady_clock::time_point> warned;  // the last warning
};

struct BusState {
    std::mutex mutex;  // a leaf lock: nothing else is locked and no plugin code runs under it
    std::string game;
    std::string app;
    std::string via = "none";
    std::string text;
    std::vector<std::pair<std::string, Json>> stats;  // insertion order, at most 20
    std::deque<EventPtr> history;                     // oldest first, at most 30
    std::map<std::string, Pattern> patterns;
    std::map<std::string, PluginStatus> statuses;
    std::vector<BusSubscriber> subscribers;           // order of subscription
    uint64_t last_id = 0;
    // Counts the changes that can alter the feed (history, statistics, game, app, text, patterns):
    // the feed's JSON text is made once per change, not once per request.
    uint64_t feed_revision = 1;
    uint64_t feed_text_revision = 0;
    std::shared_ptr<const std::string> feed_text;
};

}  // namespace quorrel
