// The Steam index of a pass, built from a temporary Steam folder laid out like the real one.
#include <gtest/gtest.h>

#include "detect_fixture.h"
#include "plugins/detect/detect_pass.h"

namespace quorrel {
namespace {

using detect_test::TempFolder;
using detect_test::write_file;

// Builds an appmanifest text laid out as Steam writes it, with CR LF line ends. An empty name or
// installdir leaves that key out entirely, which lets the index's handling of missing fields be
// tested.
std::string manifest(const std::string& appid, const std::string& name, const std::string& installdir) {
    std::string text = "\"AppState\"\r\n{\r\n\t\"appid\"\t\t\"" + appid + "\"\r\n\t\"Universe\"\t\t\"1\"\r\n";
    if (!name.empty()) text += "\t\"name\"\t\t\"" + name + "\"\r\n";
    if (!installdir.empty()) text += "\t\"installdir\"\t\t\"" + installdir + "\"\r\n";
    return text + "}\r\n";
}

std::string lower(std::string text) {
    // Casts through unsigned char, because std::tolower is undefined for negative char values.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The index starts from the scan's processes. The one named "steam" gives the client's program
// path, from which the Steam folder is found; the bash entry must be passed over.
WindowScan scan_with_steam(const std::string& steam_path) {
    return WindowScan{{DetectProcess{"bash", "", "/usr/bin/bash"}, DetectProcess{"steam", "", steam_path}}, std::nullopt};
}

TEST(SteamIndex, LibrariesOfTheVdfAndTheirManifests) {
    TempFolder root("steam");
    const auto steam = root / "Steam";
    const auto second = root / "More Games";
    // The second library's key is spelled "PATH", so the vdf keys must be matched without regard
    // to case.
    write_file(steam / "steamapps" / "libraryfolders.vdf",
               "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + steam.string() +
                   "\"\n\t}\n\t\"1\"\n\t{\n\t\t\"PATH\"\t\t\"" + second.string() + "\"\n\t}\n}\n");
    write_file(steam / "steamapps" / "appmanifest_1245620.acf", manifest("1245620", "ELDEN RING", "ELDEN RING"));
    // Steamworks Common Redistributables: never a game.
    write_file(steam / "steamapps" / "appmanifest_228980.acf",
               manifest("228980", "Steamworks Common Redistributables", "Steamworks Shared"));
    // Only two manifests count. The redistributables' app 228980 is left out, a manifest without
    // installdir or without name is dropped, and a file must both start with "appmanifest_" and
    // end in ".acf".
    write_file(steam / "steamapps" / "appmanifest_999.acf", manifest("999", "No Folder", ""));
    write_file(steam / "steamapps" / "appmanifest_998.acf", manifest("998", "", "nameless"));
    write_file(steam / "steamapps" / "appmanifest_1.txt", manifest("1", "Wrong Ending", "wrong"));
    write_file(steam / "steamapps" / "notes.acf", manifest("2", "Wrong Start", "wrong"));
    write_file(second / "steamapps" / "appmanifest_570.acf", manifest("570", "Dota 2", "dota 2 beta"));

    auto apps = detect_build_steam_index(scan_with_steam((steam / "steam").string()));
    // Entries come in library order: the first library's app, then the second's.
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_EQ(apps[0].app_id, "1245620");
    EXPECT_EQ(apps[0].name, "ELDEN RING");
    // An app's folder is steamapps/common/<installdir> inside its library, lower-cased as a whole
    // and ending in one slash.
    EXPECT_EQ(apps[0].folder, lower((steam / "steamapps" / "common" / "ELDEN RING").string()) + "/");
    EXPECT_EQ(apps[1].app_id, "570");
    EXPECT_EQ(apps[1].name, "Dota 2");
    EXPECT_EQ(apps[1].folder, lower((second / "steamapps" / "common" / "dota 2 beta").string()) + "/");
}

// With no libraryfolders.vdf, the Steam folder itself is the only library. That folder is the
// client's parent folder, or its grandparent when the client runs from ubuntu12_32.
TEST(SteamIndex, SteamFolderAloneWithoutVdfAndTheLinuxClientFolder) {
    TempFolder root("steam");
    const auto steam = root / "Steam";
    // The installdir here already ends in "/", and the result must still end in only one slash.
    write_file(steam / "steamapps" / "appmanifest_367520.acf", manifest("367520", "Hollow Knight", "Hollow Knight/"));
    // The Linux client runs from ubuntu12_32 inside the Steam folder.
    for (const auto& path : {steam / "steam", steam / "ubuntu12_32" / "steam"}) {
        auto apps = detect_build_steam_index(scan_with_steam(path.string()));
        ASSERT_EQ(apps.size(), 1u) << path;
        EXPECT_EQ(apps[0].folder, lower((steam / "steamapps" / "common" / "Hollow Knight").string()) + "/")
            << "exactly one slash at the end";
    }
}

TEST(SteamIndex, NothingWithoutASteamProcessOrInstalledGames) {
    TempFolder root("steam");
    // No steam process, a steam process with an empty path, and a path whose folder does not exist
    // each give an empty index.
    EXPECT_TRUE(detect_build_steam_index(WindowScan{{DetectProcess{"bash", "", "/bin/bash"}}, std::nullopt}).empty());
    EXPECT_TRUE(detect_build_steam_index(scan_with_steam("")).empty());
    EXPECT_TRUE(detect_build_steam_index(scan_with_steam((root / "nowhere" / "steam").string())).empty());
    // A library that cannot be listed is skipped; the others still count.
    const auto steam = root / "Steam";
    write_file(steam / "steamapps" / "libraryfolders.vdf",
               "\"path\" \"" + (root / "missing").string() + "\"\n\"path\" \"" + steam.string() + "\"\n");
    write_file(steam / "steamapps" / "appmanifest_10.acf", manifest("10", "Counter-Strike", "Half-Life"));
    auto apps = detect_build_steam_index(scan_with_steam((steam / "steam").string()));
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0].name, "Counter-Strike");
}

}  // namespace
}  // namespace quorrel
