/*
 * Builds the default places where several games keep logs, journals and configuration on Linux,
 * mostly under the home folder or the Wine prefix. Most of these fall back to a relative path when
 * no home or prefix is known, rather than giving no answer.
 */
#include "platform/game_folders.h"

#include "platform/folders.h"
#include "platform/steam_folders.h"
#include "text/utf8.h"

namespace quorrel {

namespace {

// The home folder, or the empty path (so that the joined answer is relative) when none is known.
std::filesystem::path home_or_empty() { return home_folder().value_or(std::filesystem::path()); }

}  // namespace

std::filesystem::path minecraft_default_log_file() {
    std::filesystem::path base = home_or_empty();
    // A valid UTF-8 APPDATA replaces home as the base, so APPDATA=/x gives
    // /x/.minecraft/logs/latest.log.
    if (auto appdata = env_var("APPDATA"); appdata && utf8_is_valid(*appdata)) base = *appdata;
    return base / ".minecraft" / "logs" / "latest.log";
}

std::filesystem::path eve_default_gamelogs_folder() {
    return home_or_empty() / "Documents" / "EVE" / "logs" / "Gamelogs";
}

// The Path of Exile Steam roots are just the general Steam folder candidates.
std::vector<std::filesystem::path> poe_steam_roots() { return steam_folder_candidates(); }

std::optional<std::filesystem::path> poe_standalone_folder() {
    auto prefix = wine_prefix_folder();
    if (!prefix) return std::nullopt;
    return *prefix / "drive_c" / "Program Files (x86)" / "Grinding Gear Games";
}

// No Epic folders are looked for here, so callers always get an empty list.
std::vector<std::filesystem::path> rocket_league_epic_folders() { return {}; }

std::filesystem::path elite_default_journal_folder() {
    return home_or_empty() / "Saved Games" / "Frontier Developments" / "Elite Dangerous";
}

std::filesystem::path hearthstone_default_logs_folder() {
    // With no prefix known, the answer is the relative path drive_c/Program Files
    // (x86)/Hearthstone/Logs.
    std::filesystem::path prefix = wine_prefix_folder().value_or(std::filesystem::path());
    return prefix / "drive_c" / "Program Files (x86)" / "Hearthstone" / "Logs";
}

std::optional<std::filesystem::path> hearthstone_default_log_config() {
    auto local = env_var("LOCALAPPDATA");
    if (!local || local->empty() || !utf8_is_valid(*local)) return std::nullopt;
    std::filesystem::path folder(*local);
    // A relative LOCALAPPDATA gives no answer at all, unlike the relative fallbacks of the folders
    // above.
    if (!folder.is_absolute()) return std::nullopt;
    return folder / "Blizzard" / "Hearthstone" / "log.config";
}

}  // namespace quorrel
