// Games the memory reader must not read: while an anti-cheat runs, is listed by sc.exe or is
// installed in the game's Wine prefix; when the game's version differs from its signature; and
// Riot and protected multiplayer games whatever else holds. A refusal stops a running reader and
// removes its statistics; when the cause goes, reading starts again.
#include <gtest/gtest.h>

#include <chrono>

#include "peers/env_guard.h"
#include "plugins/memory/fake_game.h"
#include "plugins/memory/module.h"

namespace quorrel {
namespace {

using namespace std::chrono_literals;
using namespace memory_test;

// Unlike the lifecycle tests, the entry has a "stat" but no "event", so refusals are seen only
// through the status and the statistics.
Json score_values() {
    return Json::array({value_entry("score", "i32", Json::array({fakegame_offset("score")}), {{"stat", "Score"}})});
}

// A fake game with a signature that fits it, and the plugin reading it.
class ReadGame {
public:
    // Members are initialized in declaration order: m_home, m_exe, m_game, m_bus, then m_plugin.
    // m_game can therefore use m_home and m_exe here. The game is started before its signature is
    // written, because the signature's sha256 is taken from the copied file.
    explicit ReadGame(std::map<std::string, std::optional<std::string>> env = {})
        : m_game(m_home / "game", m_exe, std::move(env)) {
        auto hash = memory_hash_file_sha256(m_game.path());
        write_signature(m_home.path(), "fake.json",
                        fake_signature("Fake Game", m_exe, {{"sha256", hash ? *hash : ""}}, score_values()));
    }

    // Kept apart from construction so a test can put a script on PATH first. stop() may be called
    // only after this, since it goes through m_plugin.
    void start() { m_plugin.emplace(m_home.path(), m_bus); }
    // The game is never stepped in these tests, so Score 3 is the value a working reader
    // publishes.
    bool reading() {
        return wait_for_status(m_bus, "reading Fake Game") && wait_until([&] {
                   return stats_of(m_bus, "memory:" + m_exe) == Json{{"Score", 3}};
               });
    }
    // A refusal needs three things: its exact reason in the status, a status that is not ok, and
    // no statistics left for the game's source.
    bool refused(const std::string& reason) {
        return wait_for_status(m_bus, "refused Fake Game: " + reason) && !memory_status(m_bus).ok &&
               !stats_of(m_bus, "memory:" + m_exe);
    }
    void stop() { m_plugin->stop(); }

