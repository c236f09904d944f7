#pragma once
// The "lol" worker: polls the game's Live Client Data API on this PC every 2 seconds while the
// plugin runs, publishes the new entries of the game's event list, a "level.up" when the champion's
// level rises, and the statistics; keeps the status at "waiting for a game" or "in game". The API
// answers only while a match is loaded, so a refused connection just means "no game" and is never
// logged; other failures are logged once per worker life.
#include <chrono>
#include <string>

#include "net/http_client.h"
#include "plugins/plugin.h"
#include "plugins/workers.h"

namespace quorrel {

// Knobs the product keeps fixed; tests point the URL at a fake and shorten the waits.
struct LolOptions {
    std::string url = "https://127.0.0.1:2999/liveclientdata/allgamedata";
    std::chrono::milliseconds poll_interval{2000};
    std::chrono::milliseconds timeout{1500};
    size_t max_body_bytes = 8'000'000;
};

// The one agent of the worker: no certificate check (the game serves its own certificate on
// 127.0.0.1, and the wrapper refuses the opt-out for any other address), 1.5 s per request.
HttpAgent lol_agent(const LolOptions& options);

// One GET of the allgamedata document, parsed. The error's kind tells "no game" from a fault.
HttpOutcome<Json> lol_fetch_allgamedata(const HttpAgent& agent, const std::string& url);

// The worker body; returns once the stop flag is set (a request in flight is cut short).
void lol_thread_main(PluginContext context, HttpAgent agent, LolOptions options, StopFlag stop);

// Sets "waiting for a game", starts the "lol" worker; the handle stops and joins it.
Result<StopHandle> lol_start(PluginContext context, LolOptions options = {});

}  // namespace quorrel
