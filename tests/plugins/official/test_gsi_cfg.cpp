/*
 * Tests the game-state integration helpers: reading the listener port from the settings,
 * accepting, making and matching auth tokens, building the cfg text, and writing that file into a
 * game folder found through the settings, an action argument or the Steam libraries. The write
 * tests build a TempSteam tree, call gsi_write_cfg or gsi_install_action with GsiInstallArgs, and
 * compare the file on disk with gsi_cfg_text for the same port, token and sections. A write whose
 * text matches the file already there reports that nothing was written, and a refused folder must
 * leave the whole tree as it was.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "peers/temp_steam.h"
#include "plugins/official/gsi.h"

namespace quorrel {
namespace {

std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

const std::vector<std::string> kDotaSections = {"provider", "map", "player", "hero"};

// Only whole integers from 1 to 65535 are taken. Zero, values out of range, negatives, fractions,
// 7653.0 given as a float, text and null all give back the default passed in, 7654 here.
TEST(GsiPort, Table) {
    struct Case {
        Json settings;
        uint16_t expected;
    };
    const Case cases[] = {
        {Json::object(), 7654},
        {{{"port", 0}}, 7654},
        {{{"port", 65536}}, 7654},
        {{{"port", 70000}}, 7654},
        {{{"port", -1}}, 7654},
        {{{"port", 7653.5}}, 7654},
        {{{"port", 7653.0}}, 7654},
        {{{"port", "7653"}}, 7654},
        {{{"port", nullptr}}, 7654},
        {{{"port", 1}}, 1},
        {{{"port", 65535}}, 65535},
        {{{"port", 7653}}, 7653},
    };
    for (const auto& c : cases) EXPECT_EQ(gsi_port_from_settings(c.settings, 7654), c.expected) << c.settings.dump();
}

// The table accepts 16 to 128 characters of ASCII letters, digits, underscores and hyphens.
// Anything else is refused, including spaces, quotes, newlines, an accented letter, a number and
// null.
TEST(GsiToken, AcceptableTable) {
    struct Case {
        Json token;
        bool ok;
    };
    const Case cases[] = {
        {"0123456789abcdef", true},
        {"0123456789abcde", false},                     // 15 characters
        {std::string(128, 'a'), true},
        {std::string(129, 'a'), false},
        {"CCWJu64ZV3JHDT8hZc", true},
        {"abc_DEF-123456789", true},
        {"0123456789abcdef\"\n}", false},               // would break out of the cfg file's quotes
        {"0123456789abcdef xyz", false},
        {"0123456789abcdeé", false},
        {12345678901234567, false},
        {nullptr, false},
    };
    for (const auto& c : cases) EXPECT_EQ(gsi_token_acceptable(c.token), c.ok) << c.token.dump();
}

// Two draws that differ show the token is not a fixed value. Its 32 lower-case hex characters also
// pass gsi_token_acceptable.
TEST(GsiToken, NewTokensAreRandomLowerHex) {
    auto a = gsi_new_token();
    auto b = gsi_new_token();
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_EQ(a->size(), 32u);
    EXPECT_NE(*a, *b);
    EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_TRUE(gsi_token_acceptable(Json(*a)));
}

// A match needs payload.auth.token to be text equal to the expected token, character for
// character. A change of case, one character more or less, a number, an auth that is not an
// object, a missing auth or a payload that is not an object all fail.
TEST(GsiToken, MatchesTable) {
    const std::string token = "0123456789abcdef0123456789abcdef";
    struct Case {
        Json payload;
        bool ok;
    };
    const Case cases[] = {
        {{{"auth", {{"token", token}}}}, true},
        {{{"auth", {{"token", "0123456789abcdef0123456789abcdeF"}}}}, false},
        {{{"auth", {{"token", token + "0"}}}}, false},
        {{{"auth", {{"token", token.substr(1)}}}}, false},
        {{{"auth", {{"token", 5}}}}, false},
        {{{"auth", "x"}}, false},
        {{{"provider", {}}}, false},
        {Json::array(), false},
    };
    for (const auto& c : cases) EXPECT_EQ(gsi_token_matches(c.payload, token), c.ok) << c.payload.dump();
}

TEST(GsiCfg, ExactText) {
    // The expected text has four-space indents, a uri built from the port, the token inside auth,
    // and each section listed with the value "1", in the order given.
    std::string expected =
        "\"Quorrel Desktop\"\n"
        "{\n"
        "    \"uri\" \"http://127.0.0.1:7654/\"\n"
        "    \"timeout\" \"5.0\"\n"
        "    \"buffer\" \"0.1\"\n"
        "    \"throttle\" \"0.1\"\n"
        "    \"heartbeat\" \"10.0\"\n"
        "    \"auth\"\n"
        "    {\n"
        "        \"token\" \"0123456789abcdef\"\n"
        "    }\n"
        "    \"data\"\n"
        "    {\n"
        "        \"provider\" \"1\"\n"
        "        \"map\" \"1\"\n"
        "        \"player\" \"1\"\n"
        "        \"hero\" \"1\"\n"
        "    }\n"
        "}\n";
    EXPECT_EQ(gsi_cfg_text(7654, "0123456789abcdef", kDotaSections), expected);
    EXPECT_TRUE(gsi_format_data_line({}).empty());
    // With no sections, the data block keeps an empty line between its braces, because the data
    // line formats to an empty string.
    EXPECT_NE(gsi_cfg_text(1, "t", {}).find("    \"data\"\n    {\n\n    }\n}\n"), std::string::npos);
}

// Dota 2 arguments: a fixed 32-character token, the Steam folder "dota 2 beta", the cfg subfolder,
// the file name, the four sections, port 7654, and a Steam library list that holds only the
// temporary root.
GsiInstallArgs dota_args(const peers::TempSteam& steam, Json settings = Json::object()) {
    return GsiInstallArgs{"0123456789abcdef0123456789abcdef", std::move(settings), "dota 2 beta",
                          "game/dota/cfg/gamestate_integration", "gamestate_integration_quorrel.cfg", kDotaSections,
                          7654, std::vector<std::filesystem::path>{steam.root()}};
}

// The game is installed in the Steam root itself, and with no cfgDir setting its folder is found
// through the library lookup. A second call finds identical bytes and reports nothing written,
// while a new port changes the text and forces a write.
TEST(GsiWriteCfg, SteamLookupWritesOnceThenFindsIdenticalBytes) {
    peers::TempSteam steam;
    auto game = steam.install_game(steam.root(), "dota 2 beta", "570");
    auto args = dota_args(steam);
    auto first = gsi_write_cfg(args, Json(nullptr));
    ASSERT_TRUE(first) << first.error();
    EXPECT_TRUE(first->written);
    auto expected_path = game / "game/dota/cfg/gamestate_integration" / "gamestate_integration_quorrel.cfg";
    EXPECT_EQ(first->path, expected_path);
    EXPECT_EQ(read_all(expected_path), gsi_cfg_text(7654, args.token, kDotaSections));
    auto second = gsi_write_cfg(args, Json(nullptr));
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->written);
    // Another port changes the text: written again.
    args.port = 7000;
    auto third = gsi_write_cfg(args, Json(nullptr));
    ASSERT_TRUE(third);
    EXPECT_TRUE(third->written);
}

// CS2 arguments: the file goes straight into game/csgo/cfg, with only the provider section, on
// port 7653.
GsiInstallArgs cs2_args(const peers::TempSteam& steam, Json settings = Json::object()) {
    return GsiInstallArgs{"0123456789abcdef0123456789abcdef", std::move(settings), "Counter-Strike Global Offensive",
                          "game/csgo/cfg", "gamestate_integration_quorrel.cfg", {"provider"},
                          7653, std::vector<std::filesystem::path>{steam.root()}};
}

// Every entry below a folder, so a refused folder can be shown to leave everything as it was.
std::vector<std::filesystem::path> tree(const std::filesystem::path& root) {
    // The list is sorted so that two snapshots compare equal whatever order the directory
    // iteration gives.
    std::vector<std::filesystem::path> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) out.push_back(entry.path());
    std::sort(out.begin(), out.end());
    return out;
}

// "cfgDir" and the action's "dir" name the game's install folder, below which the game reads its
// cfg subfolder; a folder that already ends with that subfolder (the cfg folder itself, as older
// configurations hold) is used as it stands. Either is taken only when the game's own folder
// (game/csgo, game/dota) is there: any other folder is refused, and nothing is written or made.
TEST(GsiWriteCfg, FolderChoices) {
    peers::TempSteam steam;
    const auto cs2 = steam.base() / "Counter-Strike Global Offensive";
    const auto dota = steam.base() / "dota 2 beta";
    const auto other = steam.base() / "other";
    std::filesystem::create_directories(cs2 / "game/csgo/cfg");
    std::filesystem::create_directories(dota / "game/dota/cfg");  // no gamestate_integration yet
    // "other" has game/dota but no cfg folder. It is accepted as a Dota install folder when passed
    // as "dir", and the write makes the cfg subfolder below it.
    std::filesystem::create_directories(other / "game/dota");
    const std::string file = "gamestate_integration_quorrel.cfg";
    const std::string dota_cfg = "game/dota/cfg/gamestate_integration";
    // The refusal text is appended to the folder exactly as given, so each expected error begins
    // with the rejected path.
    const std::string cs2_refused =
        " is neither the game's install folder nor its cfg folder: the install folder "
        "holds game/csgo, and the cfg folder is game/csgo/cfg inside it";
    const std::string dota_refused =
        " is neither the game's install folder nor its cfg folder: the install folder "
        "holds game/dota, and the cfg folder is " +
        dota_cfg + " inside it";
    struct Case {
        const char* name;
        bool dota;
        Json settings;
        Json argument;
        std::filesystem::path expected;  // the file's path; empty: the error below
        std::string error;
    };
    // clang-format off
    const Case cases[] = {
        {"cs2 install folder", false, {{"cfgDir", cs2.string()}}, nullptr, cs2 / "game/csgo/cfg" / file, ""},
        {"cs2 cfg folder", false, {{"cfgDir", (cs2 / "game/csgo/cfg").string()}}, nullptr, cs2 / "game/csgo/cfg" / file,
         ""},
        {"cs2 cfg folder with a trailing slash", false, {{"cfgDir", (cs2 / "game/csgo/cfg").string() + "/"}}, nullptr,
         cs2 / "game/csgo/cfg" / file, ""},
        {"cs2 folder one level down", false, {{"cfgDir", (cs2 / "game").string()}}, nullptr, {},
         (cs2 / "game").string() + cs2_refused},
        {"cs2 game folder", false, {{"cfgDir", (cs2 / "game/csgo").string()}}, nullptr, {},
         (cs2 / "game/csgo").string() + cs2_refused},
        {"cs2 folder ending in cfg alone", false, {{"cfgDir", (cs2 / "cfg").string()}}, nullptr, {},
         (cs2 / "cfg").string() + cs2_refused},
        {"cs2 mistyped install folder", false, {{"cfgDir", (steam.base() / "Counter-Strike").string()}}, nullptr, {},
         (steam.base() / "Counter-Strike").string() + cs2_refused},
        {"cs2 cfg folder of a missing install", false, {{"cfgDir", (other / "game/csgo/cfg").string()}}, nullptr, {},
         (other / "game/csgo/cfg").string() + cs2_refused},
        {"dota install folder", true, {{"cfgDir", dota.string()}}, nullptr, dota / dota_cfg / file, ""},
        {"dota cfg folder, made below game/dota", true, {{"cfgDir", (dota / dota_cfg).string()}}, nullptr,
         dota / dota_cfg / file, ""},
        {"dota cfg folder without its last part", true, {{"cfgDir", (dota / "game/dota/cfg").string()}}, nullptr, {},
         (dota / "game/dota/cfg").string() + dota_refused},
        {"dota cfg folder of a mistyped install", true, {{"cfgDir", (steam.base() / "dota 2" / dota_cfg).string()}},
         nullptr, {}, (steam.base() / "dota 2" / dota_cfg).string() + dota_refused},
        {"dir before cfgDir", true, {{"cfgDir", dota.string()}}, {{"dir", other.string()}}, other / dota_cfg / file, ""},
        {"refused dir, though cfgDir is right", true, {{"cfgDir", dota.string()}}, {{"dir", cs2.string()}}, {},
         cs2.string() + dota_refused},
        {"empty dir falls back to cfgDir", true, {{"cfgDir", dota.string()}}, {{"dir", ""}}, dota / dota_cfg / file,
         ""},
        {"dir that is not a text", true, {{"cfgDir", dota.string()}}, {{"dir", 5}}, dota / dota_cfg / file, ""},
        {"empty dir, no cfgDir: Steam", true, Json::object(), {{"dir", ""}}, {},
         "dota 2 beta not found in the Steam libraries; pass { dir } or set cfgDir"},
        {"relative cfgDir", true, {{"cfgDir", "relative/cfg"}}, nullptr, {}, "dir must be an absolute path"},
        {"relative dir", true, {{"cfgDir", dota.string()}}, {{"dir", "cfg"}}, {}, "dir must be an absolute path"},
    };
    // clang-format on
    for (const auto& c : cases) {
        // The settings go into the arguments, and the case's argument is the action's input. A
        // null argument leaves the choice to cfgDir or to Steam.
        auto args = c.dota ? dota_args(steam, c.settings) : cs2_args(steam, c.settings);
        // The snapshot taken before the call lets a refused case show that it created or changed
        // nothing.
        const auto before = tree(steam.base());
        auto result = gsi_install_action(args, c.argument);
        if (c.expected.empty()) {
            ASSERT_FALSE(result) << c.name;
            EXPECT_EQ(result.error(), c.error) << c.name;
            EXPECT_EQ(tree(steam.base()), before) << c.name;
            continue;
        }
        ASSERT_TRUE(result) << c.name << ": " << result.error();
        // On success the action answers with the written file's path and asks for the game to be
        // restarted.
        EXPECT_EQ(*result, Json("Wrote " + c.expected.string() + ". Restart the game so it reads the file.")) << c.name;
        EXPECT_EQ(read_all(c.expected), gsi_cfg_text(args.port, args.token, args.sections)) << c.name;
    }
}

// A process that ended while it wrote the cfg file left its temporary file, token and all; the next
// write (even one that finds the file as it should be) removes it, and only such files.
TEST(GsiWriteCfg, StaleTemporaryFilesOfEndedProcessesAreRemoved) {
    peers::TempSteam steam;
    const auto game = steam.base() / "dota 2 beta";
    std::filesystem::create_directories(game / "game/dota");
    auto args = dota_args(steam, Json{{"cfgDir", game.string()}});
    const auto folder = game / "game/dota/cfg/gamestate_integration";
    // The first write makes the folder and the file, so the second write below finds identical
    // text.
    ASSERT_TRUE(gsi_write_cfg(args, Json(nullptr)));

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves at once through _exit, skipping the parent's test-framework teardown and
    // exit handlers.
    if (child == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);  // now an id of no running process
    const std::string dead = std::to_string(child);
    // The parent process stands in for a writer that is still running, since its id belongs to a
    // live process.
    const std::string alive = std::to_string(::getppid());
    const std::string cfg = "gamestate_integration_quorrel.cfg";
    const auto stale = folder / (cfg + "." + dead + ".tmp");
    peers::write_file(stale, "\"token\" \"0123456789abcdef0123456789abcdef\"");
    // Each kept path breaks the stale pattern in one way: a running writer, another file's name,
    // an id that is not a number, or an extra suffix. Only "<cfg>.<id>.tmp" files of ended
    // processes are removed.
    const std::filesystem::path kept[] = {
        folder / (cfg + "." + alive + ".tmp"),  // its writer still runs
        folder / ("other.cfg." + dead + ".tmp"),
        folder / (cfg + ".12x.tmp"),
        folder / (cfg + "." + dead + ".tmp.bak"),
    };
    for (const auto& path : kept) peers::write_file(path, "x");
    // A directory whose name fits the pattern is left alone, because only files are removed.
    std::filesystem::create_directory(folder / (cfg + ".1.tmp"));  // not a file

    auto again = gsi_write_cfg(args, Json(nullptr));
    ASSERT_TRUE(again) << again.error();
    // The text is unchanged, so nothing is written, yet the stale file is still removed.
    EXPECT_FALSE(again->written);
    EXPECT_FALSE(std::filesystem::exists(stale));
    for (const auto& path : kept) EXPECT_TRUE(std::filesystem::exists(path)) << path;
    EXPECT_TRUE(std::filesystem::is_directory(folder / (cfg + ".1.tmp")));

    // A write of new text goes through a temporary file only its owner can read.
    peers::write_file(stale, "x");
    // The port change forces new text, so this time the write really happens, with the stale file
    // put back first.
    args.port = 7000;
    auto written = gsi_write_cfg(args, Json(nullptr));
    ASSERT_TRUE(written) << written.error();
    EXPECT_TRUE(written->written);
    EXPECT_FALSE(std::filesystem::exists(stale));
    struct stat st {};
    ASSERT_EQ(::stat(written->path.c_str(), &st), 0);
    // The written file has mode 0600: its owner may read and write it, and no one else may.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(GsiWriteCfg, UnwritableFolderGivesTheSystemError) {
    peers::TempSteam steam;
    const auto game = steam.base() / "dota 2 beta";
    std::filesystem::create_directories(game / "game/dota");
    // A regular file stands where the cfg folder belongs, so the gamestate_integration folder
    // cannot be made below it.
    std::ofstream(game / "game/dota/cfg") << "x";  // a file where the cfg folder should be
    auto result = gsi_write_cfg(dota_args(steam, Json{{"cfgDir", game.string()}}), Json(nullptr));
    ASSERT_FALSE(result);
    // The error carries the system's message, so it is not empty.
    EXPECT_FALSE(result.error().empty());
}

}  // namespace
}  // namespace quorrel
