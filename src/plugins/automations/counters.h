#pragma once
// The counters of the "counter" action: kept in automations-counters.json in the configuration
// folder (one compact JSON object, counter name to number) and shown among the feed's statistics.
#include <filesystem>
#include <stop_token>
#include <string>

#include "bus/bus.h"
#include "util/json.h"

namespace quorrel {

inline constexpr const char* kCountersFileName = "automations-counters.json";

// The numeric entries of the counters file, in file order; an empty object when the file is
// missing, unreadable, not JSON or not an object.
Json automations_load_counters(const std::filesystem::path& file);

// Publishes the counters as the plugin's statistics and writes the file whole (temporary file and
// rename). Saves take turns under one lock, and an engine that is stopping saves nothing more:
// the statistics it would publish have just been cleared by the host. A failed write is logged as
// "counters not saved: {}".
void automations_save_counters(const std::filesystem::path& file, const Bus& bus, const std::string& plugin_id,
                               const std::stop_token& stop, const Json& counters);

}  // namespace quorrel
