#pragma once
// The counters of the "counter" action: kept in automations-counters.json in the configuration
// folder (one compact JSON object, counter name to number) and shown among the feed's statistics.
#include <filesystem>
#include <string>

#include "bus/bus.h"
#include "util/json.h"

namespace quorrel {

inline constexpr const char* kCountersFileName = "automations-counters.json";

// The numeric entries of the counters file, in file order; an empty object when the file is
// missing, unreadable, not JSON or not an object.
Json automations_load_counters(const std::filesystem::path& file);

// The numeric entries of a counters object, in order (a sum that was not finite is null, and goes).
Json automations_counter_values(const Json& counters);

// Publishes the counters as the plugin's statistics and writes the file whole (temporary file and
// rename). Saves take turns under one lock. The engine saves before its stop returns, so the host,
// which clears a stopped plugin's statistics afterwards, always has the last word. A failed write
// is logged as "counters not saved: {}".
void automations_save_counters(const std::filesystem::path& file, const Bus& bus, const std::string& plugin_id,
                               const Json& counters);

}  // namespace quorrel
