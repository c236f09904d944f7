// Whatever a local program or a web page sends to the feed server: the input is the whole byte
// stream of one connection (one request, several pipelined ones, or garbage), sent to the real
// server over 127.0.0.1 through its real request reading, refusals and routing. The server must
// survive every input and keep accepting connections.
#include <filesystem>
#include <thread>

#include "fuzz_input.h"
#include "peers/http_client.h"
#include "server/local_server.h"

using namespace quorrel;
using namespace std::chrono_literals;

namespace {

size_t thread_count() {
    std::error_code ec;
    size_t count = 0;
    for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) ++count;
    return count;
}

struct FeedUnderTest {
    Bus bus = bus_new();
    std::unique_ptr<HttpServer> server;

    FeedUnderTest() {
        bus_set_game(bus, "Counter-Strike 2", "process");
        bus_set_plugin_stats(bus, "cs2", Json{{"kills", 3}, {"map", "d\xC3\xBCst2"}});
        bus_publish(bus, Json{{"type", "kill"}, {"source", "cs2"}, {"title", "Kill \xF0\x9F\x94\xA5"}});
        bus_publish(bus, Json{{"type", "note"}, {"title", "line\nbreak"}, {"text", ""}, {"data", {{"n", 1}}}});
        FeedServerOptions options;
        options.port = 0;
        // A stream whose client has gone notices at its next write: keep writes frequent so that
        // streams of earlier inputs end at once.
        options.ping_after = 5ms;
        options.write_timeout = 1s;
        auto started = start_feed_server(bus, options);
        fuzz::require(started.ok(), "the feed server starts");
        server = std::move(started).value();
        threads = thread_count();
    }
    size_t threads = 0;  // with the server idle
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FeedUnderTest feed;
    auto connection = peers::RawHttpConnection::connect(feed.server->port(), 5s);
    fuzz::require(connection != nullptr, "the feed server accepts connections");
    // The server may refuse and close before it has read everything: a failed send is fine.
    (void)connection->send(fuzz::input_text(data, size), 2s);
    connection->shutdown_send();
    // The server answers what it could read, sees the end of the input and closes; an event stream
    // stays open until the client leaves.
    (void)connection->closed_by_peer(300ms);
    connection.reset();
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (thread_count() > feed.threads) {
        fuzz::require(std::chrono::steady_clock::now() < deadline, "a connection's thread ends once its client has gone");
        std::this_thread::sleep_for(1ms);
    }
    return 0;
}
