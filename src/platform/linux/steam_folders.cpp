#include "platform/steam_folders.h"

#include "platform/folders.h"

namespace quorrel {

std::vector<std::filesystem::path> steam_folder_candidates() {
    // There is no registry here; Steam for Linux keeps ~/.steam/steam pointing at its install
    // folder, which is ~/.local/share/Steam on current versions.
    auto home = home_folder();
    if (!home) return {};
    return {*home / ".steam" / "steam", *home / ".local" / "share" / "Steam"};
}

}  // namespace quorrel
