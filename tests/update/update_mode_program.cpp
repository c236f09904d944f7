// Test-only program: start-up's old-file removal, then the "--update" mode against the website
// named by QUORREL_TEST_SITE_BASE (a fake site on 127.0.0.1). The shipped program never reads that
// variable; it always uses the compiled-in website.
//
// With QUORREL_TEST_WINDOW_APPLY set it takes the window's way instead: "Update and restart" runs
// as a job on a pool, the program waits for the restart request as the window does, shuts the pool
// down and only then starts the new program, as start-up's last step does.
#include <chrono>
#include <cstdlib>

#include "platform/log.h"
#include "platform/task_pool.h"
#include "update/update.h"
#include "update/update_site.h"

namespace {

int window_apply(const std::string& base) {
    using namespace quorrel;
    UpdateState state = check_for_update_at(base);
    if (state.status != UpdateStatus::Available) {
        log_line("no update to apply");
        return 3;
    }
    auto [notices, notices_rx] = make_channel<std::string>();
    TaskPool jobs(TaskPool::Options{"", 2, 4});
    if (!spawn_update_apply_thread(jobs, notices, state.manifest)) return 4;
    // The window's frame loop: a notice, or the restart request that closes the window.
    std::string notice;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!update_restart_requested() && std::chrono::steady_clock::now() < deadline) {
        if (notices_rx.recv_timeout(notice, std::chrono::milliseconds(20)) == RecvStatus::Value) {
            log_line(notice);
            return 0;
        }
    }
    jobs.stop();
    auto restart = update_take_restart();
    if (!restart) return 5;
    if (Status started = start_updated_program(*restart); !started) log_line("Update failed: " + started.error());
    return 0;
}

}  // namespace

int main() {
    quorrel::remove_old_program_file();
    const char* base = std::getenv("QUORREL_TEST_SITE_BASE");
    if (base == nullptr) {
        quorrel::log_line("QUORREL_TEST_SITE_BASE is not set");
        return 2;
    }
    if (std::getenv("QUORREL_TEST_WINDOW_APPLY") != nullptr) return window_apply(base);
    if (auto line = quorrel::update_mode_line_at(base)) quorrel::log_line(*line);
    return 0;
}
