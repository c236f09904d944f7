// Steam's library folders and installed games, read from a temporary Steam installation laid out
// like a real one.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "peers/temp_steam.h"
#include "steam/steam_library.h"

namespace quorrel {
namespace {

using peers::TempSteam;

// Only values of keys named path, in any letter case, are taken, with LF or CRLF line ends and
// escaped backslashes undone. The label whose value is "path" is not taken.
TEST(SteamLibraryPaths, CurrentStyleFileAndOthers) {
    std::string current =
        "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"C:\\\\Program Files (x86)\\\\Steam\"\n\t}\n"
        "\t\"1\"\r\n\t{\r\n\t\t\"PATH\"\t\t\"/mnt/games/SteamLibrary\"\r\n\t\t\"label\"\t\t\"path\"\r\n\t}\n}\n";
    EXPECT_EQ(steam_library_paths(current),
              (std::vector<std::string>{"C:\\Program Files (x86)\\Steam", "/mnt/games/SteamLibrary"}));
    // The layout before 2021 named libraries by number only.
    std::string old_style = "\"LibraryFolders\"\n{\n\t\"TimeNextStatsReport\"\t\"1\"\n\t\"1\"\t\"D:\\\\Games\"\n}\n";
    // Numbered entries without a path key give no libraries.
    EXPECT_TRUE(steam_library_paths(old_style).empty());
    EXPECT_TRUE(steam_library_paths("").empty());
    // A path key with no value gives nothing.
    EXPECT_TRUE(steam_library_paths("\"path\"").empty());
}

// Duplicates are judged by path components. A trailing separator, a doubled one, or backslashes in
// place of slashes name the same folder; a relative path or a change of letter case does not.
TEST(SteamLibraryList, ComponentWiseDuplicates) {
    SteamLibraryList list;
    EXPECT_TRUE(list.add("/home/u/.local/share/Steam"));
    EXPECT_FALSE(list.add("/home/u/.local/share/Steam/"));
    EXPECT_FALSE(list.add("/home/u//.local/share/Steam"));
    EXPECT_FALSE(list.add("\\home\\u\\.local\\share\\Steam"));
    EXPECT_TRUE(list.add("home/u/.local/share/Steam"));  // relative differs from absolute
    EXPECT_TRUE(list.add("/home/u/.local/share/steam"));  // case counts
    // The first path, the relative one and the lower-case one.
    EXPECT_EQ(list.paths().size(), 3u);
}

// The second library is named only in the root's libraryfolders.vdf, so the search must read that
// file to reach the game.
TEST(FindSteamGameDir, FindsGameInSecondLibraryNamedOnlyInLibraryFolders) {
    TempSteam steam;
    auto second = steam.add_library("second");
    steam.install_game(second, "Counter-Strike Global Offensive");
    steam.write_library_folders({steam.root(), second});
    auto found = find_steam_game_dir_in({steam.root()}, "Counter-Strike Global Offensive");
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, second / "steamapps" / "common" / "Counter-Strike Global Offensive");
}

TEST(FindSteamGameDir, EarlierLibraryWinsAndMissingCandidatesAreSkipped) {
    TempSteam steam;
    auto second = steam.add_library("second");
    steam.install_game(steam.root(), "dota 2 beta");
    steam.install_game(second, "dota 2 beta");
    steam.write_library_folders({steam.root(), second});
    // The absent candidate is skipped, and with the game in both libraries the root, listed first,
    // wins.
    auto found = find_steam_game_dir_in({steam.base() / "absent", steam.root()}, "dota 2 beta");
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, steam.root() / "steamapps" / "common" / "dota 2 beta");
    // The root named by itself and by its own libraryfolders.vdf is searched once.
    auto libraries = steam_library_folders({steam.root()});
    EXPECT_EQ(libraries.size(), 2u);
}

// A missing folder, an empty candidate list and a root without the game all give nothing, as does
// searching an empty library list.
TEST(FindSteamGameDir, NothingWithoutSteam) {
    TempSteam steam;
    EXPECT_FALSE(find_steam_game_dir_in({steam.base() / "nope"}, "dota 2 beta"));
    EXPECT_FALSE(find_steam_game_dir_in({}, "dota 2 beta"));
    EXPECT_FALSE(find_steam_game_dir_in({steam.root()}, "dota 2 beta"));
    EXPECT_FALSE(steam_find_in_libraries({}, "dota 2 beta"));
}

