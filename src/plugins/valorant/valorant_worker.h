#pragma once
// The "valorant" worker: every 3 seconds it reads the user's own presence from the Riot Client,
// publishes what changed (match start, rounds, match point, half time, the result), keeps the
// session record and sets the statistics and the status line. With "matchService" on it also
// asks the publisher's services, on one poll in four, for the agent picked and, after a match,
// for the user's kills, deaths and assists. Every failure is silent: no client means "waiting".
#include <chrono>
#include <string>

#include "net/http_client.h"
#include "plugins/plugin.h"
#include "plugins/valorant/riot_remote.h"
#include "plugins/workers.h"

namespace quorrel {

// Knobs the product keeps fixed; tests shorten the waits and point the remote hosts at fakes.
struct ValorantOptions {
    std::chrono::milliseconds poll_interval{3000};
    std::chrono::milliseconds local_timeout{1500};
    size_t max_body_bytes = 8'000'000;
    RiotRemoteSettings remote;
};

// The agent of the Riot Client's local API: its own certificate on 127.0.0.1 (so no certificate
// check, which the wrapper allows for 127.0.0.1 only), 1.5 s per request.
HttpAgent valorant_local_agent(const ValorantOptions& options);

inline constexpr const char* kValorantWaiting = "waiting for VALORANT";

// The worker body; returns once the stop flag is set (a request in flight is cut short).
void valorant_thread_main(PluginContext context, HttpAgent local, ValorantOptions options, StopFlag stop);

// Sets "waiting for VALORANT", starts the "valorant" worker; the handle stops and joins it.
Result<StopHandle> valorant_start(PluginContext context, ValorantOptions options = {});

}  // namespace quorrel
