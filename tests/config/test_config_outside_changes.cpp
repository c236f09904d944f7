// config.json changed by someone else while the program runs (a hand edit, a typo, another copy of
// the program): the watch's look (config_refresh) and every save read a changed file again first,
// so the change is taken in or, when the file is not valid, kept aside with a notice that says where.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "config/config_files.h"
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

// An edit in place of the same size within one tick of the file system's clock leaves the stamp as
// it was: the bytes compared before the rename tell, and the save reads the file again.
TEST(ConfigOutsideChanges, AnEditThatKeepsSizeAndTimeIsReadAgainBeforeTheSave) {
    TempFolder tmp;
    ConfigStore store = saved_store(tmp);
    const fs::path file = tmp / "config.json";
    std::string text = read_whole_file(file);
    const auto at = text.find("hunter2");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 7, "hunter3");
    // Written in place (the same file), and its time put back as a coarse clock would have left it.
    const auto written_at = fs::last_write_time(file);
    write_file(file, text);
    fs::last_write_time(file, written_at);
    ASSERT_EQ(fs::last_write_time(file), written_at);
    Status saved = config_set_skin(store, "Mono");
    ASSERT_TRUE(saved) << saved.error();
    Json after = stored_json(tmp);
    EXPECT_EQ(after["obs"]["password"], "hunter3");
    EXPECT_EQ(after["skin"], "Mono");
    EXPECT_EQ(config_snapshot(store).obs.password, "hunter3");
    // And so does every later save.
    ASSERT_TRUE(config_set_port(store, 9000));
    EXPECT_EQ(stored_json(tmp)["obs"]["password"], "hunter3");
}

TEST(ConfigOutsideChanges, ATypoFoundBeforeASaveIsKeptAsideAndNamed) {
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

    // Found: not valid, where, the settings in force kept, and the copy's name; once the save has
    // replaced the file, the notice says so and still names the copy.
    const std::string folder = tmp.path().string();
    EXPECT_EQ(err, "config.json in " + folder +
                       " is not valid (parse error at line 4, column 2: syntax error while parsing object key - "
                       "unexpected '}'; expected string literal); the settings in force are kept, and the invalid "
                       "file is set aside as " +
                       copies[0] + "\n");
    const auto warnings = config_warnings(store);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind("config.json in " + folder + " was not valid (", 0), 0u) << warnings[0];
    EXPECT_TRUE(
        warnings[0].ends_with("); the settings in force were saved over it, and the invalid file is set "
                              "aside as " +
                              copies[0]))
        << warnings[0];
    EXPECT_EQ(err.find("using defaults"), std::string::npos) << err;

    // The next save finds its own file: no second copy, no second line; the notice stays.
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(config_set_skin(store, "Neon"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(kept_copies(tmp.path()), copies);
    EXPECT_EQ(config_warnings(store), warnings);
}

// Running, with nothing saved meanwhile: the watch's look at the file finds the typo, keeps the
// settings in force, leaves the file as the user wrote it and says where the copy is, until the
// user writes a valid file again.
TEST(ConfigOutsideChanges, AnInvalidHandEditIsNamedUntilTheFileIsValidAgain) {
    TempFolder tmp;
    ConfigStore store = saved_store(tmp);
    const std::string typo = "{\n  \"obs\": {\"password\": \"changed\"},\n  \"port\": 7652.5\n}";
    write_file(tmp / "config.json", typo);
    ::testing::internal::CaptureStderr();
    config_refresh(store);
    const std::string err = ::testing::internal::GetCapturedStderr();

    const auto copies = kept_copies(tmp.path());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(read_whole_file(tmp / copies[0]), typo);
    EXPECT_EQ(read_whole_file(tmp / "config.json"), typo) << "the user's file stays until a save";
    EXPECT_EQ(config_snapshot(store).obs.password, "hunter2");
    const auto warnings = config_warnings(store);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "config.json in " + tmp.path().string() +
                               " is not valid (invalid type: floating point `7652.5`, expected an integer from 0 to "
                               "65535 at line 3, column 16); the settings in force are kept, and the invalid file is "
                               "set aside as " +
                               copies[0]);
    EXPECT_EQ(err, warnings[0] + "\n");
    EXPECT_EQ(config_outside_marks(store).any, 0u) << "nothing was taken in";

    // Looked at again: nothing new.
    config_refresh(store);
    EXPECT_EQ(kept_copies(tmp.path()), copies);
    EXPECT_EQ(config_warnings(store), warnings);

    // Mended by hand: taken in, and the notice goes.
    Config mended = config_snapshot(store);
    mended.obs.password = "changed";
    write_file(tmp / "config.json", config_to_text(mended));
    config_refresh(store);
    EXPECT_EQ(config_snapshot(store).obs.password, "changed");
    EXPECT_TRUE(config_warnings(store).empty());
}

