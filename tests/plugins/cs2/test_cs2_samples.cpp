/*
 * Replays recorded game-state posts from the samples folder through cs2_apply_payload in file-name
 * order. Each call gets the previous payload and the session state returned by the call before.
 * Events are tagged with the first three characters of the file they came from, and the last
 * statistics produced are kept for checking.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "plugins/cs2/cs2_mapping.h"
#include "build_paths.h"

namespace quorrel {
namespace {

// The .json files are sorted so that their numeric prefixes give the post order. An unreadable
// folder sets error and leaves an empty list, which the tests assert against.
std::vector<std::filesystem::path> sample_files(const std::string& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(quorrel::build_paths::samples_dir) + "/cs2/" + folder, error))
        if (entry.path().extension() == ".json") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// A file that does not parse is marked as a non-fatal failure and replaced by a default Json, so
// the replay goes on.
Json read_json(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = json_parse(text.str());
    EXPECT_TRUE(parsed) << path;
    return parsed.value_or(Json());
}

struct Replay {
    std::vector<std::string> events;  // "NNN type:title"
    std::optional<Json> stats;
};

Replay replay(const std::vector<std::filesystem::path>& files) {
    Replay out;
    std::optional<Json> previous;
    Json state = cs2_new_session_state();
    for (const auto& file : files) {
        Json payload = read_json(file);
        // The first post has no previous payload, so nullptr is passed.
        auto update = cs2_apply_payload(previous ? &*previous : nullptr, payload, state);
        for (const auto& e : update.events)
            out.events.push_back(file.filename().string().substr(0, 3) + " " + e["type"].get<std::string>() + ":" +
                                 e["title"].get<std::string>());
        // Statistics and state are only replaced when the update carries them, so a post yielding
        // none leaves the last ones in place.
        if (update.stats) out.stats = update.stats;
        if (update.state) state = *update.state;
        previous = payload;
    }
    return out;
}

TEST(Cs2Samples, CompetitiveSessionOnDust2) {
    auto files = sample_files("aon4o_session1_bodies");
    ASSERT_FALSE(files.empty()) << "samples missing from tests/samples";
    ASSERT_EQ(files.size(), 30u);
    auto result = replay(files);
    auto has = [&](const std::string& line) {
        return std::find(result.events.begin(), result.events.end(), line) != result.events.end();
    };
    // The warmup post carries no player statistics, so it is no reference and the match start is
    // not seen; everything after it is.
    EXPECT_EQ(result.events.front(), "005 round.start:Round 1");
    EXPECT_TRUE(has("008 bomb:Bomb planted")) << ::testing::PrintToString(result.events);
    EXPECT_TRUE(has("013 bomb:Bomb defused")) << ::testing::PrintToString(result.events);
    EXPECT_TRUE(has("015 highlight:MVP")) << ::testing::PrintToString(result.events);
    EXPECT_TRUE(has("023 bomb:Bomb exploded")) << ::testing::PrintToString(result.events);
    EXPECT_TRUE(has("011 kill:Kill")) << ::testing::PrintToString(result.events);
    EXPECT_TRUE(has("013 round.end:Round won")) << ::testing::PrintToString(result.events);
    EXPECT_TRUE(has("023 round.end:Round lost")) << ::testing::PrintToString(result.events);
    EXPECT_TRUE(has("028 round.end:Round won")) << ::testing::PrintToString(result.events);
    // Exactly one kill event appears across the whole session.
    EXPECT_EQ(std::count_if(result.events.begin(), result.events.end(),
                            [](const std::string& e) { return e.find(" kill:") != std::string::npos; }),
              1);
    ASSERT_TRUE(result.stats);
    EXPECT_EQ((*result.stats)["Map"], "dust2");
    EXPECT_EQ((*result.stats)["Kills"], 1);
    EXPECT_EQ((*result.stats)["Side"], "CT");
}

TEST(Cs2Samples, Inferno2v2WithBombsAndDeaths) {
    auto files = sample_files("aon4o_session2_selected_bodies");
    ASSERT_FALSE(files.empty()) << "samples missing from tests/samples";
    // The posts are a selection, so each one is also run alone: no crash, statistics plausible.
    for (const auto& file : files) {
        Json payload = read_json(file);
        auto update = cs2_apply_payload(nullptr, payload, cs2_new_session_state());
        // With no previous payload and a fresh state there is nothing to compare against, so no
        // post on its own may give an event.
        EXPECT_TRUE(update.events.empty()) << file;
        if (update.stats) {
            EXPECT_EQ((*update.stats)["Map"], "inferno") << file;
            EXPECT_GE((*update.stats)["ADR"].get<double>(), 0) << file;
        }
    }
    auto result = replay(files);
    ASSERT_TRUE(result.stats);
    // 13 is the key count the first-post statistics test shows.
    EXPECT_EQ((*result.stats).size(), 13u);
}

}  // namespace
}  // namespace quorrel
