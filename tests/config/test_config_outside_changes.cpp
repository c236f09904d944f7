// config.json changed by someone else while the program runs (a hand edit, a typo, another copy of
// the program): every save reads a changed file again first, so the change is kept or, when the
// file is not valid, kept aside with a warning.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include "config/config_read.h"
#include "config_test_support.h"
#include "util/json.h"

using namespace quorrel;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> kept_copies(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("config.json.invalid-", 0) == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

Json stored_json(const TempFolder& tmp) {
    auto parsed = json_parse(read_whole_file(tmp / "config.json"));
    return parsed && parsed->is_object() ? *parsed : Json::object();
}

// A store whose config.json this process has just written: the OBS password "hunter2".
ConfigStore saved_store(const TempFolder& tmp) {
    auto [store, warning] = load_config(tmp.path());
    EXPECT_FALSE(warning);
    EXPECT_TRUE(config_set_obs(store, "ws://127.0.0.1:4455", "hunter2", true));
    return store;
}

// What a user adds by hand: an automation key of their own, a plugin entry and a new password.
std::string hand_edited(const TempFolder& tmp) {
    Json edited = stored_json(tmp);
    edited["keepMe"] = "edited";
    edited["plugins"]["poe"] = Json{{"enabled", true}, {"logPath", "/games/poe/Client.txt"}};
    edited["obs"]["password"] = "changed";
    return json_dump_pretty(edited, 2);
}

}  // namespace

