#pragma once
// What the tests of the game plugins that follow a local feed share: a plugin context on a fresh
// bus, and the bus's events, statistics and status line in a form that reads well in expectations.
#include <string>
#include <vector>

#include "bus/bus.h"
#include "peers/temp_folder.h"
#include "peers/wait_until.h"
#include "plugins/plugin.h"

namespace quorrel::test {

class FeedBench {
public:
    explicit FeedBench(std::string id) : m_id(std::move(id)) {}

    PluginContext context(Json settings, Json defaults = Json::object()) const {
        return PluginContext{m_config.path(),
                             std::move(settings),
                             std::move(defaults),
                             m_id,
                             m_bus,
                             ObsClient(),
                             SettingsHandle{m_id, ConfigStore(m_config.path(), Config{})},
                             ActionRegistry()};
    }

    const Bus& bus() const { return m_bus; }

    std::string status() const {
        auto statuses = bus_snapshot(m_bus).statuses;
        auto it = statuses.find(m_id);
        return it == statuses.end() ? std::string() : it->second.message;
    }
    // The plugin's statistics as compact JSON; "" when it has none.
    std::string stats() const {
        for (const auto& [source, stats] : bus_snapshot(m_bus).stats)
            if (source == m_id) return json_dump(stats);
        return std::string();
    }
    // The events published so far, oldest first, as "type title [text]" (the text when present).
    std::vector<std::string> events() const {
        std::vector<std::string> out;
        for (const Event& e : bus_snapshot(m_bus).history) {
            if (e.source != m_id) continue;
            out.push_back(e.type + " " + e.title + (e.text ? " [" + *e.text + "]" : ""));
        }
        return out;
    }
    bool wait_events(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
        return peers::wait_until([&] { return events().size() >= count; }, limit);
    }
    bool wait_status(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
        return peers::wait_until([&] { return status() == text; }, limit);
    }
    bool wait_stats(const std::string& json, std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
        return peers::wait_until([&] { return stats() == json; }, limit);
    }

private:
    std::string m_id;
    peers::TempFolder m_config{"feed"};
    Bus m_bus;
};

}  // namespace quorrel::test
