// What load_config and the first save do with the files around config.json: an invalid file kept
// aside before it is replaced, a FIFO that must not hang start-up, temporary files of dead processes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <thread>
#include <vector>

#include "config_test_support.h"
#include "peers/child_process.h"
#include "peers/wait_until.h"
#include "platform/process_self.h"
#include "util/clock.h"

using namespace quorrel;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> kept_copies(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& name : names_in(folder))
        if (name.rfind("config.json.invalid-", 0) == 0) names.push_back(name);
    return names;
}

const fs::perms kOwnerOnly = fs::perms::owner_read | fs::perms::owner_write;

// An invalid file holding settings the user would hate to type again.
const std::string kInvalid =
    "{\n  \"obs\": {\"password\": \"hunter2\", \"url\": \"ws://10.0.0.9:4455\"},\n  \"port\": 7652,\n}";

// The id of a process that has ended and been reaped.
uint32_t ended_process_id() {
    peers::ChildOptions options;
    options.search_path = true;
    auto child = peers::ChildProcess::start("true", {}, options);
    if (!child) return 0;
    const auto pid = static_cast<uint32_t>(child->pid());
    peers::wait_until([&] { return !child->running(); });
    return pid;
}

}  // namespace

TEST(ConfigInvalidFile, IsKeptOwnerOnlyBeforeTheFirstSaveOnly) {
    TempFolder tmp;
    write_file(tmp / "config.json", kInvalid);
    fs::permissions(tmp / "config.json", fs::perms::all);
    const uint64_t before = now_unix_ms() / 1000;
    auto [store, warning] = load_config(tmp.path());
    ASSERT_TRUE(warning.has_value());
    // Loading alone changes nothing on disk.
    EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"config.json"});

    ASSERT_TRUE(config_set_skin(store, "Mono"));
    const uint64_t after = now_unix_ms() / 1000;
    auto copies = kept_copies(tmp.path());
    ASSERT_EQ(copies.size(), 1u) << testing::PrintToString(names_in(tmp.path()));
    const uint64_t seconds = std::stoull(copies[0].substr(std::string("config.json.invalid-").size()));
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);
    EXPECT_EQ(read_whole_file(tmp / copies[0]), kInvalid);
    EXPECT_EQ(fs::status(tmp / copies[0]).permissions() & fs::perms::all, kOwnerOnly);
    // The new file holds the defaults plus the change.
    Config expected;
    expected.skin = "Mono";
    EXPECT_EQ(read_whole_file(tmp / "config.json"), config_to_text(expected));

    // Later saves replace only config.json.
    ASSERT_TRUE(config_set_port(store, 9000));
    ASSERT_TRUE(update_plugin_settings(store, "cs2", Json::object(), Json{{"enabled", true}}));
    EXPECT_EQ(kept_copies(tmp.path()), copies);
    EXPECT_EQ(read_whole_file(tmp / copies[0]), kInvalid);
}

TEST(ConfigInvalidFile, AnExistingCopyIsNeverReplaced) {
    TempFolder tmp;
    write_file(tmp / "config.json", kInvalid);
    auto [store, warning] = load_config(tmp.path());
    // Copies of earlier runs under every name this second (and the next few) may give; with the
    // new one they are the five that stay.
    const uint64_t now = now_unix_ms() / 1000;
    std::vector<std::string> earlier;
    for (uint64_t s = now; s < now + 4; ++s) {
        earlier.push_back("config.json.invalid-" + std::to_string(s));
        write_file(tmp / earlier.back(), "earlier " + std::to_string(s));
    }
    ASSERT_TRUE(config_set_reduce_motion(store, true));
    auto copies = kept_copies(tmp.path());
    ASSERT_EQ(copies.size(), earlier.size() + 1) << testing::PrintToString(copies);
    for (const auto& name : copies) {
        if (std::find(earlier.begin(), earlier.end(), name) != earlier.end()) {
            EXPECT_EQ(read_whole_file(tmp / name), "earlier " + name.substr(name.rfind('-') + 1));
        } else {
            EXPECT_EQ(read_whole_file(tmp / name), kInvalid);
        }
    }
}

TEST(ConfigInvalidFile, NoSaveWhenItCannotBeKept) {
    TempFolder tmp;
    write_file(tmp / "config.json", kInvalid);
    auto [store, warning] = load_config(tmp.path());
    // Something else took the file's place meanwhile and cannot be copied.
    fs::remove(tmp / "config.json");
    fs::create_directories(tmp / "config.json" / "inside");
    Status saved = config_set_skin(store, "Mono");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "could not save config.json: Is a directory");
    EXPECT_TRUE(fs::is_directory(tmp / "config.json" / "inside"));
    EXPECT_EQ(config_snapshot(store).skin, "Mono");  // kept in memory, as for any failed save

    // Once the file is gone there is nothing to keep: the next save goes ahead.
    fs::remove_all(tmp / "config.json");
    ASSERT_TRUE(config_set_skin(store, "Neon"));
    EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"config.json"});
}

