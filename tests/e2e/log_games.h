#pragma once
// The real program started with a games.json of stand-in games (copies of sleep under names no
// other test uses) and the plugins a test enables: what /feed.json and /events show of the game
// log plugins while a test writes their logs.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "e2e/program.h"
#include "e2e/program_test.h"
#include "peers/fake_program.h"
#include "peers/http_client.h"
#include "peers/temp_folder.h"
#include "peers/wait_until.h"
#include "peers/xvfb_display.h"
#include "util/json.h"

namespace quorrel::e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;


// Game detection of the program sees every process of the machine, and tests running beside this
// one may start games of their own for a while: waits for the feed are long.
constexpr auto kFeedLimit = 60s;

class LogGames : public ProgramSuite {
protected:
    LogGames() : ProgramSuite("log-games") {}

    void SetUp() override {
        ProgramSuite::SetUp();
        if (HasFatalFailure()) return;
        fs::create_directories(m_config);
        fs::create_directories(m_home);
        // The stand-in games, under names no other test uses.
        peers::write_file(m_config / "games.json",
                          R"({"quorrelprobeminecraft": "Minecraft", "quorrelprobepoe": "Path of Exile",
                              "quorrelprobeeve": "EVE Online"})");
    }

    void start(const Json& plugins) {
        start_program(plugins, {{"HOME", m_home.string()},
                                {"APPDATA", std::nullopt},
                                {"WINEPREFIX", std::nullopt},
                                {"LOCALAPPDATA", std::nullopt}});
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
        while (auto event = m_events->next_event(10s)) {
            if (!(*event)["id"].is_number_unsigned() || (*event)["id"].get<uint64_t>() < id) continue;
            return (*event)["source"].get<std::string>() + " " + (*event)["type"].get<std::string>() + " " +
                   (*event)["title"].get<std::string>();
        }
        return "not on /events";
    }
    std::string streamed(const std::string& brief) { return streamed_event(wait_feed_event(brief)); }

    // The tail worker enters a log that is there when it starts at its end, and nothing tells a
    // test from outside when that happened: append a line that gives an event (and changes no
    // counter), again and again, until its event comes.
    void wait_until_followed(const fs::path& log, const std::string& line, const std::string& brief) {
        for (int attempt = 0; attempt < 20; ++attempt) {
            peers::append_file(log, line);
            if (wait_feed_event(brief, 3s).is_object()) return;
        }
        FAIL() << "never read " << log << "\n" << m_program->err_so_far();
    }

    // Whether the program runs a thread of this name (a plugin's worker is named after the plugin)
    // within the limit. A log plugin's tail worker has looked for its log before its thread starts.
    bool program_runs_thread(const std::string& name) {
        return peers::wait_until(
            [&] {
                std::error_code ec;
                const fs::path tasks = "/proc/" + std::to_string(m_program->pid()) + "/task";
                for (fs::directory_iterator it(tasks, ec), end; !ec && it != end; it.increment(ec)) {
                    std::ifstream comm(it->path() / "comm");
                    std::string thread;
                    if (std::getline(comm, thread) && thread == name) return true;
                }
                return false;
            },
            kFeedLimit);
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

    fs::path m_home = m_root / "home";
    fs::path m_programs = m_root / "programs";
    uint64_t m_last_id = 0;
};

}  // namespace quorrel::e2e
