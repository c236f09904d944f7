// /feed.json requests per second, ours beside Debian's nginx serving the same bytes as a static
// file (worker_processes auto), both loaded by wrk with 64 keep-alive connections. The program runs
// with its demonstration data so the document has a realistic size. Each server is measured twice,
// in turn, and its better run counts (a busy machine only ever makes a run slower).
//
//     bench_feed_throughput [--seconds 10]
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <thread>

#include "peers/http_client.h"
#include "peers/wait_until.h"
#include "peers/xvfb_display.h"
#include "program_under_test.h"

using namespace quorrel;
using namespace quorrel::bench;
using namespace std::chrono_literals;

namespace {

// Used both as wrk's -c value and in the reported result, so the figure printed always matches the
// load applied.
constexpr int k_connections = 64;

// Returns the first of the two usual install paths that is executable; if neither is, it falls
// back to the bare name "nginx".
std::string nginx_program() {
    for (const char* path : {"/usr/sbin/nginx", "/usr/bin/nginx"})
        if (::access(path, X_OK) == 0) return path;
    return "nginx";
}

// A foreground nginx that keeps every file it writes in `folder`.
std::string nginx_config(const std::filesystem::path& folder, uint16_t port) {
    // The {dir} and {port} placeholders are swapped for real values below; nginx's own braces are
    // untouched because only those exact keys are replaced.
    std::string text = R"(worker_processes auto;
daemon off;
pid {dir}/nginx.pid;
error_log {dir}/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path {dir}/body;
  proxy_temp_path {dir}/proxy;
  fastcgi_temp_path {dir}/fastcgi;
  uwsgi_temp_path {dir}/uwsgi;
  scgi_temp_path {dir}/scgi;
  types { application/json json; }
  server {
    listen 127.0.0.1:{port};
    root {dir}/root;
    location = /feed.json { add_header Cache-Control no-store; }
  }
}
)";
    for (auto [key, value] : {std::pair<std::string, std::string>{"{dir}", folder.string()},
                              std::pair<std::string, std::string>{"{port}", std::to_string(port)}}) {
        // Each search resumes after the inserted value, so a value that itself contains a key is
        // not replaced again, and the loop always ends.
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
            text.replace(at, key.size(), value);
    }
    return text;
}

struct WrkRun {
    double requests_per_second = 0;
    std::string errors;  // wrk's lines about socket errors and non-2xx answers, if any
};

// Skips the spaces after the label and parses a double, so "Requests/sec:  12345.67" gives
// 12345.67; a missing label or no number there gives nullopt.
std::optional<double> number_after(const std::string& text, const std::string& label) {
    size_t pos = text.find(label);
    if (pos == std::string::npos) return std::nullopt;
    pos = text.find_first_not_of(' ', pos + label.size());
    if (pos == std::string::npos) return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(text.data() + pos, text.data() + text.size(), value);
    if (ec != std::errc()) return std::nullopt;
    return value;
}

// Returns the text from the label to the end of its line, or to the end of the text; an absent
// label gives an empty string.
std::string line_with(const std::string& text, const std::string& label) {
    const size_t pos = text.find(label);
    if (pos == std::string::npos) return "";
    const size_t end = text.find('\n', pos);
    return text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
}

