/*
 * Finds a game's Steam install folder by reading Steam's KeyValues text. steam_library_folders
 * walks the candidate Steam folders that exist and adds each one, then the library paths its
 * libraryfolders.vdf names, to a SteamLibraryList that drops repeats by path components.
 * find_steam_game_dir_in then returns the first library holding steamapps/common/<folder>. The
 * line helpers read single key/value lines without following block nesting, and no state outlives
 * a call.
 */
#include "plugins/official/steam_library.h"

#include <re2/re2.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "platform/steam_folders.h"

namespace quorrel {

namespace {

// Folds only 'A' to 'Z' to lower case, so every other byte must match exactly; strings of
// different lengths never match.
bool ascii_equal_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Any file-system entry (folder, file, link) counts; errors count as "does not exist".
bool entry_exists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::status(path, error));
}

std::string read_text_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as empty, which the parsers treat as text with no keys;
    // binary mode keeps '\r', which the line splitter strips.
    if (!in) return {};
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Components of a path text: separators are '\' and '/', empty components (doubled or trailing
// separators) do not count, and a leading separator is kept as an empty first component.
std::vector<std::string> path_key(const std::string& text) {
    std::vector<std::string> parts;
    // Example: "/a//b/" gives {"", "a", "b"} while "a/b" gives {"a", "b"}, so an absolute and a
    // relative path never compare equal; components compare with case.
    if (!text.empty() && (text[0] == '/' || text[0] == '\\')) parts.emplace_back();
    std::string current;
    for (char c : text) {
        if (c == '/' || c == '\\') {
            if (!current.empty()) parts.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) parts.push_back(std::move(current));
    return parts;
}

}  // namespace

std::string vdf_unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        out.push_back(text[i]);
        // Skips the second backslash of a pair: three backslashes give two, four give two, and a
        // lone one stays.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') ++i;
    }
    return out;
}

std::optional<std::string> vdf_line_value(std::string_view line, std::string_view key) {
    // Pieces between quotes: 0 before the first quote, 1 the key, 2 the gap, 3 the value.
    std::string_view pieces[4];
    std::size_t count = 0;
    std::size_t start = 0;
    while (count < 4) {
        std::size_t quote = line.find('"', start);
        if (quote == std::string_view::npos) {
            // With no quote left, the rest of the line becomes the last piece, so with only three
            // quotes the value runs to the end of the line.
            pieces[count++] = line.substr(start);
            break;
        }
        pieces[count++] = line.substr(start, quote - start);
        start = quote + 1;
    }
    // Four pieces need at least three quotes; with fewer the loop ended on the last piece.
    if (count < 4) return std::nullopt;
    // Only the text between the first two quotes is checked; the text before the first quote and
    // the gap are ignored.
    if (!ascii_equal_nocase(pieces[1], key)) return std::nullopt;
    return vdf_unescape(pieces[3]);
}

std::vector<std::string> split_to_owned_parts(std::string_view text, std::string_view key) {
    std::vector<std::string> values;
    std::size_t start = 0;
    // The <= bound lets an empty text, or one without a final line feed, still be read as a last
    // line.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (auto value = vdf_line_value(line, key)) values.push_back(std::move(*value));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return values;
}

std::optional<std::string> vdf_find_value(std::string_view text, std::string_view key) {
    auto values = split_to_owned_parts(text, key);
    // Only the first match counts: an empty first value gives none even when a later line with the
    // same key has a value.
    if (values.empty() || values.front().empty()) return std::nullopt;
    return std::move(values.front());
}

std::vector<std::string> steam_collect_library_paths(const re2::RE2& pattern, std::string_view text) {
    std::vector<std::string> paths;
    re2::StringPiece input(text.data(), text.size());
    std::string captured;
    while (re2::RE2::FindAndConsume(&input, pattern, &captured)) paths.push_back(vdf_unescape(captured));
    return paths;
}

bool SteamLibraryList::add(const std::filesystem::path& path) {
    // The key comes from the path's text, so equality is decided on components without asking the
    // file system.
    auto key = path_key(path.string());
    // A linear scan over earlier keys; the first spelling of a repeated path is the one kept.
    for (const auto& existing : m_keys)
        if (existing == key) return false;
    m_keys.push_back(std::move(key));
    m_paths.push_back(path);
    return true;
}

std::optional<std::filesystem::path> steam_find_in_libraries(std::vector<std::filesystem::path> libraries,
                                                             std::string_view folder) {
    for (const auto& library : libraries) {
        // The folder name is made into its own path, so separators inside it descend into further
        // folders.
        auto candidate = library / "steamapps" / "common" / std::filesystem::path(std::string(folder));
        if (entry_exists(candidate)) return candidate;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> steam_find_in_libraries_fold(
    std::vector<std::filesystem::path>::const_iterator& next, std::vector<std::filesystem::path>::const_iterator end) {
    while (next != end) {
        // The iterator moves past the candidate before it is checked, so the next call resumes
        // after it whether or not it existed.
        const auto& candidate = *next++;
        if (entry_exists(candidate)) return candidate;
    }
    return std::nullopt;
}

std::vector<std::filesystem::path> steam_library_folders(const std::vector<std::filesystem::path>& steam_folders) {
    // Compiled once per call and reused for every vdf file read in the loop.
    re2::RE2 pattern(std::string(kSteamLibraryPathPattern), re2::RE2::Quiet);
    SteamLibraryList list;
    auto next = steam_folders.cbegin();
    // Each existing Steam folder is added before the libraries its file names, so it keeps its
    // place ahead of them; a missing or unreadable vdf adds nothing.
    while (auto steam = steam_find_in_libraries_fold(next, steam_folders.cend())) {
        list.add(*steam);
        std::string text = read_text_file(*steam / "steamapps" / "libraryfolders.vdf");
        // Library paths are added without checking that they exist; the game-folder check happens
        // later.
        for (const auto& library : steam_collect_library_paths(pattern, text)) list.add(std::filesystem::path(library));
    }
    return list.paths();
}

std::optional<std::filesystem::path> find_steam_game_dir_in(const std::vector<std::filesystem::path>& steam_folders,
                                                            std::string_view folder) {
    // The whole library list is built before any library is searched.
    return steam_find_in_libraries(steam_library_folders(steam_folders), folder);
}

std::optional<std::filesystem::path> find_steam_game_dir(std::string_view folder) {
    return find_steam_game_dir_in(steam_folder_candidates(), folder);
}

}  // namespace quorrel