// Of four manifests only the two from install_game are listed; of the other two, one has only an
// appid and the other ends in .txt.
TEST(SteamLibrary, InstalledAppsOfALibrary) {
    TempSteam steam;
    steam.install_game(steam.root(), "Counter-Strike Global Offensive", "730");
    steam.install_game(steam.root(), "dota 2 beta", "570");
    peers::write_file(steam.root() / "steamapps" / "appmanifest_1.acf", "\"AppState\"\n{\n\t\"appid\"\t\"1\"\n}\n");
    peers::write_file(steam.root() / "steamapps" / "appmanifest_2.txt", "\"appid\" \"2\"\n\"name\" \"n\"\n\"installdir\" \"d\"\n");
    auto apps = steam_installed_apps(steam.root());
    // Sorted by app id, so the test does not rely on listing order.
    std::sort(apps.begin(), apps.end(), [](const auto& a, const auto& b) { return a.app_id < b.app_id; });
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_EQ(apps[0].app_id, "570");
    EXPECT_EQ(apps[0].name, "dota 2 beta");
    EXPECT_EQ(apps[0].folder, steam.root() / "steamapps" / "common" / "dota 2 beta");
    EXPECT_EQ(apps[1].app_id, "730");
    // A library folder that does not exist gives an empty list.
    EXPECT_TRUE(steam_installed_apps(steam.base() / "absent").empty());
}

// The client's folder is the program's own folder, or its parent when the program sits in
// ubuntu12_32 or ubuntu12_64.
TEST(SteamLibrary, FolderOfTheRunningClient) {
    EXPECT_EQ(steam_folder_of_program("/home/u/.local/share/Steam/steam"), "/home/u/.local/share/Steam");
    EXPECT_EQ(steam_folder_of_program("/home/u/.local/share/Steam/ubuntu12_32/steam"), "/home/u/.local/share/Steam");
    EXPECT_EQ(steam_folder_of_program("/home/u/.local/share/Steam/ubuntu12_64/steam"), "/home/u/.local/share/Steam");
    EXPECT_EQ(steam_folder_of_program("/usr/lib/steam/steam"), "/usr/lib/steam");
}

TEST(FindSteamGameDir, AFifoInPlaceOfLibraryFoldersIsSkipped) {
    TempSteam steam;
    steam.install_game(steam.root(), "dota 2 beta");
    // A FIFO takes the place of libraryfolders.vdf. Opening it for reading would block with no
    // writer, so finding the game shows it is passed over while the root is still searched.
    ASSERT_EQ(::mkfifo((steam.root() / "steamapps" / "libraryfolders.vdf").c_str(), 0600), 0);
    auto found = find_steam_game_dir_in({steam.root()}, "dota 2 beta");
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, steam.root() / "steamapps" / "common" / "dota 2 beta");
}

// Runs the test from another working folder and goes back at the end.
class ScopedWorkingFolder {
public:
    // The old working folder is saved before the change, so the destructor can return there even
    // when an assertion ends the test early.
    explicit ScopedWorkingFolder(const std::filesystem::path& folder) : m_old(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~ScopedWorkingFolder() { std::filesystem::current_path(m_old); }

private:
    std::filesystem::path m_old;
};

TEST(FindSteamGameDir, EmptyAndRelativeLibraryPathsAreSkipped) {
    TempSteam steam;
    // The game lies where an empty or a relative library path would lead from the working folder.
    steam.install_game(steam.base(), "dota 2 beta");
    steam.install_game(steam.add_library("lib"), "dota 2 beta");
    peers::write_file(steam.root() / "steamapps" / "libraryfolders.vdf",
                      "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"\"\n\t}\n"
                      "\t\"1\"\n\t{\n\t\t\"path\"\t\t\"lib\"\n\t}\n"
                      "\t\"2\"\n\t{\n\t\t\"path\"\t\t\"/absent/library\"\n\t}\n}\n");
    ScopedWorkingFolder here(steam.base());
    // "" and "lib" are dropped from the search.
    EXPECT_EQ(find_steam_game_dir_in({steam.root()}, "dota 2 beta"), std::nullopt);
    // "/absent/library" is absolute, so it is kept beside the root even though it does not exist.
    EXPECT_EQ(steam_library_folders({steam.root()}),
              (std::vector<std::filesystem::path>{steam.root(), "/absent/library"}));
}

TEST(FindSteamGameDir, UsesTheHomeFolderSteam) {
    TempSteam steam;  // root is <base>/.local/share/Steam
    steam.install_game(steam.root(), "dota 2 beta");
    // With the home folder set to base, find_steam_game_dir finds the root below it without being
    // given any candidate.
    peers::ScopedHome home(steam.base());
    auto found = find_steam_game_dir("dota 2 beta");
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, steam.root() / "steamapps" / "common" / "dota 2 beta");
}

}  // namespace
}  // namespace quorrel
