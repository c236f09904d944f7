// Minecraft, Path of Exile and EVE Online through the real program: log lines a test appends reach
// /events, and the statistics reach /feed.json while game detection sees the game (a copy of
// sleep that games.json names) and leave it when the game ends.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <thread>

#include "e2e/program.h"
#include "peers/fake_program.h"
#include "peers/http_client.h"
#include "peers/temp_folder.h"
#include "peers/wait_until.h"
#include "peers/xvfb_display.h"
#include "util/json.h"

using namespace quorrel;
using namespace quorrel::e2e;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

const std::string kProgram = QUORREL_PROGRAM;

// Game detection of the program sees every process of the machine, and tests running beside this
// one may start games of their own for a while: waits for the feed are long.
constexpr auto kFeedLimit = 60s;

class LogGames : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_xvfb = new peers::XvfbDisplay(); }
    static void TearDownTestSuite() {
        delete s_xvfb;
        s_xvfb = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(s_xvfb->ok()) << s_xvfb->error();
        fs::create_directories(m_config);
        fs::create_directories(m_home);
        // The stand-in games, under names no other test uses.
        peers::write_file(m_config / "games.json",
                          R"({"quorrelprobeminecraft": "Minecraft", "quorrelprobepoe": "Path of Exile",
                              "quorrelprobeeve": "EVE Online"})");
    }

    void start(const Json& plugins) {
        Json config{{"port", m_port}, {"obs", Json{{"enabled", false}}}, {"plugins", plugins}};
        peers::write_file(m_config / "config.json", json_dump(config));
        std::map<std::string, std::optional<std::string>> env{
            {"DISPLAY", s_xvfb->name()},    {"QUORREL_HOME", m_config.string()}, {"HOME", m_home.string()},
            {"QUORREL_DEMO", std::nullopt}, {"QUORREL_UPDATED", std::nullopt},   {"APPDATA", std::nullopt},
            {"WINEPREFIX", std::nullopt},   {"LIBGL_ALWAYS_SOFTWARE", "1"}};
        m_program = std::make_unique<Program>(kProgram, std::vector<std::string>{}, env);
        ASSERT_TRUE(peers::wait_until([&] { return peers::process_listens_on(m_program->pid(), m_port); }, 30s)) << m_program->err_so_far();
        m_stream = peers::RawHttpConnection::connect(m_port);
        ASSERT_TRUE(m_stream);
        ASSERT_TRUE(
            m_stream->send(peers::raw_request("GET", "/events", {"Host: 127.0.0.1:" + std::to_string(m_port)})));
        auto head = m_stream->read_head();
        ASSERT_TRUE(head && head->status == 200);
        m_events = std::make_unique<peers::SseReader>(*m_stream);
    }

    void TearDown() override {
        if (!m_program) return;
        m_program->signal(SIGTERM);
        Exit exit = m_program->wait(20s);
        EXPECT_EQ(exit.code, 0) << exit.err;
    }

    // The test's HTTP client closes a stream whose read times out, so /events is read only for
    // events that the feed already lists: the feed tells that an event came, the stream then
    // shows it as published, with its source.

    // The first event after the last one found whose "type title" is `brief`, as /feed.json lists
    // it; null when none comes within `limit`.
    Json wait_feed_event(const std::string& brief, std::chrono::milliseconds limit = 10s) {
        Json found;
        peers::wait_until(
            [&] {
                Json f = feed();
                if (!f.is_object()) return false;
                for (const auto& e : f["events"]) {
                    if (e["id"].get<uint64_t>() <= m_last_id) continue;
                    if (e["type"].get<std::string>() + " " + e["title"].get<std::string>() != brief) continue;
                    found = e;
                    return true;
                }
                return false;
            },
            limit);
        if (found.is_object()) m_last_id = found["id"].get<uint64_t>();
        return found;
    }

    // "source type title" of an event that the feed has listed, as /events sent it.
    std::string streamed_event(const Json& listed) {
        if (!listed.is_object()) return "not in the feed";
        const uint64_t id = listed["id"].get<uint64_t>();
        while (auto message = m_events->next_message(10s)) {
            auto at = message->find("data: ");
            if (at == std::string::npos) continue;
            auto event = json_parse(message->substr(at + 6, message->find('\n', at) - at - 6));
            if (!event || !(*event)["id"].is_number_unsigned() || (*event)["id"].get<uint64_t>() < id) continue;
            return (*event)["source"].get<std::string>() + " " + (*event)["type"].get<std::string>() + " " +
                   (*event)["title"].get<std::string>();
        }
        return "not on /events";
    }
    std::string streamed(const std::string& brief) { return streamed_event(wait_feed_event(brief)); }

    // The tail worker enters a log at its end when it first opens it, and nothing tells a test
    // from outside when that happened: append a line that gives an event (and changes no
    // counter), again and again, until its event comes.
    void wait_until_followed(const fs::path& log, const std::string& line, const std::string& brief) {
        for (int attempt = 0; attempt < 20; ++attempt) {
            peers::append_file(log, line);
            if (wait_feed_event(brief, 3s).is_object()) return;
        }
        FAIL() << "never read " << log << "\n" << m_program->err_so_far();
    }

    Json feed() {
        auto reply = peers::http_exchange(m_port, peers::raw_request("GET", "/feed.json", {"Host: 127.0.0.1"}));
        if (!reply || reply->status != 200) return Json();
        return json_parse(reply->body).value_or(Json());
    }
    // Whether the feed shows `game` with exactly these statistics within the limit.
    bool feed_shows(const std::string& game, const std::string& stats) {
        return peers::wait_until(
            [&] {
                Json f = feed();
                return f.is_object() && f["game"] == game && json_dump(f["stats"]) == stats;
            },
            kFeedLimit);
    }
    // Whether the statistics have left the feed within the limit.
    bool feed_has_no_stats() {
        return peers::wait_until([&] { return json_dump(feed()["stats"]) == "{}"; }, kFeedLimit);
    }

    static peers::XvfbDisplay* s_xvfb;
    peers::TempFolder m_root{"log-games"};
    fs::path m_config = m_root / "config";
    fs::path m_home = m_root / "home";
    fs::path m_programs = m_root / "programs";
    uint16_t m_port = peers::free_port();
    std::unique_ptr<Program> m_program;
    std::unique_ptr<peers::RawHttpConnection> m_stream;
    std::unique_ptr<peers::SseReader> m_events;
    uint64_t m_last_id = 0;
};
peers::XvfbDisplay* LogGames::s_xvfb = nullptr;

