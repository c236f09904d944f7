// A save may have to wait for config.json: another program (an editor, a sync tool, a second copy of
// the program) may be writing it. The window takes a copy of the settings every frame, so nothing
// of that wait may happen under the configuration mutex; and the window's own saves go to a
// ConfigSaver, whose thread writes them in order while the change already shows.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "config/config_read.h"
#include "config/config_saver.h"
#include "config_test_support.h"
#include "peers/wait_until.h"
#include "platform/process_self.h"
#include "util/json.h"

using namespace quorrel;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Keeps config.json invalid and changing, written in place every few milliseconds, until stopped:
// a file that never holds still long enough to count as invalid. Under way once constructed.
class RestlessWriter {
public:
    explicit RestlessWriter(fs::path file)
        : m_thread([this, file = std::move(file)] {
              for (uint64_t n = 0; !m_stop; ++n) {
                  write_file(file, text(n));
                  m_last = n;
                  ++m_writes;
                  std::this_thread::sleep_for(3ms);
              }
          }) {
        EXPECT_TRUE(peers::wait_until([&] { return m_writes >= 2; }, 60s));
    }
    ~RestlessWriter() { stop(); }
    void stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    // What it left in the file once stopped.
    std::string last() const { return text(m_last); }

private:
    static std::string text(uint64_t n) { return "{\"skin\": \"Toxic\", \"edit\": " + std::to_string(n) + ","; }

    std::atomic<bool> m_stop{false};
    std::atomic<int> m_writes{0};
    std::atomic<uint64_t> m_last{0};
    std::thread m_thread;
};

// A store whose config.json this process has just written: the OBS password "hunter2".
ConfigStore saved_store(const TempFolder& tmp) {
    auto [store, warning] = load_config(tmp.path());
    EXPECT_FALSE(warning);
    EXPECT_TRUE(config_set_obs(store, "ws://127.0.0.1:4455", "hunter2", true));
    return store;
}

Config stored(const TempFolder& tmp) {
    auto config = parse_config_text(read_whole_file(tmp / "config.json"));
    return config ? *config : Config{};
}

// The copies of invalid files set aside in the folder.
std::vector<std::string> invalid_copies(const TempFolder& tmp) {
    std::vector<std::string> copies;
    for (const auto& name : names_in(tmp.path()))
        if (name.starts_with("config.json.invalid-")) copies.push_back(name);
    return copies;
}

// The saves' temporary file cannot be made while a folder has its name: a refusal that holds for
// root too, to whom a read-only folder refuses nothing.
fs::path temp_file_blocker(const TempFolder& tmp) {
    return tmp / ("config." + std::to_string(current_process_id()) + ".tmp");
}

// What a saver reports, for the test thread.
struct Reports {
    std::mutex mutex;
    std::vector<std::string> errors;
    std::vector<std::string> notes;

    ConfigSaver::Report report() {
        return [this](const Status& saved, const std::vector<std::string>& saved_notes) {
            std::lock_guard lock(mutex);
            if (!saved) errors.push_back(saved.error());
            notes.insert(notes.end(), saved_notes.begin(), saved_notes.end());
        };
    }
    std::vector<std::string> errors_so_far() {
        std::lock_guard lock(mutex);
        return errors;
    }
};

}  // namespace

// While a save waits for a file that keeps changing, the window's every-frame calls get through and
// already show the change. Once the writer stops, the file holds still as it was left (not valid):
// the waiting save sets it aside and writes the settings in force with the change.
TEST(ConfigSaveWaits, TheSettingsStayReadableWhileASaveWaitsForTheFile) {
    TempFolder tmp;
    ConfigStore store = saved_store(tmp);
    RestlessWriter writer(tmp / "config.json");
    Status saved = success();
    std::thread saving([&] { saved = config_set_skin(store, "Mono"); });
    const bool shown = peers::wait_until(
        [&] {
            (void)config_warnings(store);
            return config_snapshot(store).skin == "Mono";
        },
        60s);
    writer.stop();
    saving.join();
    EXPECT_TRUE(shown);
    ASSERT_TRUE(saved) << saved.error() << " (the change showed only once the save had given up)";
    const Config file = stored(tmp);
    EXPECT_EQ(file.skin, "Mono");
    EXPECT_EQ(file.obs.password, "hunter2");
}

