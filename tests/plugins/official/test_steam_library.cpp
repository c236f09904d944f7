/*
 * Tests the Steam helpers from the smallest piece up. First come single VDF lines and the first
 * value for a key in a whole text, then library paths pulled from libraryfolders.vdf with
 * kSteamLibraryPathPattern, then a path list that drops duplicates. The tests that use TempSteam
 * build a real Steam tree under a temporary base, install game folders into it and write its
 * libraryfolders.vdf. They then check which game folder the search returns.
 */
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <filesystem>
#include <fstream>

#include "plugins/official/steam_library.h"
#include "plugins/official/steam_fixture.h"

namespace quorrel {
namespace {

// Keys match case-insensitively in both directions ("PATH" finds "path", "appid" finds "AppID"),
// but only as a whole key, so "appidx" is no match. An empty quoted value comes back as "" rather
// than nullopt.
TEST(VdfLineValue, Table) {
    struct Case {
        std::string line;
        std::string key;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {"\t\t\"path\"\t\t\"C:\\\\Program Files (x86)\\\\Steam\"", "path", "C:\\Program Files (x86)\\Steam"},
        {"\t\t\"path\"\t\t\"C:\\\\Steam\"", "PATH", "C:\\Steam"},
        {"\t\"AppID\"\t\"730\"", "appid", "730"},
        {"\t\"appidx\"\t\"730\"", "appid", std::nullopt},
        {"\t\"appid\"", "appid", std::nullopt},        // a block header has no value
        {"\"appid\" \"", "appid", ""},                  // three quotes give four pieces
        {"\"name\"\t\"\"", "name", ""},
        {"\"name\"\t\"a\\\"b\"", "name", "a\\"},        // cut at the escaped quote
        {"\"p\"\t\"a\\\\\\\\b\"", "p", "a\\\\b"},       // four backslashes become two
        {"no quotes here", "path", std::nullopt},
        {"", "path", std::nullopt},
    };
    // Streaming the line labels each failing row, since the table shares one assertion.
    for (const auto& c : cases) EXPECT_EQ(vdf_line_value(c.line, c.key), c.value) << c.line;
}

// The "name" key appears twice and its first value is empty, yet vdf_find_value still gives
// nullopt rather than falling through to "Later". Lines end in CRLF, and the value "730" must come
// back without the carriage return.
TEST(VdfFindValue, FirstMatchingLineWinsEvenWhenEmpty) {
    std::string text = "\"AppState\"\r\n{\r\n\t\"appid\"\t\t\"730\"\r\n\t\"name\"\t\t\"\"\r\n\t\"name\"\t\t\"Later\"\r\n}\r\n";
    EXPECT_EQ(vdf_find_value(text, "APPID"), "730");
    EXPECT_EQ(vdf_find_value(text, "name"), std::nullopt);
    // "AppState" is only a block header with no value, so it finds nothing.
    EXPECT_EQ(vdf_find_value(text, "AppState"), std::nullopt);
    EXPECT_EQ(vdf_find_value(text, "installdir"), std::nullopt);
    // split_to_owned_parts keeps every value for the key in file order, the empty one included.
    EXPECT_EQ(split_to_owned_parts(text, "name"), (std::vector<std::string>{"", "Later"}));
    EXPECT_TRUE(split_to_owned_parts("", "name").empty());
}

TEST(SteamCollectLibraryPaths, CurrentAndOldStyle) {
    // The current format nests a "path" inside each numbered block. Doubled backslashes are halved
    // and the paths come out in file order. The old format maps the number straight to a path, and
    // this pattern takes nothing from it.
    re2::RE2 pattern{std::string(kSteamLibraryPathPattern)};
    std::string current =
        "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"C:\\\\Program Files (x86)\\\\Steam\"\n\t}\n"
        "\t\"1\"\n\t{\n\t\t\"path\"\t\t\"D:\\\\SteamLibrary\"\n\t}\n}\n";
    EXPECT_EQ(steam_collect_library_paths(pattern, current),
              (std::vector<std::string>{"C:\\Program Files (x86)\\Steam", "D:\\SteamLibrary"}));
    std::string old_style = "\"LibraryFolders\"\n{\n\t\"TimeNextStatsReport\"\t\"1\"\n\t\"1\"\t\"D:\\\\Games\"\n}\n";
    EXPECT_TRUE(steam_collect_library_paths(pattern, old_style).empty());
    EXPECT_TRUE(steam_collect_library_paths(pattern, "").empty());
}

// add returns true only when the path is new. A trailing separator, a doubled separator and
// backslashes all compare equal to the first entry, so three of the six adds are kept.
TEST(SteamLibraryList, ComponentWiseDuplicates) {
    SteamLibraryList list;
    EXPECT_TRUE(list.add("/home/u/.local/share/Steam"));
    EXPECT_FALSE(list.add("/home/u/.local/share/Steam/"));
    EXPECT_FALSE(list.add("/home/u//.local/share/Steam"));
    EXPECT_FALSE(list.add("\\home\\u\\.local\\share\\Steam"));
    EXPECT_TRUE(list.add("home/u/.local/share/Steam"));  // relative differs from absolute
    EXPECT_TRUE(list.add("/home/u/.local/share/steam"));  // case counts
    EXPECT_EQ(list.paths().size(), 3u);
}

// Only the root is passed in; the second library is reached solely through the root's
// libraryfolders.vdf.
TEST(FindSteamGameDir, FindsGameInSecondLibraryNamedOnlyInLibraryFolders) {
    test::TempSteam steam;
    auto second = steam.add_library("second");
    steam.install_game(second, "Counter-Strike Global Offensive");
    steam.write_library_folders({steam.root(), second});
    auto found = find_steam_game_dir_in({steam.root()}, "Counter-Strike Global Offensive");
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, second / "steamapps" / "common" / "Counter-Strike Global Offensive");
}

// The absent first candidate is skipped without failing the search. The game exists in both
// libraries, and the root wins because it is searched first.
TEST(FindSteamGameDir, EarlierLibraryWinsAndMissingCandidatesAreSkipped) {
    test::TempSteam steam;
    auto second = steam.add_library("second");
    steam.install_game(steam.root(), "dota 2 beta");
    steam.install_game(second, "dota 2 beta");
    steam.write_library_folders({steam.root(), second});
    auto found = find_steam_game_dir_in({steam.base() / "absent", steam.root()}, "dota 2 beta");
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, steam.root() / "steamapps" / "common" / "dota 2 beta");
    // The root named by itself and by its own libraryfolders.vdf is searched once.
    auto libraries = steam_library_folders({steam.root()});
    EXPECT_EQ(libraries.size(), 2u);
}

// A missing root, no roots at all, and a root that lacks the game each give nothing, as does
// searching an empty library list.
TEST(FindSteamGameDir, NothingWithoutSteam) {
    test::TempSteam steam;
    EXPECT_FALSE(find_steam_game_dir_in({steam.base() / "nope"}, "dota 2 beta"));
    EXPECT_FALSE(find_steam_game_dir_in({}, "dota 2 beta"));
    EXPECT_FALSE(find_steam_game_dir_in({steam.root()}, "dota 2 beta"));
    EXPECT_FALSE(steam_find_in_libraries({}, "dota 2 beta"));
}

// find_steam_game_dir takes no roots; it finds the game only because ScopedHome points the home
// folder at the temporary base.
TEST(FindSteamGameDir, UsesTheHomeFolderSteam) {
    test::TempSteam steam;  // root is <base>/.local/share/Steam
    steam.install_game(steam.root(), "dota 2 beta");
    test::ScopedHome home(steam.base());
    auto found = find_steam_game_dir("dota 2 beta");
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, steam.root() / "steamapps" / "common" / "dota 2 beta");
}

}  // namespace
}  // namespace quorrel
