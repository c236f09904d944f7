// Lines per second through the log tail worker and ten log rules: reading a real file in 4 MiB
// passes, cutting lines, trying every rule, publishing events and setting counters on a real bus.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "plugins/logrules/logrules_plugin.h"

namespace quorrel {
namespace {

namespace fs = std::filesystem;

// Built once on first call and shared by both benchmarks. Titles use numbered groups such as {1}
// and the named group {who}, and some rules carry only a stat, so both the event path and the
// counter path run.
const Json& ten_rules() {
    static const Json rules = Json::array({
        Json{{"regex", R"((\w+) killed (\w+))"}, {"type", "kill"}, {"title", "{1} got {2}"}, {"stat", "kills"}},
        Json{{"regex", R"((?<who>\w+) died)"}, {"type", "death"}, {"title", "{who} is down"}, {"stat", "deaths"}},
        Json{{"regex", R"(\[CHAT\] <(\w+)> (.*))"}, {"stat", "chat lines"}},
        Json{{"regex", R"(You have entered (.+)\.)"}, {"type", "zone"}, {"title", "Entered {1}"}},
        Json{{"regex", R"(level (\d+))"}, {"type", "level"}, {"title", "Level {1}"}, {"stat", "levels"}},
        Json{{"regex", "has joined the game"}, {"stat", "joins"}},
        Json{{"regex", R"(Achievement get: \[([^\]]+)\])"}, {"type", "achievement"}, {"title", "{1}"}},
        Json{{"regex", R"(Trade accepted with (\w+))"}, {"type", "trade"}, {"stat", "trades"}},
        Json{{"regex", R"(ERROR|FATAL)"}, {"stat", "errors"}},
        Json{{"regex", R"(boss (\w+) defeated in (\d+)s)"}, {"type", "boss"}, {"title", "{1} in {2}s"}},
    });
    return rules;
}

// Removes the sample file when the program ends.
struct RemoveAtExit {
    fs::path path;
    // The error_code overload keeps removal from throwing when the file is already gone or cannot
    // be removed.
    ~RemoveAtExit() {
        std::error_code ec;
        fs::remove(path, ec);
    }
};

// About 8 MiB of log lines in which roughly one line in eight matches a rule.
const fs::path& sample_log() {
    static const fs::path path = [] {
        // A random number in the name keeps concurrent runs on one machine from writing the same
        // file.
        fs::path p = fs::temp_directory_path() / ("quorrel-bench-tail-" + std::to_string(std::random_device{}()) + ".log");
        // A static local, so its destructor runs at program exit, after every benchmark has used
        // the file.
        static RemoveAtExit remover{p};
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        const char* plain[] = {
            "[12:00:01] [Render thread/INFO]: Loaded 1234 advancements",
            "[12:00:02] [Server thread/INFO]: Saving chunks for level 'ServerLevel[world]'/minecraft:overworld",
            "2024/01/02 12:00:03 12345 abc [DEBUG Client 1] Generating level 68 area \"MapWorldsCrimsonTemple\"",
            "[12:00:04] [Render thread/WARN]: Received passengers for unknown entity",
            "[12:00:05] [Server thread/INFO]: Preparing spawn area: 97%",
            "[12:00:06] [Render thread/INFO]: Reloading ResourceManager: vanilla, fabric",
            "[12:00:07] [Worker-Main-4/INFO]: Downloading resource pack",
        };
        const char* matching[] = {
            "[12:00:08] [Server thread/INFO]: ann killed bob",
            "[12:00:09] [Server thread/INFO]: cid died",
            "[12:00:10] [Render thread/INFO]: [CHAT] <dee> gg everyone",
            "2024/01/02 12:00:11 12345 abc [INFO Client 1] : You have entered Lioneye's Watch.",
        };
        size_t written = 0;
        // Writing stops at the first line that brings the total to 8 MiB or more, so the file ends
        // slightly past that size on a whole line.
        for (size_t i = 0; written < 8u * 1024 * 1024; ++i) {
            // Every eighth line (i = 7, 15, 23, ...) comes from the matching list, cycling through
            // its four entries; the rest cycle through the seven plain lines by i % 7.
            std::string line = (i % 8 == 7) ? matching[(i / 8) % 4] : plain[i % 7];
            // CRLF endings make the tail's line cutting meet a carriage return on every line.
            line += "\r\n";
            out << line;
            written += line.size();
        }
        return p;
    }();
    return path;
}

void BM_TailWithTenRules(benchmark::State& state) {
    const fs::path& log = sample_log();
    Json settings = Json{{"rules", ten_rules()}};
    LogRuleCheck check = logrules_check_rules(settings);
    // When checking refused any rule, the run is reported as an error and its timed loop body does
    // not execute.
    if (check.rules.size() != 10) state.SkipWithError("rules refused");
    uint64_t lines = 0;
    for (auto _ : state) {
        // A fresh bus, handler and spec each iteration, so every iteration reads from offset zero
        // and publishes onto an empty bus.
        Bus bus;
        // Shared, so the count stays readable here while the handler lambda is stored inside the
        // spec.
        auto counted = std::make_shared<uint64_t>(0);
        LineHandler rules = logrules_line_handler(check.rules, "logrules", bus);
        TailSpec spec = tail_spec_new(tail_source_fixed(log), [rules, counted](const std::string& line, const fs::path& path) {
            ++*counted;
            rules(line, path);
        });
        spec.start_at_end = false;  // read the whole file, as for a newly found log
        uint64_t before = 0;
        // Passes repeat until one adds no lines, so the whole file is read however many passes it
        // takes.
        do {
            before = *counted;
            tail_pass(spec);
        } while (*counted != before);
        lines += *counted;
    }
    state.SetItemsProcessed(static_cast<int64_t>(lines));
    // The byte figure assumes every iteration read the whole file once.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(log)));
}
// Wall time, so time spent waiting on file reads counts toward the figure.
BENCHMARK(BM_TailWithTenRules)->Unit(benchmark::kMillisecond)->UseRealTime();

// The rules alone on lines in memory, to show how the cost splits between reading and matching.
void BM_TenRulesPerLine(benchmark::State& state) {
    // Built outside the timed loop, so only matching, publishing and counting are measured; one
    // bus collects the output of every iteration.
    LogRuleCheck check = logrules_check_rules(Json{{"rules", ten_rules()}});
    Bus bus;
    LineHandler rules = logrules_line_handler(check.rules, "logrules", bus);
    const std::string lines[] = {
        "[12:00:01] [Render thread/INFO]: Loaded 1234 advancements",
        "[12:00:08] [Server thread/INFO]: ann killed bob",
    };
    size_t i = 0;
    // i++ & 1 alternates the two lines as 0, 1, 0, 1, and the second is a kill line for the first
    // rule.
    for (auto _ : state) rules(lines[i++ & 1], fs::path());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_TenRulesPerLine);

}  // namespace
}  // namespace quorrel

// Supplies main, which reads Google Benchmark's own command-line flags and runs both registered
// benchmarks.
BENCHMARK_MAIN();
