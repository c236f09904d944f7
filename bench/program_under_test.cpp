/*
 * Starts the program under test in its own scratch home with a generated config.json, and gives
 * the benchmarks their shared helpers. A benchmark builds a ProgramUnderTest, waits for the first
 * 200 from /feed.json with wait_for_feed on feed_port(), then measures through sockets, signals or
 * process_usage. The destructor stops whatever child is still there. The remaining functions are
 * small tools the benchmarks share: nearest-rank percentiles, reading a number from the command
 * line, and writing results to standard output and notes to standard error.
 */
#include "program_under_test.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "peers/http_client.h"
#include "build_paths.h"

namespace quorrel::bench {

namespace {

const std::string kProgram = quorrel::build_paths::program;

// Default settings as a new user has them, with Counter-Strike 2 turned on: its cfg file goes into
// the scratch folder rather than into a Steam installation this machine may have.
std::string config_text(uint16_t feed_port, uint16_t cs2_port, const std::filesystem::path& cfg_dir, const Json& more) {
    Json cs2 = Json::object();
    cs2["enabled"] = true;
    cs2["port"] = cs2_port;
    cs2["cfgDir"] = cfg_dir.string();
    cs2["token"] = kCs2Token;
    Json config = Json::object();
    config["port"] = feed_port;
    config["plugins"] = Json{{"cs2", cs2}};
    // Keys from `more` are applied after the defaults, so they win. Under "plugins" each id
    // replaces that plugin's whole settings, so {"plugins":{"cs2":{"enabled":false}}} also drops
    // the port, cfgDir and token. Any other key, "port" included, is replaced whole.
    for (const auto& [key, value] : more.items()) {
        if (key == "plugins" && value.is_object()) {
            for (const auto& [id, settings] : value.items()) config["plugins"][id] = settings;
        } else {
            config[key] = value;
        }
    }
    return json_dump_pretty(config, 2);
}

}  // namespace

ProgramUnderTest::ProgramUnderTest(const ProgramSetup& setup) {
    m_feed_port = peers::free_port();
    // The two ports are drawn separately, so the cs2 port is redrawn until it differs from the
    // feed port.
    do {
        m_cs2_port = peers::free_port();
    } while (m_cs2_port == m_feed_port);
    // Created ahead so the cfgDir written into the config names a folder that exists.
    std::filesystem::create_directories(m_home / "cfg");
    peers::write_file(m_home / "config.json", config_text(m_feed_port, m_cs2_port, m_home / "cfg", setup.config));

    peers::ChildOptions options;
    options.err_file = (m_home / "stderr.txt").string();
    options.env_changes = {
        {"DISPLAY", setup.display},
        {"WAYLAND_DISPLAY", std::nullopt},
        {"QUORREL_HOME", m_home.path().string()},
        {"QUORREL_DEMO", setup.demo ? std::optional<std::string>("1") : std::nullopt},
        {"QUORREL_UPDATED", std::nullopt},
        {"QUORREL_PAGE", setup.page.empty() ? std::nullopt : std::optional<std::string>(setup.page)},
        {"LIBGL_ALWAYS_SOFTWARE", setup.software_gl ? std::optional<std::string>("1") : std::nullopt},
    };
    // Taken just before the process is created, so start-up times include process creation and
    // loading.
    m_started_at = Clock::now();
    m_child = peers::ChildProcess::start(kProgram, {}, options);
}

ProgramUnderTest::~ProgramUnderTest() {
    // A failed start leaves m_child null, so there is nothing to stop.
    if (m_child) m_child->stop(std::chrono::milliseconds(0));
}

std::string ProgramUnderTest::log() const { return peers::read_whole_file(m_home / "stderr.txt"); }

std::optional<std::string> fetch_feed(uint16_t port, std::chrono::milliseconds timeout) {
    auto reply = peers::http_exchange(
        port, peers::raw_request("GET", "/feed.json", {"Host: 127.0.0.1:" + std::to_string(port)}), false, timeout);
    if (!reply || reply->status != 200) return std::nullopt;
    return reply->body;
}

std::optional<Clock::time_point> wait_for_feed(uint16_t port, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        // Checking the port first avoids spending a fetch, with its two-second default timeout,
        // while nothing listens.
        if (peers::port_open(port)) {
            // The time is taken after the 200 reply has been read, so it includes that request's
            // round trip.
            if (fetch_feed(port)) return Clock::now();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::nullopt;
}

std::optional<ProcessUsage> process_usage(long pid) {
    ProcessUsage usage;
    const std::string folder = "/proc/" + std::to_string(pid);
    // utime and stime are the 14th and 15th fields; the name (2nd) may hold blanks, so count from
    // the parenthesis that closes it.
    std::string stat = peers::read_whole_file(folder + "/stat");
    // rfind finds the last parenthesis, so a name that itself holds ')' still leaves the fields
    // after it intact.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    // close + 2 skips the parenthesis and the blank after it, so the first word read is field 3.
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long ticks[2] = {0, 0};
    // Fields 3 to 13 are read and skipped; fields 14 and 15 land in ticks[0] and ticks[1].
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index < 14) continue;
        auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), ticks[index - 14]);
        if (ec != std::errc() || end != field.data() + field.size()) return std::nullopt;
    }
    // Ticks become seconds through the clock-tick rate: 250 ticks at 100 per second give 2.5 s.
    usage.cpu_seconds = static_cast<double>(ticks[0] + ticks[1]) / static_cast<double>(::sysconf(_SC_CLK_TCK));

    std::istringstream status(peers::read_whole_file(folder + "/status"));
    std::string line;
    while (std::getline(status, line)) {
        // Only the line starting with RssAnon: is used. Collecting its digits turns "RssAnon:
        // 1234 kB" into 1234. A status without that line gives nothing.
        if (line.rfind("RssAnon:", 0) != 0) continue;
        std::string digits;
        for (char c : line)
            if (c >= '0' && c <= '9') digits += c;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), usage.rss_anon_kib);
        if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
        return usage;
    }
    return std::nullopt;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // Nearest rank with rounding. With 10 values, p = 0.5 gives 0.5 * 9 + 0.5 = 5.0, so index 5,
    // the sixth smallest. p = 1.0 gives 9.5, so index 9, the largest. The min caps the index for p
    // above 1.
    const size_t index =
        std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5));
    return values[index];
}

long number_argument(int argc, char** argv, std::string_view name, long fallback) {
    // i + 1 < argc keeps a trailing name with no value from being read. A value that is not a
    // whole non-negative decimal, such as -3 or 10x, is passed over, and the search goes on to any
    // later occurrence of the name.
    for (int i = 1; i + 1 < argc; ++i) {
        if (name != argv[i]) continue;
        const std::string_view text = argv[i + 1];
        long value = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec == std::errc() && end == text.data() + text.size() && value >= 0) return value;
    }
    return fallback;
}

void print_result(const Json& result) {
    const std::string line = json_dump(result) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    // Flushed at once, so each result line reaches the collecting script even if the process ends
    // abnormally afterwards.
    std::fflush(stdout);
}

void note(const std::string& text) {
    const std::string line = text + "\n";
    // stderr is unbuffered by default in C, so notes appear without a flush.
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace quorrel::bench
