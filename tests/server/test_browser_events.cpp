// An overlay page in a real browser: headless Chromium loads a page from another local origin,
// which reads /events through EventSource and posts every message it got back to its own server.
#include <gtest/gtest.h>

#include <filesystem>

#include "peers/child_process.h"
#include "peers/temp_folder.h"
#include "server/feed_fixture.h"

using namespace quorrel;
using namespace quorrel::peers;
using namespace std::chrono_literals;

namespace {

// Absolute path of the browser; when it is missing the test skips instead of failing.
constexpr const char* k_chromium = "/usr/bin/chromium";

// The page expects n events plus the hello, so want is n + 1. Its first message, the hello, is
// posted to /ready so the test publishes only once the stream is subscribed. After want messages
// it closes the EventSource before posting them as a JSON array, so the browser cannot reconnect
// and count messages twice. Any error is posted to /log, which the test expects to stay empty.
constexpr const char* k_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>overlay</title></head><body><script>
const query = new URLSearchParams(location.search);
const want = Number(query.get("n")) + 1;
const got = [];
const stream = new EventSource("http://127.0.0.1:" + query.get("feed") + "/events");
stream.onmessage = (message) => {
  got.push(message.data);
  if (got.length === 1) fetch("/ready", {method: "POST", body: message.data});
  if (got.length === want) {
    stream.close();
    fetch("/result", {method: "POST", headers: {"Content-Type": "application/json"}, body: JSON.stringify(got)});
  }
};
stream.onerror = () => fetch("/log", {method: "POST", body: "EventSource error, state " + stream.readyState});
</script></body></html>
)html";

}  // namespace

class BrowserEvents : public FeedServerTest {};

TEST_F(BrowserEvents, EventSourceGetsHelloAndEveryEventExactly) {
    if (!std::filesystem::exists(k_chromium)) GTEST_SKIP() << "chromium is not installed";

    // Each channel carries one kind of the page's posts from the page server's handler thread to
    // the test; the handler holds copies of the senders.
    auto [ready_tx, ready_rx] = make_channel<std::string>();
    auto [result_tx, result_rx] = make_channel<std::string>();
    auto [log_tx, log_rx] = make_channel<std::string>();
    auto page_server = HttpServer::start(
        HttpServerOptions{}, [ready_tx = ready_tx, result_tx = result_tx, log_tx = log_tx](const ServedRequest& request) {
            ServedResponse response;
            // The query string is cut off, so /page.html?feed=…&n=… still matches.
            const std::string path = request.target.substr(0, request.target.find('?'));
            if (request.method == "GET" && path == "/page.html") {
                response.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
                response.body = k_page;
            } else if (request.method == "POST" && path == "/ready") {
                ready_tx.send(request.body);
            } else if (request.method == "POST" && path == "/result") {
                result_tx.send(request.body);
            } else if (request.method == "POST" && path == "/log") {
                log_tx.send(request.body);
            } else {
                response.status = 404;
            }
            return std::optional<ServedResponse>(response);
        });
    ASSERT_TRUE(page_server.ok()) << page_server.error();

    // The bus state is set before the page loads, so the hello carries it; nothing changes it
    // again before expected_hello is built from it.
    bus_set_game(bus, "Dota 2", "process");
    bus_set_plugin_stats(bus, "dota2", Json{{"Kills", 2}, {"Hero", "Lina"}});
    bus_set_app(bus, "570");

    // Passed to the page as n; with the hello, the page waits for 9 messages.
    const int k_events = 8;
    // The folder holds the browser profile and its log, which is printed whenever a wait fails.
    TempFolder dir("chromium");
    const std::string url = "http://127.0.0.1:" + std::to_string((*page_server)->port()) +
                            "/page.html?feed=" + std::to_string(port) + "&n=" + std::to_string(k_events);
    auto browser = ChildProcess::start(k_chromium,
                                       {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                                        "--no-first-run", "--disable-background-networking",
                                        "--disable-component-update", "--disable-sync",
                                        "--user-data-dir=" + (dir / "profile").string(), url},
                                       (dir / "chromium.log").string());
    ASSERT_TRUE(browser) << "could not start chromium";

    std::string hello;
    // The generous limit covers the browser's start-up. Publishing only after the hello arrives
    // makes every event follow it on the stream.
    ASSERT_EQ(ready_rx.recv_timeout(hello, 45s), RecvStatus::Value) << read_whole_file(dir / "chromium.log");
    Json expected_hello = Json::object();
    expected_hello["type"] = "hello";
    expected_hello["feed"] = bus_feed_json(bus);

    // The data of each message is compared as text: the hello's JSON, then each event as
    // serialize_event writes it.
    std::vector<std::string> expected{json_dump(expected_hello)};
    // The events cover escapes, non-ASCII and U+2028, invalid bytes, control bytes, empty strings,
    // a float and a 10000-character title.
    const Json objects[] = {
        Json{{"type", "kill"}, {"source", "dota2"}, {"title", "First blood"}, {"text", "Lina"}, {"icon", "skull"}},
        Json{{"type", "chat"}, {"title", "quote \" backslash \\ tab \t newline \n"}, {"text", ""}},
        Json{{"type", "unicode"}, {"title", "Ça va? 日本語 🎮 \u2028"}, {"data", {{"z", 1}, {"a", {true, nullptr}}}}},
        Json{{"type", "bad.bytes"}, {"title", "gg \xff\xfe wp \xc3"}},
        Json{{"type", "controls"}, {"title", std::string("\x01\x1f\x7f", 3)}, {"data", false}},
        Json{{"type", "game.end"}, {"title", ""}},
        Json{{"type", "number"}, {"title", "n"}, {"data", 1.5}},
        Json{{"type", "big"}, {"title", std::string(10000, 'x')}},
    };
    // Keeps the table and the n given to the page in step.
    static_assert(sizeof(objects) / sizeof(objects[0]) == k_events);
    for (const Json& object : objects) expected.push_back(serialize_event(*bus_publish(bus, object)));

    std::string result;
    ASSERT_EQ(result_rx.recv_timeout(result, 30s), RecvStatus::Value) << read_whole_file(dir / "chromium.log");
    auto received = json_parse(result);
    ASSERT_TRUE(received && received->is_array()) << result;
    ASSERT_EQ(received->size(), expected.size()) << result;
    // Index 0 is the hello; index i holds objects[i - 1].
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ((*received)[i].get<std::string>(), expected[i]) << i;
    // Index 4 is the bad.bytes event, whose invalid bytes must arrive as U+FFFD.
    EXPECT_EQ((*received)[4].get<std::string>().find("\xEF\xBF\xBD") != std::string::npos, true);

    std::string log;
    // No /log post was queued, so the page never reported an EventSource error.
    EXPECT_EQ(log_rx.try_recv(log), RecvStatus::Timeout) << log;
    browser->stop();
}
