// config.json as the running program keeps it: a FIFO or an invalid file at start-up, and saves cut
// short by SIGKILL at random moments. The test build's QUORREL_TEST_SAVE_LOOP makes the program save
// config.json over and over (turning a plugin on and off) right after loading it, without a window.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <thread>

#include "config/config.h"
#include "config/config_read.h"
#include "e2e/program.h"
#include "peers/http_client.h"
#include "peers/temp_folder.h"
#include "peers/wait_until.h"
#include "build_paths.h"

using namespace quorrel;
using namespace quorrel::e2e;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const std::string kProgram = quorrel::build_paths::program;

std::map<std::string, std::optional<std::string>> env_for(const fs::path& home, bool save_loop) {
    return {{"QUORREL_HOME", home.string()},
            {"QUORREL_DEMO", "empty"},
            {"QUORREL_UPDATED", std::nullopt},
            {"DISPLAY", std::nullopt},
            {"WAYLAND_DISPLAY", std::nullopt},
            {"QUORREL_TEST_SAVE_LOOP", save_loop ? std::optional<std::string>("1") : std::nullopt}};
}

// The save counter of a complete config.json as the program writes it; nothing for anything else
// (a torn, partial or otherwise changed file).
std::optional<uint64_t> saves_in(const std::string& text) {
    auto parsed = parse_config_text(text);
    if (!parsed || config_to_text(*parsed) != text) return std::nullopt;
    const Json* plugin = json_find(parsed->plugins, "save-loop");
    if (plugin == nullptr) return 0;
    const Json* saves = json_find(*plugin, "saves");
    if (saves == nullptr || !saves->is_number_unsigned()) return std::nullopt;
    // The loop turns the plugin on at odd counts and off at even ones.
    const Json* enabled = json_find(*plugin, "enabled");
    if (enabled == nullptr || *enabled != (saves->get<uint64_t>() % 2 == 1)) return std::nullopt;
    return saves->get<uint64_t>();
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool is_temp_name(const std::string& name) { return name.rfind("config.", 0) == 0 && name.ends_with(".tmp"); }

std::string temp_name(long pid) { return "config." + std::to_string(pid) + ".tmp"; }

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

const fs::perms kOwnerOnly = fs::perms::owner_read | fs::perms::owner_write;

}  // namespace

TEST(ConfigSafety, AFifoConfigDoesNotHoldUpStartUp) {
    peers::TempFolder home("fifo-home");
    ASSERT_EQ(::mkfifo((home / "config.json").c_str(), 0600), 0);
    // Without a display the window cannot open: reaching that point proves start-up went on.
    Exit exit = run_program(kProgram, {"--port", std::to_string(peers::free_port())}, env_for(home.path(), false), 60s);
    EXPECT_EQ(exit.code, 1) << exit.err;
    EXPECT_EQ(first_line(exit.err), "cannot read config.json: not a regular file") << exit.err;
    EXPECT_NE(exit.err.find("\nError: "), std::string::npos) << exit.err;
}

TEST(ConfigSafety, AnInvalidConfigIsReportedAndKeptBeforeTheFirstSave) {
    peers::TempFolder home("invalid-home");
    const std::string invalid = "{\"obs\": {\"password\": \"hunter2\"}, \"port\": 7652.5}";
    peers::write_file(home / "config.json", invalid);
    Program program(kProgram, {}, env_for(home.path(), true));
    ASSERT_TRUE(
        peers::wait_until([&] { return saves_in(peers::read_whole_file(home / "config.json")).value_or(0) >= 3; }, 60s))
        << program.err_so_far();
    program.signal(SIGKILL);
    Exit exit = program.wait(20s);

    std::vector<std::string> copies;
    for (const auto& name : names_in(home.path()))
        if (name.rfind("config.json.invalid-", 0) == 0) copies.push_back(name);
    ASSERT_EQ(copies.size(), 1u) << testing::PrintToString(names_in(home.path()));
    EXPECT_EQ(peers::read_whole_file(home / copies[0]), invalid);
    EXPECT_EQ(fs::status(home / copies[0]).permissions() & fs::perms::all, kOwnerOnly);

    // One line for whoever started the program, naming the problem but not the password.
    const std::string warning = first_line(exit.err);
    EXPECT_EQ(
        warning.rfind("config.json in " + home.path().string() + " is not valid (invalid type: floating point", 0), 0u)
        << exit.err;
    EXPECT_TRUE(warning.ends_with("); using defaults")) << exit.err;
    EXPECT_EQ(exit.err.find("hunter2"), std::string::npos) << exit.err;
    EXPECT_NE(exit.err.find("\nkept the invalid config.json as " + copies[0] + "\n"), std::string::npos) << exit.err;
}

