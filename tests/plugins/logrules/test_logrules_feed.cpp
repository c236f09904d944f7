// End to end in one process: the log rules plugin on a real bus behind the real feed server, read
// by a plain HTTP client on 127.0.0.1 as an overlay page would read it.
#include <gtest/gtest.h>

// The feed server is built by its own area; until it is in the tree this file holds no test.
#if __has_include("server/local_server.h")

#include <chrono>
#include <filesystem>
#include <thread>

#include "peers/http_client.h"
#include "plugins/logrules/logrules_fixture.h"
#include "plugins/logrules/logrules_plugin.h"
#include "server/local_server.h"

namespace quorrel {
namespace {

using namespace std::chrono_literals;
using namespace logrules_test;

std::optional<Json> get_feed(uint16_t port) {
    auto reply = peers::http_exchange(
        port, peers::raw_request("GET", "/feed.json", {"Host: 127.0.0.1:" + std::to_string(port)}));
    if (!reply || reply->status != 200) return std::nullopt;
    return json_parse(reply->body);
}

// The JSON of the next "data: " message of the stream.
std::optional<Json> next_data(peers::SseReader& reader) {
    while (auto message = reader.next_message(10s)) {
        auto at = message->find("data: ");
        if (at == std::string::npos) continue;
        auto end = message->find('\n', at);
        return json_parse(message->substr(at + 6, end - at - 6));
    }
    return std::nullopt;
}

TEST(LogRulesFeed, AppendedLinesReachEventsAndFeed) {
    TempFolder home;
    auto log = home / "game.log";
    append_file(log, "ann killed bob before the start\n");

    Bus bus = bus_new();
    FeedServerOptions options;
    options.port = 0;
    auto server = start_feed_server(bus, options);
    ASSERT_TRUE(server.ok()) << server.error();
    uint16_t port = (*server)->port();

    auto stream = peers::RawHttpConnection::connect(port);
    ASSERT_TRUE(stream);
    ASSERT_TRUE(stream->send(peers::raw_request("GET", "/events", {"Host: 127.0.0.1:" + std::to_string(port)})));
    auto head = stream->read_head();
    ASSERT_TRUE(head);
    ASSERT_EQ(head->status, 200u);
    peers::SseReader reader(*stream);
    auto first = next_data(reader);  // the feed document comes first
    ASSERT_TRUE(first);

    Json settings{{"file", log.string()},
                  {"rules", Json::array({Json{{"regex", R"((\w+) killed (\w+))"}, {"type", "kill"},
                                              {"title", "{1} got {2}"}, {"stat", "kills"}},
                                         Json{{"regex", "(a+)+"}, {"type", "never"}}})}};
    ::testing::internal::CaptureStderr();
    StopHandle stop = logrules_start(settings, "logrules", bus);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[logrules] ERROR rule 2: nested quantifier (a+)+ is not allowed\n");
    ASSERT_TRUE(wait_for_status_prefix(bus, "reading "));

    append_file(log, "cid killed dee\nnothing\neve killed fay\n");
    auto one = next_data(reader);
    auto two = next_data(reader);
    ASSERT_TRUE(one && two);
    EXPECT_EQ((*one)["type"], "kill");
    EXPECT_EQ((*one)["source"], "logrules");
    EXPECT_EQ((*one)["title"], "cid got dee");
    EXPECT_EQ((*two)["title"], "eve got fay");

    std::optional<Json> feed;
    for (int i = 0; i < 500; ++i) {
        feed = get_feed(port);
        if (feed && (*feed)["stats"] == Json{{"kills", 2}}) break;
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(feed);
    EXPECT_EQ((*feed)["stats"], (Json{{"kills", 2}}));
    ASSERT_EQ((*feed)["events"].size(), 2u);
    EXPECT_EQ((*feed)["events"][1]["title"], "eve got fay");

    stop();
    (*server)->stop();
}

}  // namespace
}  // namespace quorrel

#endif
