#include "plugins/host.h"

#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/log.h"
#include "platform/thread.h"
#include "plugins/catalogue_info.h"

namespace quorrel {

struct HostShared {
    std::vector<PluginPtr> plugins;
    ActionRegistry actions;
    Bus bus;
    ObsClient obs;
    ConfigStore config;

    std::mutex running_mutex;
    std::unordered_map<std::string, StopHandle> running;

    // One lock per plugin id, held across a whole start or stop of that plugin.
    std::mutex lifecycle_mutex;
    std::map<std::string, std::shared_ptr<std::mutex>> lifecycle;
    bool shutting_down = false;  // under lifecycle_mutex
    // Requested as shutdown begins: a restart whose stop is letting the work in hand finish cuts it.
    std::stop_source shutdown;
    // For each plugin the host has tried to start: the outside-change mark of its saved settings
    // (config_plugin_outside_mark) at that moment. Under lifecycle_mutex.
    std::map<std::string, uint64_t> applied_marks;

    // The thread that restarts one plugin for outside edits of config.json, so that a restart that
    // takes its time holds up neither the watch of the file nor the other plugins. At most one runs
    // per plugin; an edit that comes while it runs sets `again`, and it looks once more before it
    // ends. Joined by the next one of the same plugin, by plugin_host_shutdown and, for a host let go
    // without a shutdown, by the host itself. Under lifecycle_mutex.
    struct Restarter {
        std::thread thread;
        bool busy = false;
        bool again = false;
    };
    std::map<std::string, Restarter> restarters;

    HostShared(std::vector<PluginPtr> p, Bus b, ObsClient o, ConfigStore c)
        : plugins(std::move(p)), bus(std::move(b)), obs(std::move(o)), config(std::move(c)) {}
    HostShared(const HostShared&) = delete;
    HostShared& operator=(const HostShared&) = delete;
    // The restart threads hold no share of the host, so this never runs on one of them.
    ~HostShared() {
        {
            std::lock_guard lock(lifecycle_mutex);
            shutting_down = true;
        }
        shutdown.request_stop();
        for (auto& thread : take_restart_threads())
            if (thread.joinable()) thread.join();
    }

    // Every restart thread, for joining (after shutting_down is set, no new one starts).
    std::vector<std::thread> take_restart_threads() {
        std::lock_guard lock(lifecycle_mutex);
        std::vector<std::thread> threads;
        for (auto& [id, restarter] : restarters) threads.push_back(std::move(restarter.thread));
        return threads;
    }

    std::shared_ptr<std::mutex> lifecycle_lock(const std::string& id) {
        std::lock_guard lock(lifecycle_mutex);
        auto& slot = lifecycle[id];
        if (!slot) slot = std::make_shared<std::mutex>();
        return slot;
    }

