// Finding Client.txt: every Steam root, then the libraries their libraryfolders.vdf name, then the
// standalone install; the most recently written file wins, the later candidate on a tie.
#include <gtest/gtest.h>

#include "peers/temp_steam.h"
#include "plugins/poe/poe_plugin.h"
#include "plugins/tail/log_plugin_fixture.h"

namespace quorrel {
namespace {

using namespace log_plugin_test;

// Every Client.txt is dated from the one fixed m_now, so a given age always orders the files the
// same way however long the test runs.
class PoeFind : public ::testing::Test {
protected:
    // A Client.txt of `game` under `base` ("<library>/steamapps/common" or the standalone folder),
    // last written `age` seconds before a fixed moment.
    fs::path client_txt(const fs::path& base, const std::string& game, int age) {
        fs::path file = base / game / "logs" / "Client.txt";
        fs::create_directories(file.parent_path());
        write_file(file, "log\n");
        // Setting the write time after writing the file keeps the chosen age from being replaced
        // by the moment of writing.
        fs::last_write_time(file, m_now - std::chrono::seconds(age));
        return file;
    }
    static fs::path common(const fs::path& library) { return library / "steamapps" / "common"; }
    void library_folders(const fs::path& root, const std::string& text) {
        fs::create_directories(root / "steamapps");
        write_file(root / "steamapps" / "libraryfolders.vdf", text);
    }
    // Writes the current libraryfolders.vdf format: one numbered block per library, counted from
    // 0, each holding a "path" entry.
    static std::string vdf_listing(const std::vector<fs::path>& libraries) {
        std::string text = "\"libraryfolders\"\n{\n";
        for (size_t i = 0; i < libraries.size(); ++i)
            text += "\t\"" + std::to_string(i) + "\"\n\t{\n\t\t\"path\"\t\t\"" + libraries[i].string() + "\"\n\t}\n";
        return text + "}\n";
    }

    TempFolder m_dir{"poe-find"};
    fs::path m_root1 = m_dir / "steam-a";
    fs::path m_root2 = m_dir / "steam-b";
    fs::path m_library = m_dir / "SteamLibrary";
    fs::path m_standalone = m_dir / "Grinding Gear Games";
    fs::file_time_type m_now = fs::file_time_type::clock::now();
};

// At first the standalone log (age 50) is newer than root2's (age 100) and wins. Rewriting root2's
// log at age 10 makes the Steam copy win.
TEST_F(PoeFind, TheMostRecentlyWrittenLogWins) {
    client_txt(common(m_root2), "Path of Exile 2", 100);
    auto standalone = client_txt(m_standalone, "Path of Exile", 50);
    EXPECT_EQ(poe_find_client_txt({m_root1, m_root2}, m_standalone), standalone);
    auto steam = client_txt(common(m_root2), "Path of Exile 2", 10);
    EXPECT_EQ(poe_find_client_txt({m_root1, m_root2}, m_standalone), steam);
    // Without root2 in the list its newer log is unseen, so the standalone log wins again.
    EXPECT_EQ(poe_find_client_txt({m_root1}, m_standalone), standalone) << "only the roots given are searched";
    // With no standalone folder the search still returns the Steam log.
    EXPECT_EQ(poe_find_client_txt({m_root1, m_root2}, std::nullopt), steam);
}

// Whether the listing sits in root1's file or in root2's, the library it names is searched and its
// log found.
TEST_F(PoeFind, LibrariesListedByEachRootAreSearchedOnce) {
    // The first root lists itself (with a trailing separator) and a library elsewhere.
    library_folders(m_root1, vdf_listing({m_root1.string() + "/", m_library}));
    auto in_library = client_txt(common(m_library), "Path of Exile", 20);
    EXPECT_EQ(poe_find_client_txt({m_root1, m_root2}, m_standalone), in_library);
    // The second root's file is read too.
    fs::remove(m_root1 / "steamapps" / "libraryfolders.vdf");
    library_folders(m_root2, vdf_listing({m_library}));
    EXPECT_EQ(poe_find_client_txt({m_root1, m_root2}, m_standalone), in_library);
}

// The valid listing followed by two stray bytes adds no library, and neither does a folder
// standing where the file should be. The library's log is never reached and the result is nullopt.
TEST_F(PoeFind, UnreadableOrBrokenLibraryFilesAddNothing) {
    client_txt(common(m_library), "Path of Exile", 20);
    library_folders(m_root1, vdf_listing({m_library}) + "\xFF\xFE");
    fs::create_directories(m_root2 / "steamapps" / "libraryfolders.vdf");  // a folder, not a file
    EXPECT_EQ(poe_find_client_txt({m_root1, m_root2}, m_standalone), std::nullopt);
}

// All logs share age 30, so the last candidate in search order must win. That order is "Path of
// Exile" before "Path of Exile 2" in one place, a root before a library it lists, and a library
// before the standalone folder.
TEST_F(PoeFind, OnEqualTimesTheLaterCandidateWins) {
    struct Case {
        const char* name;
        std::vector<std::pair<fs::path, std::string>> logs;  // in candidate order
    };
    const Case cases[] = {
        {"both games of one library", {{common(m_root1), "Path of Exile"}, {common(m_root1), "Path of Exile 2"}}},
        {"a root, then a listed library", {{common(m_root2), "Path of Exile 2"}, {common(m_library), "Path of Exile"}}},
        {"a library, then the standalone folder",
         {{common(m_library), "Path of Exile 2"}, {m_standalone, "Path of Exile"}}},
        {"both standalone games", {{m_standalone, "Path of Exile"}, {m_standalone, "Path of Exile 2"}}},
    };
    // root1 lists m_library, which makes the library a candidate for the cases that use it.
    library_folders(m_root1, vdf_listing({m_library}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path last;
        for (const auto& [base, game] : c.logs) last = client_txt(base, game, 30);
        EXPECT_EQ(poe_find_client_txt({m_root1, m_root2}, m_standalone), last);
        // Each case removes its game folders so the next case starts with no logs.
        for (const auto& [base, game] : c.logs) fs::remove_all(base / game);
    }
}

// A logs folder with no Client.txt in it is not a match; neither are empty roots with no
// standalone folder.
TEST_F(PoeFind, NothingAnywhere) {
    library_folders(m_root1, vdf_listing({m_library}));
    fs::create_directories(common(m_root1) / "Path of Exile" / "logs");  // installed, never run
    EXPECT_EQ(poe_find_client_txt({m_root1, m_root2}, m_standalone), std::nullopt);
    EXPECT_EQ(poe_find_client_txt({}, std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace quorrel
