// Start-up: from starting the program file to the first 200 answer of /feed.json, the moment an
// overlay can show something. Shutdown: from SIGTERM (a logout, `kill`) to the end of the process,
// with 100 overlay clients connected to /events. Each is run several times; the median and the
// worst are reported. One unmeasured start first brings the program and its libraries into the
// page cache, as on any start but the first after boot.
//
//     bench_start_stop [--starts 10] [--stops 5]
#include <signal.h>

#include <thread>

#include "peers/wait_until.h"
#include "peers/xvfb_display.h"
#include "program_under_test.h"
#include "sse_clients.h"

using namespace quorrel;
using namespace quorrel::bench;
using namespace std::chrono_literals;

namespace {

constexpr int k_stop_clients = 100;

double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Milliseconds until /feed.json answered, or nothing.
std::optional<double> time_start(const std::string& display) {
    ProgramUnderTest program(ProgramSetup{display});
    if (!program.started()) return std::nullopt;
    auto answered = wait_for_feed(program.feed_port(), 30s);
    if (!answered) {
        note("no feed:\n" + program.log());
        return std::nullopt;
    }
    return ms_between(program.started_at(), *answered);
}

struct StopRun {
    double ms = 0;
    std::optional<int> exit_code;
};

std::optional<StopRun> time_stop(const std::string& display) {
    ProgramUnderTest program(ProgramSetup{display});
    if (!program.started() || !wait_for_feed(program.feed_port(), 30s)) {
        note("no feed:\n" + program.log());
        return std::nullopt;
    }
    SseClients clients(program.feed_port(), k_stop_clients, "none");
    if (!clients.wait_ready(30s)) {
        note("not every /events client got its hello");
        return std::nullopt;
    }
    // Let the window settle into its idle loop, where a user's logout finds it.
    std::this_thread::sleep_for(1s);
    const auto before = Clock::now();
    program.signal(SIGTERM);
    // Polled every millisecond: the figure is meant in tens of milliseconds.
    while (program.running() && Clock::now() - before < 30s) std::this_thread::sleep_for(1ms);
    const auto ended = Clock::now();
    if (program.running()) {
        note("still running 30 s after SIGTERM");
        return std::nullopt;
    }
    return StopRun{ms_between(before, ended), program.exit_code()};
}

}  // namespace

int main(int argc, char** argv) {
    const long starts = number_argument(argc, argv, "--starts", 10);
    const long stops = number_argument(argc, argv, "--stops", 5);
    peers::XvfbDisplay display;
    if (!display.ok()) {
        note("Xvfb: " + display.error());
        return 1;
    }
    if (!time_start(display.name())) return 1;  // warms the page cache

    std::vector<double> start_ms;
    for (long i = 0; i < starts; ++i) {
        auto ms = time_start(display.name());
        if (!ms) return 1;
        start_ms.push_back(*ms);
    }
    std::vector<double> stop_ms;
    Json exit_codes = Json::array();
    for (long i = 0; i < stops; ++i) {
        auto run = time_stop(display.name());
        if (!run) return 1;
        stop_ms.push_back(run->ms);
        exit_codes.push_back(run->exit_code ? Json(*run->exit_code) : Json("signal"));
    }
    Json result = Json::object();
    result["measure"] = "start_stop";
    result["starts"] = starts;
    result["start_median_ms"] = percentile(start_ms, 0.5);
    result["start_max_ms"] = percentile(start_ms, 1.0);
    result["stops"] = stops;
    result["stop_clients"] = k_stop_clients;
    result["stop_median_ms"] = percentile(stop_ms, 0.5);
    result["stop_max_ms"] = percentile(stop_ms, 1.0);
    result["stop_exit_codes"] = exit_codes;
    print_result(result);
    return 0;
}
