// config.json edited by hand while the program runs, the README's way of writing automation and
// log rules: the running program takes the edit in within about a second and restarts the plugins
// it concerns, so a rule added by hand fires without the user turning anything off and on; a typo
// leaves the settings in force as they were and is set aside under a name the program tells.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "e2e/program_test.h"
#include "peers/fake_obs_server.h"
#include "peers/temp_folder.h"
#include "peers/wait_until.h"
#include "plugins/automations/engine.h"
#include "util/json.h"

using namespace quorrel;
using namespace quorrel::e2e;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class HandEdits : public ProgramSuite {
protected:
    HandEdits() : ProgramSuite("hand-edits") {}

    static Json log_rule(const std::string& regex, const std::string& type) {
        return Json{{"regex", regex}, {"type", type}, {"title", type}};
    }
    static Json counter_rule(const std::string& when, const std::string& counter) {
        return Json{{"when", when}, {"do", Json::array({Json{{"type", "counter"}, {"name", counter}}})}};
    }

    // The counter's value on the feed; -1 while it has none.
    int64_t counter(const std::string& name) {
        Json stats = feed()["stats"];
        const Json* value = stats.is_object() ? json_find(stats, name) : nullptr;
        return value != nullptr && value->is_number() ? value->get<int64_t>() : -1;
    }

    // Appends `line` to the log every quarter second until the counter has passed `above`: the log
    // plugin enters its log at the end whenever it (re)starts, and nothing tells a test from
    // outside when that happened.
    bool counted(const fs::path& log, const std::string& line, const std::string& name, int64_t above) {
        for (int attempt = 0; attempt < 80; ++attempt) {
            peers::append_file(log, line + "\n");
            if (peers::wait_until([&] { return counter(name) > above; }, 250ms)) return true;
        }
        return false;
    }

    Json config_file() { return json_parse(peers::read_whole_file(m_config / "config.json")).value_or(Json()); }
};

}  // namespace

TEST_F(HandEdits, ARuleAddedByHandFiresWithoutARestartByTheUser) {
    const fs::path log = m_root / "game.log";
    peers::write_file(log, "");
    const Json logrules{
        {"enabled", true}, {"file", log.string()}, {"rules", Json::array({log_rule("^kill$", "kill")})}};
    const Json automations{{"enabled", true}, {"rules", Json::array({counter_rule("kill", "k")})}};
    start_program(Json{{"logrules", logrules}, {"automations", automations}}, {}, false);
    ASSERT_TRUE(counted(log, "kill", "k", 0)) << json_dump(feed()) << m_program->err_so_far();
    int64_t kills = counter("k");

    // By hand, written in place as an editor does: a death rule, and the log line that makes deaths.
    Json file = config_file();
    ASSERT_TRUE(file.is_object());
    file["plugins"]["automations"]["rules"].push_back(counter_rule("death", "d"));
    file["plugins"]["logrules"]["rules"].push_back(log_rule("^died$", "death"));
    peers::write_file(m_config / "config.json", json_dump_pretty(file, 2));
    const auto edited = std::chrono::steady_clock::now();
    ASSERT_TRUE(counted(log, "died", "d", 0)) << json_dump(feed()) << m_program->err_so_far();
    const auto fired_after =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - edited);
    RecordProperty("fired_after_ms", static_cast<int>(fired_after.count()));
    EXPECT_GE(counter("k"), kills) << "the counters outlive the restart";
    EXPECT_EQ(config_file(), file) << "taking the edit in writes nothing";

    // A typo by hand: the settings in force stay, and the program says where the file went.
    const std::string typo = "{\n  \"plugins\": {\"automations\": {\"rules\": []}},\n}";
    peers::write_file(m_config / "config.json", typo);
    std::string err;
    ASSERT_TRUE(peers::wait_until(
        [&] {
            err = m_program->err_so_far();
            return err.find("config.json.invalid-") != std::string::npos;
        },
        30s))
        << err;
    const auto at = err.find("config.json in " + m_config.string() + " is not valid (");
    ASSERT_NE(at, std::string::npos) << err;
    const std::string notice = err.substr(at, err.find('\n', at) - at);
    const std::string kept = notice.substr(notice.rfind(' ') + 1);
    EXPECT_NE(notice.find(" is not valid (parse error at line 3, column 1: "), std::string::npos) << notice;
    EXPECT_NE(
        notice.find("); the settings in force are kept, and the invalid file is set aside as config.json.invalid-"),
        std::string::npos)
        << notice;
    EXPECT_EQ(peers::read_whole_file(m_config / kept), typo) << kept;
    EXPECT_EQ(err.find("using defaults"), std::string::npos) << err;
    // Both rules are still in force.
    kills = counter("k");
    const int64_t deaths = counter("d");
    EXPECT_TRUE(counted(log, "kill", "k", kills)) << json_dump(feed()) << m_program->err_so_far();
    EXPECT_TRUE(counted(log, "died", "d", deaths)) << json_dump(feed()) << m_program->err_so_far();
}

