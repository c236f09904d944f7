#pragma once
// "logrules": any game with a text log becomes a source of events and counters. The user names a
// log file (or a folder and a file-name pattern) and writes rules; every new line is tried against
// every rule, and each match can publish an event and bump a counter in the live statistics.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bus/bus.h"
#include "plugins/catalogue_info.h"
#include "plugins/logrules/matching.h"
#include "plugins/tail/tail.h"

namespace quorrel {

class LogRulesPlugin : public CataloguePlugin {
public:
    LogRulesPlugin() : CataloguePlugin("logrules") {}
    Json default_settings() const override;
    // Always succeeds: a configuration problem becomes the status line, with a stop that does
    // nothing.
    Result<StopHandle> start(PluginContext context) const override;
};

// What `start` does, with only the parts of the context it needs: the settings, the plugin id
// (status, statistics, event source, thread name and error lines), the bus, and what the previous
// run left when the host restarts the plugin: the new run's tail then reads on where the old one
// stopped, so lines written just before the restart are read, by the new rules, and a log replaced,
// cut or first written during the restart is read from its first line.
StopHandle logrules_start(const Json& settings, const std::string& plugin_id, const Bus& bus,
                          PluginHandover* handover = nullptr);

// The line handler: rules tried in order, counters kept for the worker's life and set as the
// plugin's statistics after every line once one exists.
LineHandler logrules_line_handler(std::vector<LogRule> rules, std::string plugin_id, Bus bus);

// The status hook: "reading {path}{suffix}" (ok) at every open.
TailStatusHook logrules_status_hook(std::string plugin_id, Bus bus, std::string suffix);

}  // namespace quorrel
