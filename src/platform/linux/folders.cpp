/*
 * Finds the user's home, configuration and Wine prefix folders from environment variables. The
 * home folder falls back to the password database, and the other two fall back to folders under
 * home. Each answer is empty when no source gives one.
 */
#include "platform/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace quorrel {

// The value is copied into a string so it outlives later changes to the environment. An unset
// variable gives no value, while a set but empty one gives an empty string.
std::optional<std::string> env_var(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::optional<std::filesystem::path> home_folder() {
    if (auto home = env_var("HOME"); home && !home->empty()) return std::filesystem::path(*home);
    // sysconf returns -1 when there is no fixed limit, and then a 16 KiB buffer is used instead.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] != '\0') {
        return std::filesystem::path(found->pw_dir);
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> roaming_app_data_folder() {
    // An empty or relative XDG_CONFIG_HOME is ignored, so the answer falls back to home/.config.
    if (auto xdg = env_var("XDG_CONFIG_HOME"); xdg && !xdg->empty() && (*xdg)[0] == '/') {
        return std::filesystem::path(*xdg);
    }
    if (auto home = home_folder()) return *home / ".config";
    return std::nullopt;
}

std::optional<std::filesystem::path> wine_prefix_folder() {
    if (auto prefix = env_var("WINEPREFIX"); prefix && !prefix->empty()) return std::filesystem::path(*prefix);
    if (auto home = home_folder()) return *home / ".wine";
    return std::nullopt;
}

}  // namespace quorrel
