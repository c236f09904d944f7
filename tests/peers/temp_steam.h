#pragma once
// A temporary Steam installation laid out like a real one: <base>/.local/share/Steam with its
// steamapps folder, libraryfolders.vdf naming every library (Windows-style escaping of
// backslashes), appmanifest files and the games' folders.
#include <filesystem>
#include <string>
#include <vector>

#include "peers/env_guard.h"
#include "peers/temp_folder.h"

namespace quorrel::peers {

class TempSteam {
public:
    TempSteam() { std::filesystem::create_directories(root() / "steamapps" / "common"); }

    const std::filesystem::path& base() const { return m_base.path(); }
    std::filesystem::path root() const { return base() / ".local" / "share" / "Steam"; }

    std::filesystem::path add_library(const std::string& name) {
        auto library = base() / name;
        std::filesystem::create_directories(library / "steamapps" / "common");
        return library;
    }

    void write_library_folders(const std::vector<std::filesystem::path>& libraries) {
        std::string text = "\"libraryfolders\"\n{\n";
        int index = 0;
        for (const auto& library : libraries) {
            std::string escaped;
            for (char c : library.string()) {
                escaped.push_back(c);
                if (c == '\\') escaped.push_back('\\');
            }
            text += "\t\"" + std::to_string(index++) + "\"\n\t{\n\t\t\"path\"\t\t\"" + escaped +
                    "\"\n\t\t\"label\"\t\t\"\"\n\t\t\"contentid\"\t\t\"12345\"\n\t}\n";
        }
        text += "}\n";
        write_file(root() / "steamapps" / "libraryfolders.vdf", text);
    }

    std::filesystem::path install_game(const std::filesystem::path& library, const std::string& folder,
                                       const std::string& appid = "730") {
        auto game = library / "steamapps" / "common" / folder;
        std::filesystem::create_directories(game);
        write_file(library / "steamapps" / ("appmanifest_" + appid + ".acf"),
                   "\"AppState\"\n{\n\t\"appid\"\t\t\"" + appid + "\"\n\t\"name\"\t\t\"" + folder +
                       "\"\n\t\"installdir\"\t\t\"" + folder + "\"\n}\n");
        return game;
    }

private:
    TempFolder m_base{"steam"};
};

// Points HOME at a folder (a TempSteam's base, where the Steam folders of this machine are
// looked for) for the life of the object.
class ScopedHome {
public:
    explicit ScopedHome(const std::filesystem::path& home) { m_home.set(home.c_str()); }

private:
    EnvGuard m_home{"HOME"};
};

}  // namespace quorrel::peers
