// The program left alone with its window open: CPU time of the whole process (every thread) over a
// quiet minute, as a share of one core, and its anonymous resident memory (RssAnon: heap, stacks
// and other private memory, without the mapped program and libraries). Measured once with the
// OpenGL driver Mesa picks and once with LIBGL_ALWAYS_SOFTWARE=1. No game or OBS is present, so the
// plugins wait as they do on a streamer's machine between sessions.
//
//     bench_idle [--seconds 60] [--settle-seconds 5]
#include <thread>

#include "peers/xvfb_display.h"
#include "program_under_test.h"

using namespace quorrel;
using namespace quorrel::bench;
using namespace std::chrono_literals;

namespace {

std::optional<Json> measure(const std::string& display, bool software_gl, long seconds, long settle_seconds) {
    ProgramUnderTest program(ProgramSetup{display, false, software_gl});
    if (!program.started() || !wait_for_feed(program.feed_port(), 30s)) {
        note("the program did not come up:\n" + program.log());
        return std::nullopt;
    }
    // Start-up work (fonts, icons, the first frames, the plugins' first passes) is not idling.
    std::this_thread::sleep_for(std::chrono::seconds(settle_seconds));
    auto first = process_usage(program.pid());
    const auto started = Clock::now();
    uint64_t peak_kib = first ? first->rss_anon_kib : 0;
    std::optional<ProcessUsage> last;
    for (long s = 0; s < seconds && program.running(); ++s) {
        std::this_thread::sleep_until(started + std::chrono::seconds(s + 1));
        last = process_usage(program.pid());
        if (last) peak_kib = std::max(peak_kib, last->rss_anon_kib);
    }
    const double wall = std::chrono::duration<double>(Clock::now() - started).count();
    if (!first || !last || !program.running()) {
        note("the program ended while idle:\n" + program.log());
        return std::nullopt;
    }
    Json result = Json::object();
    result["software_gl"] = software_gl;
    result["seconds"] = wall;
    result["cpu_percent"] = (last->cpu_seconds - first->cpu_seconds) / wall * 100.0;
    result["rss_anon_mib"] = static_cast<double>(last->rss_anon_kib) / 1024.0;
    result["rss_anon_peak_mib"] = static_cast<double>(peak_kib) / 1024.0;
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    const long seconds = number_argument(argc, argv, "--seconds", 60);
    const long settle_seconds = number_argument(argc, argv, "--settle-seconds", 5);
    peers::XvfbDisplay display;
    if (!display.ok()) {
        note("Xvfb: " + display.error());
        return 1;
    }
    Json runs = Json::array();
    for (bool software_gl : {false, true}) {
        auto result = measure(display.name(), software_gl, seconds, settle_seconds);
        if (!result) return 1;
        note("idle: " + json_dump(*result));
        runs.push_back(std::move(*result));
    }
    print_result(Json{{"measure", "idle"}, {"runs", runs}});
    return 0;
}
