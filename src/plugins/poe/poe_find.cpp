// Finding Client.txt among the places Path of Exile is installed.
#include <system_error>

#include "platform/files.h"
#include "plugins/poe/poe_plugin.h"
#include "steam/steam_library.h"
#include "text/utf8.h"

namespace quorrel {

namespace {

// The libraries a root's libraryfolders.vdf names; a missing, unreadable or non-UTF-8 file names none.
std::vector<std::filesystem::path> listed_libraries(const std::filesystem::path& root) {
    auto text = read_file(root / "steamapps" / "libraryfolders.vdf");
    if (!text || !utf8_is_valid(*text)) return {};
    return steam_library_folders_listed(*text);
}

}  // namespace

std::optional<std::filesystem::path> poe_find_client_txt(const std::vector<std::filesystem::path>& steam_roots,
                                                         const std::optional<std::filesystem::path>& standalone) {
    // Every root comes first, whether or not it exists; then what their files list.
    SteamLibraryList libraries;
    for (const auto& root : steam_roots) libraries.add(root);
    for (const auto& root : steam_roots)
        for (const auto& library : listed_libraries(root)) libraries.add(library);

    static const char* const kGames[] = {"Path of Exile", "Path of Exile 2"};
    std::vector<std::filesystem::path> candidates;
    for (const auto& library : libraries.paths())
        for (const char* game : kGames)
            candidates.push_back(library / "steamapps" / "common" / game / "logs" / "Client.txt");
    if (standalone)
        for (const char* game : kGames) candidates.push_back(*standalone / game / "logs" / "Client.txt");

    std::optional<std::filesystem::path> best;
    std::filesystem::file_time_type best_time;
    for (const auto& candidate : candidates) {
        std::error_code error;
        auto written = std::filesystem::last_write_time(candidate, error);
        if (error) continue;
        if (!best || written >= best_time) {
            best = candidate;
            best_time = written;
        }
    }
    return best;
}

}  // namespace quorrel
