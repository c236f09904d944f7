#include "ui/explorer.h"

#include <algorithm>
#include <vector>

#include "platform/log.h"
#include "platform/program.h"

namespace quorrel {

namespace {

// The handlers still running. Only the UI thread starts and reaps them.
std::vector<long>& running() {
    static std::vector<long> pids;
    return pids;
}

}  // namespace

void ui_open_in_explorer(const std::string& target) {
    const std::string handler = "xdg-open";
    auto path = find_program_in_path(handler);
    if (!path) {
        log_line("could not open " + target + ": " + handler + " was not found");
        return;
    }
    auto pid = spawn_process(*path, {target});
    if (!pid) {
        log_line("could not open " + target + ": " + pid.error());
        return;
    }
    running().push_back(*pid);
}

void ui_reap_opened() {
    auto& pids = running();
    std::erase_if(pids, [](long pid) {
        auto ended = process_ended(pid);
        return !ended || *ended;  // an error means the process is no child of ours any more
    });
}

std::size_t ui_opened_running() { return running().size(); }

}  // namespace quorrel
