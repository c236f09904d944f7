#pragma once
// Where the program finds the user's folders. On Linux these follow the XDG base directories; a
// Windows build answers the same questions with the known-folder API.
#include <filesystem>
#include <optional>
#include <string>

namespace quorrel {

// The value of an environment variable as it stands: nothing when it is not set, and empty text
// when it is set to the empty value (callers decide whether empty counts as absent).
std::optional<std::string> env_var(const char* name);

// The user's home folder: $HOME when set and not empty, else the account's home from the user
// database; nothing when neither is known.
std::optional<std::filesystem::path> home_folder();

// The folder for roaming application settings: $XDG_CONFIG_HOME when it is an absolute path (the
// XDG rules say a relative one is ignored), else ~/.config; nothing without a home folder.
std::optional<std::filesystem::path> roaming_app_data_folder();

// The Wine prefix that Windows games run in outside Steam: $WINEPREFIX when set and not empty, else
// ~/.wine; nothing without a home folder. Games keep their Windows folders under its "drive_c".
// (Proton gives each Steam game a prefix of its own, under the library's steamapps/compatdata.)
std::optional<std::filesystem::path> wine_prefix_folder();

}  // namespace quorrel
