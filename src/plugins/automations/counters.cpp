#include "plugins/automations/counters.h"

#include <mutex>

#include "platform/files.h"
#include "plugins/plugin.h"

namespace quorrel {
namespace {

std::mutex& counters_file_lock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

Json automations_load_counters(const std::filesystem::path& file) {
    Json counters = Json::object();
    auto text = read_file(file);
    if (!text) return counters;
    auto parsed = json_parse(*text);
    if (!parsed || !parsed->is_object()) return counters;
    for (const auto& [name, value] : parsed->items())
        if (value.is_number()) counters[name] = value;
    return counters;
}

void automations_save_counters(const std::filesystem::path& file, const Bus& bus, const std::string& plugin_id,
                               const std::stop_token& stop, const Json& counters) {
    std::lock_guard lock(counters_file_lock());
    if (stop.stop_requested()) return;
    bus_set_plugin_stats(bus, plugin_id, counters);
    if (auto written = write_file_atomic(file, json_dump(counters)); !written)
        log_plugin_error(plugin_id, "counters not saved: " + written.error());
}

}  // namespace quorrel
