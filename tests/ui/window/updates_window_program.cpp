// The real window on the Settings page, with the updater's program-wide state brought to one of its
// values against a website the test runs (a test build trusts its certificate) instead of the
// product website the program is built for. It pictures itself through the screenshot mode
// (QUORREL_SHOT) and ends.
//
//   QUORREL_TEST_SITE   the website base ("https://127.0.0.1:{port}")
//   QUORREL_TEST_STEP   "none" (no check yet), "check" (one check before the window opens) or
//                       "install" (a check, then an update whose download the site holds back)
#include <cstdio>
#include <stop_token>
#include <string>
#include <thread>

#include "platform/folders.h"
#include "platform/task_pool.h"
#include "ui/runner.h"
#include "update/update.h"
#include "update/update_site.h"

using namespace quorrel;

int main() {
    const std::string site = env_var("QUORREL_TEST_SITE").value_or("");
    const std::string step = env_var("QUORREL_TEST_STEP").value_or("none");
    const std::string home = env_var("QUORREL_HOME").value_or(".");
    if (step == "check" || step == "install") check_for_update_at(site);
    std::jthread install;
    if (step == "install") {
        UpdateState state = update_state();
        if (state.status != UpdateStatus::Available) {
            std::fprintf(stderr, "no update offered\n");
            return 2;
        }
        install = std::jthread([manifest = state.manifest](std::stop_token stop) { apply_update(manifest, stop); });
    }
    auto [store, warning] = load_config(home);
    TaskPool jobs(TaskPool::Options{"jobs", 2, 8});
    WindowOptions options;
    options.height = 1800;
    Status window = run_window(options, UiHandles{std::nullopt, warning, bus_new(), ObsClient(), PluginHost(), store, &jobs, 7652});
    jobs.stop();
    install.request_stop();
    if (!window) {
        std::fprintf(stderr, "%s\n", window.error().c_str());
        return 1;
    }
    return 0;
}