// A saver on a store whose config.json this process has just written, and what it reports.
class ConfigSaverInOrder : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = ConfigSaver::start(store, reports.report());
        ASSERT_TRUE(started) << started.error();
        saver = std::move(*started);
    }

    TempFolder tmp;
    ConfigStore store = saved_store(tmp);
    Reports reports;
    std::unique_ptr<ConfigSaver> saver;
};

// Two quick changes: both show at once, the later one wins in memory and in the file, whatever the
// file was doing meanwhile; the notes come with the save.
TEST_F(ConfigSaverInOrder, ChangesShowAtOnceAndLandInTheOrderMade) {
    RestlessWriter writer(tmp / "config.json");
    ASSERT_TRUE(saver->save(config_skin_change("Daylight"), "first"));
    ASSERT_TRUE(saver->save(config_skin_change("Mono"), "second"));
    ASSERT_TRUE(saver->save(config_port_change(9000), "second"));
    EXPECT_EQ(config_snapshot(store).skin, "Mono");
    EXPECT_EQ(config_snapshot(store).port, 9000);
    writer.stop();
    saver->flush();
    EXPECT_TRUE(reports.errors.empty()) << testing::PrintToString(reports.errors);
    // A note comes once for each save that wrote its changes; the saver's thread may have taken the
    // port change into a save of its own, after the one that wrote the skin.
    std::vector<std::string> notes = reports.notes;
    notes.erase(std::unique(notes.begin(), notes.end()), notes.end());
    EXPECT_EQ(notes, (std::vector<std::string>{"first", "second"})) << testing::PrintToString(reports.notes);
    EXPECT_EQ(stored(tmp).skin, "Mono");
    EXPECT_EQ(stored(tmp).port, 9000);
    EXPECT_EQ(stored(tmp).obs.password, "hunter2");
    EXPECT_EQ(read_whole_file(tmp / "config.json"), config_to_text(config_snapshot(store)));
}

// Saves that failed while another program kept config.json invalid and changing: once it stops,
// leaving an invalid file, the saver tries again by itself, with nothing more queued. The file is
// set aside, as before any save, and the last change written.
TEST_F(ConfigSaverInOrder, AFileLeftInvalidByAnotherProgramGetsTheLastChangeOnceItHoldsStill) {
    RestlessWriter writer(tmp / "config.json");
    ASSERT_TRUE(saver->save(config_skin_change("Carbon")));
    ASSERT_TRUE(saver->save(config_skin_change("Ember")));
    saver->flush();
    const std::vector<std::string> errors = reports.errors_so_far();
    ASSERT_FALSE(errors.empty()) << "the saves never had to wait for the writer";
    for (const auto& error : errors) EXPECT_TRUE(error.starts_with("could not save config.json: another program"));
    EXPECT_EQ(config_snapshot(store).skin, "Ember");
    writer.stop();
    // A second or two here (the next try, and the invalid file holding still for a second); the
    // limit leaves a loaded machine room. Before, nothing ever wrote it.
    EXPECT_TRUE(peers::wait_until([&] { return stored(tmp).skin == "Ember"; }, 10s))
        << read_whole_file(tmp / "config.json");
    EXPECT_EQ(stored(tmp).obs.password, "hunter2");
    EXPECT_EQ(read_whole_file(tmp / "config.json"), config_to_text(config_snapshot(store)));
    const std::vector<std::string> copies = invalid_copies(tmp);
    ASSERT_EQ(copies.size(), 1u) << testing::PrintToString(names_in(tmp.path()));
    EXPECT_EQ(read_whole_file(tmp / copies[0]), writer.last());
}

