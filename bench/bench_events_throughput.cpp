// /events throughput: how many events a second one native reader keeps up with. The program's own
// feed server runs in this process on 127.0.0.1 with a bus of its own; a publisher publishes kill
// events as fast as the bus takes them, but never more than 2,048 ahead of what the reader has read
// (far less than the bus holds for one stream, so the stream is never cut off for its publisher's
// haste), and the reader, one thread on a blocking socket, reads the stream and checks that the
// events come whole and in order. The figure is events read per second; the best of three runs
// counts (a busy machine only ever makes a run slower).
//
//     bench_events_throughput [--events 200000]
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio.hpp>

#include "bus/bus.h"
#include "bus/bus_state.h"
#include "peers/http_client.h"
#include "peers/sse_event_ids.h"
#include "peers/wait_until.h"
#include "program_under_test.h"
#include "server/local_server.h"

using namespace quorrel;
using namespace quorrel::bench;
using namespace std::chrono_literals;

namespace {

constexpr uint64_t k_lead = 2048;

struct Run {
    double events_per_second = 0;
    bool whole = false;  // every event came, in order
    uint64_t seen = 0;
    bool in_order = false;
};

// Reads the stream until `count` events have come or it ends.
void read_stream(boost::asio::ip::tcp::socket& socket, uint64_t count, peers::SseEventIds& ids) {
    std::vector<char> buffer(1 << 20);
    while (ids.seen() < count) {
        boost::system::error_code ec;
        const size_t got = socket.read_some(boost::asio::buffer(buffer), ec);
        if (ec) return;
        ids.add(buffer.data(), got);
    }
}

std::optional<Run> run_once(uint64_t events) {
    Bus bus = bus_new();
    FeedServerOptions options;
    options.port = 0;
    auto server = start_feed_server(bus, options);
    if (!server) {
        note("the feed server did not start: " + server.error());
        return std::nullopt;
    }
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    boost::system::error_code ec;
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), (*server)->port()}, ec);
    const std::string request = peers::raw_request("GET", "/events", {"Host: localhost"});
    if (!ec) boost::asio::write(socket, boost::asio::buffer(request), ec);
    if (ec) {
        note("could not ask for /events: " + ec.message());
        return std::nullopt;
    }
    peers::SseEventIds ids;
    std::thread reader([&] { read_stream(socket, events, ids); });
    // The stream is there once the bus has its subscriber; the first event then starts the clock.
    bool started = peers::wait_until([&] {
        std::lock_guard lock(bus.state().mutex);
        return bus.state().subscribers.size() == 1;
    });
    bus_publish(bus, Json{{"type", "kill"}, {"title", "Warm-up"}});
    started = started && peers::wait_until([&] { return ids.seen() == 1; });
    const uint64_t first = ids.seen();
    const auto began = Clock::now();
    bool kept_up = started;
    for (uint64_t id = first + 1; id <= events && kept_up; ++id) {
        bus_publish(bus, Json{{"type", "kill"}, {"source", "logrules"}, {"title", "Kill " + std::to_string(id)}});
        if (id % 64 == 0) kept_up = peers::wait_until([&] { return ids.seen() + k_lead >= id; }, 20s);
    }
    kept_up = kept_up && peers::wait_until([&] { return ids.seen() >= events || !ids.in_order(); }, 20s);
    const auto ended = Clock::now();
    (*server)->stop();  // a reader still waiting sees its stream end
    reader.join();
    socket.close(ec);
    Run run;
    run.seen = ids.seen();
    run.in_order = ids.in_order();
    run.whole = kept_up && run.in_order && run.seen >= events;
    const double seconds = std::chrono::duration<double>(ended - began).count();
    run.events_per_second = seconds > 0 ? static_cast<double>(ids.seen() - first) / seconds : 0;
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    const uint64_t events = static_cast<uint64_t>(number_argument(argc, argv, "--events", 200000));
    Run best;
    for (int i = 0; i < 3; ++i) {
        auto run = run_once(events);
        if (!run) return 1;
        if (!run->whole) {
            note("the reader did not get every event in order (" + std::to_string(run->seen) + " of " +
                 std::to_string(events) + (run->in_order ? ")" : ", out of order)"));
            return 1;
        }
        note("run " + std::to_string(i + 1) + ": " + std::to_string(static_cast<long>(run->events_per_second)) +
             " events/s");
        if (run->events_per_second > best.events_per_second) best = *run;
    }
    Json result = Json::object();
    result["events"] = events;
    result["events_per_second"] = best.events_per_second;
    print_result(result);
    return 0;
}