TEST(ConfigInvalidFile, ValidMissingAndUnreadableFilesAreNotCopied) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> prepare;
    } cases[] = {
        {"valid", [](const fs::path& f) { write_file(f / "config.json", R"({"port": 9000})"); }},
        {"missing", [](const fs::path&) {}},
        {"a folder", [](const fs::path& f) { fs::create_directory(f / "config.json"); }},
    };
    for (const auto& c : cases) {
        TempFolder tmp;
        c.prepare(tmp.path());
        auto [store, warning] = load_config(tmp.path());
        (void)config_set_skin(store, "Mono");
        EXPECT_TRUE(kept_copies(tmp.path()).empty()) << c.name;
    }
}

TEST(ConfigFifo, IsUnreadableAtOnceAndReplacedByTheFirstSave) {
    TempFolder tmp;
    const fs::path fifo = tmp / "config.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    std::atomic<bool> loaded{false};
    std::optional<std::string> warning;
    std::optional<ConfigStore> store;
    std::thread loader([&] {
        auto result = load_config(tmp.path());
        store = result.first;
        warning = result.second;
        loaded = true;
    });
    const bool in_time = peers::wait_until([&] { return loaded.load(); }, std::chrono::seconds(20));
    if (!in_time) {
        // Let a reader stuck in open() go, so the test ends instead of hanging.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
    }
    loader.join();
    ASSERT_TRUE(in_time) << "load_config blocked on a FIFO";
    EXPECT_EQ(warning, std::optional<std::string>("cannot read config.json: not a regular file"));
    EXPECT_EQ(config_to_text(config_snapshot(*store)), kDefaultFile);

    // A FIFO holds no settings: nothing to keep, the save puts a regular file in its place.
    ASSERT_TRUE(config_set_skin(*store, "Mono"));
    EXPECT_TRUE(fs::is_regular_file(tmp / "config.json"));
    EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"config.json"});
}

// Temporary files of ended processes go at load: those in the folder, and those beside the file
// that a linked config.json leads to, where its saves write them. Nothing else there is touched.
TEST(ConfigTempFiles, ThoseOfEndedProcessesAreRemovedAtLoad) {
    const uint32_t ended = ended_process_id();
    ASSERT_NE(ended, 0u);
    const auto own = std::to_string(current_process_id());
    const auto parent = std::to_string(::getppid());
    const std::vector<std::string> removed = {
        "config." + std::to_string(ended) + ".tmp",
        "config.4294967295.tmp",   // beyond any process id
        "config." + own + ".tmp",  // a former process with this id: this one has not saved yet
    };
    const std::vector<std::string> kept = {
        "config." + parent + ".tmp",  // its process runs: it may be in the middle of a save
        "config.1.tmp",
        "config.abc.tmp",
        "config..tmp",
        "config.+12.tmp",
        "config.99999999999999999999.tmp",
        "other.12.tmp",
        "config.12.tmp.bak",
    };
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "beside the target of a linked config.json" : "in the configuration folder");
        TempFolder root;
        const fs::path home = root / "home", dotfiles = root / "dotfiles";
        fs::create_directories(home);
        fs::create_directories(dotfiles);
        const fs::path beside = linked ? dotfiles : home;
        const std::string file = linked ? "quorrel.json" : "config.json";
        for (const auto& name : removed) write_file(beside / name, "{");
        for (const auto& name : kept) write_file(beside / name, "{");
        fs::create_directory(beside / "config.4294967294.tmp");  // not a file: not ours to remove
        write_file(beside / file, R"({"port": 9000})");
        if (linked) fs::create_symlink(fs::path("..") / "dotfiles" / file, home / "config.json");

        auto [store, warning] = load_config(home);
        EXPECT_FALSE(warning.has_value());
        EXPECT_EQ(config_snapshot(store).port, 9000);
        std::vector<std::string> left = kept;
        left.push_back("config.4294967294.tmp");
        left.push_back(file);
        std::sort(left.begin(), left.end());
        EXPECT_EQ(names_in(beside), left);
        EXPECT_TRUE(fs::is_directory(beside / "config.4294967294.tmp"));
        if (linked) {
            EXPECT_EQ(names_in(home), std::vector<std::string>{"config.json"});
        }
    }
}