// Saves that the folder refused: the changes stay in force over hand edits of other settings taken
// in meanwhile, the saver keeps trying without saying the same failure again, and once the folder
// takes the file the settings in force are written, a plugin's failed save among them.
TEST_F(ConfigSaverInOrder, ChangesTheFolderRefusedAreWrittenOnceItTakesThem) {
    const fs::path blocker = temp_file_blocker(tmp);
    fs::create_directory(blocker);
    ASSERT_TRUE(saver->save(config_skin_change("Carbon")));
    ASSERT_TRUE(saver->save(config_skin_change("Ember")));
    saver->flush();
    const Status plugin = update_plugin_settings(store, "poe", Json::object(), Json{{"n", 1}});
    ASSERT_FALSE(plugin);
    EXPECT_EQ(plugin.error(), "could not save config.json: Is a directory");
    const std::vector<std::string> errors = reports.errors_so_far();
    ASSERT_FALSE(errors.empty());
    for (const auto& error : errors) EXPECT_EQ(error, "could not save config.json: Is a directory");

    // A hand edit of another setting, taken in as the program's watch does: the clicked skin stays.
    Config hand = stored(tmp);
    hand.port = 19100;
    write_file(tmp / "config.json", config_to_text(hand));
    ASSERT_TRUE(peers::wait_until(
        [&] {
            config_refresh(store);
            return config_snapshot(store).port == 19100;
        },
        30s));
    EXPECT_EQ(config_snapshot(store).skin, "Ember");
    EXPECT_EQ(json_dump(config_snapshot(store).plugins["poe"]), R"({"n":1})");
    // Another, taken in by the saver's own tries (nothing else reads the file now): they go on, and
    // the failure is not said again.
    hand.reduce_motion = true;
    write_file(tmp / "config.json", config_to_text(hand));
    ASSERT_TRUE(peers::wait_until([&] { return config_snapshot(store).reduce_motion; }, 30s));
    EXPECT_EQ(config_snapshot(store).skin, "Ember");
    EXPECT_EQ(reports.errors_so_far(), errors);

    fs::remove(blocker);
    EXPECT_TRUE(peers::wait_until([&] { return stored(tmp).skin == "Ember"; }, 10s))
        << read_whole_file(tmp / "config.json");
    // Nothing waits any more once the save that wrote the file is over.
    EXPECT_TRUE(peers::wait_until([&] { return config_failed_changes(store).empty(); }, 30s));
    const Config file = stored(tmp);
    EXPECT_EQ(file.port, 19100);
    EXPECT_TRUE(file.reduce_motion);
    EXPECT_EQ(file.obs.password, "hunter2");
    EXPECT_EQ(json_dump(file.plugins["poe"]), R"({"n":1})");
    EXPECT_EQ(read_whole_file(tmp / "config.json"), config_to_text(config_snapshot(store)));
}

