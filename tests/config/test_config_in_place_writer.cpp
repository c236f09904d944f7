// An editor, or a shell's `echo >`, writes config.json in place: it truncates the file and writes
// it in pieces. Here such a writer makes twenty edits a second, each in two halves 5 ms apart,
// while the program takes the file in once a second (the same watch that start-up runs) and saves
// through the same calls the window makes. Whatever the program reads half written must neither
// count as an invalid file (no "config.json.invalid-..." copy) nor make a save write back an
// older edit than one already on disk.
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "config/config_read.h"
#include "config/config_watch.h"
#include "config_test_support.h"
#include "peers/wait_until.h"

using namespace quorrel;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The writer's edit number in a complete, valid config.json; -1 for anything else.
int64_t edit_in(const std::string& text) {
    auto parsed = parse_config_text(text);
    if (!parsed) return -1;
    const Json* entry = json_find(parsed->plugins, "automations");
    const Json* edit = entry != nullptr ? json_find(*entry, "handEdit") : nullptr;
    return edit != nullptr && edit->is_number_integer() ? edit->get<int64_t>() : -1;
}

}  // namespace

TEST(ConfigInPlaceWriter, TwentyEditsASecondInHalvesNeverGoBackNorCountAsInvalid) {
    TempFolder tmp;
    auto [store, warning] = load_config(tmp.path());
    ASSERT_FALSE(warning);
    ASSERT_TRUE(config_set_obs(store, "ws://127.0.0.1:4455", "hunter2", true));
    auto watch = ConfigWatch::start(store, nullptr);
    ASSERT_TRUE(watch) << watch.error();

    constexpr auto kLength = 30s;
    std::atomic<bool> done{false};
    std::atomic<int64_t> last_edit{0};

    // The user: the settings as they stand, with the edit number in the automations entry.
    std::thread writer([&] {
        const auto until = std::chrono::steady_clock::now() + kLength;
        Config hand = config_snapshot(store);
        for (int64_t n = 1; std::chrono::steady_clock::now() < until; ++n) {
            hand.plugins["automations"] = Json{{"enabled", true}, {"handEdit", n}};
            const std::string text = config_to_text(hand);
            {
                std::ofstream out(tmp / "config.json", std::ios::binary | std::ios::trunc);
                out << text.substr(0, text.size() / 2) << std::flush;
                std::this_thread::sleep_for(5ms);
                out << text.substr(text.size() / 2);
            }
            last_edit = n;
            std::this_thread::sleep_for(45ms);
        }
        done = true;
    });

    // The window: the skin, and a plugin card's save, in turn.
    std::atomic<int> saves{0}, failed{0};
    std::thread window([&] {
        for (int n = 0; !done; ++n) {
            const Status saved =
                n % 2 == 0 ? config_set_skin(store, n % 4 == 0 ? "Mono" : "Neon")
                           : update_plugin_settings(store, "detect", Json{{"enabled", true}}, Json{{"saves", n}});
            ++(saved ? saves : failed);
            std::this_thread::sleep_for(250ms);
        }
    });

    // Whoever reads the file meanwhile (the user's editor, another program): the edits it finds
    // only ever go forward.
    std::mutex lock;
    std::vector<std::pair<int64_t, int64_t>> went_back;
    int64_t newest = 0;
    uint64_t complete_reads = 0;
    std::thread reader([&] {
        while (!done) {
            const int64_t edit = edit_in(read_whole_file(tmp / "config.json"));
            if (edit >= 0) {
                std::lock_guard hold(lock);
                ++complete_reads;
                if (edit < newest) went_back.emplace_back(newest, edit);
                newest = std::max(newest, edit);
            }
            std::this_thread::sleep_for(1ms);
        }
    });
    writer.join();
    window.join();
    reader.join();

    EXPECT_TRUE(went_back.empty()) << went_back.size() << " times an older edit followed a newer one, first "
                                   << went_back.front().second << " after " << went_back.front().first;
    std::vector<std::string> copies;
    for (const auto& entry : fs::directory_iterator(tmp.path()))
        if (entry.path().filename().string().rfind("config.json.invalid-", 0) == 0)
            copies.push_back(entry.path().filename().string());
    EXPECT_TRUE(copies.empty()) << testing::PrintToString(copies);
    EXPECT_TRUE(config_warnings(store).empty()) << config_warnings(store).front();
    EXPECT_GT(complete_reads, 0u);
    EXPECT_GT(saves.load(), 2 * failed.load()) << "saves that gave way to the writer: " << failed.load();

    // The last edit is on disk, and in force within the watch's next look.
    EXPECT_EQ(edit_in(read_whole_file(tmp / "config.json")), last_edit.load());
    EXPECT_TRUE(peers::wait_until(
        [&] {
            const Config now = config_snapshot(store);
            const Json* entry = json_find(now.plugins, "automations");
            return entry != nullptr && (*entry)["handEdit"] == last_edit.load();
        },
        10s));
    EXPECT_EQ(config_snapshot(store).obs.password, "hunter2");
}
