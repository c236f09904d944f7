/*
 * Builds throwaway Steam installations under the system temp folder, so tests can look up games
 * without a real Steam. TempSteam makes the root and its steamapps/common folder when it is
 * constructed. add_library, install_game and write_library_folders then add library folders, game
 * folders with their appmanifest files, and the libraryfolders.vdf index. The index lists only the
 * paths passed to it, so a library appears in the lookup only once it has been written there. The
 * destructor removes the whole base folder. ScopedHome swaps HOME for its own lifetime.
 */
#pragma once
// A temporary Steam installation laid out like a real one: <base>/.local/share/Steam with its
// steamapps folder, libraryfolders.vdf naming every library (Windows-style escaping of
// backslashes), appmanifest files and the games' folders.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace quorrel::test {

// The folder name combines the prefix, the process id and a random number, so parallel test
// processes and repeated calls get separate folders.
inline std::filesystem::path make_temp_folder(const std::string& prefix) {
    std::random_device random;
    auto path = std::filesystem::temp_directory_path() /
                (prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
    std::filesystem::create_directories(path);
    return path;
}

class TempSteam {
public:
    // The root's steamapps/common folder exists from the start, so the root already serves as a
    // library for install_game.
    TempSteam() : m_base(make_temp_folder("quorrel-steam")) {
        std::filesystem::create_directories(root() / "steamapps" / "common");
    }
    ~TempSteam() {
        std::error_code ignored;
        // The error_code overload is used so that a failed removal cannot throw out of the
        // destructor.
        std::filesystem::remove_all(m_base, ignored);
    }
    const std::filesystem::path& base() const { return m_base; }
    std::filesystem::path root() const { return m_base / ".local" / "share" / "Steam"; }

    // A library lives directly under the base folder and gets its own steamapps/common folder. It
    // is not listed anywhere until it is passed to write_library_folders.
    std::filesystem::path add_library(const std::string& name) {
        auto library = m_base / name;
        std::filesystem::create_directories(library / "steamapps" / "common");
        return library;
    }

    // Each library is keyed by its position in the list, starting at "0". Backslashes are doubled,
    // so a path C:\Games is written as C:\\Games, as VDF quoting needs. The file is rewritten
    // whole on each call.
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
        std::ofstream(root() / "steamapps" / "libraryfolders.vdf", std::ios::binary) << text;
    }

    // Makes the game folder and an appmanifest whose name and installdir are both the folder's
    // name. The default appid is "730", and the game folder is returned.
    std::filesystem::path install_game(const std::filesystem::path& library, const std::string& folder,
                                       const std::string& appid = "730") {
        auto game = library / "steamapps" / "common" / folder;
        std::filesystem::create_directories(game);
        std::ofstream(library / "steamapps" / ("appmanifest_" + appid + ".acf"), std::ios::binary)
            << "\"AppState\"\n{\n\t\"appid\"\t\t\"" << appid << "\"\n\t\"name\"\t\t\"" << folder
            << "\"\n\t\"installdir\"\t\t\"" << folder << "\"\n}\n";
        return game;
    }

private:
    std::filesystem::path m_base;
};

// Points HOME at a folder for the life of the object (each test case runs in its own process).
class ScopedHome {
public:
    explicit ScopedHome(const std::filesystem::path& home) {
        // The old HOME is kept only if it was set, so the destructor knows whether to restore it
        // or unset it.
        if (const char* old = std::getenv("HOME")) m_old = old;
        ::setenv("HOME", home.c_str(), 1);
    }
    ~ScopedHome() {
        if (m_old)
            ::setenv("HOME", m_old->c_str(), 1);
        else
            ::unsetenv("HOME");
    }

private:
    std::optional<std::string> m_old;
};

}  // namespace quorrel::test
