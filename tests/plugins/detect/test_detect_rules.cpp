// The rules of a detection pass on hand-made scans: which source wins, how each answer is named,
// the title rule, keeping the last game, and the small text helpers of the OBS part.
#include <gtest/gtest.h>

#include "plugins/detect/detect_pass.h"

namespace quorrel {
namespace {

// Program keys mapped to display names. "Elden Ring" differs from the Steam name "ELDEN RING", so
// the expected name shows which source named the answer.
const GameTable kTable = {{"cs2", "Counter-Strike 2"}, {"eldenring", "Elden Ring"}, {"dota2", "Dota 2"}};

// Each entry holds an install folder, an app id and a name. The cases below match process paths
// against these folders ignoring case.
std::vector<SteamApp> steam_apps() {
    return {SteamApp{"/games/steamapps/common/elden ring/", "1245620", "ELDEN RING"},
            SteamApp{"/games/steamapps/common/hades/", "1145360", "Hades"}};
}

// An empty title stands for a process without a window, which some rules require.
DetectProcess process(std::string exe, std::string title = "", std::string path = "") {
    return DetectProcess{std::move(exe), std::move(title), std::move(path)};
}

// Puts fullscreen last in the argument list so the path can default to empty.
DetectForeground foreground(std::string exe, std::string title, bool fullscreen, std::string path = "") {
    return DetectForeground{std::move(exe), std::move(title), std::move(path), fullscreen};
}

struct Case {
    const char* name;
    WindowScan scan;
    std::optional<ObsCapture> capture;
    bool with_steam;
    DetectCandidate expected;  // name, app, exe, via
};

TEST(DetectRules, FirstRuleThatAnswersWins) {
    // Both paths differ in case from the Steam folders and lie in subfolders, so a Steam match is
    // a case-insensitive prefix match on the path.
    const std::string elden_path = "/Games/steamapps/common/ELDEN RING/Game/eldenring.exe";
    const std::string hades_path = "/games/SteamApps/Common/Hades/x64/Hades";
    // These cases fix the rules. A capture counts only if its program runs and is not on the
    // non-game list; it is named by the Steam name, then the table, then its title, then its exe.
    // A foreground in the table or under Steam beats the list order. Table programs are then taken
    // in list order. A Steam match without a window, an untitled or non-full-screen window and
    // explorer all give nothing.
    std::vector<Case> cases = {
        {"nothing runs", {}, std::nullopt, true, {"", "", "", "none"}},
        {"capture of a browser the table does not know",
         {{process("chrome", "Twitch - Chrome")}, std::nullopt},
         ObsCapture{"Twitch - Chrome", "chrome"},
         true,
         {"", "", "", "none"}},
        {"capture of a browser, a known game runs",
         {{process("chrome"), process("cs2")}, std::nullopt},
         ObsCapture{"Twitch", "chrome"},
         true,
         {"Counter-Strike 2", "", "cs2", "process"}},
        {"capture of an unknown running program is named by its title",
         {{process("mygame")}, std::nullopt},
         ObsCapture{"My Game: Deluxe", "mygame"},
         true,
         {"My Game: Deluxe", "", "mygame", "obs"}},
        {"capture without a title is named by its program",
         {{process("mygame")}, std::nullopt},
         ObsCapture{"", "mygame"},
         true,
         {"mygame", "", "mygame", "obs"}},
        {"capture of a program that does not run",
         {{process("dota2")}, foreground("cs2", "Counter-Strike 2", true)},
         ObsCapture{"ELDEN RING", "eldenring"},
         true,
         {"Counter-Strike 2", "", "cs2", "foreground"}},
        {"capture with a Steam match names the app",
         {{process("eldenring", "", elden_path)}, std::nullopt},
         ObsCapture{"ELDEN RING\xE2\x84\xA2", "eldenring"},
         true,
         {"ELDEN RING", "1245620", "eldenring", "obs"}},
        {"the same capture without the Steam index: the table, no app",
         {{process("eldenring", "", elden_path)}, std::nullopt},
         ObsCapture{"ELDEN RING", "eldenring"},
         false,
         {"Elden Ring", "", "eldenring", "obs"}},
        {"capture of a known game beats the foreground",
         {{process("eldenring"), process("cs2")}, foreground("cs2", "cs2", true)},
         ObsCapture{"x", "eldenring"},
         true,
         {"Elden Ring", "", "eldenring", "obs"}},
        {"foreground with a Steam path",
         {{process("hades")}, foreground("hades", "Hades", false, hades_path)},
         std::nullopt,
         true,
         {"Hades", "1145360", "hades", "foreground"}},
        {"foreground without a path takes the first process's path",
         {{process("hades", "", hades_path)}, foreground("hades", "Hades", false)},
         std::nullopt,
         true,
         {"Hades", "1145360", "hades", "foreground"}},
        {"foreground in the table",
         {{process("dota2"), process("cs2")}, foreground("cs2", "Counter-Strike 2", false)},
         std::nullopt,
         true,
         {"Counter-Strike 2", "", "cs2", "foreground"}},
        {"first running program of the table",
         {{process("bash"), process("dota2"), process("cs2")}, foreground("code", "main.cpp", false)},
         std::nullopt,
         true,
         {"Dota 2", "", "dota2", "process"}},
        {"Steam match of a program with a window",
         {{process("hades", "Hades", hades_path)}, std::nullopt},
         std::nullopt,
         true,
         {"Hades", "1145360", "hades", "process"}},
        {"no Steam match for a program without a window",
         {{process("hades", "", hades_path)}, std::nullopt},
         std::nullopt,
         true,
         {"", "", "", "none"}},
        {"full-screen unknown program",
         {{process("somegame")}, foreground("somegame", "Some Game", true)},
         std::nullopt,
         true,
         {"Some Game", "", "somegame", "fullscreen"}},
        {"full-screen explorer is never a game",
         {{process("explorer")}, foreground("explorer", "Desktop", true)},
         std::nullopt,
         true,
         {"", "", "", "none"}},
        {"full-screen window without a title",
         {{process("somegame")}, foreground("somegame", "", true)},
         std::nullopt,
         true,
         {"", "", "", "none"}},
        {"a window that is not full-screen",
         {{process("somegame")}, foreground("somegame", "Some Game", false)},
         std::nullopt,
         true,
         {"", "", "", "none"}},
    };
    // Each case gets fresh memory, so no previous answer carries over between cases.
    for (const auto& c : cases) {
        DetectMemory memory;
        if (c.with_steam) memory.steam = steam_apps();
        EXPECT_EQ(detect_choose(c.scan, c.capture, kTable, memory), c.expected) << c.name;
    }
}

// The title must start with exactly "Minecraft", optionally followed by one asterisk, then
// whitespace and more text. The check is case-sensitive and anchored at the start.
TEST(DetectRules, MinecraftTitles) {
    struct TitleCase {
        const char* title;
        bool matches;
    };
    const TitleCase cases[] = {
        {"Minecraft 1.20.1", true},          {"Minecraft* 1.20.1", true},
        {"Minecraft  1.21 - Singleplayer", true}, {"Minecraft\t1", true},
        {"Minecraft", false},                {"Minecraft Launcher", false},
        {"Minecraft*", false},               {"Minecraft** 1.20", false},
        {"Minecraft1.20", false},            {"minecraft 1.20.1", false},
        {"The Minecraft 1.20", false},
    };
    for (const auto& c : cases) {
        DetectMemory memory;
        WindowScan scan{{process("bash"), process("java", c.title)}, std::nullopt};
        // The answer's exe is always "javaw", even though the process here is "java". The bash
        // process listed first is passed over.
        DetectCandidate expected = c.matches ? DetectCandidate{"Minecraft", "", "javaw", "title"}
                                             : DetectCandidate{"", "", "", "none"};
        EXPECT_EQ(detect_choose(scan, std::nullopt, kTable, memory), expected) << c.title;
    }
    // Only when nothing else found a game.
    DetectMemory memory;
    WindowScan scan{{process("java", "Minecraft 1.20.1"), process("cs2")}, std::nullopt};
    // The Minecraft window is listed first, yet the table rule wins: the title rule answers only
    // when no other rule does.
    EXPECT_EQ(detect_choose(scan, std::nullopt, kTable, memory).via, "process");
}

TEST(DetectRules, KeepsTheLastGameWhileItsProgramRuns) {
    DetectMemory memory;
    // Found only by the full-screen rule.
    WindowScan playing{{process("somegame"), process("code")}, foreground("somegame", "Some Game", true)};
    DetectCandidate found{"Some Game", "", "somegame", "fullscreen"};
    // This pass also stores the answer in memory.previous, which the next passes rely on.
    EXPECT_EQ(detect_choose(playing, std::nullopt, kTable, memory), found);
    // The user switches to the editor: the game still runs, so it stays, still "via" fullscreen.
    WindowScan switched{{process("somegame"), process("code")}, foreground("code", "notes", false)};
    // Called twice to show the kept answer is stable from pass to pass, with its via unchanged.
    EXPECT_EQ(detect_choose(switched, std::nullopt, kTable, memory), found);
    EXPECT_EQ(detect_choose(switched, std::nullopt, kTable, memory), found);
    // The game ends: no game, and the memory is cleared.
    WindowScan ended{{process("code")}, foreground("code", "notes", false)};
    EXPECT_EQ(detect_choose(ended, std::nullopt, kTable, memory), (DetectCandidate{"", "", "", "none"}));
    EXPECT_FALSE(memory.previous);
    // A program of the same name starting later is not the old game any more.
    WindowScan again{{process("somegame"), process("code")}, foreground("code", "notes", false)};
    // With the memory cleared and a window that is not full-screen, no rule takes "somegame".
    EXPECT_EQ(detect_choose(again, std::nullopt, kTable, memory).via, "none");

    // A known game found full-screen through the foreground is found again by its process.
    DetectMemory known;
    WindowScan cs2_front{{process("cs2")}, foreground("cs2", "Counter-Strike 2", true)};
    EXPECT_EQ(detect_choose(cs2_front, std::nullopt, kTable, known).via, "foreground");
    WindowScan cs2_behind{{process("cs2"), process("code")}, foreground("code", "notes", false)};
    // A table game stays found without the foreground, but its via changes to "process", since the
    // table rule answers by itself.
    EXPECT_EQ(detect_choose(cs2_behind, std::nullopt, kTable, known), (DetectCandidate{"Counter-Strike 2", "", "cs2", "process"}));
}

TEST(DetectRules, StatusText) {
    // The format is the name followed by the via in parentheses; an answer with via "none" reads
    // "no game".
    EXPECT_EQ(detect_status_text({"Counter-Strike 2", "", "cs2", "process"}), "Counter-Strike 2 (process)");
    EXPECT_EQ(detect_status_text({"", "", "", "none"}), "no game");
}

TEST(DetectRules, UnescapeObsWindow) {
    // Only "#3A" (either letter case) and "#22" are replaced, with ':' and '#'. The text is
    // scanned once, so "#223A" gives "#3A". Other codes, incomplete codes and multi-byte
    // characters pass through unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"Title#3A Part 2", "Title: Part 2"}, {"a#3ab", "a:b"},     {"x#22y", "x#y"},
        {"#223A", "#3A"},                     {"#3", "#3"},         {"#2", "#2"},
        {"#3B#21", "#3B#21"},                 {"", ""},             {"plain.exe", "plain.exe"},
        {"\xC3\xA9t\xC3\xA9#3A", "\xC3\xA9t\xC3\xA9:"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(detect_unescape_obs_window(in), out) << in;
}

TEST(DetectRules, ObsX11Window) {
    struct Case {
        std::string setting;
        std::optional<std::tuple<uint32_t, std::string, std::string>> window;
    };
    // The setting holds the id, the title and the class, separated by CRLF. The split is at the
    // first and last CRLF, so a title may contain CRLF. Empty titles and classes are allowed. The
    // id must be a positive decimal that fits 32 bits: -1, 0 and one past the 32-bit range are
    // refused, as is the colon-separated Windows form.
    const Case cases[] = {
        {"4194307\r\nStrange Quest: Reloaded\r\nDetectTest", {{4194307u, "Strange Quest: Reloaded", "DetectTest"}}},
        {"12\r\nTwo\r\nlines\r\nGame", {{12u, "Two\r\nlines", "Game"}}},
        {"12\r\n\r\n", {{12u, "", ""}}},
        {"", std::nullopt},                      // no window chosen
        {"12\r\nTitle only", std::nullopt},     // no class
        {"x\r\nTitle\r\nGame", std::nullopt},  // no window id
        {"-1\r\nTitle\r\nGame", std::nullopt},
        {"0\r\nTitle\r\nGame", std::nullopt},
        {"4294967296\r\nTitle\r\nGame", std::nullopt},
        {"Counter-Strike 2:SDL:cs2.exe", std::nullopt},  // the Windows form
    };
    for (const auto& c : cases) {
        auto window = detect_parse_x11_window(c.setting);
        ASSERT_EQ(window.has_value(), c.window.has_value()) << c.setting;
        // A refused setting has nothing more to check.
        if (!window) continue;
        EXPECT_EQ(window->id, std::get<0>(*c.window)) << c.setting;
        EXPECT_EQ(window->title, std::get<1>(*c.window)) << c.setting;
        EXPECT_EQ(window->window_class, std::get<2>(*c.window)) << c.setting;
    }
}

TEST(DetectRules, SceneLine) {
    // Present parts are joined with a separator. A missing scene is left out, and with no parts at
    // all the line is empty.
    EXPECT_EQ(detect_scene_line("Main", true, true), "Main \xC2\xB7 LIVE \xC2\xB7 REC");
    EXPECT_EQ(detect_scene_line("Main", false, false), "Main");
    EXPECT_EQ(detect_scene_line(std::nullopt, false, true), "REC");
    EXPECT_EQ(detect_scene_line(std::nullopt, true, false), "LIVE");
    EXPECT_EQ(detect_scene_line(std::nullopt, false, false), "");
}

TEST(DetectRules, NonGameLists) {
    // Program names match exactly: "Explorer" in a different case and the empty name are not on
    // the list.
    for (const char* exe : {"explorer", "chrome", "obs", "obs64", "steam", "steamwebhelper", "snippingtool"})
        EXPECT_TRUE(is_non_game_program(exe)) << exe;
    for (const char* exe : {"Explorer", "cs2", "", "javaw"}) EXPECT_FALSE(is_non_game_program(exe)) << exe;
    for (const char* id : {"228980", "250820", "1494460", "4099820"}) EXPECT_TRUE(is_non_game_app_id(id)) << id;
    // App ids match as whole strings: ids that are a prefix or an extension of a listed id are not
    // on the list.
    for (const char* id : {"570", "730", "22898", "2289800"}) EXPECT_FALSE(is_non_game_app_id(id)) << id;
}

}  // namespace
}  // namespace quorrel
