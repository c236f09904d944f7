// EA F1, osu! and Beat Saber through the real program: the recorded F1 23 datagrams sent to the
// configured UDP port, and stand-ins for tosu and the HTTP Status mod on local WebSockets, reach
// /feed.json and /events with their plugin as the source.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>

#include "e2e/program.h"
#include "e2e/program_test.h"
#include "peers/fake_ws_server.h"
#include "peers/http_client.h"
#include "peers/temp_folder.h"
#include "peers/udp_sender.h"
#include "peers/wait_until.h"
#include "peers/xvfb_display.h"
#include "platform/udp_socket.h"
#include "util/json.h"
#include "build_paths.h"

using namespace quorrel;
using namespace quorrel::e2e;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

class LiveGames : public ProgramSuite {
protected:
    LiveGames() : ProgramSuite("live-games") {}

    void start(const Json& plugins) { start_program(plugins, {{"HOME", m_root.path().string()}}); }

    // The events of the feed as "type title [text]", oldest first.
    std::vector<std::string> feed_events() {
        std::vector<std::string> out;
        const Json f = feed();
        const Json* events = json_find(f, "events");
        if (events == nullptr || !events->is_array()) return out;
        for (const Json& e : *events) {
            std::string line = e["type"].get<std::string>() + " " + e["title"].get<std::string>();
            if (e.contains("text")) line += " [" + e["text"].get<std::string>() + "]";
            out.push_back(line);
        }
        return out;
    }
    // Whether the newest event of the feed becomes `line` within the limit.
    bool feed_ends_with(const std::string& line) {
        return peers::wait_until(
            [&] {
                auto events = feed_events();
                return !events.empty() && events.back() == line;
            },
            30s);
    }

    // "source type title" of what /events sends, up to and including the first event of `last_source`.
    std::vector<std::string> streamed_until(const std::string& last_source) {
        std::vector<std::string> out;
        while (auto event = m_events->next_event(10s)) {
            if (!event->contains("source")) continue;
            const std::string source = (*event)["source"].get<std::string>();
            out.push_back(source + " " + (*event)["type"].get<std::string>() + " " +
                          (*event)["title"].get<std::string>());
            if (source == last_source) break;
        }
        return out;
    }

};

TEST_F(LiveGames, F1OsuAndBeatSaberThroughTheProgram) {
    peers::FakeWsServer tosu;
    peers::FakeWsServer mod;
    uint16_t f1_port = 0;
    if (auto probe = UdpReceiver::bind_loopback(0)) f1_port = (*probe)->port();
    ASSERT_NE(f1_port, 0);
    start(Json{{"f1", Json{{"enabled", true}, {"port", f1_port}}},
               {"osu", Json{{"enabled", true}, {"url", tosu.url("/websocket/v2")}}},
               {"beatsaber", Json{{"enabled", true}, {"url", mod.url("/socket")}}}});

    // F1: the plugin is listening once the program is up; a session start shows that it reads.
    const fs::path packets = fs::path(quorrel::build_paths::samples_dir) / "f1_23" / "packets";
    ASSERT_TRUE(peers::wait_until(
        [&] {
            peers::send_udp(f1_port, peers::read_whole_file(packets / "line15_id3_event_SSTA.bin"));
            return peers::wait_until([&] { return !feed_events().empty(); }, 1s);
        },
        30s))
        << m_program->err_so_far();
    for (const char* file : {"line20_id2_lapData.bin", "line21_id2_lapData.bin", "line13_id3_event_CHQF.bin",
                             "line14_id3_event_RCWN.bin", "line19_id8_finalClassification.bin"})
        ASSERT_TRUE(peers::send_udp(f1_port, peers::read_whole_file(packets / file)));
    ASSERT_TRUE(feed_ends_with("loss Finished P2"));

    // osu! and Beat Saber: their stand-ins see the plugins connect.
    ASSERT_TRUE(tosu.wait_for_clients(1, 30s));
    ASSERT_TRUE(mod.wait_for_clients(1, 30s));
    tosu.send_text(json_dump(Json{{"state", {{"name", "play"}}}, {"beatmap", {{"artist", "A"}, {"title", "B"}}}}));
    ASSERT_TRUE(feed_ends_with("match.start Play started [A - B]"));
    mod.send_text(json_dump(
        Json{{"event", "songStart"}, {"status", {{"beatmap", {{"songAuthorName", "Test"}, {"songName", "Test"}}}}}}));
    ASSERT_TRUE(feed_ends_with("match.start Song started [Test - Test]"));

    // The session start is sent until the plugin is seen to read it: keep one of each run.
    auto collapse = [](std::vector<std::string> lines) {
        lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
        return lines;
    };
    EXPECT_EQ(collapse(feed_events()),
              (std::vector<std::string>{"match.start Session start", "match.end Chequered flag",
                                        "match.end Finished P2 [15 pts]", "loss Finished P2",
                                        "match.start Play started [A - B]", "match.start Song started [Test - Test]"}));
    EXPECT_EQ(collapse(streamed_until("beatsaber")),
              (std::vector<std::string>{"f1 match.start Session start", "f1 match.end Chequered flag",
                                        "f1 match.end Finished P2", "f1 loss Finished P2",
                                        "osu match.start Play started", "beatsaber match.start Song started"}));
}

}  // namespace
