/*
 * Drives the settings page and its neighbours against a real config folder in a temporary
 * directory. Each ui_save_ helper changes the window's config copy at once, writes to disk in the
 * background and reports back through the notices channel. ui_wait_for_saves lets a test drain
 * that channel. Config warnings, the update and onboarding lines, the feed link and the port line
 * are checked as functions of the app state and a palette.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "peers/temp_folder.h"
#include "ui/now_playing.h"
#include "ui/settings_page.h"

using namespace quorrel;

namespace {

// Builds an app without a window, with a default-constructed plugin host and 7777 as the port of
// this run. A fresh folder's saved port is 7652, so tests can tell the two apart.
UiApp app_with_config_in(const std::filesystem::path& folder) {
    auto [store, warning] = load_config(folder);
    UiHandles handles{std::nullopt, warning, bus_new(), ObsClient(), PluginHost(), store, nullptr, 7777};
    UiApp app(std::move(handles));
    // As ui_create_app sets it up: the saves' outcomes come back through it.
    auto [tx, rx] = make_channel<std::string>();
    app.notices_rx = std::move(rx);
    app.notices = std::move(tx);
    app.config = config_snapshot(app.handles.config_store);
    return app;
}

}  // namespace

TEST(UiUpdateLine, EveryStateOfTheUpdater) {
    const SkinPalette p = ui_palette_for_skin("Neon");
    // The line shows this update's version next to the running 0.4.17.
    UpdateState available{UpdateStatus::Available, {"0.5.0", "https://x/download/q.exe", std::string(64, 'a')}, ""};
    UpdateState failed{UpdateStatus::Failed, {}, "the site answered HTTP 500"};
    struct Case {
        UpdateState state;
        UiUpdateLine line;
    };
    // Idle reads the same as Checking, so nothing claims "latest" before a check has answered. A
    // failure still names the running version before its message.
    const Case cases[] = {
        {{UpdateStatus::Idle, {}, ""}, {"hourglass", p.warn, "Checking for updates\xE2\x80\xA6"}},
        {{UpdateStatus::Checking, {}, ""}, {"hourglass", p.warn, "Checking for updates\xE2\x80\xA6"}},
        {{UpdateStatus::UpToDate, {}, ""}, {"circle-check", p.ok, "Version 0.4.17 is the latest"}},
        {available, {"sparkles", p.accent, "Version 0.5.0 is available (you have 0.4.17)"}},
        {{UpdateStatus::Installing, {}, ""},
         {"hourglass", p.warn, "Downloading the update; the app restarts by itself\xE2\x80\xA6"}},
        {failed, {"circle-alert", p.error, "Version 0.4.17. Update check failed: the site answered HTTP 500"}},
    };
    for (const auto& c : cases) EXPECT_EQ(ui_update_line(c.state, p), c.line) << c.line.text;
}

TEST(UiSaveSettings, StoredValuesReachTheWindowsCopyAtOnce) {
    peers::TempFolder home("settings");
    UiApp app = app_with_config_in(home.path());
    // Six saves in a row; each one updates app.config before anything reaches the disk.
    ui_save_port(app, 8123);
    ui_save_skin(app, "Daylight");
    ui_save_reduce_motion(app, true);
    ui_save_ui_scale(app, 1.25f);
    ui_save_obs_settings(app, UiObsForm{"ws://127.0.0.1:4460", "secret", false});
    ui_save_account_token(app, "tok");
    EXPECT_FALSE(app.toast) << app.toast->text;
    // Shown before anything is written.
    EXPECT_EQ(app.config.port, 8123);
    EXPECT_EQ(app.config.skin, "Daylight");
    EXPECT_TRUE(app.config.reduce_motion);
    EXPECT_FLOAT_EQ(app.config.ui_scale, 1.25f);
    EXPECT_EQ(app.config.obs.url, "ws://127.0.0.1:4460");
    EXPECT_FALSE(app.config.obs.enabled);
    EXPECT_EQ(app.config.account_token, "tok");
    // The saves went out in order; those with a note say so.
    ui_wait_for_saves(app);
    std::vector<std::string> notices;
    std::string notice;
    while (app.notices_rx.try_recv(notice) == RecvStatus::Value) notices.push_back(notice);
    EXPECT_EQ(std::count(notices.begin(), notices.end(), "OBS settings saved"), 1) << testing::PrintToString(notices);
    EXPECT_EQ(std::count(notices.begin(), notices.end(),
                         "Port saved. Restart the app to use it, and update the feed link in the builder."),
              1)
        << testing::PrintToString(notices);
    // Only the port and OBS saves send a note on success; the other four stay silent.
    EXPECT_EQ(notices.size(), 2u) << testing::PrintToString(notices);
    // What another start reads back.
    auto [again, warning] = load_config(home.path());
    EXPECT_FALSE(warning);
    Config stored = config_snapshot(again);
    EXPECT_EQ(stored.port, 8123);
    EXPECT_EQ(stored.obs.password, "secret");
    EXPECT_EQ(stored.skin, "Daylight");
}

TEST(UiSaveSettings, AFailedWriteIsTheToastAndNotASuccess) {
    peers::TempFolder home("settings");
    // config.json cannot be replaced while a folder stands in its place.
    std::filesystem::create_directories(home.path() / "config.json" / "inside");
    UiApp app = app_with_config_in(home.path());
    // What the saves said, each once: the error, and no note of success.
    const auto notices_after_saves = [&] {
        ui_wait_for_saves(app);
        std::vector<std::string> notices;
        std::string notice;
        while (app.notices_rx.try_recv(notice) == RecvStatus::Value) notices.push_back(notice);
        return notices;
    };
    ui_save_port(app, 8124);
    EXPECT_EQ(app.config.port, 8124) << "the value is kept in memory and shown";
    std::vector<std::string> notices = notices_after_saves();
    ASSERT_EQ(notices.size(), 1u) << testing::PrintToString(notices);
    EXPECT_TRUE(notices[0].starts_with("could not save config.json: ")) << notices[0];
    // The store holds the new port as well, although the file was not written.
    EXPECT_EQ(config_snapshot(app.handles.config_store).port, 8124);
    ui_save_obs_settings(app, UiObsForm{"ws://127.0.0.1:1", "", true});
    notices = notices_after_saves();
    ASSERT_EQ(notices.size(), 1u) << testing::PrintToString(notices);
    EXPECT_TRUE(notices[0].starts_with("could not save config.json: ")) << notices[0];
    // The notice becomes the toast of the next frame.
    ui_save_skin(app, "Mono");
    ui_wait_for_saves(app);
    // Turns the pending notice into app.toast, passing the current time as a frame would.
    ui_drain_notices(app.notices_rx, app.toast, std::chrono::steady_clock::now());
    ASSERT_TRUE(app.toast);
    EXPECT_TRUE(app.toast->text.starts_with("could not save config.json: ")) << app.toast->text;
}

// Warnings reach the window: a new one as the toast at once (not the start-up one), and each under
// the configuration folder for as long as it holds.
TEST(UiConfigWarnings, EachStaysUnderTheFolderForAsLongAsItHolds) {
    peers::TempFolder home("settings");
    std::optional<UiApp> first(app_with_config_in(home.path()));
    // The first app owns the folder, so its claim gives no warning. It stays alive so the second
    // app becomes a second copy.
    ASSERT_FALSE(claim_config_folder(first->handles.config_store));
    // The trailing comma makes the file invalid JSON, which the next load reports as its start-up
    // warning.
    peers::write_file(home.path() / "config.json", "{\"port\": 1,}");
    UiApp app = app_with_config_in(home.path());
    ASSERT_TRUE(app.handles.config_warning);
    const std::string at_start = *app.handles.config_warning;
    // The start-up warning is listed under the folder but not toasted.
    ui_take_config_warnings(app);
    EXPECT_FALSE(app.toast);
    EXPECT_EQ(ui_config_warning_lines(app), std::vector<std::string>{at_start});

    // The first app still holds the folder, so this claim returns a warning, and it is new, so it
    // becomes the toast.
    const auto second_copy = claim_config_folder(app.handles.config_store);
    ASSERT_TRUE(second_copy);
    ui_take_config_warnings(app);
    ASSERT_TRUE(app.toast);
    EXPECT_EQ(app.toast->text, *second_copy);
    EXPECT_EQ(ui_config_warning_lines(app), (std::vector<std::string>{at_start, *second_copy}));

    // The first save sets the invalid file aside, and the notice says where it went.
    app.toast.reset();
    ui_save_skin(app, "Mono");
    ui_wait_for_saves(app);
    ui_take_config_warnings(app);
    ASSERT_TRUE(app.toast);
    const std::string kept = app.toast->text;
    EXPECT_EQ(kept.rfind("config.json in " + home.path().string() + " was not valid (", 0), 0u) << kept;
    EXPECT_NE(kept.find("; the settings in force were saved over it, and the invalid file is set aside as "
                        "config.json.invalid-"),
              std::string::npos)
        << kept;
    // The set-aside notice replaces the start-up warning in first place, and the second-copy
    // warning stays.
    EXPECT_EQ(ui_config_warning_lines(app), (std::vector<std::string>{kept, *second_copy}));
    // Nothing new: no new toast.
    app.toast.reset();
    ui_take_config_warnings(app);
    EXPECT_FALSE(app.toast);

    // A valid hand edit, and the first copy's end: both notices go, without a toast.
    peers::write_file(home.path() / "config.json", "{\"skin\": \"Toxic\"}");
    first.reset();
    // With the edit read and the first app gone, neither condition holds any more, so the list
    // empties with no toast.
    config_refresh(app.handles.config_store);
    ui_take_config_warnings(app);
    EXPECT_TRUE(ui_config_warning_lines(app).empty());
    EXPECT_FALSE(app.toast);
    EXPECT_EQ(config_snapshot(app.handles.config_store).skin, "Toxic");
}

TEST(UiOnboardingSteps, TextsAndTheObsStep) {
    const SkinPalette p = ui_palette_for_skin("Neon");
    struct Case {
        ObsStatus obs;
        std::string state, icon;
        Rgba colour;
    };
    const Case cases[] = {
        {{ObsStatus::Kind::Off, ""}, "Not connected", "plug", p.warn},
        {{ObsStatus::Kind::Connecting, ""}, "Connecting\xE2\x80\xA6", "hourglass", p.warn},
        {{ObsStatus::Kind::Connected, ""}, "Connected", "circle-check", p.ok},
        {{ObsStatus::Kind::Error, "connection refused"}, "Not connected: connection refused", "circle-alert", p.error},
        {{ObsStatus::Kind::Error, ""}, "Not connected: ", "circle-alert", p.error},
    };
    for (const auto& c : cases) {
        auto steps = ui_onboarding_steps(c.obs, p);
        EXPECT_EQ(steps[1].state, c.state);
        EXPECT_EQ(std::string(steps[1].icon), c.icon) << c.state;
        EXPECT_EQ(steps[1].state_colour, c.colour) << c.state;
        EXPECT_STREQ(steps[1].title, "Connect OBS (optional)");
        EXPECT_STREQ(steps[1].help,
                     "In OBS: Tools \xE2\x80\xBA WebSocket Server Settings \xE2\x80\xBA Enable. Paste the password in "
                     "Settings.");
    }
    // The other two steps are checked once, with a default OBS status.
    auto steps = ui_onboarding_steps({}, p);
    EXPECT_EQ(steps[0].state, "Waiting for a game\xE2\x80\xA6");
    EXPECT_STREQ(steps[0].title, "Start any game");
    EXPECT_STREQ(steps[0].icon, "hourglass");
    EXPECT_EQ(steps[0].state_colour, p.warn);
    EXPECT_EQ(steps[2].state, "Feed link at the bottom left");
    EXPECT_STREQ(steps[2].help,
                 "Open the builder, tick \xE2\x80\x9CUse the companion app\xE2\x80\x9D, copy the link into a Browser "
                 "source.");
    EXPECT_STREQ(steps[2].icon, "link");
    EXPECT_EQ(steps[2].state_colour, p.accent2);
}

TEST(UiFeedJsonLink, ThePortOfThisRunNotTheConfiguredOne) {
    peers::TempFolder home("settings");
    UiApp app = app_with_config_in(home.path());
    // The link uses the run's port, 7777, not this saved 7652.
    ASSERT_EQ(app.config.port, 7652);
    EXPECT_EQ(ui_feed_json_link(app), "http://127.0.0.1:7777/feed.json");
}

// The Server card's port field edits the saved port; the line under it tells the port this run
// uses when that is another one or "--port" chose it.
TEST(UiPortInUse, ThePortOfThisRunAndWhatSetIt) {
    peers::TempFolder home("settings");
    UiApp app = app_with_config_in(home.path());
    ASSERT_EQ(app.config.port, 7652);
    struct Case {
        uint16_t run;
        bool from_switch;
        std::optional<std::string> text;
    };
    // There is no line when the run uses the saved port and no switch set it. With --port the line
    // shows even when the two ports match.
    const Case cases[] = {
        {7652, false, std::nullopt},
        {8123, true,
         "This run uses port 8123, set by --port; the port saved here applies when the app starts without "
         "--port."},
        {7652, true,
         "This run uses port 7652, set by --port; the port saved here applies when the app starts without "
         "--port."},
        {7777, false, "This run uses port 7777; the port saved here applies when the app starts again."},
    };
    for (const auto& c : cases) {
        app.handles.port = c.run;
        app.handles.port_from_switch = c.from_switch;
        EXPECT_EQ(ui_port_in_use_text(app), c.text) << c.run << " " << c.from_switch;
    }
    // A port saved while the program runs moves the server only at the next start.
    app.handles.port = 7652;
    app.handles.port_from_switch = false;
    // Saving changes neither handles.port nor the running server, so the run stays on 7652. The
    // line appears because the saved port now differs.
    ui_save_port(app, 8124);
    ui_wait_for_saves(app);
    EXPECT_EQ(ui_port_in_use_text(app),
              "This run uses port 7652; the port saved here applies when the app starts again.");
}
