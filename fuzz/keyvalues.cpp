// Steam's KeyValues files as they lie on disk: the first piece of the input is a Steam folder's
// libraryfolders.vdf, the second an appmanifest_*.acf beside it. Both are read through the real
// library walk, installed-game listing and game lookup, and through game detection's Steam index.
#include "fuzz_input.h"
#include "peers/temp_folder.h"
#include "plugins/detect/detect_pass.h"
#include "steam/steam_library.h"

using namespace quorrel;

namespace {

struct SteamFolder {
    peers::TempFolder root{"fuzz-keyvalues"};
    std::filesystem::path steam = root / "Steam";
    SteamFolder() { std::filesystem::create_directories(steam / "steamapps" / "common" / "dota 2 beta"); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SteamFolder folder;
    const auto pieces = fuzz::split_pieces(fuzz::input_text(data, size), 2);
    const std::string vdf(pieces[0]);
    const std::string manifest(pieces.size() > 1 ? pieces[1] : std::string_view());
    peers::write_file(folder.steam / "steamapps" / "libraryfolders.vdf", vdf);
    peers::write_file(folder.steam / "steamapps" / "appmanifest_570.acf", manifest);

    for (std::string_view text : {std::string_view(vdf), std::string_view(manifest)}) {
        fuzz::require(vdf_unescape(text).size() <= text.size(), "unescaping never lengthens");
        (void)vdf_find_value(text, "installdir");
        (void)steam_library_paths(text);
    }
    SteamLibraryList list;
    for (const auto& path : steam_library_folders({folder.steam}))
        fuzz::require(list.add(path), "the library list holds no duplicates");
    for (const SteamInstalledApp& app : steam_installed_apps(folder.steam))
        fuzz::require(!app.app_id.empty() && !app.name.empty(), "an installed game has an id and a name");
    (void)find_steam_game_dir_in({folder.steam}, vdf_find_value(manifest, "installdir").value_or("dota 2 beta"));

    WindowScan scan;
    scan.processes.push_back(DetectProcess{"steam", "", (folder.steam / "steam").string()});
    for (const SteamApp& app : detect_build_steam_index(scan))
        fuzz::require(!app.folder.empty() && app.folder.back() == '/', "an app folder ends with one slash");
    return 0;
}
