#pragma once
// Shared helpers of the log rules tests: a temporary folder for the log files, the plugin's status
// on the bus, and waiting for what its worker thread does.
#include <string>

#include "bus/bus.h"
#include "peers/temp_folder.h"
#include "peers/wait_until.h"

namespace quorrel::logrules_test {

using peers::append_file;
using peers::TempFolder;
using peers::wait_until;

inline PluginStatus status_of(const Bus& bus) {
    auto statuses = bus_snapshot(bus).statuses;
    auto it = statuses.find("logrules");
    return it == statuses.end() ? PluginStatus{} : it->second;
}

inline bool wait_for_status_prefix(const Bus& bus, const std::string& prefix) {
    return wait_until([&] { return status_of(bus).message.rfind(prefix, 0) == 0; });
}

}  // namespace quorrel::logrules_test
