// Publish-to-delivery latency of the overlay feed: an event is published on the bus and timed until
// every real /events client on 127.0.0.1 has read it from its socket. Reports the median and the
// 99th percentile over all (event, client) deliveries.
#include <benchmark/benchmark.h>

#include <boost/asio.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bus/bus.h"
#include "server/local_server.h"

using namespace quorrel;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t k_max_events = 1 << 16;

struct Shared {
    std::vector<Clock::time_point> published = std::vector<Clock::time_point>(k_max_events);
    std::mutex mutex;
    std::condition_variable delivered_cv;
    std::vector<double> latencies_us;
    std::vector<uint64_t> delivered;  // per event: how many clients have it
    std::atomic<int> ready{0};
    Shared() : delivered(k_max_events, 0) {}
};

// One overlay client: reads the raw stream and notes when each "b{n}" title arrives. Every padded
// message is one chunk, so a data line is never split by the chunk framing.
void client_loop(uint16_t port, Shared& shared) {
    asio::io_context ioc;
    tcp::socket socket(ioc);
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    const std::string request = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    asio::write(socket, asio::buffer(request));
    std::string pending;
    bool hello = false;
    char buffer[65536];
    for (;;) {
        boost::system::error_code ec;
        size_t n = socket.read_some(asio::buffer(buffer), ec);
        if (ec) return;
        const auto now = Clock::now();
        pending.append(buffer, n);
        if (!hello && pending.find("\"type\":\"hello\"") != std::string::npos) {
            hello = true;
            ++shared.ready;
        }
        size_t pos = 0;
        size_t consumed = 0;  // titles before this offset are counted
        while ((pos = pending.find("\"title\":\"b", pos)) != std::string::npos) {
            size_t end = pending.find('"', pos + 10);
            if (end == std::string::npos) break;
            const size_t slot = std::stoul(pending.substr(pos + 10, end - pos - 10)) % k_max_events;
            {
                std::lock_guard lock(shared.mutex);
                shared.latencies_us.push_back(
                    std::chrono::duration<double, std::micro>(now - shared.published[slot]).count());
                ++shared.delivered[slot];
            }
            shared.delivered_cv.notify_all();
            pos = consumed = end;
        }
        // Keep only a tail that may hold the start of a title, never one that was counted.
        pending.erase(0, consumed);
        if (pending.size() > 64) pending.erase(0, pending.size() - 64);
    }
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(p * (values.size() - 1) + 0.5));
    return values[index];
}

void BM_FeedLatency(benchmark::State& state) {
    const int clients = static_cast<int>(state.range(0));
    Bus bus = bus_new();
    FeedServerOptions options;
    options.port = 0;
    auto server = start_feed_server(bus, options);
    if (!server) {
        state.SkipWithError(server.error().c_str());
        return;
    }
    Shared shared;
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) threads.emplace_back([&] { client_loop((*server)->port(), shared); });
    while (shared.ready.load() < clients) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // Each event waits for every delivery before the next one is published, so the slots of a
    // ring are never shared by two events in flight; a benchmark loop must never end early.
    size_t seq = 0;
    for (auto _ : state) {
        const size_t slot = seq % k_max_events;
        {
            std::lock_guard lock(shared.mutex);
            shared.delivered[slot] = 0;
            shared.published[slot] = Clock::now();
        }
        bus_publish(bus, Json{{"type", "bench"}, {"title", "b" + std::to_string(seq)}});
        std::unique_lock lock(shared.mutex);
        shared.delivered_cv.wait(lock, [&] { return shared.delivered[slot] >= static_cast<uint64_t>(clients); });
        ++seq;
    }
    (*server)->stop();
    for (auto& t : threads) t.join();
    state.counters["median_us"] = percentile(shared.latencies_us, 0.5);
    state.counters["p99_us"] = percentile(shared.latencies_us, 0.99);
    state.counters["deliveries"] = static_cast<double>(shared.latencies_us.size());
}

}  // namespace

BENCHMARK(BM_FeedLatency)->Arg(1)->Arg(50)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

BENCHMARK_MAIN();