TEST(ConfigOutsideChanges, AHandEditIsTakenInBeforeEverySave) {
    struct Case {
        const char* name;
        std::function<Status(const ConfigStore&)> save;
        std::function<void(Json&)> check;
    };
    const Case cases[] = {
        {"skin", [](const ConfigStore& s) { return config_set_skin(s, "Mono"); },
         [](Json& f) { EXPECT_EQ(f["skin"], "Mono"); }},
        {"port", [](const ConfigStore& s) { return config_set_port(s, 9000); },
         [](Json& f) { EXPECT_EQ(f["port"], 9000); }},
        {"reduce motion", [](const ConfigStore& s) { return config_set_reduce_motion(s, true); },
         [](Json& f) { EXPECT_EQ(f["reduceMotion"], true); }},
        {"plugin settings",
         [](const ConfigStore& s) {
             return update_plugin_settings(s, "poe", Json{{"enabled", false}}, Json{{"x", 1}});
         },
         [](Json& f) {
             // The hand-written entry is the one the patch goes on top of.
             EXPECT_EQ(json_dump(f["plugins"]["poe"]), R"({"enabled":true,"logPath":"/games/poe/Client.txt","x":1})");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder tmp;
        ConfigStore store = saved_store(tmp);
        // Written in place, as many editors do: the same file, another size.
        write_file(tmp / "config.json", hand_edited(tmp));
        ASSERT_TRUE(c.save(store));
        // Not const: a key that is missing reads as null instead of stopping the test.
        Json file = stored_json(tmp);
        EXPECT_EQ(file["keepMe"], "edited");
        EXPECT_EQ(file["obs"]["password"], "changed");
        EXPECT_EQ(file["plugins"]["poe"]["logPath"], "/games/poe/Client.txt");
        c.check(file);
        // The running program has them too, and the file is in its written form.
        EXPECT_EQ(config_snapshot(store).obs.password, "changed");
        EXPECT_EQ(read_whole_file(tmp / "config.json"), config_to_text(config_snapshot(store)));
        EXPECT_TRUE(config_warnings(store).empty());
    }
}

TEST(ConfigOutsideChanges, AnEditOfTheSameSizeIsToldByItsTime) {
    TempFolder tmp;
    ConfigStore store = saved_store(tmp);
    std::string text = read_whole_file(tmp / "config.json");
    const auto at = text.find("hunter2");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 7, "hunter3");
    const auto written_at = fs::last_write_time(tmp / "config.json");
    write_file(tmp / "config.json", text);
    // However coarse the file system's clock, the edit carries another time than the save.
    fs::last_write_time(tmp / "config.json", written_at - std::chrono::seconds(5));
    ASSERT_TRUE(config_set_skin(store, "Mono"));
    EXPECT_EQ(stored_json(tmp)["obs"]["password"], "hunter3");
}

TEST(ConfigOutsideChanges, ATypoIsKeptAsideWithTheStartUpWarning) {
    TempFolder tmp;
    ConfigStore store = saved_store(tmp);
    ASSERT_TRUE(config_set_skin(store, "Mono"));
    const std::string typo = "{\n  \"skin\": \"Toxic\",\n  \"keepMe\": \"edited\"\n,}";
    write_file(tmp / "config.json", typo);

    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(config_set_port(store, 9000));
    const std::string err = ::testing::internal::GetCapturedStderr();
    const auto copies = kept_copies(tmp.path());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(read_whole_file(tmp / copies[0]), typo);
    // The settings in force before the typo, plus the change.
    const Config config = parse_config_text(read_whole_file(tmp / "config.json")).value();
    EXPECT_EQ(config.obs.password, "hunter2");
    EXPECT_EQ(config.skin, "Mono");
    EXPECT_EQ(config.port, 9000);

    const auto warnings = config_warnings(store);
    ASSERT_EQ(warnings.size(), 1u);
    const std::string prefix = "config.json in " + tmp.path().string() + " is not valid (";
    EXPECT_EQ(warnings[0].rfind(prefix, 0), 0u) << warnings[0];
    EXPECT_TRUE(warnings[0].ends_with("); using defaults")) << warnings[0];
    EXPECT_EQ(err, warnings[0] + "\nkept the invalid config.json as " + copies[0] + "\n");

    // The next save finds its own file: no second copy, no second warning.
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(config_set_skin(store, "Neon"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(kept_copies(tmp.path()), copies);
    EXPECT_EQ(config_warnings(store).size(), 1u);
}

TEST(ConfigOutsideChanges, AFileNoOneTouchedIsNotReadAgain) {
    TempFolder tmp;
    ConfigStore store = saved_store(tmp);
    // A folder under the temporary file's name makes the next save fail before config.json changes.
    const fs::path blocker = tmp / ("config." + std::to_string(::getpid()) + ".tmp");
    fs::create_directories(blocker / "inside");
    ASSERT_FALSE(config_set_skin(store, "Mono"));
    fs::remove_all(blocker);
    // The unsaved change is not lost to the older file: it goes out with the next save.
    ASSERT_TRUE(config_set_port(store, 9000));
    Json file = stored_json(tmp);
    EXPECT_EQ(file["skin"], "Mono");
    EXPECT_EQ(file["port"], 9000);
}

TEST(ConfigSecondCopy, IsToldWhileTheFirstHoldsTheFolder) {
    TempFolder tmp;
    {
        auto [first, first_warning] = load_config(tmp.path());
        EXPECT_EQ(claim_config_folder(first), std::nullopt);
        auto [second, second_warning] = load_config(tmp.path());
        ::testing::internal::CaptureStderr();
        const auto told = claim_config_folder(second);
        const std::string err = ::testing::internal::GetCapturedStderr();
        const std::string expected = "another copy of Quorrel Desktop already uses the configuration folder " +
                                     tmp.path().string() + "; quit one of them so that their settings do not mix";
        EXPECT_EQ(told, std::optional<std::string>(expected));
        EXPECT_EQ(err, expected + "\n");
        EXPECT_EQ(config_warnings(second), std::vector<std::string>{expected});
        EXPECT_TRUE(config_warnings(first).empty());
        // Nothing is added to the folder.
        EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 0);
    }
    // The first copy has ended: the folder is free again.
    auto [third, third_warning] = load_config(tmp.path());
    EXPECT_EQ(claim_config_folder(third), std::nullopt);
}
