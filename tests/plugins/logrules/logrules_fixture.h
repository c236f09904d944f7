#pragma once
// Shared helpers of the log rules tests: a temporary folder for the log files, the plugin's status
// on the bus, and waiting for what its worker thread does.
#include <chrono>
#include <string>
#include <thread>

#include "bus/bus.h"
#include "peers/temp_folder.h"

namespace quorrel::logrules_test {

using peers::append_file;
using peers::TempFolder;

inline PluginStatus status_of(const Bus& bus) {
    auto statuses = bus_snapshot(bus).statuses;
    auto it = statuses.find("logrules");
    return it == statuses.end() ? PluginStatus{} : it->second;
}

// Whether `done()` holds within `limit`, asking every 10 ms and once more at the end.
template <class Predicate>
bool wait_until(Predicate done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

inline bool wait_for_status_prefix(const Bus& bus, const std::string& prefix) {
    return wait_until([&] { return status_of(bus).message.rfind(prefix, 0) == 0; });
}

}  // namespace quorrel::logrules_test
