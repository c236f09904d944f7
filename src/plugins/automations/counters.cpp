/*
 * Reads the counters file into an object that holds only its numeric entries, and saves counters
 * by publishing them as the plugin's statistics and then writing the file atomically. Every save
 * in the process takes the same lock.
 */
#include "plugins/automations/counters.h"

#include <mutex>

#include "platform/files.h"
#include "plugins/plugin.h"

namespace quorrel {
namespace {

// A function-local static, so the mutex is created on first use and the same one serves every
// save.
std::mutex& counters_file_lock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

Json automations_load_counters(const std::filesystem::path& file) {
    auto text = read_file(file);
    if (!text) return Json::object();
    auto parsed = json_parse(*text);
    if (!parsed) return Json::object();
    // A parsed value that is not an object also comes back as an empty object.
    return automations_counter_values(*parsed);
}

Json automations_counter_values(const Json& counters) {
    Json values = Json::object();
    if (!counters.is_object()) return values;
    for (const auto& [name, value] : counters.items())
        if (value.is_number()) values[name] = value;
    return values;
}

void automations_save_counters(const std::filesystem::path& file, const Bus& bus, const std::string& plugin_id,
                               const Json& counters) {
    // The lock covers both the statistics and the file, so two saves cannot leave one's statistics
    // next to the other's file.
    std::lock_guard lock(counters_file_lock());
    bus_set_plugin_stats(bus, plugin_id, counters);
    if (auto written = write_file_atomic(file, json_dump(counters)); !written)
        log_plugin_error(plugin_id, "counters not saved: " + written.error());
}

}  // namespace quorrel
