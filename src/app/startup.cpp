#include "app/startup.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "config/config.h"
#include "config/config_watch.h"
#include "net/host_lookup.h"
#include "net/url.h"
#include "obs/obs_client.h"
#include "ocr/ocr.h"
#include "platform/folders.h"
#include "platform/log.h"
#include "platform/open_files.h"
#include "platform/signals.h"
#include "platform/task_pool.h"
#include "plugins/catalogue_info.h"
#include "plugins/host.h"
#include "server/local_server.h"
#include "ui/icon.h"
#include "ui/runner.h"
#include "update/update.h"

namespace quorrel {

namespace {

[[noreturn]] void fatal(const std::string& message) {
    log_line(message);
    std::_Exit(101);
}

void submit_or_die(TaskPool& jobs, TaskPool::Job job) {
    if (!jobs.submit(std::move(job))) fatal("failed to spawn thread");
}

// The last step of the shutdown after an update was installed from the window: the new program
// starts now that this one has let go of its port, its threads and its files.
void start_installed_update() {
    auto restart = update_take_restart();
    if (!restart) return;
    if (Status started = start_updated_program(*restart); !started) log_line("Update failed: " + started.error());
}

}  // namespace

std::optional<std::string> switch_value(const std::vector<std::string>& args, const std::string& name) {
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] != name) continue;
        if (i + 1 >= args.size()) return std::nullopt;
        return args[i + 1];
    }
    return std::nullopt;
}

bool has_switch(const std::vector<std::string>& args, const std::string& name) {
    for (const auto& a : args)
        if (a == name) return true;
    return false;
}

std::optional<uint16_t> parse_port_switch(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    return parse_port(text);
}

void apply_demo_data(const Bus& bus) {
    bus_set_game(bus, "Counter-Strike 2", "obs");
    bus_set_scene_text(bus, "Gameplay \xC2\xB7 LIVE");
    bus_set_plugin_stats(bus, "cs2",
                         Json{{"Kills", 27}, {"Deaths", 14}, {"Assists", 6}, {"MVPs", 4}, {"Score", "CT 8 - 5 T"}});
    bus_set_status(bus, "detect", true, "running");
    bus_set_status(bus, "cs2", true, "receiving data");
    bus_set_status(bus, "automations", true, "3 rules active");
    bus_set_status(bus, "memory", false, "refused: anti-cheat (VAC)");
    struct DemoEvent {
        const char* type;
        const char* source;
        const char* title;
        const char* text;
    };
    const DemoEvent events[] = {
        {"death", "cs2", "Died to AWP", "round 11"},
        {"clip", "automations", "Clip saved", "replay buffer"},
        {"win", "cs2", "Round won", "CT 8 - 5 T"},
        {"kill", "cs2", "Ace", "5 kills in round 12"},
    };
    for (const auto& e : events)
        bus_publish(bus, Json{{"type", e.type}, {"source", e.source}, {"title", e.title}, {"text", e.text}});
}