    TempFolder m_home{"memory-refusal"};
    std::string m_exe = unique_exe("refusedgame");
    FakeGame m_game;
    Bus m_bus = bus_new();

private:
    std::optional<RunningPlugin> m_plugin;
};

// The body is run by /bin/sh. Adding owner read, write and execute permissions makes the file
// runnable as a command found on PATH.
void write_script(const std::filesystem::path& path, const std::string& body) {
    std::filesystem::create_directories(path.parent_path());
    peers::write_file(path, "#!/bin/sh\n" + body);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
}

// A program running under an anti-cheat's name makes a running reader stop. When that program
// exits, reading starts again.
TEST(MemoryRefusals, AnAntiCheatProgramRunning) {
    ReadGame read;
    ASSERT_TRUE(read.m_game.ok());
    read.start();
    ASSERT_TRUE(read.reading()) << memory_status(read.m_bus).message;
    {
        // Wine and Proton programs carry their Windows names: a copy under the anti-cheat's name.
        FakeGame anti_cheat(read.m_home / "eac", "EasyAntiCheat.exe");
        ASSERT_TRUE(anti_cheat.ok());
        // The reason gives the program's name in lower case, without ".exe".
        ASSERT_TRUE(read.refused("anti-cheat running: easyanticheat")) << memory_status(read.m_bus).message;
    }
    // Leaving the block destroys anti_cheat and ends that process, so the refusal lifts and Score
    // 3 is published again.
    ASSERT_TRUE(read.reading()) << memory_status(read.m_bus).message;
}

TEST(MemoryRefusals, ADriverListedByScExe) {
    ReadGame read;
    ASSERT_TRUE(read.m_game.ok());
    const auto bin = read.m_home / "bin";
    // The script answers only "query type= <type> state= all" ($1 to $5) and exits 1 for any other
    // arguments. When the type is driver, it prints vgk with CRLF line ends.
    write_script(bin / "sc.exe",
                 "[ \"$1 $2 $4 $5\" = \"query type= state= all\" ] || exit 1\n"
                 "if [ \"$3\" = driver ]; then printf 'SERVICE_NAME: vgk\\r\\nDISPLAY_NAME: vgk\\r\\n'; fi\n");
    peers::EnvGuard path("PATH");
    // bin goes in front of the existing PATH, so this sc.exe is found before any other.
    path.set((bin.string() + ":" + std::getenv("PATH")).c_str());
    read.start();
    ASSERT_TRUE(read.refused("anti-cheat installed: vgk")) << memory_status(read.m_bus).message;
    // Once the script is gone, the query no longer names vgk, and reading starts.
    std::filesystem::remove(bin / "sc.exe");
    ASSERT_TRUE(read.reading()) << memory_status(read.m_bus).message;
}

TEST(MemoryRefusals, AServiceInTheGamesWinePrefix) {
    TempFolder prefix("memory-prefix");
    // The doubled backslashes in the C++ literal produce the escaped backslashes that Wine's
    // system.reg uses in key names.
    const std::string key = "[System\\\\ControlSet001\\\\Services\\\\BEService] 1718000001\n\"Start\"=dword:00000003\n";
    const std::string head = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n";
    peers::write_file(prefix / "system.reg", head + key);
    // Only the game process is given WINEPREFIX, so the refusal can only come from the prefix of
    // the game's own environment.
    ReadGame read({{"WINEPREFIX", prefix.path().string()}});
    ASSERT_TRUE(read.m_game.ok());
    read.start();
    ASSERT_TRUE(read.refused("anti-cheat installed: beservice")) << memory_status(read.m_bus).message;
    // Replaced whole, as Wine saves it.
    peers::write_file(prefix / "system.reg.new", head + "[System\\\\ControlSet001\\\\Services\\\\Spooler] 1\n");
    std::filesystem::rename(prefix / "system.reg.new", prefix / "system.reg");
    ASSERT_TRUE(read.reading()) << memory_status(read.m_bus).message;
}

// With STEAM_COMPAT_DATA_PATH set, the registry is looked for in its pfx subfolder. A key below
// vgc (here vgc\Parameters, under CurrentControlSet) still counts.
TEST(MemoryRefusals, AProtonPrefixFromTheSteamCompatFolder) {
    TempFolder compat("memory-compat");
    std::filesystem::create_directories(compat / "pfx");
    peers::write_file(compat / "pfx" / "system.reg",
                      "[System\\\\CurrentControlSet\\\\Services\\\\vgc\\\\Parameters] 1\n");
    ReadGame read({{"STEAM_COMPAT_DATA_PATH", compat.path().string()}});
    ASSERT_TRUE(read.m_game.ok());
    read.start();
    ASSERT_TRUE(read.refused("anti-cheat installed: vgc")) << memory_status(read.m_bus).message;
}

TEST(MemoryRefusals, AnScExeThatNeverEndsIsEnded) {
    ReadGame read;
    ASSERT_TRUE(read.m_game.ok());
    const auto bin = read.m_home / "bin";
    // The script prints vgk at once, then sleeps 120 s.
    write_script(bin / "sc.exe", "echo 'SERVICE_NAME: vgk'\nsleep 120\n");
    peers::EnvGuard path("PATH");
    path.set((bin.string() + ":" + std::getenv("PATH")).c_str());
    read.start();
    // Each query is ended after 5 s and what it printed counts.
    ASSERT_TRUE(wait_for_status(read.m_bus, "refused Fake Game: anti-cheat installed: vgk", 60s))
        << memory_status(read.m_bus).message;
    // A stop while a query hangs does not wait for it.
    const auto before = std::chrono::steady_clock::now();
    read.stop();
    // The stop must return well within the script's 120 s sleep.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 60s);
}

// One signature with a wrong moduleSize, and one with the right size but a wrong sha256: matching
// the size does not skip the hash check.
TEST(MemoryRefusals, AnotherVersionOfTheGame) {
    TempFolder home("memory-version");
    const std::string sized_exe = unique_exe("sized"), hashed_exe = unique_exe("hashed");
    FakeGame sized(home / "a", sized_exe);
    FakeGame hashed(home / "b", hashed_exe);
    ASSERT_TRUE(sized.ok() && hashed.ok());
    // Opened only to learn the real module size, so the Hashed signature can carry a size that
    // matches.
    auto opened = memory_open_module(sized.pid(), sized_exe);
    ASSERT_TRUE(opened) << opened.error();
    write_signature(home.path(), "a.json", fake_signature("Sized", sized_exe, {{"moduleSize", 4096}}, score_values()));
    write_signature(home.path(), "b.json",
                    fake_signature("Hashed", hashed_exe,
                                   {{"sha256", std::string(64, 'a')}, {"moduleSize", opened->size}}, score_values()));
    Bus bus = bus_new();
    RunningPlugin plugin(home.path(), bus);
    ASSERT_TRUE(
        wait_for_status(bus, "refused Sized: module size " + std::to_string(opened->size) +
                                 " does not match the signature (4096): game version differs | "
                                 "refused Hashed: module hash does not match the signature: game version differs"))
        << memory_status(bus).message;
    EXPECT_FALSE(memory_status(bus).ok);
    EXPECT_TRUE(bus_snapshot(bus).stats.empty());
}

// Each game's signature matches its sha256, so the refusals come from the exe names alone.
TEST(MemoryRefusals, RiotAndProtectedGames) {
    TempFolder home("memory-names");
    std::vector<std::unique_ptr<FakeGame>> games;
    const char* const names[] = {"CS2.EXE", "lords.exe", "VALORANT-Win64-Shipping.exe"};
    for (const char* name : names) {
        games.push_back(std::make_unique<FakeGame>(home / name, name));
        ASSERT_TRUE(games.back()->ok());
        auto hash = memory_hash_file_sha256(games.back()->path());
        write_signature(home.path(), std::string(name) + ".json",
                        fake_signature(name, name, {{"sha256", hash ? *hash : ""}}, score_values()));
    }
    Bus bus = bus_new();
    RunningPlugin plugin(home.path(), bus);
    // The expected order follows the byte order of the signature file names (capitals first), not
    // the order in which they were written.
    ASSERT_TRUE(wait_for_status(bus,
                                "refused CS2.EXE: CS2.EXE is a VAC/anti-cheat protected multiplayer game | "
                                "refused VALORANT-Win64-Shipping.exe: VALORANT-Win64-Shipping.exe is a Riot game; Riot "
                                "blocks third-party memory access | "
                                "refused lords.exe: lords.exe is a Riot game; Riot blocks third-party memory access"))
        << memory_status(bus).message;
    EXPECT_TRUE(bus_snapshot(bus).stats.empty());
}

}  // namespace
}  // namespace quorrel
