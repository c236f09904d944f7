// The memory reader end to end in one process: a real fake game read by the plugin, its values on
// the real feed server's /feed.json and its events on /events, read over 127.0.0.1 as an overlay
// page reads them.
#include <gtest/gtest.h>

#include "peers/http_client.h"
#include "plugins/memory/fake_game.h"
#include "plugins/memory/module.h"
#include "server/local_server.h"

namespace quorrel {
namespace {

using namespace std::chrono_literals;
using namespace memory_test;

std::optional<Json> get_feed(uint16_t port) {
    auto reply = peers::http_exchange(
        port, peers::raw_request("GET", "/feed.json", {"Host: 127.0.0.1:" + std::to_string(port)}));
    if (!reply || reply->status != 200) return std::nullopt;
    return json_parse(reply->body);
}

bool wait_for_feed_stats(uint16_t port, const Json& expected) {
    return wait_until(
        [&] {
            auto feed = get_feed(port);
            return feed && (*feed)["stats"] == expected;
        },
        20s);
}

// The JSON of the next "data: " message of the stream.
std::optional<Json> next_data(peers::SseReader& reader) {
    while (auto message = reader.next_message(20s)) {
        auto at = message->find("data: ");
        if (at == std::string::npos) continue;
        auto end = message->find('\n', at);
        return json_parse(message->substr(at + 6, end - at - 6));
    }
    return std::nullopt;
}

Json event_part(const Json& event) {
    return Json{
        {"type", event["type"]}, {"source", event["source"]}, {"title", event["title"]}, {"data", event["data"]}};
}

Json game_values() {
    const uint64_t hero = fakegame_offset("hero");
    auto at = [](const char* symbol) { return Json::array({fakegame_offset(symbol)}); };
    return Json::array({
        value_entry("score", "i32", at("score"),
                    {{"stat", "Score"}, {"event", "score"}, {"on", "increase"}, {"title", "Score up"}}),
        value_entry("level", "u8", at("level"), {{"stat", "Shared"}}),
        value_entry("coins", "u32", at("coins"), {{"stat", "Coins"}}),
        value_entry("timer", "f64", at("timer"), {{"stat", "Timer"}}),
        value_entry("alive", "bool", at("alive"), {{"stat", "Alive"}}),
        value_entry("title", "string", at("title"), {{"stat", "Title"}}),
        value_entry("health", "i32", Json::array({hero, 0}), {{"stat", "Health"}, {"event", "health"}}),
        value_entry("speed", "f32", Json::array({hero, 4}), {{"stat", "Speed"}}),
        value_entry("nowhere", "i32", Json::array({uint64_t{1} << 44}), {{"stat", "Nowhere"}}),
        value_entry("hero", "string", Json::array({hero, 8}), {{"stat", "Shared"}}),
    });
}

// The feed's statistics in value order; "Shared" stays at its first place with the later value.
Json expected_stats(int score, Json coins, Json health, Json speed, Json hero) {
    Json stats = Json::object();
    stats["Score"] = score;
    stats["Shared"] = hero;
    stats["Coins"] = coins;
    stats["Timer"] = 1.5;
    stats["Alive"] = true;
    stats["Title"] = "Fake Game";
    stats["Health"] = health;
    stats["Speed"] = speed;
    stats["Nowhere"] = nullptr;
    return stats;
}

TEST(MemoryFeed, GameValuesReachTheFeedAndEvents) {
    TempFolder home("memory-feed");
    const std::string exe = unique_exe("feedgame");
    FakeGame game(home / "game", exe);
    ASSERT_TRUE(game.ok());
    auto hash = memory_hash_file_sha256(game.path());
    ASSERT_TRUE(hash) << hash.error();
    // The exe written in capitals: found all the same, and the statistics source keeps it as written.
    std::string written = exe;
    for (char& c : written) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    write_signature(home.path(), "fake.json", fake_signature("Fake Game", written, {{"sha256", *hash}}, game_values()));

    Bus bus = bus_new();
    FeedServerOptions options;
    options.port = 0;
    auto server = start_feed_server(bus, options);
    ASSERT_TRUE(server.ok()) << server.error();
    const uint16_t port = (*server)->port();
    auto stream = peers::RawHttpConnection::connect(port);
    ASSERT_TRUE(stream);
    ASSERT_TRUE(stream->send(peers::raw_request("GET", "/events", {"Host: 127.0.0.1:" + std::to_string(port)})));
    auto head = stream->read_head();
    ASSERT_TRUE(head && head->status == 200u);
    peers::SseReader reader(*stream);
    ASSERT_TRUE(next_data(reader));  // the feed document comes first

    {
        RunningPlugin plugin(home.path(), bus);
        ASSERT_TRUE(plugin.ok()) << plugin.error();
        ASSERT_TRUE(wait_for_status(bus, "reading Fake Game")) << memory_status(bus).message;
        EXPECT_TRUE(memory_status(bus).ok);
        ASSERT_TRUE(wait_for_feed_stats(port, expected_stats(3, 4000000000u, 100, 2.5, "Ann")))
            << json_dump(bus_feed_json(bus));
        ASSERT_TRUE(stats_of(bus, "memory:" + written));

        // Step 1: the score grows (an event), the health changes (an event), the coins change (none).
        // Nothing was published on the first poll: these are the first events.
        game.step();
        auto first = next_data(reader);
        auto second = next_data(reader);
        ASSERT_TRUE(first && second);
        EXPECT_EQ(
            json_dump(event_part(*first)),
            R"({"type":"score","source":"memory","title":"Score up","data":{"name":"score","value":5,"previous":3}})");
        EXPECT_EQ(
            json_dump(event_part(*second)),
            R"({"type":"health","source":"memory","title":"health","data":{"name":"health","value":90,"previous":100}})");
        ASSERT_TRUE(wait_for_feed_stats(port, expected_stats(5, 4000000001u, 90, 2.5, "Ann")));

        // Step 2: the score drops (no event) and the hero pointer is unset: its values read null.
        game.step();
        ASSERT_TRUE(wait_for_feed_stats(port, expected_stats(4, 4000000001u, nullptr, nullptr, nullptr)));

        // Step 3: the score grows; the health comes back from null with another number (no event).
        // Step 4 grows the score once more: the two score events arrive with nothing between them.
        game.step();
        ASSERT_TRUE(wait_for_feed_stats(port, expected_stats(6, 4000000001u, 80, 2.5, "Ann")));
        game.step();
        auto third = next_data(reader);
        auto fourth = next_data(reader);
        ASSERT_TRUE(third && fourth);
        EXPECT_EQ(json_dump((*third)["data"]), R"({"name":"score","value":6,"previous":4})");
        EXPECT_EQ(json_dump((*fourth)["data"]), R"({"name":"score","value":7,"previous":6})");

        plugin.stop();
        EXPECT_FALSE(stats_of(bus, "memory:" + written));
        EXPECT_TRUE(get_feed(port).value_or(Json())["stats"].empty());
    }
    (*server)->stop();
}

}  // namespace
}  // namespace quorrel
