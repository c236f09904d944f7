/*
 * Tests how the configuration is written to disk. save_config and config_to_text must produce one
 * exact, owner-only config.json. Each config_set_* setter on a ConfigStore changes the in-memory
 * record and then rewrites the file through a temporary named after the process. The tests pin the
 * text layout, JSON string escaping and uiScale float text. They also check that a failed save
 * returns "could not save config.json: ..." while the change stays in memory, and that concurrent
 * setters leave the file equal to the final snapshot.
 */
#include <cfloat>
#include <cmath>
#include <thread>
#include <vector>

#include "config/config_read.h"
#include "config_test_support.h"
#include "platform/process_self.h"

using namespace quorrel;
namespace fs = std::filesystem;

namespace {

// Expected mode bits of every saved file; reads are masked with perms::all so that only permission
// bits are compared.
const fs::perms kOwnerOnly = fs::perms::owner_read | fs::perms::owner_write;

}  // namespace

TEST(ConfigSave, DefaultFileIsByteExactAndOwnerOnly) {
    TempFolder tmp;
    const fs::path folder = tmp / "nested" / "quorrel-desktop";  // missing parents are created
    ASSERT_TRUE(save_config(Config{}, folder));
    EXPECT_EQ(read_whole_file(folder / "config.json"), kDefaultFile);
    EXPECT_EQ(fs::status(folder / "config.json").permissions() & fs::perms::all, kOwnerOnly);
    // Only config.json is listed, so no temporary file survives a successful save.
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"config.json"});
}

TEST(ConfigSave, OlderWorldReadableFileBecomesOwnerOnly) {
    TempFolder tmp;
    write_file(tmp / "config.json", R"({"obs": {"password": "secret"}})");
    // perms::all makes the old file readable and writable by everyone, so the save has to narrow
    // the mode rather than keep it.
    fs::permissions(tmp / "config.json", fs::perms::all);
    auto [store, warning] = load_config(tmp.path());
    ASSERT_TRUE(config_set_skin(store, "Mono"));
    EXPECT_EQ(fs::status(tmp / "config.json").permissions() & fs::perms::all, kOwnerOnly);
}

TEST(ConfigSave, UnknownKeysSurviveInTheirPlaces) {
    TempFolder tmp;
    // "x" appears twice: the output keeps it where it first appeared but with the later value 2.
    // Unknown keys such as "theme" come after all known keys, and unknown "extra" stays inside obs
    // after the known obs keys, which are filled with defaults.
    write_file(tmp / "config.json", R"({"theme": {"a": [1, {}]}, "x": 1, "port": 7000, "x": 2, "z": null,
        "obs": {"url": "ws://10.0.0.2:4455", "extra": [1, 2]}})");
    auto [store, warning] = load_config(tmp.path());
    ASSERT_FALSE(warning.has_value()) << *warning;
    ASSERT_TRUE(config_set_reduce_motion(store, true));
    const char* expected =
        "{\n"
        "  \"port\": 7000,\n"
        "  \"obs\": {\n"
        "    \"enabled\": true,\n"
        "    \"url\": \"ws://10.0.0.2:4455\",\n"
        "    \"password\": \"\",\n"
        "    \"extra\": [\n"
        "      1,\n"
        "      2\n"
        "    ]\n"
        "  },\n"
        "  \"plugins\": {},\n"
        "  \"skin\": \"Neon\",\n"
        "  \"uiScale\": 1.0,\n"
        "  \"reduceMotion\": true,\n"
        "  \"accountToken\": \"\",\n"
        "  \"theme\": {\n"
        "    \"a\": [\n"
        "      1,\n"
        "      {}\n"
        "    ]\n"
        "  },\n"
        "  \"x\": 2,\n"
        "  \"z\": null\n"
        "}";
    EXPECT_EQ(read_whole_file(tmp / "config.json"), expected);
    // What was written reads back to the same record.
    auto [again, warning2] = load_config(tmp.path());
    EXPECT_FALSE(warning2.has_value());
    // Reloading and re-serialising the snapshot gives the same bytes, so the unknown keys live in
    // the Config record itself and not only in the file.
    EXPECT_EQ(config_to_text(config_snapshot(again)), expected);
}

