// From a Counter-Strike 2 game-state post to the overlays: the program runs as a streamer runs it,
// the "game" posts real captured bodies with the saved token over one keep-alive connection (as
// the game does), and every post adds one kill. The time runs from the moment the post is sent to
// the moment each /events client has read the kill event from its socket. Reported per number of
// clients: the median, 99th percentile and worst over all (post, client) deliveries.
//
//     bench_gsi_to_events [--posts 1000] [--gap-ms 5]
#include <cstdio>
#include <thread>

#include "peers/http_client.h"
#include "peers/wait_until.h"
#include "peers/xvfb_display.h"
#include "program_under_test.h"
#include "sse_clients.h"
#include "build_paths.h"

using namespace quorrel;
using namespace quorrel::bench;
using namespace std::chrono_literals;

namespace {

// A post taken from a real game session (a live round on de_dust2), with the benchmark's token.
std::string captured_body() {
    std::string body = peers::read_whole_file(std::string(quorrel::build_paths::samples_dir) +
                                              "/cs2/aon4o_session1_bodies/011_live_round-live_r0.json");
    const std::string key = "\"token\": \"";
    const size_t start = body.find(key);
    if (start == std::string::npos) return "";
    const size_t end = body.find('"', start + key.size());
    return body.replace(start + key.size(), end - start - key.size(), kCs2Token);
}

// The captured body with the player's match kill count set to `kills`.
std::string body_with_kills(const std::string& body, long kills) {
    const size_t stats = body.find("\"match_stats\"");
    const std::string key = "\"kills\": ";
    const size_t start = body.find(key, stats);
    if (stats == std::string::npos || start == std::string::npos) return body;
    const size_t digits = start + key.size();
    const size_t end = body.find_first_not_of("0123456789", digits);
    return body.substr(0, digits) + std::to_string(kills) + body.substr(end);
}

std::string post_request(uint16_t port, const std::string& body) {
    return peers::raw_request("POST", "/",
                              {"Host: 127.0.0.1:" + std::to_string(port),
                               "User-Agent: Valve/Steam HTTP Client 1.0 (730)", "Accept: text/html,*/*;q=0.9",
                               "Content-Type: application/json", "Content-Length: " + std::to_string(body.size())},
                              body);
}

struct Game {
    std::unique_ptr<peers::RawHttpConnection> connection;
    uint16_t port = 0;
    std::string body;
    long kills = 0;

    // Sends the next post and reads its answer; the moment of sending.
    std::optional<Clock::time_point> post_next_kill() {
        const std::string request = post_request(port, body_with_kills(body, ++kills));
        const auto sent = Clock::now();
        if (!connection->send(request)) return std::nullopt;
        auto answer = connection->read_response();
        if (!answer || answer->status != 200) return std::nullopt;
        return sent;
    }
};

std::optional<Json> measure(Game& game, uint16_t feed_port, int client_count, long posts, long gap_ms) {
    SseClients clients(feed_port, client_count, "kill");
    if (!clients.wait_ready(20s)) {
        note("not every /events client got its hello");
        return std::nullopt;
    }
    constexpr long k_warm_up = 20;
    std::vector<Clock::time_point> sent;
    for (long i = 0; i < k_warm_up + posts; ++i) {
        auto at = game.post_next_kill();
        if (!at) {
            note("the game-state post was not answered with 200");
            return std::nullopt;
        }
        if (!clients.wait_for_events(static_cast<size_t>(i + 1), 10s)) {
            note("a kill event did not reach every client within 10 s");
            return std::nullopt;
        }
        if (i >= k_warm_up) sent.push_back(*at);
        std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms));
    }
    std::vector<double> latencies;
    for (const auto& arrivals : clients.arrivals()) {
        for (size_t i = 0; i < sent.size(); ++i)
            latencies.push_back(std::chrono::duration<double, std::micro>(arrivals[k_warm_up + i] - sent[i]).count());
    }
    Json result = Json::object();
    result["clients"] = client_count;
    result["posts"] = posts;
    result["p50_us"] = percentile(latencies, 0.50);
    result["p99_us"] = percentile(latencies, 0.99);
    result["max_us"] = percentile(latencies, 1.0);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    const long posts = number_argument(argc, argv, "--posts", 1000);
    const long gap_ms = number_argument(argc, argv, "--gap-ms", 5);
    peers::XvfbDisplay display;
    if (!display.ok()) {
        note("Xvfb: " + display.error());
        return 1;
    }
    ProgramUnderTest program(ProgramSetup{display.name()});
    if (!program.started() || !wait_for_feed(program.feed_port(), 30s) ||
        !peers::wait_until([&] { return peers::port_open(program.cs2_port()); }, 30s)) {
        note("the program did not come up:\n" + program.log());
        return 1;
    }
    Game game;
    game.port = program.cs2_port();
    game.body = captured_body();
    game.connection = peers::RawHttpConnection::connect(game.port);
    if (game.body.empty() || !game.connection || !game.post_next_kill()) {
        note("the Counter-Strike 2 receiver did not take the first post");
        return 1;
    }
    Json runs = Json::array();
    for (int clients : {1, 50}) {
        auto result = measure(game, program.feed_port(), clients, posts, gap_ms);
        if (!result) {
            note(program.log());
            return 1;
        }
        note("gsi to events, " + std::to_string(clients) + " client(s): " + json_dump(*result));
        runs.push_back(std::move(*result));
    }
    print_result(Json{{"measure", "gsi_to_events"}, {"runs", runs}});
    return 0;
}
