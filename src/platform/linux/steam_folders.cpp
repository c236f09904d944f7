#include "platform/steam_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace quorrel {

namespace {

std::filesystem::path home_folder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return home;
    // Services started without HOME still have a password-database entry.
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::string buffer(16384, '\0');
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

}  // namespace

std::vector<std::filesystem::path> steam_folder_candidates() {
    // There is no registry here; Steam for Linux keeps ~/.steam/steam pointing at its install
    // folder, which is ~/.local/share/Steam on current versions.
    std::filesystem::path home = home_folder();
    if (home.empty()) return {};
    return {home / ".steam" / "steam", home / ".local" / "share" / "Steam"};
}

}  // namespace quorrel
