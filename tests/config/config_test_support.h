/*
 * Shared helpers for the config tests. It lists a folder's entries as sorted names, loads a given
 * text as config.json through load_config and returns its snapshot with any warning, and holds the
 * text that config_to_text gives for a default Config.
 */
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "config/config.h"
#include "peers/temp_folder.h"

using quorrel::peers::read_whole_file;
using quorrel::peers::TempFolder;
using quorrel::peers::write_file;

// The names in a folder, sorted.
inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // directory_iterator order is unspecified, so sorting makes the list comparable.
    std::sort(names.begin(), names.end());
    return names;
}

// Loads `text` as config.json from a fresh folder; returns the warning (if any) and the Config.
struct Loaded {
    quorrel::Config config;
    std::optional<std::string> warning;
};

// Only the snapshot and warning are returned. The store is dropped, so setters cannot be applied
// afterwards.
inline Loaded load_text(const TempFolder& tmp, const std::string& text) {
    write_file(tmp / "config.json", text);
    auto [store, warning] = quorrel::load_config(tmp.path());
    return {quorrel::config_snapshot(store), warning};
}

inline const char* kDefaultFile =
    "{\n"
    "  \"port\": 7652,\n"
    "  \"obs\": {\n"
    "    \"enabled\": true,\n"
    "    \"url\": \"ws://127.0.0.1:4455\",\n"
    "    \"password\": \"\"\n"
    "  },\n"
    "  \"plugins\": {},\n"
    "  \"skin\": \"Neon\",\n"
    "  \"uiScale\": 1.0,\n"
    "  \"reduceMotion\": false,\n"
    "  \"accountToken\": \"\"\n"
    "}";
