#pragma once
// Where games keep the logs that the log plugins follow when the user names no file or folder.
// Each answer is the usual place of this operating system; nothing here checks that it exists
// (the plugins wait for the file to appear, or look through candidates themselves).
#include <filesystem>
#include <optional>
#include <vector>

namespace quorrel {

// Minecraft Java's current log. Linux: $APPDATA/.minecraft/logs/latest.log when APPDATA is set
// and valid UTF-8 (a set but empty value gives a relative path, as the game's own launchers treat
// it), else ~/.minecraft/logs/latest.log, the folder of the Linux launcher.
std::filesystem::path minecraft_default_log_file();

// EVE Online's combat logs: ~/Documents/EVE/logs/Gamelogs (a relative path without a home folder).
std::filesystem::path eve_default_gamelogs_folder();

// The Steam folders Path of Exile's logs are looked for under, in order (not checked).
std::vector<std::filesystem::path> poe_steam_roots();

// Grinding Gear Games' standalone install folder: "drive_c/Program Files (x86)/Grinding Gear
// Games" inside the Wine prefix; nothing without one.
std::optional<std::filesystem::path> poe_standalone_folder();

// The Epic Games Store's usual install folders of Rocket League, in order. Linux: none (the Epic
// store has no Linux client; its games run under third-party launchers with folders of their own).
std::vector<std::filesystem::path> rocket_league_epic_folders();

// Elite Dangerous's journal folder: ~/Saved Games/Frontier Developments/Elite Dangerous, where the
// game's Windows profile folder would hold it (a relative path without a home folder).
std::filesystem::path elite_default_journal_folder();

// Hearthstone's Logs folder: "drive_c/Program Files (x86)/Hearthstone/Logs" inside the Wine prefix
// (a relative path without one).
std::filesystem::path hearthstone_default_logs_folder();

// Hearthstone's log.config under $LOCALAPPDATA ("Blizzard/Hearthstone/log.config"). Nothing when
// the variable is unset, empty, not UTF-8 or a relative path: on Linux it is normally unset, and a
// relative one would put the file under whatever folder the program was started in.
std::optional<std::filesystem::path> hearthstone_default_log_config();

}  // namespace quorrel