// The same invalid bytes are set aside once, however often the file is touched, and by however
// many copies of the program look at the folder; the notice keeps naming that one copy.
TEST(ConfigInvalidCopies, TheSameBytesAreSetAsideOnce) {
    TempFolder tmp;
    ConfigStore store = saved_store(tmp);
    auto [other, other_warning] = load_config(tmp.path());
    const std::string typo = "{\n  \"obs\": {\"password\": \"changed\"},\n}";
    write_file(tmp / "config.json", typo);
    const auto written_at = fs::last_write_time(tmp / "config.json");
    ::testing::internal::CaptureStderr();
    for (int touch = 1; touch <= 10; ++touch) {
        fs::last_write_time(tmp / "config.json", written_at + std::chrono::seconds(touch));
        config_refresh(store);
        config_refresh(other);
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    const auto copies = kept_copies(tmp.path());
    ASSERT_EQ(copies.size(), 1u) << testing::PrintToString(copies);
    EXPECT_EQ(read_whole_file(tmp / copies[0]), typo);
    for (const ConfigStore* s : {&store, &other}) {
        const auto warnings = config_warnings(*s);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_TRUE(warnings[0].ends_with(" set aside as " + copies[0])) << warnings[0];
    }
    // Told once by each copy of the program, not at every touch.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
    // A save after all that sets nothing more aside.
    ASSERT_TRUE(config_set_skin(store, "Mono"));
    EXPECT_EQ(kept_copies(tmp.path()), copies);
}

// Each copy holds the OBS password and the account token: only the five newest stay.
TEST(ConfigInvalidCopies, OnlyTheFiveNewestStay) {
    TempFolder tmp;
    // One left by an earlier run, older than any made now, and entries that are no copies of ours.
    write_file(tmp / "config.json.invalid-1000", "{\"earlier\": 1,}");
    write_file(tmp / "config.json.invalid-mine", "kept by the user");
    fs::create_directory(tmp / "config.json.invalid-999");
    std::vector<std::string> typos;
    std::string named;
    for (int i = 0; i < 7; ++i) {
        typos.push_back("{\"port\": " + std::to_string(i) + ",}");
        auto kept = keep_invalid_file(tmp.path(), typos.back());
        ASSERT_TRUE(kept) << kept.error();
        named = *kept;
    }
    // Copies made within one second take the next free seconds: their names sort by age, and
    // before the entries that are not ours.
    const auto copies = kept_copies(tmp.path());
    ASSERT_EQ(copies.size(), 7u) << testing::PrintToString(copies);
    EXPECT_EQ(copies[5], "config.json.invalid-999");
    EXPECT_EQ(copies[6], "config.json.invalid-mine");
    std::vector<std::string> held;
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(fs::status(tmp / copies[i]).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        held.push_back(read_whole_file(tmp / copies[i]));
    }
    EXPECT_EQ(held, std::vector<std::string>(typos.begin() + 2, typos.end()));
    EXPECT_EQ(read_whole_file(tmp / "config.json.invalid-mine"), "kept by the user");
    EXPECT_EQ(named, copies[4]);
    // An older content found again is named, and stays however old its copy is.
    auto again = keep_invalid_file(tmp.path(), typos[2]);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, copies[0]);
    EXPECT_EQ(kept_copies(tmp.path()), copies);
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

TEST(ConfigRefresh, TakesInAHandEditAndCountsWhatItChanged) {
    TempFolder tmp;
    ConfigStore store = saved_store(tmp);
    ASSERT_TRUE(update_plugin_settings(store, "automations", Json::object(), Json{{"rules", Json::array()}}));
    ASSERT_TRUE(update_plugin_settings(store, "poe", Json::object(), Json{{"enabled", false}}));
    EXPECT_EQ(config_outside_marks(store).any, 0u);

    struct Case {
        const char* name;
        std::function<void(Json&)> edit;
        uint64_t any, obs, automations, poe;
        bool renamed = false;
    };
    const Case cases[] = {
        {"a rule added by hand",
         [](Json& f) {
             f["plugins"]["automations"]["rules"].push_back(Json{{"when", "death"}});
         },
         1, 0, 1, 0},
        {"the OBS password and the skin",
         [](Json& f) {
             f["obs"]["password"] = "changed";
             f["skin"] = "Mono";
         },
         2, 2, 1, 0},
        // Written beside it and renamed into place, as other editors do.
        {"a plugin entry removed", [](Json& f) { f["plugins"].erase("poe"); }, 3, 2, 1, 3, true},
        // Another layout of the same settings changes nothing in force.
        {"the same settings written on one line", [](Json&) {}, 3, 2, 1, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json file = stored_json(tmp);
        c.edit(file);
        if (c.renamed)
            quorrel::peers::place_file(tmp / "config.json", json_dump(file));
        else
            write_file(tmp / "config.json", json_dump(file));
        config_refresh(store);
        EXPECT_EQ(json_dump(stored_json(tmp)), json_dump(file)) << "the file is only read";
        const Config now = config_snapshot(store);
        EXPECT_EQ(config_to_text(now), config_to_text(parse_config_text(json_dump(file)).value()));
        const auto marks = config_outside_marks(store);
        EXPECT_EQ(marks.any, c.any);
        EXPECT_EQ(marks.obs, c.obs);
        EXPECT_EQ(config_plugin_outside_mark(store, "automations"), c.automations);
        EXPECT_EQ(config_plugin_outside_mark(store, "poe"), c.poe);
    }
    // The program's own saves are no outside changes.
    ASSERT_TRUE(update_plugin_settings(store, "poe", Json::object(), Json{{"enabled", true}}));
    config_refresh(store);
    EXPECT_EQ(config_outside_marks(store).any, 3u);
    EXPECT_EQ(config_plugin_outside_mark(store, "poe"), 3u);
}

// An editor or a shell that writes config.json in place truncates it and writes it in pieces: a
// look that meets the first piece waits for the rest instead of calling the file invalid.
TEST(ConfigRefresh, AHalfWrittenFileIsReadAgainUntilItIsWhole) {
    TempFolder tmp;
    ConfigStore store = saved_store(tmp);
    Config edited = config_snapshot(store);
    edited.skin = "Mono";
    const std::string text = config_to_text(edited);
    write_file(tmp / "config.json", text.substr(0, text.size() / 2));
    std::thread rest([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        std::ofstream out(tmp / "config.json", std::ios::binary | std::ios::app);
        out << text.substr(text.size() / 2);
    });
    config_refresh(store);
    rest.join();
    EXPECT_EQ(config_snapshot(store).skin, "Mono");
    EXPECT_TRUE(kept_copies(tmp.path()).empty());
    EXPECT_TRUE(config_warnings(store).empty());
}

TEST(ConfigSecondCopy, TheNoticeStaysForAsLongAsTheOtherCopyRuns) {
    TempFolder tmp;
    std::optional<ConfigStore> first = load_config(tmp.path()).first;
    EXPECT_EQ(claim_config_folder(*first), std::nullopt);
    auto [second, warning] = load_config(tmp.path());
    ::testing::internal::CaptureStderr();
    const auto told = claim_config_folder(second);
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(told);
    for (int look = 0; look < 3; ++look) {
        config_refresh(second);
        EXPECT_EQ(config_warnings(second), std::vector<std::string>{*told});
    }
    // The first copy ends: the next look takes the folder over and the notice goes.
    first.reset();
    config_refresh(second);
    EXPECT_TRUE(config_warnings(second).empty());
    auto [third, third_warning] = load_config(tmp.path());
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(claim_config_folder(third)) << "the second copy holds the folder now";
    ::testing::internal::GetCapturedStderr();
}