// Saves cut short at any moment never leave a broken config.json, nor temporary files that pile up.
TEST(ConfigSafety, KillsAtRandomMomentsNeverBreakConfigJson) {
    peers::TempFolder home("crash-home");
    Config start;
    start.obs.password = "hunter2";
    peers::write_file(home / "config.json", config_to_text(start));
    // As the program keeps it: a kill before the first save leaves this very file in place.
    fs::permissions(home / "config.json", kOwnerOnly);

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> after_save_us(0, 3000);
    std::uniform_int_distribution<int> from_start_ms(0, 80);
    std::uniform_int_distribution<int> choice(0, 7);

    uint64_t last = 0;
    std::vector<std::string> leftovers;  // temporary files of earlier processes, at most one
    constexpr int kKills = 200;
    for (int round = 0; round < kKills; ++round) {
        SCOPED_TRACE("kill " + std::to_string(round + 1));
        Program program(kProgram, {}, env_for(home.path(), true));
        ASSERT_NE(program.pid(), 0);
        if (choice(random) == 0) {
            // Sometimes during start-up, before or while the leftovers are cleared.
            std::this_thread::sleep_for(std::chrono::milliseconds(from_start_ms(random)));
        } else {
            // Mostly while saving: once this process has saved, at a random moment of a later save.
            ASSERT_TRUE(peers::wait_until(
                [&] { return saves_in(peers::read_whole_file(home / "config.json")).value_or(0) > last; }, 60s))
                << program.err_so_far();
            std::this_thread::sleep_for(std::chrono::microseconds(after_save_us(random)));
        }
        program.signal(SIGKILL);
        Exit exit = program.wait(20s);
        EXPECT_EQ(exit.err, "");

        const std::string text = peers::read_whole_file(home / "config.json");
        const auto saves = saves_in(text);
        ASSERT_TRUE(saves.has_value()) << "config.json after the kill:\n" << text;
        ASSERT_GE(*saves, last);
        EXPECT_EQ(parse_config_text(text)->obs.password, "hunter2");
        EXPECT_EQ(fs::status(home / "config.json").permissions() & fs::perms::all, kOwnerOnly);

        // Only config.json and at most the temporary file of the process just killed. One of an
        // earlier process may stay only when this one was killed before it began to save (leftovers
        // are cleared before the first save).
        const auto names = names_in(home.path());
        const bool began_saving = *saves > last || std::count(names.begin(), names.end(), temp_name(program.pid())) > 0;
        std::vector<std::string> now_left;
        for (const auto& name : names) {
            if (name == "config.json") continue;
            ASSERT_TRUE(is_temp_name(name)) << "unexpected file: " << name;
            const bool allowed = name == temp_name(program.pid()) ||
                                 (!began_saving && std::count(leftovers.begin(), leftovers.end(), name) > 0);
            EXPECT_TRUE(allowed) << "left behind: " << name;
            now_left.push_back(name);
        }
        ASSERT_LE(now_left.size(), 1u);
        leftovers = now_left;
        last = *saves;
    }
    EXPECT_GT(last, static_cast<uint64_t>(kKills));  // the kills really cut into a stream of saves

    // The next start clears what the last kill left.
    Program program(kProgram, {}, env_for(home.path(), true));
    ASSERT_TRUE(peers::wait_until(
        [&] { return saves_in(peers::read_whole_file(home / "config.json")).value_or(0) > last; }, 60s));
    program.signal(SIGKILL);
    program.wait(20s);
    for (const auto& name : names_in(home.path()))
        EXPECT_TRUE(name == "config.json" || name == temp_name(program.pid())) << "left behind: " << name;
}

// A second copy of the program on the same configuration folder says so at once; the first copy
// says nothing, and once it has gone (even killed) the folder is free again.
TEST(ConfigSafety, ASecondCopyOnTheSameFolderSaysSo) {
    peers::TempFolder home("second-copy-home");
    Program first(kProgram, {}, env_for(home.path(), true));
    ASSERT_TRUE(
        peers::wait_until([&] { return saves_in(peers::read_whole_file(home / "config.json")).value_or(0) >= 1; }, 60s))
        << first.err_so_far();

    // Without a display the second copy ends when its window cannot open.
    Exit second =
        run_program(kProgram, {"--port", std::to_string(peers::free_port())}, env_for(home.path(), false), 60s);
    EXPECT_EQ(second.code, 1) << second.err;
    EXPECT_EQ(first_line(second.err), "another copy of Quorrel Desktop already uses the configuration folder " +
                                          home.path().string() + "; quit one of them so that their settings do not mix")
        << second.err;

    first.signal(SIGKILL);
    Exit ended = first.wait(20s);
    EXPECT_EQ(ended.err, "");
    Exit third =
        run_program(kProgram, {"--port", std::to_string(peers::free_port())}, env_for(home.path(), false), 60s);
    EXPECT_EQ(third.code, 1) << third.err;
    EXPECT_EQ(third.err.find("another copy"), std::string::npos) << third.err;
}
