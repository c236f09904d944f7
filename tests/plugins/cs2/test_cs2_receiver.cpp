// Counter-Strike 2 end to end: the plugin turned on through the plugin host in a temporary Steam
// installation, then real HTTP posts of game-state payloads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "config/config.h"
#include "peers/temp_steam.h"
#include "plugins/cs2/cs2_payloads.h"
#include "plugins/cs2/cs2_plugin.h"
#include "plugins/host.h"
#include "plugins/official/gsi_test_support.h"

namespace quorrel {
namespace {

using namespace std::chrono_literals;
using test::Cs2Post;
using test::cs2_payload;

// Every test gets its own temporary Steam root with the game installed, a home pointed at it, an
// empty config folder, a bus and a plugin host holding only the cs2 plugin. Nothing runs until a
// test enables the plugin through its config.
class Cs2Receiver : public ::testing::Test {
protected:
    void SetUp() override {
        // The returned install folder is what cfg_path and the cfgDir test build their paths on.
        m_game = m_steam.install_game(m_steam.root(), "Counter-Strike Global Offensive");
        // Held in an optional so it is made only once m_steam exists. Members are destroyed in
        // reverse order, so it is released before the temporary Steam root goes away.
        m_home.emplace(m_steam.base());
        m_config_folder = m_config.path();
        auto [store, warning] = load_config(m_config_folder);
        m_store.emplace(store);
        // The host keeps using *m_store, which outlives it because m_store is declared before
        // m_host and so is destroyed after it.
        m_host = plugin_host_new({std::make_shared<Cs2Plugin>()}, m_bus, ObsClient{}, *m_store);
        m_port = test::free_port();
    }
    void TearDown() override {
        // Runs before any member is destroyed, so the host shuts down while the bus and store it
        // was given still exist.
        plugin_host_shutdown(m_host);
    }

    // Reads plugins.cs2.token from the config.json the host saved. A file that does not parse, or
    // a missing key, gives the empty string.
    std::string saved_token() {
        auto text = test::read_file_text(m_config_folder / "config.json");
        auto config = json_parse(text);
        if (!config) return {};
        return json_get_string((*config)["plugins"]["cs2"], "token").value_or("");
    }
    // Where a successful install into this game is expected to put the file.
    std::filesystem::path cfg_path() const { return m_game / "game/csgo/cfg/gamestate_integration_quorrel.cfg"; }