// Ten hand edits of a setting that no rule uses, while a game logs twenty lines a second: the
// automations plugin restarts for each, and its counter still counts every event that /events
// carried, none lost around a restart and none counted twice.
TEST_F(HandEdits, ACounterCountsEveryEventThroughTenEditsOfAnotherSetting) {
    const fs::path log = m_root / "game.log";
    peers::write_file(log, "");
    const Json logrules{{"enabled", true},
                        {"file", log.string()},
                        {"rules", Json::array({log_rule("^kill$", "kill"), log_rule("^end$", "end")})}};
    const Json automations{{"enabled", true},
                           {"brbScene", "BRB"},
                           {"rules", Json::array({counter_rule("kill", "k"), counter_rule("end", "e")})}};
    start_program(Json{{"logrules", logrules}, {"automations", automations}}, {});

    std::atomic<bool> writing = true;
    std::thread game([&] {
        while (writing) {
            peers::append_file(log, "kill\n");
            std::this_thread::sleep_for(50ms);
        }
    });
    ASSERT_TRUE(peers::wait_until([&] { return counter("k") > 0; }, 60s)) << m_program->err_so_far();
    for (int edit = 1; edit <= 10; ++edit) {
        SCOPED_TRACE(edit);
        const int64_t before = counter("k");
        Json file = config_file();
        ASSERT_TRUE(file.is_object());
        file["plugins"]["automations"]["brbScene"] = "BRB " + std::to_string(edit);
        peers::write_file(m_config / "config.json", json_dump_pretty(file, 2));
        // Counting goes on, and the next edit comes after the program has looked at the file again.
        EXPECT_TRUE(peers::wait_until([&] { return counter("k") >= before + 30; }, 30s)) << counter("k");
    }
    writing = false;
    game.join();
    peers::append_file(log, "end\n");

    int64_t carried = 0;
    bool ended = false;
    while (auto event = m_events->next_event(30s)) {
        const Json& type = (*event)["type"];
        if (type == "end") {
            ended = true;
            break;
        }
        carried += type == "kill";
    }
    ASSERT_TRUE(ended);
    EXPECT_TRUE(peers::wait_until([&] { return counter("e") == 1 && counter("k") == carried; }, 30s))
        << "counted " << counter("k") << " of " << carried;
    EXPECT_EQ(config_file()["plugins"]["automations"]["brbScene"], "BRB 10");
}

// The OBS connection follows a hand edit too: the program moves to the server and password the
// file names now.
TEST_F(HandEdits, TheObsConnectionFollowsAHandEdit) {
    FakeObsServer first;
    FakeObsServer second(FakeObsOptions{.password = std::string("hunter2")});
    start_program(Json::object(), {}, false, Json{{"enabled", true}, {"url", first.url()}, {"password", ""}});
    ASSERT_TRUE(first.wait_identified(1, 60s)) << m_program->err_so_far();

    Json file = config_file();
    ASSERT_TRUE(file.is_object());
    file["obs"]["url"] = second.url();
    file["obs"]["password"] = "hunter2";
    peers::write_file(m_config / "config.json", json_dump_pretty(file, 2));
    EXPECT_TRUE(second.wait_identified(1, 30s)) << m_program->err_so_far();
    EXPECT_TRUE(first.wait_open_connections(0, 30s));
}