TEST(ConfigSave, ObsSetterKeepsOtherObsKeys) {
    TempFolder tmp;
    write_file(tmp / "config.json", R"({"obs": {"extra": 5, "enabled": false}})");
    auto [store, warning] = load_config(tmp.path());
    ASSERT_TRUE(config_set_obs(store, "ws://h:1", "pw", true));
    Config c = config_snapshot(store);
    EXPECT_EQ(c.obs.url, "ws://h:1");
    EXPECT_EQ(c.obs.password, "pw");
    EXPECT_TRUE(c.obs.enabled);
    // The new password sits right before the surviving "extra", at the nested four-space indent.
    EXPECT_NE(read_whole_file(tmp / "config.json").find("\"password\": \"pw\",\n    \"extra\": 5\n  }"), std::string::npos);
}

TEST(ConfigSave, StringsAreEscapedOnlyWhereJsonRequires) {
    Config c;
    c.skin = "Ne\"o\\n \xC3\xA9\xF0\x9F\x98\x80 \t\x01";
    c.account_token = "\xFF";  // never valid text, must not stop the save
    const std::string text = config_to_text(c);
    EXPECT_NE(text.find(R"("skin": "Ne\"o\\n )" "\xC3\xA9\xF0\x9F\x98\x80" R"( \t\u0001")"), std::string::npos) << text;
    // The invalid byte 0xFF is written as U+FFFD, whose UTF-8 bytes are EF BF BD.
    EXPECT_NE(text.find("\"accountToken\": \"\xEF\xBF\xBD\""), std::string::npos) << text;
}

// Each value is written as the shortest text that reads back to the same float. Integral values
// get ".0", and large ones use exponent form (1e20f gives "1e+20"). Infinities are clamped to plus
// or minus FLT_MAX, and NaN becomes 1.0.
TEST(ConfigSave, UiScaleIsShortestFloatTextAndNeverNull) {
    struct Case {
        float value;
        const char* text;
    } cases[] = {
        {1.0f, "1.0"},
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {2.0f, "2.0"},
        {0.1f, "0.1"},
        {1.25f, "1.25"},
        {1.3333334f, "1.3333334"},
        {-3.5f, "-3.5"},
        {16777216.0f, "16777216.0"},
        {1e20f, "1e+20"},
        {FLT_MAX, "3.4028235e+38"},
        {INFINITY, "3.4028235e+38"},
        {-INFINITY, "-3.4028235e+38"},
        {NAN, "1.0"},
        {FLT_TRUE_MIN, "1e-45"},
    };
    TempFolder tmp;
    for (const auto& c : cases) {
        Config config;
        config.ui_scale = c.value;
        const std::string text = config_to_text(config);
        EXPECT_NE(text.find(std::string("\"uiScale\": ") + c.text + ",\n"), std::string::npos) << text;
        // The written file is always valid and gives back the same float (or the clamped one).
        auto loaded = load_text(tmp, text);
        ASSERT_FALSE(loaded.warning.has_value()) << *loaded.warning;
        // Infinities and NaN are skipped because they read back as the clamped value. signbit is
        // checked so that -0.0, which equals 0.0 under ==, keeps its sign.
        if (std::isfinite(c.value)) {
            EXPECT_EQ(std::signbit(loaded.config.ui_scale), std::signbit(c.value));
            EXPECT_EQ(loaded.config.ui_scale, c.value) << c.text;
        }
    }
    // Every float written reads back bit-exactly, across many magnitudes.
    for (float f = 1e-30f; f < 1e30f; f *= 1.37f) {
        Config config;
        config.ui_scale = f;
        auto parsed = parse_config_text(config_to_text(config));
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->ui_scale, f);
    }
}