int app_main(const std::vector<std::string>& args) {
    // Every connection, log and capture costs descriptors; the usual soft limit of 1,024 is far
    // below what the system allows this process.
    raise_open_file_limit();
    // From the first moment, Ctrl+C or a logout asks for an orderly shutdown (after the window
    // opens it closes the window; before, the window closes at once when it opens).
    install_close_signals();
    // 1. A process started by the updater right after a swap lets the old process end first.
    if (env_var("QUORREL_UPDATED")) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // 2. The previous program file, kept by the last update, is no longer needed.
    remove_old_program_file();

    // 3. Text-recognition mode.
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] != "--ocr") continue;
        if (i + 1 < args.size()) {
            ocr_mode_main(args[i + 1]);
            return 0;
        }
        break;
    }
    // 4. Update mode.
    if (has_switch(args, "--update")) {
        run_update_mode();
        return 0;
    }

    // Short jobs off the main thread: the start-up update check, the plugin starter and the
    // window's buttons. The shutdown stops and joins them.
    TaskPool jobs(TaskPool::Options{"", 4, 64});

    // 5. Background update check.
    submit_or_die(jobs, [](std::stop_token stop) { startup_update_check_thread(stop); });

    // 6. Configuration.
    std::filesystem::path folder = config_folder();
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    auto [store, warning] = load_config(folder);
    // A second copy on the same folder says so (standard error, the window) and runs on.
    (void)claim_config_folder(store);
    Config config = config_snapshot(store);

    // 7. Port for this run.
    uint16_t port = config.port;
    bool port_from_switch = false;
    if (auto value = switch_value(args, "--port")) {
        if (auto parsed = parse_port_switch(*value)) {
            port = *parsed;
            port_from_switch = true;
        }
    }

    // 8-9. Bus and OBS.
    Bus bus = bus_new();
    ObsClient obs = obs_client_start(config.obs.url, config.obs.password, config.obs.enabled);
    obs_on_event_forever(obs, "connected", [bus](Json) { bus_set_status(bus, "obs", true, "connected"); });
    obs_on_event_forever(obs, "disconnected", [bus](Json) { bus_set_status(bus, "obs", false, "disconnected"); });

    // 10. Feed server.
    std::optional<std::string> server_error;
    std::unique_ptr<HttpServer> feed_server;
    if (auto server = start_local_server(port, bus)) {
        feed_server = std::move(server).value();
        // "--port 0" lets the system pick the port: the window shows and copies the real one.
        port = feed_server->port();
    } else {
        log_line("local server did not start: " + server.error());
        server_error = server.error();
    }

    // 11. Plugin host.
    PluginHost host = plugin_host_new(build_plugin_list(), bus, obs, store);

    // config.json edited by hand while the program runs: the change is taken in, and the plugins
    // whose settings it changed restart, and OBS reconnects, as after a save from the window.
    // (The window follows the skin, scale and the rest through its copy of every frame.) The
    // restarts run on the host's threads, so a slow one never keeps the watch from the next edit.
    std::unique_ptr<ConfigWatch> watch;
    {
        auto started =
            ConfigWatch::start(store, [host, obs, store, obs_seen = config_outside_marks(store).obs]() mutable {
                plugin_host_follow_config(host);
                const uint64_t obs_now = config_outside_marks(store).obs;
                if (obs_now == obs_seen) return;
                obs_seen = obs_now;
                const Config now = config_snapshot(store);
                obs_configure(obs, now.obs.url, now.obs.password, now.obs.enabled);
            });
        if (started) {
            watch = std::move(*started);
        } else {
            log_line("config.json is not watched for changes: " + started.error());
        }
    }

    // 12. Plugins, or demonstration data.
    auto demo = env_var("QUORREL_DEMO");
    if (!demo) {
        submit_or_die(jobs, [host](std::stop_token stop) { plugin_starter_thread(host, stop); });
    } else if (*demo != "empty") {
        apply_demo_data(bus);
    }

    // 13. Window.
    WindowOptions options;
    auto icon = program_icon();
    if (!icon) fatal("the program icon does not decode: " + icon.error());
    options.icon_width = icon->width;
    options.icon_height = icon->height;
    options.icon_rgba = std::move(icon->pixels);
    Status window =
        run_window(options, UiHandles{server_error, warning, bus, obs, host, store, &jobs, port, port_from_switch});

    // Shutdown, in reverse order of start-up. The host refuses every start and cuts short a restart
    // that lets an automation finish, and the automations start no action from here on (the one
    // waiting on OBS or a peer ends at once, the events not handled yet are dropped), so nothing
    // is asked of OBS or a peer once quitting began; the watch of config.json ends next, so that
    // nothing asks for a restart any more (the host joins its restart threads with the plugins). The
    // jobs are asked to end next (an update check or download stops, the plugin starter starts
    // nothing more). OBS goes next, so every request still waiting for it is answered at once; then
    // the plugins, each joining its threads; then the jobs are joined, as nothing they could wait
    // for is left.
    plugin_host_begin_shutdown(host);
    if (watch) watch->stop();
    jobs.request_stop();
    obs_client_stop(obs);
    plugin_host_shutdown(host);
    jobs.stop();
    // Servers after plugins: every connection is closed and its thread joined.
    if (feed_server) feed_server->stop();
    stop_host_lookups();
    start_installed_update();
    if (!window) {
        log_line("Error: " + window.error());
        return 1;
    }
    return 0;
}

}  // namespace quorrel