// An OBS that takes requests and never answers, and a rule of a counter and three scene switches on
// a logged kill: the counter is on the feed at once, not after the switches. A hand edit of the
// automations' rules, a log rule's title and the skin while the switches wait: the log rule's new
// title is in force within seconds, not after the automations' restart, and the new automation
// rules within one action's limit, when the restart cuts the event it waited for and says so.
TEST_F(HandEdits, AnEditWhileAnAutomationWaitsOnObsHoldsUpNothingElse) {
    FakeObsServer obs;
    FakeObsAnswer never;
    never.reply = false;
    obs.answer("SetCurrentProgramScene", never);
    const fs::path log = m_root / "game.log";
    peers::write_file(log, "");
    Json switches = Json::array({Json{{"type", "counter"}, {"name", "k"}}});
    for (const char* scene : {"A", "B", "C"}) switches.push_back(Json{{"type", "obs.scene"}, {"scene", scene}});
    const Json logrules{
        {"enabled", true}, {"file", log.string()}, {"rules", Json::array({log_rule("^kill$", "kill")})}};
    const Json automations{{"enabled", true}, {"rules", Json::array({Json{{"when", "kill"}, {"do", switches}}})}};
    start_program(Json{{"logrules", logrules}, {"automations", automations}}, {}, false,
                  Json{{"enabled", true}, {"url", obs.url()}, {"password", ""}});
    ASSERT_TRUE(obs.wait_identified(1, 60s)) << m_program->err_so_far();
    // Whether the feed shows an event of this title.
    const auto on_feed = [&](const std::string& title) {
        Json events = feed()["events"];
        if (!events.is_array()) return false;
        for (const Json& event : events)
            if (event.is_object() && event.value("title", "") == title) return true;
        return false;
    };
    // The log plugin enters its log at the end when it (re)starts: a line every quarter second
    // until one with this title is read.
    const auto logged = [&](const std::string& title) {
        for (int attempt = 0; attempt < 120; ++attempt) {
            peers::append_file(log, "kill\n");
            if (peers::wait_until([&] { return on_feed(title); }, 250ms)) return true;
        }
        return false;
    };

    ASSERT_TRUE(logged("kill")) << m_program->err_so_far();
    // Before the switches' 24 s, with room for a loaded machine.
    EXPECT_TRUE(peers::wait_until([&] { return counter("k") == 1; }, 3s)) << json_dump(feed());
    const auto switches_asked = [&] {
        size_t n = 0;
        for (const Json& request : obs.requests()) n += request.value("requestType", "") == "SetCurrentProgramScene";
        return n;
    };
    ASSERT_TRUE(peers::wait_until([&] { return switches_asked() == 1; }, 5s));

    Json file = config_file();
    ASSERT_TRUE(file.is_object());
    file["plugins"]["automations"]["rules"] = Json::array({counter_rule("kill", "after")});
    file["plugins"]["logrules"]["rules"][0]["title"] = "kill again";
    file["skin"] = "Daylight";
    peers::write_file(m_config / "config.json", json_dump_pretty(file, 2));
    const auto edited = std::chrono::steady_clock::now();
    // The log rules restart at the watch's next look, well before the automations' restart (at most
    // 8 s) ends, and that ends long before the 24 s of the three switches; the limits leave room for
    // a loaded machine.
    EXPECT_TRUE(logged("kill again")) << json_dump(feed());
    EXPECT_LT(std::chrono::steady_clock::now() - edited, 6s);
    EXPECT_TRUE(peers::wait_until([&] { return counter("after") >= 1; }, 30s)) << json_dump(feed());
    EXPECT_LT(std::chrono::steady_clock::now() - edited, 2 * kAutomationsActionLimit);
    EXPECT_NE(m_program->err_so_far().find("[automations] ERROR restart cut event kill (\"kill\") short after 8 s"),
              std::string::npos)
        << m_program->err_so_far();
}