std::optional<WrkRun> run_wrk(uint16_t port, long seconds, const std::filesystem::path& out) {
    // Half the online CPUs, kept between 1 and 4: 12 CPUs give 6, clamped to 4; 1 CPU gives 0,
    // raised to 1.
    const long threads = std::clamp<long>(::sysconf(_SC_NPROCESSORS_ONLN) / 2, 1, 4);
    peers::ChildOptions options;
    options.out_file = out.string();
    options.search_path = true;
    auto wrk = peers::ChildProcess::start(
        "wrk",
        {"-t", std::to_string(threads), "-c", std::to_string(k_connections), "-d", std::to_string(seconds) + "s",
         "http://127.0.0.1:" + std::to_string(port) + "/feed.json"},
        options);
    if (!wrk) {
        note("wrk could not be started");
        return std::nullopt;
    }
    // wrk runs for `seconds`, so it gets a minute's grace beyond that before the run is given up.
    if (!peers::wait_until([&] { return !wrk->running(); }, std::chrono::seconds(seconds + 60))) {
        note("wrk did not finish");
        return std::nullopt;
    }
    const std::string report = peers::read_whole_file(out);
    auto rps = number_after(report, "Requests/sec:");
    if (!rps) {
        note("wrk printed no rate:\n" + report);
        return std::nullopt;
    }
    WrkRun run;
    run.requests_per_second = *rps;
    // Only the labels wrk actually printed are kept, joined with "; ", so a clean run leaves
    // errors empty.
    for (const char* label : {"Socket errors:", "Non-2xx or 3xx responses:"}) {
        std::string line = line_with(report, label);
        if (!line.empty()) run.errors += (run.errors.empty() ? "" : "; ") + line;
    }
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    const long seconds = number_argument(argc, argv, "--seconds", 10);
    peers::XvfbDisplay display;
    if (!display.ok()) {
        note("Xvfb: " + display.error());
        return 1;
    }
    ProgramUnderTest program(ProgramSetup{display.name(), true});
    // Holds the last body fetched from the program; once the demo data is in, those exact bytes
    // become nginx's static file.
    std::optional<std::string> feed;
    // The server answers before the demonstration data is in: wait for its last event.
    auto demo_data_in = [&] {
        feed = fetch_feed(program.feed_port());
        return feed && feed->find("\"title\":\"Ace\"") != std::string::npos;
    };
    const bool ready = program.started() && peers::wait_until(demo_data_in, 30s);
    if (!ready) {
        note("the program did not come up:\n" + program.log());
        return 1;
    }

    peers::TempFolder nginx_folder("bench-nginx");
    std::filesystem::create_directories(nginx_folder / "root");
    // nginx serves the program's own document, so both servers send identical bodies of the same
    // size.
    peers::write_file(nginx_folder / "root" / "feed.json", *feed);
    const uint16_t nginx_port = peers::free_port();
    peers::write_file(nginx_folder / "nginx.conf", nginx_config(nginx_folder.path(), nginx_port));
    peers::ChildOptions nginx_options;
    nginx_options.out_file = (nginx_folder / "stdout.txt").string();
    auto nginx = peers::ChildProcess::start(
        nginx_program(), {"-p", nginx_folder.path().string(), "-c", (nginx_folder / "nginx.conf").string()},
        nginx_options);
    // nginx counts as ready only when its answer equals the program's body byte for byte, which
    // also checks that the config is right.
    if (!nginx || !peers::wait_until([&] { return fetch_feed(nginx_port) == feed; }, 20s)) {
        note("nginx did not serve the feed:\n" + peers::read_whole_file(nginx_folder / "error.log"));
        return 1;
    }

    WrkRun best_nginx, best_ours;
    // Each round measures nginx and then ours, so both servers face similar machine load; the
    // pointer lets one loop update either best run.
    for (int round = 0; round < 2; ++round) {
        for (auto [port, best] : {std::pair{nginx_port, &best_nginx}, std::pair{program.feed_port(), &best_ours}}) {
            // Both servers share the same report file, and each run reads it back only after wrk
            // has exited.
            auto run = run_wrk(port, seconds, nginx_folder / "wrk.txt");
            if (!run) return 1;
            note(std::string(port == nginx_port ? "nginx" : "ours") + ": " + std::to_string(run->requests_per_second) +
                 " requests/s " + run->errors);
            // A run replaces the best only when it is strictly faster, so a server whose runs all
            // report 0 keeps the default run with empty errors.
            if (run->requests_per_second > best->requests_per_second) *best = *run;
        }
    }
    Json result = Json::object();
    result["measure"] = "feed_throughput";
    result["connections"] = k_connections;
    result["feed_bytes"] = feed->size();
    result["ours_rps"] = best_ours.requests_per_second;
    result["nginx_rps"] = best_nginx.requests_per_second;
    // Reported as 0 rather than divided when nginx managed no requests.
    result["ratio"] =
        best_nginx.requests_per_second > 0 ? best_ours.requests_per_second / best_nginx.requests_per_second : 0;
    result["ours_errors"] = best_ours.errors;
    result["nginx_errors"] = best_nginx.errors;
    print_result(result);
    return 0;
}
