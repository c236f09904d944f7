#pragma once
// The plugin host owns the catalogue and everything running on its plugins' behalf: it decides
// whether a plugin may start, builds its context, calls start with failures contained, keeps the
// stop handle, stops plugins, keeps their actions and applies new settings by restarting them.
//
// Starts and stops of one plugin are serialised, so two starts at once (the starter thread and a
// settings change) start it once. Once shutdown has begun, no plugin starts any more.
//
// A restart for new settings (plugin_host_set_config, plugin_host_follow_config) of a plugin that
// runs again afterwards hands over: the old run's stop leaves its unfinished work in a
// PluginHandover, which the new run's start takes (see plugin.h). Turning a plugin off, and
// shutdown, stop it for real.
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "bus/bus.h"
#include "config/config.h"
#include "obs/obs_client.h"
#include "plugins/actions.h"
#include "plugins/plugin.h"
#include "util/channel.h"
#include "util/json.h"
#include "util/result.h"

namespace quorrel {

struct HostShared;

// Copies share one host.
class PluginHost {
public:
    PluginHost() = default;
    explicit PluginHost(std::shared_ptr<HostShared> shared) : m_shared(std::move(shared)) {}
    HostShared& shared() const { return *m_shared; }
    explicit operator bool() const { return m_shared != nullptr; }

private:
    std::shared_ptr<HostShared> m_shared;
};

// The window's notice channel: short texts shown to the user as passing notices.
using NoticeSender = Sender<std::string>;

PluginHost plugin_host_new(std::vector<PluginPtr> plugins, Bus bus, ObsClient obs, ConfigStore config);

const std::vector<PluginPtr>& plugin_host_plugins(const PluginHost& host);
PluginPtr plugin_host_find(const PluginHost& host, const std::string& id);

void plugin_host_start(const PluginHost& host, const std::string& id);
void plugin_host_stop(const PluginHost& host, const std::string& id);
void plugin_host_stop_all(const PluginHost& host);
// Refuses every later start and cuts short a restart's hand-over in progress, at once: called first
// at shutdown, so that a restart that lets an action finish holds nothing up.
void plugin_host_begin_shutdown(const PluginHost& host);
// plugin_host_begin_shutdown, then joins the restart threads and stops every running plugin
// (waiting for a start in progress).
void plugin_host_shutdown(const PluginHost& host);

bool plugin_host_is_enabled(const PluginHost& host, const Plugin& plugin);
bool plugin_host_is_running(const PluginHost& host, const std::string& id);
bool plugin_host_needs_permission(const PluginHost& host, const Plugin& plugin);
Json plugin_host_settings(const PluginHost& host, const Plugin& plugin);

std::vector<std::string> plugin_host_action_names(const PluginHost& host, const std::string& id);
Result<Json> plugin_host_run_action(const PluginHost& host, const std::string& id, const std::string& action,
                                    Json argument);
// Lays `patch` over the plugin's saved settings, takes the top-level keys named in `removed` out of
// them (their defaults apply again), saves config.json and restarts the plugin. When the save fails
// (the error is also written to standard error) the change stays in force and is saved later (see
// ConfigSaver): the save that writes it makes plugin_host_follow_config restart the plugin, and
// hands `late_note` to the saver's report (see config_take_late_notes).
Status plugin_host_set_config(const PluginHost& host, const std::string& id, Json patch,
                              const std::vector<std::string>& removed = {}, std::string late_note = {});
// Restarts every plugin whose saved settings an outside edit of config.json has changed since the
// host last started it (or found it off or refused): stop, then start, as a save from the window
// does, so its status and behaviour follow the file. A change of plugin_host_set_config whose save
// failed counts as such an edit once a later save writes it, or a hand edit takes a setting from
// it. A plugin the host never tried to start (the demonstration mode starts none) is left alone.
// Each restart runs on a thread of the host's, one per plugin, and this returns without waiting
// for them: a plugin whose stop takes its time (the automations finishing an event) holds up
// neither the caller (the watch of config.json, which takes in the later edits) nor the other
// plugins. An edit that comes while its plugin's restart runs is followed when that restart ends.
void plugin_host_follow_config(const PluginHost& host);
// True while a restart that plugin_host_follow_config began has not ended.
bool plugin_host_restarting(const PluginHost& host);

// Thread bodies. The starter goes through the catalogue in order and ends early once `stop` fires.
void plugin_starter_thread(PluginHost host, std::stop_token stop = {});
void plugin_action_thread(NoticeSender notices, std::string id, std::string action, Json argument, PluginHost host);
void plugin_config_thread(NoticeSender notices, std::string id, Json patch, PluginHost host, std::string success_word,
                          std::vector<std::string> removed = {});

// The notice texts of the two threads above, apart from the threads so they can be checked.
std::string action_notice_text(const std::string& action, const Result<Json>& result);

}  // namespace quorrel