    bool is_shutting_down() {
        std::lock_guard lock(lifecycle_mutex);
        return shutting_down;
    }
};

namespace {

Json settings_of(HostShared& host, const Plugin& plugin) {
    return plugin_settings(host.config, plugin.id(), plugin.default_settings());
}

bool is_enabled(HostShared& host, const Plugin& plugin) {
    Json settings = settings_of(host, plugin);
    const Json* enabled = json_find(settings, "enabled");
    return enabled != nullptr && enabled->is_boolean() && enabled->get<bool>();
}

bool is_running(HostShared& host, const std::string& id) {
    std::lock_guard lock(host.running_mutex);
    return host.running.count(id) != 0;
}

bool needs_permission(HostShared& host, const Plugin& plugin) {
    if (!plugin.consent_text()) return false;
    Json settings = settings_of(host, plugin);
    const Json* allowed = json_find(settings, plugin.consent_key());
    return !(allowed != nullptr && allowed->is_boolean() && allowed->get<bool>());
}

std::optional<StopHandle> take_running(HostShared& host, const std::string& id) {
    std::lock_guard lock(host.running_mutex);
    auto it = host.running.find(id);
    if (it == host.running.end()) return std::nullopt;
    StopHandle handle = std::move(it->second);
    host.running.erase(it);
    return handle;
}

// A real stop, or with `handover` the stop of a restart, which leaves the run's state there.
void stop_locked(HostShared& host, const std::string& id, PluginHandover* handover = nullptr) {
    if (auto handle = take_running(host, id)) {
        try {
            if (handover) {
                handle->hand_over(*handover);
            } else {
                (*handle)();
            }
        } catch (const std::exception&) {
            log_plugin_error("host", id + " panicked while stopping");
        } catch (...) {
            log_plugin_error("host", id + " panicked while stopping");
        }
    }
    host.actions.remove_plugin(id);
    bus_set_plugin_stats(host.bus, id, std::nullopt);
    bus_set_status(host.bus, id, false, "off");
}

bool platform_allowed(const Plugin& plugin) {
    auto platforms = plugin.platforms();
    if (platforms.empty()) return true;
    for (const auto& p : platforms)
        if (p == kRunningPlatform) return true;
    return false;
}

void start_locked(HostShared& host, const PluginPtr& plugin, PluginHandover handover) {
    const std::string id = plugin->id();
    if (is_running(host, id)) return;
    if (!is_enabled(host, *plugin)) return;
    if (needs_permission(host, *plugin)) {
        bus_set_status(host.bus, id, false, "waiting for your permission (Plugins page)");
        return;
    }
    if (!platform_allowed(*plugin)) {
        bus_set_status(host.bus, id, false, std::string("not available on ") + kRunningPlatform);
        return;
    }

    PluginContext context{
        host.config.folder(),
        plugin_settings(host.config, id, plugin->default_settings()),
        plugin->default_settings(),
        id,
        host.bus,
        host.obs,
        SettingsHandle{id, host.config},
        host.actions,
        std::move(handover),
        host.shutdown.get_token(),
    };

    bus_clear_status(host.bus, id);

    std::optional<Result<StopHandle>> outcome;
    try {
        outcome.emplace(plugin->start(std::move(context)));
    } catch (...) {
        bus_set_status(host.bus, id, false, "plugin panicked while starting");
        log_plugin_error(id, "panicked while starting");
        return;
    }
    if (!outcome->ok()) {
        bus_set_status(host.bus, id, false, outcome->error());
        log_plugin_error(id, "did not start: " + outcome->error());
        return;
    }
    {
        std::lock_guard lock(host.running_mutex);
        host.running.emplace(id, std::move(outcome->value()));
    }
    bus_set_status_if_absent(host.bus, id, true, "running");
}

// Under the plugin's lifecycle lock: notes which outside change of its settings the start sees,
// then starts it (unless the program is shutting down), with what a restarted run left.
void start_noted(HostShared& host, const PluginPtr& plugin, PluginHandover handover = {}) {
    const std::string id = plugin->id();
    // Read before the start reads the settings: a change that comes in between is seen again.
    const uint64_t mark = config_plugin_outside_mark(host.config, id);
    {
        std::lock_guard lock(host.lifecycle_mutex);
        if (host.shutting_down) return;
        host.applied_marks[id] = mark;
    }
    start_locked(host, plugin, std::move(handover));
}

// Under the plugin's lifecycle lock, after its new settings are in the store: stop, then start. A
// plugin that will run again hands its run over, so that the restart loses nothing the old run had
// not done yet; one that will not (turned off, waiting for permission, the program shutting down)
// is stopped for real, as when it is turned off.
void restart_locked(HostShared& host, const PluginPtr& plugin) {
    const std::string id = plugin->id();
    const bool starts_again = !host.is_shutting_down() && is_enabled(host, *plugin) &&
                              !needs_permission(host, *plugin) && platform_allowed(*plugin);
    if (!starts_again) {
        stop_locked(host, id);
        start_noted(host, plugin);
        return;
    }
    PluginHandover handover(host.shutdown.get_token());
    stop_locked(host, id, &handover);
    start_noted(host, plugin, std::move(handover));
}

// Whether an outside edit changed the plugin's saved settings since the host last tried to start
// it (a plugin it never tried to start is left alone). Under lifecycle_mutex; `mark` is read before.
bool outside_change_pending(HostShared& host, const std::string& id, uint64_t mark) {
    auto applied = host.applied_marks.find(id);
    return applied != host.applied_marks.end() && applied->second != mark;
}

// Restarts the plugin, under its lifecycle lock, when an outside edit changed its settings since
// its last start (a save from the window may have restarted it with them meanwhile).
void follow_one(HostShared& host, const PluginPtr& plugin) {
    const std::string id = plugin->id();
    auto lock_ptr = host.lifecycle_lock(id);
    std::lock_guard lock(*lock_ptr);
    const uint64_t mark = config_plugin_outside_mark(host.config, id);
    {
        std::lock_guard guard(host.lifecycle_mutex);
        if (host.shutting_down || !outside_change_pending(host, id, mark)) return;
    }
    restart_locked(host, plugin);
}

// The body of a plugin's restart thread: follows the edits until none came while it worked. The
// plugin is no longer marked busy however the thread ends: a failure that escapes the plugin's
// code (its thread's entry logs it) must not keep its later edits from ever being followed.
void restarter_main(HostShared& host, const PluginPtr& plugin, const std::string& id) {
    // The normal end clears the mark under the same lock as its last look for edits, so an edit
    // that comes just after starts a thread of its own; only an escaping failure leaves it to this.
    struct NotBusy {
        HostShared& host;
        const std::string& id;
        bool cleared = false;
        ~NotBusy() {
            if (cleared) return;
            std::lock_guard guard(host.lifecycle_mutex);
            HostShared::Restarter& restarter = host.restarters[id];
            restarter.busy = false;
            restarter.again = false;
        }
    } not_busy{host, id};
    for (;;) {
        follow_one(host, plugin);
        std::lock_guard guard(host.lifecycle_mutex);
        HostShared::Restarter& restarter = host.restarters[id];
        if (!restarter.again || host.shutting_down) {
            restarter.busy = false;
            not_busy.cleared = true;
            return;
        }
        restarter.again = false;
    }
}

}  // namespace

PluginHost plugin_host_new(std::vector<PluginPtr> plugins, Bus bus, ObsClient obs, ConfigStore config) {
    auto shared = std::make_shared<HostShared>(std::move(plugins), std::move(bus), std::move(obs), std::move(config));
    for (const auto& plugin : shared->plugins) {
        if (auto pattern = plugin->window_title_pattern()) bus_set_pattern(shared->bus, plugin->id(), pattern);
    }
    return PluginHost(shared);
}

const std::vector<PluginPtr>& plugin_host_plugins(const PluginHost& host) { return host.shared().plugins; }

PluginPtr plugin_host_find(const PluginHost& host, const std::string& id) {
    for (const auto& plugin : host.shared().plugins)
        if (plugin->id() == id) return plugin;
    return nullptr;
}

void plugin_host_start(const PluginHost& host, const std::string& id) {
    PluginPtr plugin = plugin_host_find(host, id);
    if (!plugin) return;
    auto& shared = host.shared();
    auto lock_ptr = shared.lifecycle_lock(id);
    std::lock_guard lock(*lock_ptr);
    start_noted(shared, plugin);
}

void plugin_host_stop(const PluginHost& host, const std::string& id) {
    auto& shared = host.shared();
    auto lock_ptr = shared.lifecycle_lock(id);
    std::lock_guard lock(*lock_ptr);
    stop_locked(shared, id);
}

void plugin_host_stop_all(const PluginHost& host) {
    std::vector<std::string> ids;
    {
        std::lock_guard lock(host.shared().running_mutex);
        for (const auto& [id, handle] : host.shared().running) ids.push_back(id);
    }
    for (const auto& id : ids) plugin_host_stop(host, id);
}

void plugin_host_begin_shutdown(const PluginHost& host) {
    auto& shared = host.shared();
    {
        std::lock_guard lock(shared.lifecycle_mutex);
        shared.shutting_down = true;
    }
    shared.shutdown.request_stop();
}

void plugin_host_shutdown(const PluginHost& host) {
    auto& shared = host.shared();
    plugin_host_begin_shutdown(host);
    // The restart threads start nothing any more, and a restart's hand-over is cut: they end soon.
    for (auto& thread : shared.take_restart_threads())
        if (thread.joinable()) thread.join();
    // Wait for any start in progress (it holds its plugin's lock), then stop what is running.
    for (const auto& plugin : shared.plugins) {
        auto lock_ptr = shared.lifecycle_lock(plugin->id());
        std::lock_guard lock(*lock_ptr);
    }
    plugin_host_stop_all(host);
}

Json plugin_host_settings(const PluginHost& host, const Plugin& plugin) { return settings_of(host.shared(), plugin); }

bool plugin_host_is_enabled(const PluginHost& host, const Plugin& plugin) { return is_enabled(host.shared(), plugin); }

bool plugin_host_is_running(const PluginHost& host, const std::string& id) { return is_running(host.shared(), id); }

bool plugin_host_needs_permission(const PluginHost& host, const Plugin& plugin) {
    return needs_permission(host.shared(), plugin);
}

std::vector<std::string> plugin_host_action_names(const PluginHost& host, const std::string& id) {
    return host.shared().actions.names(id);
}

Result<Json> plugin_host_run_action(const PluginHost& host, const std::string& id, const std::string& action,
                                    Json argument) {
    auto handler = host.shared().actions.find(id, action);
    if (!handler) return make_error("no action " + action);
    try {
        return (*handler)(std::move(argument));
    } catch (const std::exception& e) {
        return make_error(e.what());
    } catch (...) {
        return make_error("the action broke down");
    }
}

Status plugin_host_set_config(const PluginHost& host, const std::string& id, Json patch,
                              const std::vector<std::string>& removed, std::string late_note) {
    PluginPtr plugin = plugin_host_find(host, id);
    if (!plugin) return make_error("unknown plugin");
    if (!patch.is_object()) return make_error("config must be a JSON object");
    auto& shared = host.shared();
    // Saved and restarted under the plugin's lock, so that plugin_host_follow_config, which may
    // find an outside change taken in by this very save, does not restart the plugin a second time.
    auto lock_ptr = shared.lifecycle_lock(id);
    std::lock_guard lock(*lock_ptr);
    ConfigChange change = config_plugin_settings_change(id, plugin->default_settings(), patch, removed);
    // Should this save fail, the later one that writes the change marks it as an outside change of
    // the plugin's settings, and plugin_host_follow_config restarts it then.
    change.restart_plugin = id;
    change.late_note = std::move(late_note);
    Status saved = config_save_changes(shared.config, {config_change(shared.config, std::move(change))});
    if (!saved) {
        log_line(saved.error());
        // A plugin the host has never tried to start is followed too: this restart was asked for.
        const uint64_t mark = config_plugin_outside_mark(shared.config, id);
        std::lock_guard guard(shared.lifecycle_mutex);
        shared.applied_marks.try_emplace(id, mark);
        return saved;
    }
    restart_locked(shared, plugin);
    return success();
}

void plugin_host_follow_config(const PluginHost& host) {
    auto& shared = host.shared();
    for (const auto& plugin : shared.plugins) {
        const std::string id = plugin->id();
        // Read before the check below: an edit taken in after it sets a later mark, seen again.
        const uint64_t mark = config_plugin_outside_mark(shared.config, id);
        std::thread ended;
        bool here = false;
        {
            std::lock_guard guard(shared.lifecycle_mutex);
            if (shared.shutting_down) return;
            auto found = shared.restarters.find(id);
            if (found != shared.restarters.end() && found->second.busy) {
                found->second.again = true;
                continue;
            }
            if (!outside_change_pending(shared, id, mark)) continue;
            HostShared::Restarter& restarter = shared.restarters[id];
            ended = std::move(restarter.thread);
            auto thread = spawn_thread("restart", [&shared, plugin, id] { restarter_main(shared, plugin, id); });
            if (thread) {
                restarter.thread = std::move(*thread);
                restarter.busy = true;
            } else {
                log_plugin_error("host", "restarting " + id + " without a thread of its own: " + thread.error());
                here = true;
            }
        }
        // The thread of an earlier restart has ended (it was no longer busy): this join is short.
        if (ended.joinable()) ended.join();
        if (here) follow_one(shared, plugin);
    }
}

bool plugin_host_restarting(const PluginHost& host) {
    auto& shared = host.shared();
    std::lock_guard guard(shared.lifecycle_mutex);
    for (const auto& [id, restarter] : shared.restarters)
        if (restarter.busy) return true;
    return false;
}

void plugin_starter_thread(PluginHost host, std::stop_token stop) {
    for (const auto& plugin : plugin_host_plugins(host)) {
        if (stop.stop_requested()) return;
        plugin_host_start(host, plugin->id());
    }
}

std::string action_notice_text(const std::string& action, const Result<Json>& result) {
    if (!result.ok()) return action + " failed: " + result.error();
    if (result.value().is_string()) return action + ": " + result.value().get<std::string>();
    return action + ": done";
}

void plugin_action_thread(NoticeSender notices, std::string id, std::string action, Json argument, PluginHost host) {
    auto result = plugin_host_run_action(host, id, action, std::move(argument));
    notices.send(action_notice_text(action, result));
}

void plugin_config_thread(NoticeSender notices, std::string id, Json patch, PluginHost host, std::string success_word,
                          std::vector<std::string> removed) {
    const std::string done = id + ": " + success_word;
    Status result = plugin_host_set_config(host, id, std::move(patch), removed, done);
    notices.send(result.ok() ? done : id + ": " + result.error());
}

}  // namespace quorrel
