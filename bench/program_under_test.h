#pragma once
// The release program as a streamer runs it, for the benchmarks that measure it from outside: its
// own configuration folder (default settings with Counter-Strike 2 turned on), its window on a
// private X display, its feed and game-state ports on 127.0.0.1. Figures are read the way a user's
// tools see them: sockets, signals and /proc. Only the socket protocol and the command line are
// relied on, so changes inside the program never break these benchmarks.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "peers/child_process.h"
#include "peers/temp_folder.h"
#include "util/json.h"

namespace quorrel::bench {

using Clock = std::chrono::steady_clock;

// The game-state token the benchmark's configuration saves for Counter-Strike 2.
inline constexpr const char* kCs2Token = "quorrel-bench-0123456789abcdef";

struct ProgramSetup {
    std::string display;       // the X display the window opens on
    bool demo = false;         // QUORREL_DEMO=1: demonstration data, no plugins
    bool software_gl = false;  // LIBGL_ALWAYS_SOFTWARE=1
    // Keys laid over the default config.json: "plugins" member by member, every other key whole.
    Json config = Json::object();
    std::string page;  // QUORREL_PAGE, the page the window opens on; empty: its own start page
};

class ProgramUnderTest {
public:
    // Writes config.json into a fresh folder, picks free ports and starts the program. `started()`
    // tells whether the process could be created.
    explicit ProgramUnderTest(const ProgramSetup& setup);
    ~ProgramUnderTest();  // kills it if it still runs

    bool started() const { return m_child != nullptr; }
    long pid() const { return m_child ? m_child->pid() : 0; }
    // The moment just before the process was created.
    Clock::time_point started_at() const { return m_started_at; }
    uint16_t feed_port() const { return m_feed_port; }
    uint16_t cs2_port() const { return m_cs2_port; }
    bool running() { return m_child && m_child->running(); }
    std::optional<int> exit_code() const { return m_child ? m_child->exit_code() : std::nullopt; }
    void signal(int sig) {
        if (m_child) m_child->signal(sig);
    }
    // What it wrote to standard error so far (for a failed run's explanation).
    std::string log() const;
    // Its configuration folder, for files a benchmark feeds it.
    const std::filesystem::path& home() const { return m_home.path(); }

private:
    peers::TempFolder m_home{"bench-home"};
    uint16_t m_feed_port = 0;
    uint16_t m_cs2_port = 0;
    Clock::time_point m_started_at;
    std::unique_ptr<peers::ChildProcess> m_child;
};

// GET /feed.json as an overlay page asks for it: the body when the answer is 200.
std::optional<std::string> fetch_feed(uint16_t port, std::chrono::milliseconds timeout = std::chrono::seconds(2));

// Polls /feed.json (every millisecond while the port is closed) until it answers 200 or `limit`
// passes; the moment of the first 200.
std::optional<Clock::time_point> wait_for_feed(uint16_t port, std::chrono::milliseconds limit);

// Whole-process figures from /proc/PID: user plus system CPU time of every thread, and RssAnon.
struct ProcessUsage {
    double cpu_seconds = 0;
    uint64_t rss_anon_kib = 0;
};
std::optional<ProcessUsage> process_usage(long pid);

// The value at fraction `p` (0..1) of the sorted values, nearest rank; 0 when there are none.
double percentile(std::vector<double> values, double p);

// The number after `name` on the command line (a whole non-negative decimal), else `fallback`.
long number_argument(int argc, char** argv, std::string_view name, long fallback);

// One result object on standard output (the script collects them); progress goes to stderr.
void print_result(const Json& result);
void note(const std::string& text);

}  // namespace quorrel::bench
