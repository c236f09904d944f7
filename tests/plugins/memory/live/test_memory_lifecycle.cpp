// The memory plugin's life: what its start reports, readers that follow their game through exits and
// restarts, and a stop that leaves no reader and no statistics behind.
#include <gtest/gtest.h>

#include <thread>

#include "plugins/catalogue_info.h"
#include "plugins/memory/fake_game.h"
#include "plugins/memory/memory_plugin.h"
#include "plugins/memory/module.h"

namespace quorrel {
namespace {

using namespace std::chrono_literals;
using namespace memory_test;

Json score_values() {
    return Json::array({value_entry("score", "i32", Json::array({fakegame_offset("score")}),
                                    {{"stat", "Score"}, {"event", "score"}})});
}

Json sha256_of(const FakeGame& game) {
    auto hash = memory_hash_file_sha256(game.path());
    return Json{{"sha256", hash ? *hash : std::string()}};
}

// Every entry of build_plugin_list is checked, so a second "memory" entry would be checked too;
// the catalogue must hold the real MemoryPlugin class, and it must default to {"enabled": false},
// so the plugin stays off until a user turns it on.
TEST(MemoryLifecycle, TheCatalogueHoldsTheRealPlugin) {
    bool found = false;
    for (const auto& plugin : build_plugin_list()) {
        if (plugin->id() != "memory") continue;
        found = true;
        EXPECT_NE(dynamic_cast<const MemoryPlugin*>(plugin.get()), nullptr);
        EXPECT_EQ(plugin->default_settings(), (Json{{"enabled", false}}));
    }
    EXPECT_TRUE(found);
}

// With no memory folder at all, the start still succeeds and writes nothing to standard error, and
// the status stays ok, naming the folder where signatures would be looked for.
TEST(MemoryLifecycle, StartWithoutUsableSignatures) {
    TempFolder home("memory-start");
    Bus bus = bus_new();
    {
        RunningPlugin plugin(home.path(), bus);
        ASSERT_TRUE(plugin.ok());
        EXPECT_EQ(plugin.errors_written(), "");
        EXPECT_EQ(memory_status(bus).message, "no signatures in " + (home / "memory").string());
        EXPECT_TRUE(memory_status(bus).ok);
    }

    // The second start finds two unusable files: b.json, which has only "safe", and a.json, which
    // is a JSON array instead of an object.
    write_signature(home.path(), "b.json", Json{{"safe", true}});
    peers::write_file(home / "memory" / "a.json", "[]");
    RunningPlugin plugin(home.path(), bus);
    ASSERT_TRUE(plugin.ok());
    // Problems are grouped per file with " | " between files and "; " within one. a.json comes
    // first although b.json was written first.
    const std::string lines =
        "a.json: signature must be a JSON object | b.json: name is required; exe must be a file name like "
        "\"game.exe\"; "
        "version needs moduleSize and/or sha256; values must be a list of 1-64";
    // The same text is written once to standard error, with the "[memory] ERROR " prefix and a
    // newline, and the status is marked not ok.
    EXPECT_EQ(plugin.errors_written(), "[memory] ERROR bad signatures: " + lines + "\n");
    EXPECT_EQ(memory_status(bus).message, "bad signatures: " + lines);
    EXPECT_FALSE(memory_status(bus).ok);
}

// A valid signature and a broken one side by side: the broken one still makes the status not ok.
// Once it is removed, the valid one alone leaves the plugin waiting.
TEST(MemoryLifecycle, ABadFileBesideAValidOne) {
    TempFolder home("memory-start");
    Bus bus = bus_new();
    // unique_exe makes sure no running process matches, so the moduleSize of 4096 is never
    // compared.
    write_signature(home.path(), "game.json",
                    fake_signature("Game", unique_exe("notrunning"), {{"moduleSize", 4096}}, score_values()));
    write_signature(home.path(), "broken.json", Json{{"safe", true}, {"name", "x"}});
    const std::string line =
        "broken.json: exe must be a file name like \"game.exe\"; version needs moduleSize and/or sha256; "
        "values must be a list of 1-64";
    {
        RunningPlugin plugin(home.path(), bus);
        ASSERT_TRUE(plugin.ok());
        EXPECT_EQ(plugin.errors_written(), "[memory] ERROR bad signatures: " + line + "\n");
        // The status is waited for and reads "bad signature " with no colon, unlike the "bad
        // signatures: " line written to standard error.
        ASSERT_TRUE(wait_for_status(bus, "bad signature " + line)) << memory_status(bus).message;
        EXPECT_FALSE(memory_status(bus).ok);
    }
    std::filesystem::remove(home / "memory" / "broken.json");
    RunningPlugin plugin(home.path(), bus);
    EXPECT_EQ(plugin.errors_written(), "");
    ASSERT_TRUE(wait_for_status(bus, "waiting for a game")) << memory_status(bus).message;
    EXPECT_TRUE(memory_status(bus).ok);
}

// Two games, each with its own signature pinned by sha256, are read at once; ending one game
// affects only its own reader.
TEST(MemoryLifecycle, ReadersFollowTheirGamesAndStopWithThePlugin) {
    TempFolder home("memory-life");
    const std::string first_exe = unique_exe("first"), other_exe = unique_exe("other");
    const std::string first_source = "memory:" + first_exe, other_source = "memory:" + other_exe;
    // Held in a unique_ptr so the test can end this game partway through with reset(), which runs
    // ~FakeGame.
    auto first = std::make_unique<FakeGame>(home / "a", first_exe);
    FakeGame other(home / "b", other_exe);
    ASSERT_TRUE(first->ok() && other.ok());
    write_signature(home.path(), "a.json", fake_signature("First", first_exe, sha256_of(*first), score_values()));
    write_signature(home.path(), "b.json", fake_signature("Other", other_exe, sha256_of(other), score_values()));
    Bus bus = bus_new();
    RunningPlugin plugin(home.path(), bus);
    // The status joins one part per reader with " | ".
    ASSERT_TRUE(wait_for_status(bus, "reading First | reading Other")) << memory_status(bus).message;
    ASSERT_TRUE(wait_until([&] { return stats_of(bus, first_source) == Json{{"Score", 3}}; }));
    ASSERT_TRUE(wait_until([&] { return stats_of(bus, other_source) == Json{{"Score", 3}}; }));

    // The game moves on, then ends: within a pass its reader, statistics and state are gone.
    first->step();
    ASSERT_TRUE(wait_until([&] { return stats_of(bus, first_source) == Json{{"Score", 5}}; }));
    // Exactly one event so far: the score going from 3 to 5 in the game's first step.
    ASSERT_EQ(bus_snapshot(bus).history.size(), 1u);  // 3 -> 5
    first.reset();
    ASSERT_TRUE(wait_for_status(bus, "reading Other")) << memory_status(bus).message;
    EXPECT_FALSE(stats_of(bus, first_source));

    // Started again (a new process): a new reader, which starts from nothing, so 5 -> 3 is no event.
    FakeGame again(home / "a", first_exe);
    ASSERT_TRUE(again.ok());
    // The restarted game's reader is new, so it now comes after Other in the status.
    ASSERT_TRUE(wait_for_status(bus, "reading Other | reading First")) << memory_status(bus).message;
    ASSERT_TRUE(wait_until([&] { return stats_of(bus, first_source) == Json{{"Score", 3}}; }));
    // Still one event: the new reader's first value of 3 has no previous value to compare with.
    EXPECT_EQ(bus_snapshot(bus).history.size(), 1u);

    // Stopping the plugin stops both readers and removes both statistics before it returns.
    plugin.stop();
    EXPECT_FALSE(stats_of(bus, first_source));
    EXPECT_FALSE(stats_of(bus, other_source));
    // After the stop, both games raise their score. Any reader still running would publish these
    // changes as statistics and as a history entry.
    again.step();
    other.step();
    std::this_thread::sleep_for(300ms);  // a reader still running would publish within its 50 ms polls
    EXPECT_TRUE(bus_snapshot(bus).stats.empty());
    EXPECT_EQ(bus_snapshot(bus).history.size(), 1u);
}

}  // namespace
}  // namespace quorrel