    peers::TempSteam m_steam;
    std::filesystem::path m_game;
    std::optional<peers::ScopedHome> m_home;
    peers::TempFolder m_config{"config"};
    std::filesystem::path m_config_folder;
    std::optional<ConfigStore> m_store;
    Bus m_bus;
    PluginHost m_host;
    uint16_t m_port = 0;
};

TEST_F(Cs2Receiver, TurningOnInstallsTheCfgFileAndSavesTheToken) {
    ASSERT_TRUE(plugin_host_set_config(m_host, "cs2", Json{{"enabled", true}, {"port", m_port}}));
    // The start is awaited by polling, and the assertion fails if wait_until gives up before the
    // host reports the plugin running.
    ASSERT_TRUE(peers::wait_until([&] { return plugin_host_is_running(m_host, "cs2"); }));
    std::string token = saved_token();
    // The generated token must be 32 characters, all lowercase hex digits.
    ASSERT_EQ(token.size(), 32u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
    // The cfg file must equal, byte for byte, what gsi_cfg_text builds from the same port, token
    // and sections.
    EXPECT_EQ(test::read_file_text(cfg_path()),
              gsi_cfg_text(m_port, token, cs2_game().sections));
    EXPECT_EQ(test::status_text(m_bus, "cs2"), "config file installed; restart the game once so it reads it");

    // Started again with the same settings: the file is identical, so it is left alone.
    plugin_host_stop(m_host, "cs2");
    plugin_host_start(m_host, "cs2");
    ASSERT_TRUE(peers::wait_until([&] { return plugin_host_is_running(m_host, "cs2"); }));
    // The status differs from the first start's "installed" message, which is how the test sees
    // that the identical file was not rewritten.
    EXPECT_EQ(test::status_text(m_bus, "cs2"), "waiting for the game");
    EXPECT_EQ(saved_token(), token);
    EXPECT_EQ(plugin_host_action_names(m_host, "cs2"), std::vector<std::string>{"install"});
}

// A cfgDir one level below the install folder is neither the install folder nor the cfg folder:
// no file and no folder is made, and the status says why instead of "installed".
TEST_F(Cs2Receiver, ACfgDirOneLevelOffWritesNothingAndSaysWhy) {
    // Making the cfg folder first means the given folder exists too, so the refusal is about where
    // it sits, not that it is absent.
    std::filesystem::create_directories(m_game / "game/csgo/cfg");
    const auto given = m_game / "game";
    ASSERT_TRUE(
        plugin_host_set_config(m_host, "cs2", Json{{"enabled", true}, {"port", m_port}, {"cfgDir", given.string()}}));
    ASSERT_TRUE(peers::wait_until([&] { return plugin_host_is_running(m_host, "cs2"); }));
    // status_line carries the "ok" or "not ok" prefix that status_text leaves off.
    EXPECT_EQ(test::status_line(m_bus, "cs2"),
              "not ok could not install the config file (" + given.string() +
                  " is neither the game's install folder nor its cfg folder: the install folder holds game/csgo, and "
                  "the cfg folder is game/csgo/cfg inside it); set cfgDir and press install");
    // This path would exist had the plugin taken the given folder as the install folder and built
    // game/csgo/cfg beneath it.
    EXPECT_FALSE(std::filesystem::exists(given / "game"));
    EXPECT_TRUE(std::filesystem::is_empty(m_game / "game/csgo/cfg"));

    // The install folder itself is taken.
    ASSERT_TRUE(
        plugin_host_set_config(m_host, "cs2", Json{{"enabled", true}, {"port", m_port}, {"cfgDir", m_game.string()}}));
    ASSERT_TRUE(peers::wait_until([&] { return plugin_host_is_running(m_host, "cs2"); }));
    EXPECT_EQ(test::status_line(m_bus, "cs2"), "ok config file installed; restart the game once so it reads it");
    EXPECT_TRUE(std::filesystem::exists(cfg_path()));
}

TEST_F(Cs2Receiver, AnUnsafeSavedTokenIsReplaced) {
    // Quotes and line breaks would end up inside the cfg file as they stand.
    std::string unsafe = "0123456789abcdef\"\n}\n\"x\" \"y";
    ASSERT_TRUE(plugin_host_set_config(m_host, "cs2", Json{{"enabled", true}, {"port", m_port}, {"token", unsafe}}));
    ASSERT_TRUE(peers::wait_until([&] { return plugin_host_is_running(m_host, "cs2"); }));
    std::string token = saved_token();
    // A fresh 32-character token replaces the unsafe one and is the one written into the cfg file.
    EXPECT_EQ(token.size(), 32u);
    EXPECT_EQ(test::read_file_text(cfg_path()), gsi_cfg_text(m_port, token, cs2_game().sections));
}

TEST_F(Cs2Receiver, PostsBecomeEventsAndStatisticsInOrder) {
    ASSERT_TRUE(plugin_host_set_config(m_host, "cs2", Json{{"enabled", true}, {"port", m_port}}));
    ASSERT_TRUE(peers::wait_until([&] { return plugin_host_is_running(m_host, "cs2"); }));
    std::string token = saved_token();
    // Subscribing only after the start means the collected events come from the posts below alone.
    auto events = bus_subscribe(m_bus);

    Cs2Post p;
    p.map_phase = "warmup";
    p.map_round = 0;
    ASSERT_EQ(test::post_json(m_port, cs2_payload(p, token)), 200);
    // The warmup post yields no event in the expected list. Waiting for this status makes sure it
    // was handled before the live post follows.
    ASSERT_TRUE(peers::wait_until([&] { return test::status_text(m_bus, "cs2") == "receiving from the game"; }));

    p.map_phase = "live";
    // Going from warmup to live produces the first event, match.start with the map as its title.
    ASSERT_EQ(test::post_json(m_port, cs2_payload(p, token)), 200);
    p.kills = 3;
    p.round_kills = 3;
    p.bomb = "planted";
    // Kills rising from 0 to 3 in one post give three separate kill events, followed by bomb
    // planted.
    ASSERT_EQ(test::post_json(m_port, cs2_payload(p, token)), 200);
    p.round_phase = "over";
    p.win_team = "CT";
    p.bomb = "defused";
    p.map_round = 1;
    p.ct_score = 1;
    p.mvps = 1;
    // Round over with a CT win, a defused bomb and one MVP after three round kills gives bomb
    // defused, round won and the "Triple kill + MVP" highlight.
    ASSERT_EQ(test::post_json(m_port, cs2_payload(p, token)), 200);
    p.round_phase = "live";
    p.win_team = nullptr;
    p.bomb = nullptr;
    p.round_kills = 0;
    // The round going live again with map_round 1 gives round.start titled Round 2, one above
    // map_round.
    ASSERT_EQ(test::post_json(m_port, cs2_payload(p, token)), 200);

    auto got = test::collect_events(events, 9);
    std::vector<std::string> seen;
    for (const auto& e : got) {
        EXPECT_EQ(e.source, "cs2");
        seen.push_back(e.type + ":" + e.title);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"match.start:de_dust2", "kill:Kill", "kill:Kill", "kill:Kill",
                                              "bomb:Bomb planted", "bomb:Bomb defused", "round.end:Round won",
                                              "highlight:Triple kill + MVP", "round.start:Round 2"}));
    auto stats = test::plugin_stats(m_bus, "cs2");
    ASSERT_TRUE(stats);
    EXPECT_EQ((*stats)["Kills"], 3);
    // With the default team CT, the CT score comes first in Score. K/D/A is checked through the
    // bus's feed.
    EXPECT_EQ((*stats)["Score"], "1 - 0");
    EXPECT_EQ(bus_feed_json(m_bus)["stats"]["K/D/A"], "3/0/0");
}

TEST_F(Cs2Receiver, RefusedRequests) {
    ASSERT_TRUE(plugin_host_set_config(m_host, "cs2", Json{{"enabled", true}, {"port", m_port}}));
    ASSERT_TRUE(peers::wait_until([&] { return plugin_host_is_running(m_host, "cs2"); }));
    std::string token = saved_token();
    auto events = bus_subscribe(m_bus);
    std::string status_before = test::status_text(m_bus, "cs2");

    EXPECT_EQ(test::http_request(m_port, "GET", ""), 405);
    EXPECT_EQ(test::http_request(m_port, "PUT", json_dump(cs2_payload(Cs2Post{}, token))), 405);
    std::string wrong = token;
    // Flipping one character between 'a' and 'b' always yields a token that differs from the saved
    // one.
    wrong[5] = wrong[5] == 'a' ? 'b' : 'a';
    // A wrong token, no auth and a body that is not JSON are all answered 200. The checks after
    // the oversized post show that none of them published anything.
    EXPECT_EQ(test::post_json(m_port, cs2_payload(Cs2Post{}, wrong)), 200);
    EXPECT_EQ(test::post_json(m_port, cs2_payload(Cs2Post{})), 200);  // no auth at all
    EXPECT_EQ(test::http_request(m_port, "POST", "not json"), 200);

    // One byte over 1 MiB: the server's 500, nothing published.
    std::string body = json_dump(cs2_payload(Cs2Post{}, token));
    // Trailing spaces keep the JSON valid, so only the length, kGsiBodyLimit + 1 bytes, sets this
    // body apart from an accepted one.
    std::string over = body + std::string(kGsiBodyLimit + 1 - body.size(), ' ');
    EXPECT_EQ(test::http_request(m_port, "POST", over), 500);
    EXPECT_TRUE(test::collect_events(events, 1, 500ms).empty());
    EXPECT_FALSE(test::plugin_stats(m_bus, "cs2"));
    EXPECT_EQ(test::status_text(m_bus, "cs2"), status_before);

    // Exactly 1 MiB is accepted and parsed.
    std::string exact = body + std::string(kGsiBodyLimit - body.size(), ' ');
    // At exactly kGsiBodyLimit bytes the same padded body is taken, and statistics appearing show
    // it was parsed and mapped.
    EXPECT_EQ(test::http_request(m_port, "POST", exact), 200);
    EXPECT_TRUE(peers::wait_until([&] { return test::plugin_stats(m_bus, "cs2").has_value(); }));
}

// A JSON text whose payload has `depth` levels in all: the object and, under "deep", arrays.
std::string nested_payload(const Json& payload, size_t depth) {
    std::string text = json_dump(payload);
    text.pop_back();  // the closing brace
    // depth must be at least 1, since depth - 1 is unsigned. For depth 3 the text ends in
    // ,"deep":[[]]}: the object is level one and the two arrays make three.
    return text + ",\"deep\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

TEST_F(Cs2Receiver, NestingIsAcceptedUpTo128LevelsAndADeepStrangersBodyHarmsNothing) {
    ASSERT_TRUE(plugin_host_set_config(m_host, "cs2", Json{{"enabled", true}, {"port", m_port}}));
    ASSERT_TRUE(peers::wait_until([&] { return plugin_host_is_running(m_host, "cs2"); }));
    std::string token = saved_token();

    // The 200 KB body that used to overflow the stack: answered, dropped, and the receiver goes on.
    const std::string deep = "{\"x\":" + std::string(100000, '[') + std::string(100000, ']') + ",\"y\":0}";
    // A 200,000-byte body of nested arrays without the token is still answered 200.
    EXPECT_EQ(test::http_request(m_port, "POST", deep), 200);

    Cs2Post p;
    p.kills = 1;
    // 128 levels in all is the deepest post that must be mapped, seen by Kills becoming 1.
    EXPECT_EQ(test::http_request(m_port, "POST", nested_payload(cs2_payload(p, token), 128)), 200);
    ASSERT_TRUE(peers::wait_until([&] {
        auto stats = test::plugin_stats(m_bus, "cs2");
        return stats && (*stats)["Kills"] == 1;
    }));
    p.kills = 2;
    // The 129-level post is answered 200 as well. The wait below only looks for Kills 3 from the
    // normal post that follows.
    EXPECT_EQ(test::http_request(m_port, "POST", nested_payload(cs2_payload(p, token), 129)), 200);
    p.kills = 3;
    EXPECT_EQ(test::post_json(m_port, cs2_payload(p, token)), 200);
    ASSERT_TRUE(peers::wait_until([&] {
        auto stats = test::plugin_stats(m_bus, "cs2");
        return stats && (*stats)["Kills"] == 3;
    }));
    EXPECT_TRUE(plugin_host_is_running(m_host, "cs2"));
}

// Eight local posters of 1 MiB bodies without the token: nothing of theirs is queued, and the
// game's own post is mapped at once.
TEST_F(Cs2Receiver, AFloodOfStrangersPostsDoesNotHoldUpTheGame) {
    ASSERT_TRUE(plugin_host_set_config(m_host, "cs2", Json{{"enabled", true}, {"port", m_port}}));
    ASSERT_TRUE(peers::wait_until([&] { return plugin_host_is_running(m_host, "cs2"); }));
    std::string token = saved_token();

    // This body carries a fixed token rather than the saved one, and it is padded with spaces to
    // exactly kGsiBodyLimit, the largest size accepted.
    std::string big = json_dump(cs2_payload(Cs2Post{}, "0000000000000000ffffffffffffffff"));
    big.resize(kGsiBodyLimit, ' ');
    std::atomic<bool> flooding{true};
    std::atomic<int> answered{0};
    std::atomic<int> unexpected{0};
    std::vector<std::thread> posters;
    // Eight threads post it in a loop until flooding is cleared, counting 200 answers in answered
    // and anything else in unexpected.
    for (int i = 0; i < 8; ++i) {
        posters.emplace_back([&] {
            while (flooding.load()) (test::http_request(m_port, "POST", big) == 200 ? answered : unexpected)++;
        });
    }
    // At least 16 answers means the flood is under way before the game's post is sent.
    ASSERT_TRUE(peers::wait_until([&] { return answered.load() >= 16; }));
    Cs2Post p;
    p.kills = 7;
    EXPECT_EQ(test::post_json(m_port, cs2_payload(p, token)), 200);
    EXPECT_TRUE(peers::wait_until([&] {
        auto stats = test::plugin_stats(m_bus, "cs2");
        return stats && (*stats)["Kills"] == 7;
    }));
    flooding = false;
    // The threads capture the atomics by reference, so they are joined before those go out of
    // scope.
    for (auto& t : posters) t.join();
    EXPECT_EQ(unexpected.load(), 0);
}

TEST_F(Cs2Receiver, PortInUseFailsTheStartWithoutWritingAnything) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor taken(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    uint16_t port = taken.local_endpoint().port();
    ASSERT_TRUE(plugin_host_set_config(m_host, "cs2", Json{{"enabled", true}, {"port", port}}));
    // set_config itself succeeds, but the plugin is not running, no cfg file exists, a status is
    // posted and no action is offered.
    EXPECT_FALSE(plugin_host_is_running(m_host, "cs2"));
    EXPECT_FALSE(std::filesystem::exists(cfg_path()));
    EXPECT_FALSE(test::status_text(m_bus, "cs2").empty());
    EXPECT_EQ(plugin_host_action_names(m_host, "cs2"), std::vector<std::string>{});
}

}  // namespace
}  // namespace quorrel