// The later action wins. Changes the folder refused (a skin click, a port change, a plugin's two
// settings), then hand edits: one of another setting leaves them all in force; one of the skin and
// of one of the plugin's settings takes those from the failed changes, in the window's settings at
// once and in the file once the folder takes it, while the port and the plugin's other setting
// are still saved.
TEST_F(ConfigSaverInOrder, AHandEditOfASettingWinsOverItsFailedChange) {
    const fs::path blocker = temp_file_blocker(tmp);
    fs::create_directory(blocker);
    ASSERT_TRUE(saver->save(config_skin_change("Carbon")));
    ASSERT_TRUE(saver->save(config_port_change(19200)));
    saver->flush();
    ASSERT_FALSE(update_plugin_settings(store, "poe", Json::object(), Json{{"a", 1}, {"b", 1}}));
    ASSERT_EQ(config_failed_changes(store).size(), 3u);
    const auto edit_by_hand = [&](const std::function<void(Config&)>& edit,
                                  const std::function<bool(const Config&)>& taken_in) {
        Config hand = stored(tmp);
        edit(hand);
        write_file(tmp / "config.json", config_to_text(hand));
        return peers::wait_until(
            [&] {
                config_refresh(store);
                return taken_in(config_snapshot(store));
            },
            30s);
    };

    ASSERT_TRUE(
        edit_by_hand([](Config& c) { c.reduce_motion = true; }, [](const Config& c) { return c.reduce_motion; }));
    EXPECT_EQ(config_snapshot(store).skin, "Carbon") << "an edit that left the skin alone undid the click";
    EXPECT_EQ(config_failed_changes(store).size(), 3u);

    ASSERT_TRUE(edit_by_hand(
        [](Config& c) {
            c.skin = "Daylight";
            c.plugins["poe"] = Json{{"a", 2}};
        },
        [](const Config& c) { return c.skin != "Carbon"; }));
    Config now = config_snapshot(store);
    EXPECT_EQ(now.skin, "Daylight");
    EXPECT_EQ(now.port, 19200);
    EXPECT_TRUE(now.reduce_motion);
    EXPECT_EQ(json_dump(now.plugins["poe"]), R"({"a":2,"b":1})");

    fs::remove(blocker);
    EXPECT_TRUE(
        peers::wait_until([&] { return config_failed_changes(store).empty() && stored(tmp).port == 19200; }, 30s))
        << read_whole_file(tmp / "config.json");
    const Config file = stored(tmp);
    EXPECT_EQ(file.skin, "Daylight");
    EXPECT_TRUE(file.reduce_motion);
    EXPECT_EQ(json_dump(file.plugins["poe"]), R"({"a":2,"b":1})");
    EXPECT_EQ(file.obs.password, "hunter2");
    EXPECT_EQ(read_whole_file(tmp / "config.json"), config_to_text(config_snapshot(store)));
    EXPECT_EQ(config_snapshot(store).skin, "Daylight");
}

// A failed change that a hand edit has taken its only setting from is dropped: nothing tries it
// again, and the saver's last try as it stops leaves the file as the user wrote it, byte for byte.
TEST_F(ConfigSaverInOrder, AFailedChangeLeftWithNothingToSetIsNotWritten) {
    const fs::path blocker = temp_file_blocker(tmp);
    fs::create_directory(blocker);
    ASSERT_TRUE(saver->save(config_skin_change("Carbon")));
    saver->flush();
    ASSERT_EQ(reports.errors_so_far().size(), 1u);
    // As a user writes it, not as the program would.
    const std::string hand = "{\"skin\":\"Daylight\", \"obs\": {\"password\": \"hunter2\"}}";
    write_file(tmp / "config.json", hand);
    ASSERT_TRUE(peers::wait_until(
        [&] {
            config_refresh(store);
            return config_failed_changes(store).empty();
        },
        30s));
    EXPECT_EQ(config_snapshot(store).skin, "Daylight");
    fs::remove(blocker);
    saver->stop();
    EXPECT_EQ(read_whole_file(tmp / "config.json"), hand);
    EXPECT_EQ(reports.errors_so_far().size(), 1u);
}

// Forty changes of one setting in quick succession, with plugin saves of other threads in between:
// config.json never goes back to an older value, and ends with the last one.
TEST_F(ConfigSaverInOrder, NeverWritesAnOlderValueOverANewerOne) {
    constexpr int kChanges = 40;
    std::atomic<bool> done{false};
    std::vector<int> seen;
    std::thread reader([&] {
        while (!done) {
            const std::string skin = stored(tmp).skin;
            int value = 0;
            if (std::from_chars(skin.data(), skin.data() + skin.size(), value).ec == std::errc() &&
                (seen.empty() || seen.back() != value))
                seen.push_back(value);
            std::this_thread::sleep_for(1ms);
        }
    });
    std::thread plugin([&] {
        for (int i = 0; i < kChanges / 4; ++i)
            EXPECT_TRUE(update_plugin_settings(store, "poe", Json::object(), Json{{"n", i}}));
    });
    for (int i = 1; i <= kChanges; ++i) ASSERT_TRUE(saver->save(config_skin_change(std::to_string(i))));
    plugin.join();
    saver->flush();
    done = true;
    reader.join();
    EXPECT_TRUE(reports.errors.empty()) << testing::PrintToString(reports.errors);
    EXPECT_EQ(stored(tmp).skin, std::to_string(kChanges));
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << testing::PrintToString(seen);
    EXPECT_EQ(json_dump(stored(tmp).plugins["poe"]), R"({"n":9})");
}

