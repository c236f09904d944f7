// The game table: the built-in table as the program carries it, games.json laid over it, and the
// one line on standard error for a games.json that is not a JSON object.
#include <gtest/gtest.h>

#include <set>

#include "detect_fixture.h"
#include "plugins/detect/game_table.h"

namespace quorrel {
namespace {

using detect_test::TempFolder;
using detect_test::write_file;

// Loads the table from `folder`, returning what went to standard error too.
std::pair<GameTable, std::string> load_capturing(const std::filesystem::path& folder) {
    ::testing::internal::CaptureStderr();
    // Capturing has to begin before load_game_table runs, so that any line it writes about a
    // broken games.json is caught. GetCapturedStderr ends the capture, so each call returns only
    // what its own load wrote.
    GameTable table = load_game_table(folder);
    return {std::move(table), ::testing::internal::GetCapturedStderr()};
}

// Checks the raw built-in text as the program carries it, not only the table it parses into.
TEST(GameTable, BuiltInTableAsCarried) {
    std::string_view text = builtin_games_json();
    // One member per line, CR LF line ends, keys already in table form, no key twice.
    ASSERT_TRUE(text.starts_with("{\r\n"));
    // The text may end either with the closing brace alone or with that brace followed by CR LF.
    ASSERT_TRUE(text.ends_with("}\r\n") || text.ends_with("}"));
    Json parsed = Json::parse(text);
    ASSERT_TRUE(parsed.is_object());
    // The other tests rely on this count of 361 built-in entries.
    EXPECT_EQ(parsed.size(), 361u);
    size_t lines = 0;
    // Counts CR LF pairs. Resuming the search at at + 2 steps past the pair just found, so no pair
    // is counted twice. 361 member lines plus the opening "{" line give at least 362, since a
    // final bare "}" has no CR LF after it.
    for (size_t at = text.find("\r\n"); at != std::string_view::npos; at = text.find("\r\n", at + 2)) ++lines;
    EXPECT_GE(lines, 362u);
    // The first LF sits one byte past the first CR LF only when that LF belongs to the pair.
    EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1) << "no bare line feeds";
    std::set<std::string> names;
    for (const auto& [key, value] : parsed.items()) {
        // Each key must already be in the form exe_stem_lower produces, so a normalised program
        // name finds its entry with no further conversion.
        EXPECT_EQ(exe_stem_lower(key), key);
        ASSERT_TRUE(value.is_string()) << key;
        EXPECT_FALSE(value.get<std::string>().empty()) << key;
        names.insert(value.get<std::string>());
    }
    // Several programs name one game.
    EXPECT_LT(names.size(), 361u);
    // First and last keys in their places.
    EXPECT_EQ(parsed.begin().key(), "fortniteclient-win64-shipping");
    // begin() and the element before end() are the first and last keys in the parsed object's
    // iteration order.
    EXPECT_EQ((--parsed.end()).key(), "duneawakening-win64-shipping");
}

// An empty folder has no games.json. Nothing goes to standard error, and the table holds exactly
// the 361 built-in entries.
TEST(GameTable, WithoutGamesJsonTheBuiltInKeys) {
    TempFolder folder;
    auto [table, err] = load_capturing(folder.path());
    EXPECT_EQ(err, "");
    EXPECT_EQ(table.size(), 361u);
    // The pairs cover keys with spaces, "!", dots and underscores, and several keys that share one
    // name.
    const std::pair<const char*, const char*> telling[] = {
        {"cs2", "Counter-Strike 2"},
        {"csgo", "Counter-Strike: Global Offensive"},
        {"dota2", "Dota 2"},
        {"league of legends", "League of Legends"},
        {"leagueclient", "League of Legends"},
        {"valorant-win64-shipping", "VALORANT"},
        {"rocketleague", "Rocket League"},
        {"f1_24", "F1 24"},
        {"f1_25", "F1 25"},
        {"beatsaber", "Beat Saber"},
        {"beat saber", "Beat Saber"},
        {"osu!", "osu!"},
        {"minecraft.windows", "Minecraft"},
        {"minecraftlauncher", "Minecraft"},
        {"pathofexile", "Path of Exile"},
        {"pathofexilesteam", "Path of Exile"},
        {"pathofexile_x64", "Path of Exile"},
        {"pathofexile_x64steam", "Path of Exile"},
        {"pathofexile2", "Path of Exile 2"},
        {"elitedangerous64", "Elite Dangerous"},
        {"eve", "EVE Online"},
        {"exefile", "EVE Online"},
        {"hearthstone", "Hearthstone"},
        {"deadbydaylight-win64-shipping", "Dead by Daylight"},
        {"fortniteclient-win64-shipping", "Fortnite"},
        {"client-win64-shipping", "Wuthering Waves"},
        {"gta5", "Grand Theft Auto V"},
        {"gta5_enhanced", "Grand Theft Auto V"},
        {"gtav", "Grand Theft Auto V"},
        {"rainbowsix", "Rainbow Six Siege"},
        {"rainbowsix_vulkan", "Rainbow Six Siege"},
        {"rainbowsix_be", "Rainbow Six Siege"},
        {"tekken8", "Tekken 8"},
        {"polaris-win64-shipping", "Tekken 8"},
        {"thefinals", "THE FINALS"},
        {"discovery-win64-shipping", "THE FINALS"},
        {"yuzu", "Nintendo Switch (Yuzu)"},
        {"retroarch", "RetroArch"},
        {"duneawakening-win64-shipping", "Dune: Awakening"},
    };
    for (const auto& [key, name] : telling) {
        auto it = table.find(key);
        ASSERT_NE(it, table.end()) << key;
        EXPECT_EQ(it->second, name) << key;
    }
}

// The file holds one override, one addition given as a full Windows path, three values that are
// not strings, two keys differing only in case, and a key with a non-ASCII capital.
TEST(GameTable, GamesJsonOverridesAndAdds) {
    TempFolder folder;
    // After C++ escaping, the JSON text holds C:\\Games\\Indie\\MyGame.EXE, which parses to
    // C:\Games\Indie\MyGame.EXE.
    write_file(folder / "games.json",
               "{\"cs2\": \"CS2 (scrims)\", \"C:\\\\Games\\\\Indie\\\\MyGame.EXE\": \"My Game\","
               " \"Other.exe\": 5, \"null one\": null, \"lists\": [\"x\"], \"twice\": \"first\", \"TWICE\": \"second\","
               " \"caf\xC3\x89.exe\": \"Caf\xC3\xA9\"}");
    auto [table, err] = load_capturing(folder.path());
    EXPECT_EQ(err, "");
    EXPECT_EQ(table.at("cs2"), "CS2 (scrims)");
    EXPECT_EQ(table.at("dota2"), "Dota 2") << "the other built-in entries stay";
    EXPECT_EQ(table.at("mygame"), "My Game") << "a full Windows path with .EXE gives the bare lower-case name";
    // Members whose value is a number, null or an array are dropped without a message; err stays
    // empty.
    EXPECT_EQ(table.count("other"), 0u);
    EXPECT_EQ(table.count("null one"), 0u);
    EXPECT_EQ(table.count("lists"), 0u);
    // "twice" and "TWICE" normalise to the same key, and the later member, "second", wins.
    EXPECT_EQ(table.at("twice"), "second");
    EXPECT_EQ(table.at("caf\xC3\xA9"), "Caf\xC3\xA9") << "lower-casing beyond ASCII";
    // 361 built-in entries plus "mygame", "twice" and the lower-cased café key give 364. "cs2"
    // replaces an existing entry, and the three non-string members add nothing.
    EXPECT_EQ(table.size(), 361u + 3u);
}

// Each broken file must give exactly one line on standard error: a fixed prefix, then the parser's
// message. The table must keep its built-in entries, including "cs2", which every case tries to
// change.
TEST(GameTable, BrokenGamesJsonIsReportedOnceAndIgnored) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // A byte-order mark, a comment and trailing text are all refused. An array or a lone string is
    // JSON, but it is not an object, and it gets the same message.
    const Case cases[] = {
        {"empty file", ""},
        {"byte-order mark", "\xEF\xBB\xBF{\"cs2\": \"BOM\"}"},
        {"array", "[{\"cs2\": \"Array\"}]"},
        {"string", "\"cs2\""},
        {"trailing text", "{\"cs2\": \"Trailing\"} x"},
        {"comment", "// mine\n{\"cs2\": \"Comment\"}"},
        {"syntax error", "{\"cs2\": \"Broken\",}"},
    };
    for (const auto& c : cases) {
        // A fresh folder for each case, so one case's file cannot leak into the next.
        TempFolder folder;
        write_file(folder / "games.json", c.bytes);
        auto [table, err] = load_capturing(folder.path());
        // The message names the full games.json path, in the form the filesystem library prints
        // it.
        const std::string prefix = "[detect] " + (folder / "games.json").string() + " is not valid JSON, ignored: ";
        // rfind with position 0 equal to 0 is a starts-with test.
        EXPECT_EQ(err.rfind(prefix, 0), 0u) << c.name << ": " << err;
        // The + 1 accounts for the trailing newline, so at least one character of the parser's
        // message must sit between the prefix and that newline.
        EXPECT_GT(err.size(), prefix.size() + 1) << c.name << ": the parser's message follows";
        // The only newline is the last character, so the output is exactly one terminated line.
        EXPECT_EQ(err.find('\n'), err.size() - 1) << c.name << ": one line";
        EXPECT_EQ(table.size(), 361u) << c.name;
        EXPECT_EQ(table.at("cs2"), "Counter-Strike 2") << c.name;
    }
}

