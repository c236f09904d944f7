// The window under floods of text in a script of thousands of characters, whose glyphs the font
// atlas builds as they are drawn (Mesa's default OpenGL driver on Xvfb, llvmpipe: the atlas's
// texture lives in the process's own memory, as with any software renderer).
//
// - "screen": 3,000 distinct CJK characters stay on screen (the OBS address field of the Settings
//   page), more than the atlas holds. After the first seconds the window is idle again: CPU time
//   of the whole process over the measured span, and RssAnon once a second (first, last, highest).
// - "events": 20,000 distinct CJK characters arrive in event titles, 20 new ones in each of 40
//   events a second, through a user log rule that reads a log file the benchmark writes to; the
//   Now playing page shows the newest twelve. CPU time over the flood, and the highest RssAnon
//   from its start until five seconds after it.
//
//     bench_glyph_flood [--seconds 30] [--settle-seconds 5] [--characters 20000] [--per-second 40]
#include <fstream>
#include <thread>

#include "peers/xvfb_display.h"
#include "program_under_test.h"
#include "text/utf8.h"

using namespace quorrel;
using namespace quorrel::bench;
using namespace std::chrono_literals;

namespace {

// CJK Unified Ideographs from U+4E00 on: every character here is distinct.
std::string ideographs(char32_t first, std::size_t count) {
    std::string text;
    for (char32_t c = first; c < first + count; ++c) utf8_append(text, c);
    return text;
}

struct Usage {
    std::optional<ProcessUsage> first, last;
    uint64_t peak_kib = 0;
};

// Samples the program once a second until `until`, or until `each` (run after every sample)
// returns false.
template <class Each>
Usage watch(ProgramUnderTest& program, Clock::time_point until, Each each) {
    Usage usage;
    usage.first = process_usage(program.pid());
    if (usage.first) usage.peak_kib = usage.first->rss_anon_kib;
    const auto started = Clock::now();
    for (long s = 1; program.running(); ++s) {
        const auto at = std::min(until, started + std::chrono::seconds(s));
        if (!each(at)) break;
        usage.last = process_usage(program.pid());
        if (usage.last) usage.peak_kib = std::max(usage.peak_kib, usage.last->rss_anon_kib);
        if (at >= until) break;
    }
    return usage;
}

double mib(uint64_t kib) { return static_cast<double>(kib) / 1024.0; }

std::optional<Json> measure_screen(const std::string& display, long seconds, long settle_seconds) {
    ProgramSetup setup{display, false, false};
    setup.config = Json{{"obs", Json{{"enabled", false}, {"url", "ws://" + ideographs(0x4E00, 3000)}}}};
    setup.page = "settings";
    ProgramUnderTest program(setup);
    if (!program.started() || !wait_for_feed(program.feed_port(), 30s)) {
        note("the program did not come up:\n" + program.log());
        return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::seconds(settle_seconds));
    const auto started = Clock::now();
    Usage usage = watch(program, started + std::chrono::seconds(seconds), [](Clock::time_point at) {
        std::this_thread::sleep_until(at);
        return true;
    });
    const double wall = std::chrono::duration<double>(Clock::now() - started).count();
    if (!usage.first || !usage.last || !program.running()) {
        note("the program ended:\n" + program.log());
        return std::nullopt;
    }
    Json result = Json::object();
    result["scenario"] = "screen";
    result["seconds"] = wall;
    result["cpu_percent"] = (usage.last->cpu_seconds - usage.first->cpu_seconds) / wall * 100.0;
    result["rss_anon_first_mib"] = mib(usage.first->rss_anon_kib);
    result["rss_anon_last_mib"] = mib(usage.last->rss_anon_kib);
    result["rss_anon_peak_mib"] = mib(usage.peak_kib);
    return result;
}

std::optional<Json> measure_events(const std::string& display, long characters, long per_second, long settle_seconds) {
    constexpr long kPerTitle = 20;
    ProgramSetup setup{display, false, false};
    // The log file is made empty before the program starts, so the rule reads every line written.
    peers::TempFolder logs("flood-logs");
    const std::filesystem::path log = logs.path() / "game.log";
    peers::write_file(log, "");
    Json rule = Json{{"regex", "^EV (.+)$"}, {"type", "flood"}, {"title", "{1}"}};
    setup.config = Json{
        {"obs", Json{{"enabled", false}}},
        {"plugins",
         Json{{"logrules",
               Json{{"enabled", true}, {"allowed", true}, {"file", log.string()}, {"rules", Json::array({rule})}}}}}};
    ProgramUnderTest program(setup);
    if (!program.started() || !wait_for_feed(program.feed_port(), 30s)) {
        note("the program did not come up:\n" + program.log());
        return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::seconds(settle_seconds));
    std::ofstream out(log, std::ios::app | std::ios::binary);
    const long events = characters / kPerTitle;
    const auto started = Clock::now();
    const auto gap = std::chrono::microseconds(1'000'000 / std::max(1L, per_second));
    long written = 0;
    std::optional<ProcessUsage> flood_end;
    // Once a second: the events due by then, then a sample; five quiet seconds after the last.
    const auto flood_length = gap * events;
    Usage usage = watch(program, started + flood_length + 5s, [&](Clock::time_point at) {
        for (; written < events; ++written) {
            const auto due = started + gap * written;
            if (due > at) break;
            std::this_thread::sleep_until(due);
            out << "EV " << ideographs(0x4E00 + static_cast<char32_t>(written * kPerTitle), kPerTitle) << '\n';
            out.flush();
        }
        std::this_thread::sleep_until(at);
        if (written == events && !flood_end) flood_end = process_usage(program.pid());
        return true;
    });
    if (!usage.first || !usage.last || !flood_end || !program.running()) {
        note("the program ended:\n" + program.log());
        return std::nullopt;
    }
    const double flood_seconds = std::chrono::duration<double>(flood_length).count();
    Json result = Json::object();
    result["scenario"] = "events";
    result["events"] = events;
    result["characters"] = events * kPerTitle;
    result["seconds"] = flood_seconds;
    result["cpu_percent"] = (flood_end->cpu_seconds - usage.first->cpu_seconds) / flood_seconds * 100.0;
    result["rss_anon_first_mib"] = mib(usage.first->rss_anon_kib);
    result["rss_anon_last_mib"] = mib(usage.last->rss_anon_kib);
    result["rss_anon_peak_mib"] = mib(usage.peak_kib);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    const long seconds = number_argument(argc, argv, "--seconds", 30);
    const long settle_seconds = number_argument(argc, argv, "--settle-seconds", 5);
    const long characters = number_argument(argc, argv, "--characters", 20000);
    const long per_second = number_argument(argc, argv, "--per-second", 40);
    peers::XvfbDisplay display;
    if (!display.ok()) {
        note("Xvfb: " + display.error());
        return 1;
    }
    Json runs = Json::array();
    auto screen = measure_screen(display.name(), seconds, settle_seconds);
    if (!screen) return 1;
    note("glyph flood: " + json_dump(*screen));
    runs.push_back(std::move(*screen));
    auto events = measure_events(display.name(), characters, per_second, settle_seconds);
    if (!events) return 1;
    note("glyph flood: " + json_dump(*events));
    runs.push_back(std::move(*events));
    print_result(Json{{"measure", "glyph_flood"}, {"runs", runs}});
    return 0;
}
