#pragma once
// Steam's KeyValues text files ("libraryfolders.vdf", "appmanifest_*.acf") and the walk over the
// Steam library folders that finds where a game is installed. Nothing here keeps state or writes.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace quorrel {

// Every pair of backslashes becomes one (left to right, pairs do not overlap).
std::string vdf_unescape(std::string_view text);

// The value of one KeyValues line ("key" <blanks> "value") when its key equals `key` with ASCII
// letters compared without case; the line is split at every double quote, the second piece is the
// key and the fourth the value. None for lines with fewer than four pieces or another key.
std::optional<std::string> vdf_line_value(std::string_view line, std::string_view key);

// The values of every line whose key is `key`, in text order (lines split at '\n', one trailing
// '\r' dropped).
std::vector<std::string> split_to_owned_parts(std::string_view text, std::string_view key);

// The value of the first line whose key is `key`; none when there is no such line or its value is
// empty. Block nesting is not considered.
std::optional<std::string> vdf_find_value(std::string_view text, std::string_view key);

// The regular expression that finds the library paths of "libraryfolders.vdf".
inline constexpr std::string_view kSteamLibraryPathPattern = R"re("path"\s+"([^"]+)")re";

// Group 1 of every match of `pattern` in `text`, unescaped, in text order.
std::vector<std::string> steam_collect_library_paths(const re2::RE2& pattern, std::string_view text);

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
// it, searching the Steam folders of this machine; none when no library has it.
std::optional<std::filesystem::path> find_steam_game_dir(std::string_view folder);
// The same over the given Steam folder candidates.
std::optional<std::filesystem::path> find_steam_game_dir_in(const std::vector<std::filesystem::path>& steam_folders,
                                                            std::string_view folder);

}  // namespace quorrel
