#pragma once
// Reading Rocket League's Stats API on 127.0.0.1. The game offers it as a WebSocket server (one
// JSON document per text message) or, in newer versions, as a raw TCP stream of JSON objects back
// to back; the worker tries the WebSocket first and the raw stream at once after it, and keeps to
// a form that connected.
#include <atomic>
#include <chrono>
#include <cstdint>

#include "plugins/official/stats_throttle.h"
#include "plugins/plugin.h"
#include "plugins/rocketleague/rl_mapping.h"

namespace quorrel {

inline constexpr uint16_t kRlStatsPort = 49123;
inline constexpr std::size_t kRlReadSize = 8192;

// Fixed by the product; tests change them.
struct RlOptions {
    uint16_t port = kRlStatsPort;
    std::chrono::milliseconds retry{3000};  // pause after an attempt (but not before TCP after a failed WebSocket)
    std::chrono::milliseconds stats_interval{250};  // statistics reach the bus at most this often
    std::chrono::milliseconds read_wait{500};       // one raw TCP read waits at most this long
};

// Everything the two readers share; created by the worker and kept for its life.
struct RlReaderState {
    PluginContext context;
    RlOptions options;
    RlMatchMemory memory;
    StatsThrottle throttle;

    RlReaderState(PluginContext context_, RlOptions options_);
};

enum class RlTransport { WebSocket, Tcp };

// Handles one parsed message: maps it, publishes its events, refreshes the waiting statistics from
// the last ones found, then pushes them when the interval allows. A message without a text "Event"
// does nothing at all.
void rl_apply_message(RlReaderState& state, const Json& message);

// One connection of each form; true when a connection was made (whatever ended it).
bool rl_read_ws(RlReaderState& state, const std::atomic<bool>& stop);
bool rl_read_tcp(RlReaderState& state, const std::atomic<bool>& stop);

// The worker's body: connection attempts until the stop flag is set.
void rl_thread_main(PluginContext context, RlOptions options, const std::atomic<bool>& stop);

}  // namespace quorrel
