/*
 * Checks how the platform layer finds per-user folders from environment variables: env_var's
 * answer for unset, empty and set variables, the roaming config folder, the home folder, the Wine
 * prefix, and the default log, journal and config locations of several games built from them. Each
 * test wraps the variables it changes in an EnvGuard, then sets or unsets them and compares the
 * resulting paths as exact strings. The game folders come in two kinds, those under HOME directly
 * and those under the Wine prefix's drive_c.
 */
#include <gtest/gtest.h>

#include "peers/env_guard.h"
#include "platform/folders.h"
#include "platform/game_folders.h"

using namespace quorrel;
using quorrel::peers::EnvGuard;

TEST(Folders, EnvVarTellsEmptyFromAbsent) {
    EnvGuard guard("QUORREL_TEST_VARIABLE");
    guard.unset();
    // An unset variable gives nullopt, while a variable set to "" gives an engaged optional
    // holding an empty string, so callers can tell the two apart.
    EXPECT_EQ(env_var("QUORREL_TEST_VARIABLE"), std::nullopt);
    guard.set("");
    EXPECT_EQ(env_var("QUORREL_TEST_VARIABLE"), std::optional<std::string>(""));
    guard.set("a value with spaces");
    EXPECT_EQ(env_var("QUORREL_TEST_VARIABLE"), std::optional<std::string>("a value with spaces"));
}

TEST(Folders, RoamingFolderFollowsXdgConfigHome) {
    EnvGuard home("HOME");
    EnvGuard xdg("XDG_CONFIG_HOME");
    home.set("/home/ann");
    // A null xdg means the variable is unset. Only an absolute XDG_CONFIG_HOME is used; with
    // "relative/config" or "" the answer falls back to HOME plus "/.config", here
    // "/home/ann/.config".
    struct Case {
        const char* xdg;  // nullptr: not set
        const char* expected;
    } cases[] = {
        {"/srv/config", "/srv/config"},
        {nullptr, "/home/ann/.config"},
        {"", "/home/ann/.config"},
        {"relative/config", "/home/ann/.config"},  // relative paths are ignored
    };
    for (const auto& c : cases) {
        if (c.xdg) {
            xdg.set(c.xdg);
        } else {
            xdg.unset();
        }
        auto folder = roaming_app_data_folder();
        ASSERT_TRUE(folder.has_value());
        // The streamed text names the failing case, with "(unset)" for the null entry.
        EXPECT_EQ(folder->string(), c.expected) << (c.xdg ? c.xdg : "(unset)");
    }
}

TEST(Folders, HomeFallsBackToTheUserDatabase) {
    EnvGuard home("HOME");
    home.set("/home/bob");
    EXPECT_EQ(home_folder()->string(), "/home/bob");
    // With HOME empty the result comes from somewhere else on this machine, so only its shape is
    // checked: it is non-empty and absolute.
    home.set("");
    auto fallback = home_folder();
    ASSERT_TRUE(fallback.has_value());
    EXPECT_FALSE(fallback->empty());
    EXPECT_TRUE(fallback->is_absolute());
}

TEST(Folders, WinePrefixFromTheEnvironmentOrHome) {
    EnvGuard home("HOME");
    EnvGuard prefix("WINEPREFIX");
    home.set("/home/ann");
    prefix.unset();
    EXPECT_EQ(wine_prefix_folder()->string(), "/home/ann/.wine");
    // An empty WINEPREFIX counts as unset: the prefix is still HOME plus "/.wine".
    prefix.set("");
    EXPECT_EQ(wine_prefix_folder()->string(), "/home/ann/.wine");
    prefix.set("/games/prefix");
    EXPECT_EQ(wine_prefix_folder()->string(), "/games/prefix");
}

TEST(Folders, GameLogFolders) {
    EnvGuard home("HOME");
    EnvGuard prefix("WINEPREFIX");
    EnvGuard appdata("APPDATA");
    home.set("/home/ann");
    prefix.unset();
    appdata.unset();
    // With APPDATA and WINEPREFIX unset, Minecraft's log sits under HOME, while Path of Exile's
    // standalone folder sits in the default prefix's drive_c.
    EXPECT_EQ(minecraft_default_log_file().string(), "/home/ann/.minecraft/logs/latest.log");
    EXPECT_EQ(eve_default_gamelogs_folder().string(), "/home/ann/Documents/EVE/logs/Gamelogs");
    EXPECT_EQ(poe_standalone_folder()->string(), "/home/ann/.wine/drive_c/Program Files (x86)/Grinding Gear Games");
    auto roots = poe_steam_roots();
    // Both Steam roots come back, in this order.
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(roots[0].string(), "/home/ann/.steam/steam");
    EXPECT_EQ(roots[1].string(), "/home/ann/.local/share/Steam");
    prefix.set("/games/prefix");
    EXPECT_EQ(poe_standalone_folder()->string(), "/games/prefix/drive_c/Program Files (x86)/Grinding Gear Games");
    // Once APPDATA is set, Minecraft's folder moves under it: APPDATA followed by
    // "/.minecraft/logs/latest.log".
    appdata.set("/games/prefix/drive_c/users/ann/AppData/Roaming");
    EXPECT_EQ(minecraft_default_log_file().string(),
              "/games/prefix/drive_c/users/ann/AppData/Roaming/.minecraft/logs/latest.log");
}

TEST(Folders, EliteAndHearthstoneFolders) {
    EnvGuard home("HOME");
    EnvGuard prefix("WINEPREFIX");
    home.set("/home/ann");
    prefix.unset();
    EXPECT_EQ(elite_default_journal_folder().string(), "/home/ann/Saved Games/Frontier Developments/Elite Dangerous");
    EXPECT_EQ(hearthstone_default_logs_folder().string(), "/home/ann/.wine/drive_c/Program Files (x86)/Hearthstone/Logs");
    prefix.set("/games/hs");
    // Only the Hearthstone folder follows the new prefix; the Elite journal path does not go
    // through Wine.
    EXPECT_EQ(hearthstone_default_logs_folder().string(), "/games/hs/drive_c/Program Files (x86)/Hearthstone/Logs");
}

TEST(Folders, HearthstoneLogConfigOnlyUnderAnAbsoluteLocalAppData) {
    EnvGuard local("LOCALAPPDATA");
    struct Case {
        const char* name;
        std::optional<std::string> value;
        std::optional<std::string> expected;
    };
    // log.config is given only for an absolute LOCALAPPDATA, with
    // "/Blizzard/Hearthstone/log.config" appended. Unset, empty, relative and not-UTF-8 values all
    // give nullopt.
    const Case cases[] = {
        {"unset", std::nullopt, std::nullopt},
        {"empty", "", std::nullopt},
        {"relative", "AppData/Local", std::nullopt},
        {"not UTF-8", "/bad\xFF", std::nullopt},
        {"absolute", "/games/hs/drive_c/users/ann/AppData/Local",
         "/games/hs/drive_c/users/ann/AppData/Local/Blizzard/Hearthstone/log.config"},
    };
    for (const auto& c : cases) {
        // Labels any failure in this iteration with the case name.
        SCOPED_TRACE(c.name);
        if (c.value) {
            local.set(c.value->c_str());
        } else {
            local.unset();
        }
        auto path = hearthstone_default_log_config();
        // Turns the optional path into an optional string, so that one comparison checks both
        // presence and value.
        EXPECT_EQ(path ? std::optional<std::string>(path->string()) : std::nullopt, c.expected);
    }
}
