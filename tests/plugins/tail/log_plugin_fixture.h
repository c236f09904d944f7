#pragma once
// Shared helpers of the game log plugins' tests (Minecraft, Path of Exile, EVE Online, Elite
// Dangerous, Hearthstone): a plugin context on a real bus, what the bus shows for a plugin, its
// next event and what one line's update holds in text form, and real captures fed through the
// tail worker's own reading.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bus/bus.h"
#include "peers/gunzip.h"
#include "peers/temp_folder.h"
#include "peers/wait_until.h"
#include "plugins/plugin.h"
#include "plugins/tail/line_update.h"
#include "plugins/tail/tail.h"

namespace quorrel::log_plugin_test {

namespace fs = std::filesystem;

using peers::append_file;
using peers::gunzip;
using peers::place_file;
using peers::read_whole_file;
using peers::TempFolder;
using peers::wait_until;
using peers::write_file;

inline PluginContext context_for(const std::string& id, Json settings, const Bus& bus, const fs::path& config_folder) {
    return PluginContext{config_folder,
                         std::move(settings),
                         Json::object(),
                         id,
                         bus,
                         ObsClient(),
                         SettingsHandle{id, ConfigStore(config_folder, Config{})},
                         ActionRegistry()};
}

inline std::optional<PluginStatus> status_of(const Bus& bus, const std::string& id) {
    auto statuses = bus_snapshot(bus).statuses;
    auto it = statuses.find(id);
    if (it == statuses.end()) return std::nullopt;
    return it->second;
}

inline std::string status_text(const Bus& bus, const std::string& id) {
    auto status = status_of(bus, id);
    return status ? status->message : "<none>";
}

// The plugin's statistics as compact JSON; "" when it has none.
inline std::string stats_text(const Bus& bus, const std::string& id) {
    for (const auto& [source, stats] : bus_snapshot(bus).stats)
        if (source == id) return json_dump(stats);
    return "";
}

// One line's update in text form: each event as compact JSON, then "stats " and the statistics
// (nothing when the line leaves them alone).
inline std::vector<std::string> update_text(const LogLineUpdate& update) {
    std::vector<std::string> out;
    for (const auto& event : update.events) out.push_back(json_dump(event));
    if (update.stats) out.push_back("stats " + json_dump(*update.stats));
    return out;
}

// An event as "source type "title"", then its "text" when it has one.
inline std::string event_text(const Event& event) {
    return event.source + " " + event.type + " \"" + event.title + "\"" +
           (event.text ? " \"" + *event.text + "\"" : "");
}

// The next event within a generous limit, as text; "none" when none comes.
inline std::string next_event(Receiver<EventPtr>& events) {
    EventPtr event;
    if (events.recv_timeout(event, std::chrono::seconds(10)) != RecvStatus::Value) return "none";
    return event_text(*event);
}

// Reads a whole file from its start through the tail worker's reading (its line splitting, CR
// handling and UTF-8 checks) into `handler`, in passes of at most 4 MiB.
inline void replay_file(const fs::path& path, const LineHandler& handler) {
    TailSpec spec = tail_spec_new(tail_source_fixed(path), handler);
    spec.start_at_end = false;
    const auto size = fs::file_size(path);
    for (uintmax_t read = 0; read <= size; read += kTailMaxReadBytes) tail_pass(spec);
}

}  // namespace quorrel::log_plugin_test
