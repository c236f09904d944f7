#pragma once
// Where Steam keeps its games: the library folders of this machine's Steam installation, the games
// installed in each, and the folder of one game. Game plugins that need a game's files (its cfg
// folder, a config file to install) find them here; game detection uses the same reading to tell
// which Steam game a running program belongs to.
//
// Steam lists its libraries in "steamapps/libraryfolders.vdf" under its own folder (one "path"
// line per library, backslashes doubled) and describes each installed game in an
// "appmanifest_<appid>.acf" file of the library's "steamapps" folder; the game's files are in
// "steamapps/common/<installdir>". Both files are KeyValues text (steam/keyvalues.h). Nothing here
// keeps state or writes; a file or folder that cannot be read is skipped.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "steam/keyvalues.h"

namespace quorrel {

// The library folders a "libraryfolders.vdf" text names (the value of every "path" line, unescaped),
// in text order.
std::vector<std::string> steam_library_paths(std::string_view libraryfolders_vdf);

// The library folders of that text that can be searched: absolute paths only. An empty or relative
// path would be looked up under the program's working folder, which is no library.
std::vector<std::filesystem::path> steam_library_folders_listed(std::string_view libraryfolders_vdf);

// An ordered list of library folders without duplicates: two paths are the same when their
// components are equal ('\' and '/' both separate components; a trailing separator does not count).
class SteamLibraryList {
public:
    // False when the path was already in the list.
    bool add(const std::filesystem::path& path);
    const std::vector<std::filesystem::path>& paths() const { return m_paths; }

private:
    std::vector<std::filesystem::path> m_paths;
    std::vector<std::vector<std::string>> m_keys;
};

// The first library whose steamapps/common/<folder> exists (any file-system entry counts).
std::optional<std::filesystem::path> steam_find_in_libraries(std::vector<std::filesystem::path> libraries,
                                                             std::string_view folder);

// Advances `next` to the next candidate that exists and returns it (then steps past it); none when
// the candidates are used up.
std::optional<std::filesystem::path> steam_find_in_libraries_fold(
    std::vector<std::filesystem::path>::const_iterator& next, std::vector<std::filesystem::path>::const_iterator end);

// The library list of the given Steam folders: each existing folder, then the libraries its
// steamapps/libraryfolders.vdf names, duplicates left out.
std::vector<std::filesystem::path> steam_library_folders(const std::vector<std::filesystem::path>& steam_folders);

// The game's install folder (<library>/steamapps/common/<folder>) in the first library that holds
// it, searching the Steam folders of this machine (platform/steam_folders.h); none when no library
// has it.
std::optional<std::filesystem::path> find_steam_game_dir(std::string_view folder);
// The same over the given Steam folder candidates.
std::optional<std::filesystem::path> find_steam_game_dir_in(const std::vector<std::filesystem::path>& steam_folders,
                                                            std::string_view folder);

// The Steam folder a running Steam client program belongs to: the folder of the program, or the
// one above it when the program runs from the Linux client's "ubuntu12_32" or "ubuntu12_64".
std::filesystem::path steam_folder_of_program(const std::filesystem::path& program);

// One game installed in a library, as its app manifest names it (none of the three empty).
struct SteamInstalledApp {
    std::string app_id;
    std::string name;
    std::filesystem::path folder;  // <library>/steamapps/common/<installdir>
};

// The games of one library: every "appmanifest_*.acf" of its "steamapps" folder whose "appid",
// "name" and "installdir" are all present and not empty, in the folder's listing order.
std::vector<SteamInstalledApp> steam_installed_apps(const std::filesystem::path& library);

}  // namespace quorrel
