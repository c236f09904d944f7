/*
 * Finds Steam library folders and the games in them. steam_library_folders walks the candidate
 * Steam folders with steam_find_in_libraries_fold, adds each existing one and the libraries its
 * libraryfolders.vdf lists to a SteamLibraryList that drops duplicates, and
 * steam_find_in_libraries then probes steamapps/common/<folder> in that order.
 * steam_installed_apps reads a library's app manifests separately.
 */
#include "steam/steam_library.h"

#include <system_error>

#include "platform/files.h"
#include "platform/steam_folders.h"
#include "text/utf8.h"

namespace quorrel {

namespace {

// Any file-system entry (folder, file, link) counts; errors count as "does not exist".
bool entry_exists(const std::filesystem::path& path) {
    std::error_code error;
    // The error_code overload does not throw; a failed status is a not-found status, which
    // exists() reports as false.
    return std::filesystem::exists(std::filesystem::status(path, error));
}

// A file that cannot be read counts as empty.
std::string read_text(const std::filesystem::path& path) {
    auto read = read_file(path);
    return read ? std::move(read).value() : std::string();
}

// Components of a path text: separators are '\' and '/', empty components (doubled or trailing
// separators) do not count, and a leading separator is kept as an empty first component.
std::vector<std::string> path_key(const std::string& text) {
    std::vector<std::string> parts;
    // The empty first part keeps "/a" and "a" apart, while "C:\\x\\" and "C:/x" give the same
    // parts.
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

std::vector<std::string> steam_library_paths(std::string_view libraryfolders_vdf) {
    return split_to_owned_parts(libraryfolders_vdf, "path");
}

std::vector<std::filesystem::path> steam_library_folders_listed(std::string_view libraryfolders_vdf) {
    std::vector<std::filesystem::path> folders;
    for (auto& text : steam_library_paths(libraryfolders_vdf)) {
        std::filesystem::path folder(std::move(text));
        if (folder.is_absolute()) folders.push_back(std::move(folder));
    }
    return folders;
}

bool SteamLibraryList::add(const std::filesystem::path& path) {
    // Keys compare component by component and case-sensitively; the list is searched linearly, so
    // the first spelling of a path is the one kept.
    auto key = path_key(path.string());
    for (const auto& existing : m_keys)
        if (existing == key) return false;
    m_keys.push_back(std::move(key));
    m_paths.push_back(path);
    return true;
}

std::optional<std::filesystem::path> steam_find_in_libraries(std::vector<std::filesystem::path> libraries,
                                                             std::string_view folder) {
    for (const auto& library : libraries) {
        // The folder name is taken as a path, so a name holding separators reaches deeper folders.
        auto candidate = library / "steamapps" / "common" / std::filesystem::path(std::string(folder));
        if (entry_exists(candidate)) return candidate;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> steam_find_in_libraries_fold(
    std::vector<std::filesystem::path>::const_iterator& next, std::vector<std::filesystem::path>::const_iterator end) {
    while (next != end) {
        // Steps past the candidate before checking it, so the next call resumes after a found
        // folder instead of returning it again.
        const auto& candidate = *next++;
        if (entry_exists(candidate)) return candidate;
    }
    return std::nullopt;
}

std::vector<std::filesystem::path> steam_library_folders(const std::vector<std::filesystem::path>& steam_folders) {
    SteamLibraryList list;
    auto next = steam_folders.cbegin();
    // Each existing Steam folder is added before its listed libraries, so a Steam folder that is
    // also listed as a library appears once, at its first place.
    while (auto steam = steam_find_in_libraries_fold(next, steam_folders.cend())) {
        list.add(*steam);
        // A missing or unreadable libraryfolders.vdf reads as empty text and adds no libraries.
        for (const auto& library : steam_library_folders_listed(read_text(*steam / "steamapps" / "libraryfolders.vdf")))
            list.add(library);
    }
    return list.paths();
}

std::optional<std::filesystem::path> find_steam_game_dir_in(const std::vector<std::filesystem::path>& steam_folders,
                                                            std::string_view folder) {
    return steam_find_in_libraries(steam_library_folders(steam_folders), folder);
}

std::optional<std::filesystem::path> find_steam_game_dir(std::string_view folder) {
    return find_steam_game_dir_in(steam_folder_candidates(), folder);
}

std::filesystem::path steam_folder_of_program(const std::filesystem::path& program) {
    std::filesystem::path folder = program.parent_path();
    // Example: "<steam>/ubuntu12_64/steam" gives "<steam>"; any other program gives its own
    // folder.
    if (auto name = folder.filename(); name == "ubuntu12_32" || name == "ubuntu12_64") folder = folder.parent_path();
    return folder;
}

std::vector<SteamInstalledApp> steam_installed_apps(const std::filesystem::path& library) {
    std::vector<SteamInstalledApp> apps;
    std::error_code ec;
    std::filesystem::directory_iterator it(library / "steamapps", ec), end;
    if (ec) return apps;
    // The first listing error ends the scan, keeping the apps found so far.
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        std::string name = utf8_sanitize(it->path().filename().string());
        // Non-manifest files are skipped before any read.
        if (name.size() < 12 || name.rfind("appmanifest_", 0) != 0 || !name.ends_with(".acf")) continue;
        auto text = read_file(it->path());
        if (!text) continue;
        auto app_id = vdf_find_value(*text, "appid");
        auto app_name = vdf_find_value(*text, "name");
        auto install = vdf_find_value(*text, "installdir");
        // vdf_find_value returns none for an empty value, so a manifest is dropped when any of the
        // three is missing or empty.
        if (!app_id || !app_name || !install) continue;
        apps.push_back(SteamInstalledApp{*app_id, *app_name, library / "steamapps" / "common" / *install});
    }
    return apps;
}

}  // namespace quorrel