std::string minecraft(const std::string& message) { return "[20:01:02] [Server thread/INFO]: " + message + "\n"; }
std::string poe(const std::string& message) {
    return "2024/05/01 20:15:03 1234567 cff94598 [INFO Client 77] " + message + "\r\n";
}
std::string eve(const std::string& text) { return "[ 2025.12.28 21:37:39 ] " + text + "\r\n"; }

TEST_F(LogGames, MinecraftPathOfExileAndEveThroughTheProgram) {
    fs::path latest = m_root / "mc" / "latest.log";
    fs::path client = m_root / "poe" / "Client.txt";
    fs::path gamelogs = m_root / "Gamelogs";
    for (const auto& folder : {latest.parent_path(), client.parent_path(), gamelogs}) fs::create_directories(folder);
    peers::write_file(latest, minecraft("Steve was slain by an earlier Zombie"));
    peers::write_file(client, poe(": Kalandra has been slain."));
    peers::write_file(gamelogs / "20251228_205248_151402274.txt", eve("(combat) <b>900</b> <font size=10>to</font> x"));
    start(Json{{"minecraft", Json{{"enabled", true}, {"logFile", latest.string()}}},
               {"poe", Json{{"enabled", true}, {"logFile", client.string()}}},
               {"eve", Json{{"enabled", true}, {"logsDir", gamelogs.string()}}}});

    // Minecraft: the configured log, then a new latest.log read from its start.
    wait_until_followed(latest, minecraft("Probe joined the game"), "objective Probe joined the game");
    peers::append_file(
        latest, minecraft("Steve was slain by Zombie") + minecraft("Steve has made the advancement [Stone Age]"));
    EXPECT_EQ(streamed("death Steve was slain by Zombie"), "minecraft death Steve was slain by Zombie");
    EXPECT_EQ(streamed("achievement Stone Age"), "minecraft achievement Stone Age");
    {
        peers::FakeProgram game(m_programs / "quorrelprobeminecraft");
        ASSERT_TRUE(game.ok());
        EXPECT_TRUE(feed_shows("Minecraft", R"({"Deaths":1,"Advancements":1})")) << json_dump(feed());
        // The game starts a new latest.log, keeping the old one under another name.
        fs::rename(latest, latest.parent_path() / "2024-05-01-1.log");
        peers::write_file(latest, minecraft("Steve drowned"));
        EXPECT_EQ(streamed("death Steve drowned"), "minecraft death Steve drowned");
        EXPECT_TRUE(feed_shows("Minecraft", R"({"Deaths":2,"Advancements":1})")) << json_dump(feed());
    }
    EXPECT_TRUE(feed_has_no_stats()) << json_dump(feed());

    // Path of Exile: the configured Client.txt; chat is ignored, a whisper only counted.
    wait_until_followed(client, poe(": You have entered Lioneye's Watch."), "objective Lioneye's Watch");
    peers::append_file(client, poe(": Kalandra (Witch) is now level 7") +
                                   poe("#Troll: ] : You have entered FAKE ZONE") + poe("@From Troll: hi") +
                                   poe(": Kalandra has been slain."));
    EXPECT_EQ(streamed("level.up Kalandra is now level 7"), "poe level.up Kalandra is now level 7");
    EXPECT_EQ(streamed("death Kalandra has been slain"), "poe death Kalandra has been slain");
    {
        peers::FakeProgram game(m_programs / "quorrelprobepoe");
        ASSERT_TRUE(game.ok());
        EXPECT_TRUE(feed_shows("Path of Exile", R"({"Zone":"Lioneye's Watch","Level":7,"Deaths":1,"Whispers":1})"))
            << json_dump(feed());
    }
    EXPECT_TRUE(feed_has_no_stats()) << json_dump(feed());

    // EVE Online: a newer Gamelog is read from its start (unless the worker meets it as its first
    // file, which it enters at the end: then the next one is read); notes.txt never is.
    fs::path current;
    Json kill;
    for (int n = 0; n < 10 && !kill.is_object(); ++n) {
        current = gamelogs / ("20251228_21000" + std::to_string(n) + "_151402274.txt");
        peers::write_file(current, eve("(combat) <b>40</b> <font size=10>from</font> Guristas") +
                                       eve("(bounty) <b>19,125 ISK</b> added to next bounty payout"));
        fs::last_write_time(current, fs::file_time_type::clock::now() + std::chrono::seconds(n + 1));
        kill = wait_feed_event("kill Kill", 8s);
    }
    ASSERT_TRUE(kill.is_object());
    EXPECT_EQ(streamed_event(kill), "eve kill Kill");
    peers::write_file(gamelogs / "notes.txt", eve("(bounty) never read") + eve("(combat) 5000 to nothing"));
    fs::last_write_time(gamelogs / "notes.txt", fs::file_time_type::clock::now() + std::chrono::seconds(30));
    peers::append_file(current, eve("(combat) <color=0xff00ffff><b>523</b> <font size=10>to</font> Guristas"));
    {
        peers::FakeProgram game(m_programs / "quorrelprobeeve");
        ASSERT_TRUE(game.ok());
        EXPECT_TRUE(feed_shows("EVE Online", R"({"Damage dealt":523,"Damage received":40,"Kills":1})"))
            << json_dump(feed());
    }
    EXPECT_TRUE(feed_has_no_stats()) << json_dump(feed());
}

TEST_F(LogGames, MinecraftFindsTheLauncherLogInTheHomeFolder) {
    fs::path latest = m_home / ".minecraft" / "logs" / "latest.log";
    fs::create_directories(latest.parent_path());
    peers::write_file(latest, "");
    start(Json{{"minecraft", Json{{"enabled", true}}}});
    wait_until_followed(latest, minecraft("Probe joined the game"), "objective Probe joined the game");
    peers::append_file(latest, minecraft("Alex fell from a high place"));
    EXPECT_EQ(streamed("death Alex fell from a high place"), "minecraft death Alex fell from a high place");
}

}  // namespace