TEST(ConfigSave, SettersFailInAFolderThatCannotBeCreated) {
    TempFolder tmp;
    write_file(tmp / "file", "x");
    const fs::path folder = tmp / "file" / "quorrel-desktop";  // below a regular file: never creatable
    auto [store, warning] = load_config(folder);
    // Loading below a regular file still returns a usable store, with a warning.
    EXPECT_EQ(warning, std::optional<std::string>("cannot read config.json: Not a directory"));
    const std::string expected = "could not save config.json: Not a directory";
    struct Step {
        const char* name;
        Status status;
    } steps[] = {
        {"port", config_set_port(store, 9001)},
        {"obs", config_set_obs(store, "ws://x:1", "pw", false)},
        {"skin", config_set_skin(store, "Mono")},
        {"scale", config_set_ui_scale(store, 1.5f)},
        {"motion", config_set_reduce_motion(store, true)},
        {"token", config_set_account_token(store, "tok")},
        {"plugin", update_plugin_settings(store, "cs2", Json::object(), Json{{"enabled", true}})},
    };
    for (const auto& s : steps) {
        ASSERT_FALSE(s.status.ok()) << s.name;
        // Every setter reports the same text, whichever setting it changed.
        EXPECT_EQ(s.status.error(), expected) << s.name;
    }
    // The values stay in memory: the window's next copy shows them.
    Config c = config_snapshot(store);
    EXPECT_EQ(c.port, 9001);
    EXPECT_EQ(c.obs.url, "ws://x:1");
    EXPECT_FALSE(c.obs.enabled);
    EXPECT_EQ(c.skin, "Mono");
    EXPECT_EQ(c.ui_scale, 1.5f);
    EXPECT_TRUE(c.reduce_motion);
    EXPECT_EQ(c.account_token, "tok");
    EXPECT_EQ(json_dump(c.plugins), R"({"cs2":{"enabled":true}})");
    // Clearing the token fails to save in the same way, yet the token is still cleared in memory.
    EXPECT_EQ(config_clear_account_token(store).error(), expected);
    EXPECT_EQ(config_snapshot(store).account_token, "");
}

TEST(ConfigSave, WritesThroughTemporaryNamedAfterTheProcess) {
    TempFolder tmp;
    auto [store, warning] = load_config(tmp.path());
    // A folder under the temporary name blocks the save, which shows the name that is used.
    const std::string temp = "config." + std::to_string(current_process_id()) + ".tmp";
    fs::create_directory(tmp / temp);
    Status blocked = config_set_skin(store, "Mono");
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error(), "could not save config.json: Is a directory");
    // The save failed before any rename, so config.json was never created.
    EXPECT_FALSE(fs::exists(tmp / "config.json"));
    fs::remove(tmp / temp);
    ASSERT_TRUE(config_set_skin(store, "Mono"));
    // With the blocker gone the save succeeds and the temporary file is not left behind.
    EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"config.json"});
}

TEST(ConfigSave, FailedRenameLeavesNoTemporaryAndKeepsTheOldFile) {
    TempFolder tmp;
    // config.json is a folder with something in it: the rename cannot replace it.
    fs::create_directories(tmp / "config.json" / "keep");
    ConfigStore store(tmp.path(), Config{});
    Status st = config_set_port(store, 1234);
    ASSERT_FALSE(st);
    // rfind with position 0 tests for a prefix; the system's reason text that follows is not
    // pinned.
    EXPECT_EQ(st.error().rfind("could not save config.json: ", 0), 0u) << st.error();
    // After the failed rename the temporary file has been removed.
    EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"config.json"});
    EXPECT_TRUE(fs::is_directory(tmp / "config.json" / "keep"));
    // The port change is kept in memory even though the rename failed.
    EXPECT_EQ(config_snapshot(store).port, 1234);
}

TEST(ConfigSave, ConcurrentSettersKeepFileAndMemoryInStep) {
    TempFolder tmp;
    auto [store, warning] = load_config(tmp.path());
    constexpr int kThreads = 6;
    constexpr int kRounds = 10;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        // Each thread captures its own copy of store. The final check expects all six plugins in
        // the original store, so the copies share one record.
        threads.emplace_back([&, t, store = store] {
            const std::string id = "plugin" + std::to_string(t);
            for (int i = 0; i < kRounds; ++i) {
                // The second argument acts as defaults that the update overlays. After the last
                // round (i = 9) each plugin holds {"enabled":false,"n":9}.
                if (!update_plugin_settings(store, id, Json{{"enabled", false}, {"n", 0}}, Json{{"n", i}})) ++failures;
                if (!config_set_skin(store, "skin" + std::to_string(t))) ++failures;
                if (!config_set_port(store, static_cast<uint16_t>(1000 + t))) ++failures;
                (void)config_snapshot(store);
                (void)plugin_settings(store, id, Json::object());
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    Config c = config_snapshot(store);
    // Saves never interleave: the file is exactly the last state of the record.
    EXPECT_EQ(read_whole_file(tmp / "config.json"), config_to_text(c));
    ASSERT_EQ(c.plugins.size(), static_cast<std::size_t>(kThreads));
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(json_dump(c.plugins["plugin" + std::to_string(t)]), R"({"enabled":false,"n":9})");
    }
    // No thread's temporary file is left in the folder.
    EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"config.json"});
}