// In these cases games.json cannot be used at all: a folder where the file should be, bytes that
// are not UTF-8, and a config folder that does not exist. Each falls back to the built-in table
// with nothing written to standard error.
TEST(GameTable, UnreadableGamesJsonIsIgnoredSilently) {
    {
        TempFolder folder;
        std::filesystem::create_directories(folder / "games.json");  // a folder of that name
        auto [table, err] = load_capturing(folder.path());
        EXPECT_EQ(err, "");
        EXPECT_EQ(table.size(), 361u);
    }
    {
        TempFolder folder;
        // A lone \xE9 byte is not valid UTF-8. The whole file is ignored, so "cs2" keeps its
        // built-in name, and unlike the syntax errors above, no line is written.
        write_file(folder / "games.json", "{\"cs2\": \"Latin-1 \xE9\"}");  // not UTF-8
        auto [table, err] = load_capturing(folder.path());
        EXPECT_EQ(err, "");
        EXPECT_EQ(table.at("cs2"), "Counter-Strike 2");
    }
    {
        auto [table, err] = load_capturing("/nonexistent/quorrel/config");
        EXPECT_EQ(err, "");
        EXPECT_EQ(table.size(), 361u);
    }
}

TEST(GameTable, NameHelpers) {
    const std::pair<const char*, const char*> stems[] = {
        {"C:\\Games\\CS2.EXE", "cs2"},
        {"/home/ann/games/eldenring.exe", "eldenring"},
        {"cs2", "cs2"},
        {"Osu!.exe", "osu!"},
        {".exe", ""},
        {"game.exe.bak", "game.exe.bak"},
        {"folder/", ""},
        {"Z:\\home\\ann\\Game.Exe", "game"},
        {"\xC3\x89LDEN.exe", "\xC3\xA9lden"},
    };
    // exe_stem_lower splits the folder off at either kind of slash and drops ".exe" only at the
    // very end, in any letter case; it lower-cases non-ASCII letters too. ".exe" alone and
    // "folder/" leave an empty stem, and "game.exe.bak" keeps its ".exe".
    for (const auto& [in, out] : stems) EXPECT_EQ(exe_stem_lower(in), out) << in;
    // path_lower_slashes turns backslashes into forward slashes and lower-cases the rest, keeping
    // spaces, parentheses and a trailing slash.
    EXPECT_EQ(path_lower_slashes("C:\\Program Files (x86)\\Steam\\SteamApps"), "c:/program files (x86)/steam/steamapps");
    EXPECT_EQ(path_lower_slashes("/already/plain/"), "/already/plain/");
    EXPECT_EQ(path_lower_slashes("/\xC3\x89t\xC3\xA9"), "/\xC3\xA9t\xC3\xA9");
}

}  // namespace
}  // namespace quorrel