// A write that fails comes back with today's text; the change stays in memory.
TEST(ConfigSaver, AFailedWriteIsReportedAndTheChangeKept) {
    TempFolder tmp;
    // config.json cannot be replaced while a folder stands in its place.
    fs::create_directories(tmp / "config.json" / "inside");
    auto [store, warning] = load_config(tmp.path());
    Reports reports;
    auto saver = ConfigSaver::start(store, reports.report());
    ASSERT_TRUE(saver) << saver.error();
    ASSERT_TRUE((*saver)->save(config_skin_change("Mono"), "saved"));
    (*saver)->flush();
    ASSERT_EQ(reports.errors.size(), 1u);
    EXPECT_TRUE(reports.errors[0].starts_with("could not save config.json: ")) << reports.errors[0];
    EXPECT_TRUE(reports.notes.empty()) << testing::PrintToString(reports.notes);
    EXPECT_EQ(config_snapshot(store).skin, "Mono");
}

// At most kMaxWaiting changes wait for their save: the next is refused and not made. What was
// queued is still written when the saver stops.
TEST(ConfigSaver, TheQueueIsBoundedAndStoppingSavesWhatWaits) {
    TempFolder tmp;
    ConfigStore store = saved_store(tmp);
    auto saver = ConfigSaver::start(store, nullptr);
    ASSERT_TRUE(saver) << saver.error();
    {
        // A save of another thread is under way: the saver's thread waits for it.
        std::lock_guard busy(store.shared().file_mutex);
        for (std::size_t i = 1; i <= ConfigSaver::kMaxWaiting; ++i)
            ASSERT_TRUE((*saver)->save(config_port_change(static_cast<uint16_t>(1000 + i))));
        Status refused = (*saver)->save(config_skin_change("Mono"));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "could not save config.json: too many changes are waiting to be saved");
        EXPECT_EQ(config_snapshot(store).skin, "Neon");
    }
    // Stopped as soon as it may go on: everything queued is written first.
    saver->reset();
    EXPECT_EQ(stored(tmp).port, 1000 + ConfigSaver::kMaxWaiting);
    EXPECT_EQ(stored(tmp).skin, "Neon");
}

// Stopping, as the program does when it quits, tries the changes whose save failed once more: one
// that can be written now is, and one that still cannot is not reported again. Either way the stop
// ends.
TEST(ConfigSaver, StoppingTriesTheFailedChangesOnceMore) {
    for (const bool refused_to_the_end : {false, true}) {
        SCOPED_TRACE(refused_to_the_end ? "still refused" : "taken again");
        TempFolder tmp;
        ConfigStore store = saved_store(tmp);
        const fs::path blocker = temp_file_blocker(tmp);
        fs::create_directory(blocker);
        Reports reports;
        auto saver = ConfigSaver::start(store, reports.report());
        ASSERT_TRUE(saver) << saver.error();
        ASSERT_TRUE((*saver)->save(config_skin_change("Ember")));
        (*saver)->flush();
        ASSERT_EQ(reports.errors_so_far().size(), 1u);
        if (!refused_to_the_end) fs::remove(blocker);
        (*saver)->stop();
        EXPECT_EQ(stored(tmp).skin, refused_to_the_end ? "Neon" : "Ember");
        EXPECT_EQ(reports.errors_so_far().size(), 1u);
        EXPECT_EQ(config_snapshot(store).skin, "Ember");
    }
}
