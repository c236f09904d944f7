#pragma once
// The detection plugin run the way the program runs it: through the plugin host, on a real bus,
// with the feed read over HTTP from the local feed server.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "../detect_fixture.h"
#include "bus/bus.h"
#include "peers/http_client.h"
#include "plugins/detect/detect_plugin.h"
#include "plugins/host.h"
#include "server/local_server.h"

namespace quorrel::detect_test {

using namespace std::chrono_literals;

// The real scan, narrowed to the programs under `folder`: programs that other tests (or other
// runs of these tests) start elsewhere on the machine never reach the detector under test.
inline WindowScanner scan_programs_under(const std::filesystem::path& folder) {
    return [prefix = folder.string() + "/"] {
        WindowScan scan = detect_scan_windows();
        std::erase_if(scan.processes, [&](const DetectProcess& p) { return !p.path.starts_with(prefix); });
        if (scan.foreground && !scan.foreground->path.starts_with(prefix)) scan.foreground.reset();
        return scan;
    };
}

class LiveDetect {
public:
    explicit LiveDetect(ObsClient obs = {}) : m_obs(std::move(obs)) {
        auto plugin = std::make_shared<DetectPlugin>(scan_programs_under(m_programs.path()));
        m_host = plugin_host_new({plugin}, m_bus, m_obs, ConfigStore(m_config.path(), Config{}));
        FeedServerOptions options;
        options.port = 0;
        auto server = start_feed_server(m_bus, options);
        if (server) m_server = std::move(server).value();
    }
    ~LiveDetect() { plugin_host_shutdown(m_host); }

    const std::filesystem::path& config_folder() const { return m_config.path(); }
    // Where the test puts the programs the detector may see.
    const std::filesystem::path& programs() const { return m_programs.path(); }
    const Bus& bus() const { return m_bus; }
    const PluginHost& host() const { return m_host; }

    void start() { plugin_host_start(m_host, "detect"); }
    void stop() { plugin_host_stop(m_host, "detect"); }

    // GET /feed.json from the feed server; null when it does not answer.
    Json feed() const {
        if (!m_server) return Json();
        auto reply = peers::http_exchange(m_server->port(),
                                          peers::raw_request("GET", "/feed.json", {"Host: 127.0.0.1"}));
        if (!reply || reply->status != 200) return Json();
        return json_parse(reply->body).value_or(Json());
    }
    std::string game() const {
        Json f = feed();
        return f.is_object() && f["game"].is_string() ? f["game"].get<std::string>() : "<no feed>";
    }
    std::string status() const {
        auto statuses = bus_snapshot(m_bus).statuses;
        auto it = statuses.find("detect");
        return it == statuses.end() ? "" : it->second.message;
    }
    // The status line follows the game within a pass (and the host's "running" may come between).
    bool wait_status(const std::string& message, std::chrono::milliseconds limit = 15s) const {
        return wait_until([&] { return status() == message; }, limit);
    }
    bool wait_game(const std::string& name, std::chrono::milliseconds limit = 15s) const {
        return wait_until([&] { return game() == name; }, limit);
    }

private:
    TempFolder m_config{"detect-live"};
    TempFolder m_programs{"detect-programs"};
    Bus m_bus = bus_new();
    ObsClient m_obs;
    PluginHost m_host;
    std::unique_ptr<HttpServer> m_server;
};

// The game.start / game.end events the bus published, in order.
inline std::vector<Event> game_events(const Bus& bus) {
    std::vector<Event> out;
    for (const auto& e : bus_snapshot(bus).history)
        if (e.type == "game.start" || e.type == "game.end") out.push_back(e);
    return out;
}

}  // namespace quorrel::detect_test
