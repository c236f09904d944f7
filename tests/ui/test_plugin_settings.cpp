#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "config/config.h"
#include "peers/temp_folder.h"
#include "platform/task_pool.h"
#include "plugins/catalogue_info.h"
#include "plugins/host.h"
#include "ui/app.h"
#include "ui/plugin_common.h"
#include "ui/plugin_settings.h"

using namespace quorrel;

TEST(UiHumanizeKey, WordsFromCaseAndSeparators) {
    struct Case {
        const char* key;
        const char* label;
    };
    const Case cases[] = {
        {"cooldownMs", "Cooldown ms"},
        {"apiKey", "API key"},
        {"baseUrl", "Base URL"},
        {"logsDir", "Logs dir"},
        {"challengeMinutes", "Challenge minutes"},
        {"obs_scene-name", "OBS scene name"},
        {"__id__", "ID"},
        {"udpPort", "UDP port"},
        {"serverIP", "Server i p"},  // every capital starts a word of its own
        {"ÉtatFinal", "État final"},  // a capital beyond ASCII splits too
        {"naïveÜber", "Naïve über"},
        {"", ""},
        {"x", "X"},
        {"AI", "A i"},
    };
    for (const auto& c : cases) EXPECT_EQ(ui_humanize_key(c.key), c.label) << c.key;
}

TEST(UiSettingsEqual, NumbersKeepTheirKindAndKeysTheirOrderDoesNotMatter) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"1", "1.0", false},
        {"1.0", "1.0", true},
        {"1", "1", true},
        {"-1", "-1", true},
        {"0.5", "0.25", false},
        {R"({"a":1,"b":"x"})", R"({"b":"x","a":1})", true},
        {R"({"a":1})", R"({"a":1.0})", false},
        {R"({"a":{"n":[1,2.5]}})", R"({"a":{"n":[1,2.5]}})", true},
        {R"({"a":{"n":[1,2]}})", R"({"a":{"n":[1,2.0]}})", false},
        {"[1,2]", "[2,1]", false},
        {R"({"a":1})", R"({"a":1,"b":null})", false},
        {R"("abc")", R"("abc")", true},
        {R"("abc")", R"("abd")", false},
        {"true", "true", true},
        {"true", "1", false},
        {"null", "null", true},
        {"null", "false", false},
    };
    for (const auto& c : cases) {
        Json a = *json_parse(c.a), b = *json_parse(c.b);
        EXPECT_EQ(ui_settings_equal(a, b), c.equal) << c.a << " vs " << c.b;
        EXPECT_EQ(ui_settings_equal(b, a), c.equal) << c.b << " vs " << c.a;
    }
    // The same whole number stored signed and unsigned is one value; a negative one never equals
    // an unsigned one.
    EXPECT_TRUE(ui_settings_equal(Json(int64_t{7}), Json(uint64_t{7})));
    EXPECT_FALSE(ui_settings_equal(Json(int64_t{-1}), Json(uint64_t{18446744073709551615ull})));
}

TEST(UiSecretKeys, AnyCaseAnywhereInTheKey) {
    for (const char* key : {"apiKey", "APIKEY", "password", "adminPassword", "agentToken", "TOKEN", "clientSecret",
                            "monkey", "SeCrEt"})
        EXPECT_TRUE(ui_is_secret_key(key)) << key;
    for (const char* key : {"baseUrl", "model", "channel", "pass", "tok"}) EXPECT_FALSE(ui_is_secret_key(key)) << key;
}

TEST(UiMaskSecrets, TheRawEditorNeverShowsASecretAndKeepsItWhileThePlaceholderStays) {
    const Json stored = *json_parse(R"({
        "enabled": true,
        "apiKey": "sk-live-123",
        "model": "gpt",
        "tokenLimit": 400,
        "emptyKey": "",
        "providers": [{"name": "a", "Password": "hunter2"}, {"name": "b"}],
        "nested": {"deep": {"clientSecret": "s3"}}
    })");
    const Json masked = ui_mask_secrets(stored);
    const std::string shown = json_dump_pretty(masked, 2);
    for (const char* secret : {"sk-live-123", "hunter2", "s3\""})
        EXPECT_EQ(shown.find(secret), std::string::npos) << secret << " in\n" << shown;
    EXPECT_EQ(masked["apiKey"], kSecretPlaceholder);
    EXPECT_EQ(masked["providers"][0]["Password"], kSecretPlaceholder);
    EXPECT_EQ(masked["nested"]["deep"]["clientSecret"], kSecretPlaceholder);
    EXPECT_EQ(masked["model"], "gpt");
    EXPECT_EQ(masked["tokenLimit"], 400) << "only texts are hidden";
    EXPECT_EQ(masked["emptyKey"], "") << "an empty text hides nothing";
    // Order kept, so the text the user sees matches the saved file's order.
    std::vector<std::string> keys;
    for (auto it = masked.begin(); it != masked.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"enabled", "apiKey", "model", "tokenLimit", "emptyKey", "providers",
                                              "nested"}));

    // The placeholder coming back unchanged keeps every stored secret.
    EXPECT_TRUE(ui_settings_equal(ui_unmask_secrets(masked, stored), stored));

    // A typed value replaces the secret; an edit elsewhere keeps it.
    Json edited = masked;
    edited["apiKey"] = "sk-new";
    edited["model"] = "claude";
    edited["providers"][0]["Password"] = "changed";
    Json back = ui_unmask_secrets(edited, stored);
    EXPECT_EQ(back["apiKey"], "sk-new");
    EXPECT_EQ(back["model"], "claude");
    EXPECT_EQ(back["providers"][0]["Password"], "changed");
    EXPECT_EQ(back["nested"]["deep"]["clientSecret"], "s3");

    // The placeholder under a key that had no stored text stays what was typed.
    Json added = masked;
    added["newToken"] = std::string(kSecretPlaceholder);
    EXPECT_EQ(ui_unmask_secrets(added, stored)["newToken"], kSecretPlaceholder);
    // The placeholder under a key that is no secret is an ordinary text.
    Json plain = masked;
    plain["model"] = std::string(kSecretPlaceholder);
    EXPECT_EQ(ui_unmask_secrets(plain, stored)["model"], kSecretPlaceholder);
}

// A card's save sends only what the user changed there; the rest of the file, hand edits made
// since the card was drawn included, stays as it is.
TEST(UiSettingsEdits, OnlyMembersAddedOrChanged) {
    const Json from = Json::parse(R"({"enabled":true,"rules":[{"when":"kill"}],"brbScene":"BRB","n":1})");
    struct Case {
        const char* name;
        Json edited;
        Json edits;
    };
    const Case cases[] = {
        {"nothing", from, Json::object()},
        {"one text", Json::parse(R"({"enabled":true,"rules":[{"when":"kill"}],"brbScene":"BRBx","n":1})"),
         Json::parse(R"({"brbScene":"BRBx"})")},
        {"a number of another kind",
         Json::parse(R"({"enabled":true,"rules":[{"when":"kill"}],"brbScene":"BRB","n":1.0})"),
         Json::parse(R"({"n":1.0})")},
        {"a member added, one removed", Json::parse(R"({"enabled":true,"brbScene":"BRB","n":1,"extra":[]})"),
         Json::parse(R"({"extra":[]})")},
        {"keys in another order", Json::parse(R"({"n":1,"brbScene":"BRB","rules":[{"when":"kill"}],"enabled":true})"),
         Json::object()},
    };
    for (const auto& c : cases) EXPECT_EQ(ui_settings_edits(from, c.edited), c.edits) << c.name;
}

TEST(UiSettingsRebase, TheFilesValuesWithTheUsersOwnEdits) {
    const Json from = Json::parse(R"({"enabled":true,"rules":["k"],"brbScene":"BRB","gone":1})");
    // The user changed brbScene, added "mine" and removed "gone"; the file meanwhile renamed the
    // rule and added "hand".
    const Json pending = Json::parse(R"({"enabled":true,"rules":["k"],"brbScene":"BRBx","mine":2})");
    const Json effective = Json::parse(R"({"enabled":true,"rules":["hand_k"],"brbScene":"BRB","gone":1,"hand":3})");
    EXPECT_EQ(ui_settings_rebase(from, pending, effective),
              Json::parse(R"({"enabled":true,"rules":["hand_k"],"brbScene":"BRBx","hand":3,"mine":2})"));
    // No edits: simply the settings as they are now.
    EXPECT_EQ(ui_settings_rebase(from, from, effective), effective);
}

TEST(UiSettingsTyped, WhatTheRawEditorsTextLeftAloneFollowsPending) {
    // The text was written from `origin`; pending has since followed the file (rules renamed, a
    // member added); the user then changed brbScene in the text.
    const Json origin = Json::parse(R"({"enabled":true,"rules":["k"],"brbScene":"BRB"})");
    const Json pending = Json::parse(R"({"enabled":true,"rules":["hand_k"],"brbScene":"BRB","hand":3})");
    const Json typed = Json::parse(R"({"enabled":true,"rules":["k"],"brbScene":"BRBx"})");
    EXPECT_EQ(ui_settings_typed(origin, typed, pending),
              Json::parse(R"({"enabled":true,"rules":["hand_k"],"brbScene":"BRBx","hand":3})"));
    // A member deleted in the text is gone, as typed.
    const Json without = Json::parse(R"({"enabled":true,"brbScene":"BRB"})");
    EXPECT_EQ(ui_settings_typed(origin, without, pending),
              Json::parse(R"({"enabled":true,"brbScene":"BRB","hand":3})"));
}

// "Save and restart" sends the members changed and the keys removed; until the save is done the
// card holds what the effective settings will be then: a removed key with a default shows it.
TEST(UiSettingsSave, ChangesRemovalsAndWhatTheCardWaitsFor) {
    const Json defaults = Json::parse(R"({"enabled":true,"rules":[],"presets":[],"brbScene":"BRB"})");
    const Json effective =
        Json::parse(R"({"enabled":true,"rules":[],"presets":["brb-on-game-end"],"brbScene":"BRB","mine":1})");
    struct Case {
        const char* name;
        Json pending;
        Json patch;
        std::vector<std::string> removed;
        Json after;
    };
    const Case cases[] = {
        {"nothing", effective, Json::object(), {}, effective},
        {"a key with a default removed",
         Json::parse(R"({"enabled":true,"rules":[],"brbScene":"BRB","mine":1})"),
         Json::object(),
         {"presets"},
         Json::parse(R"({"enabled":true,"rules":[],"brbScene":"BRB","mine":1,"presets":[]})")},
        {"a key without a default removed, another changed",
         Json::parse(R"({"enabled":true,"rules":[],"presets":["brb-on-game-end"],"brbScene":"Pause"})"),
         Json::parse(R"({"brbScene":"Pause"})"),
         {"mine"},
         Json::parse(R"({"enabled":true,"rules":[],"presets":["brb-on-game-end"],"brbScene":"Pause"})")},
        {"everything removed",
         Json::object(),
         Json::object(),
         {"enabled", "rules", "presets", "brbScene", "mine"},
         defaults},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const UiSettingsSave save = ui_settings_save(effective, c.pending, defaults);
        EXPECT_EQ(save.patch, c.patch);
        EXPECT_EQ(save.removed, c.removed);
        EXPECT_TRUE(ui_settings_equal(save.pending, c.after)) << json_dump(save.pending);
    }
}

// The whole road of a key removed in the Raw JSON editor, through the real host, plugin and
// config.json: the file loses the key, the plugin restarts without it, and the card, once its
// settings have followed the save, has no unsaved change and shows the key's default.
TEST(UiSettingsSave, AKeyRemovedInRawJsonIsGoneFromTheFileAndTheCardIsClean) {
    peers::TempFolder home("rawjson");
    const Json rule{{"when", "kill"}, {"do", Json::array({Json{{"type", "counter"}, {"name", "k"}}})}};
    Config config;
    config.plugins["automations"] =
        Json{{"enabled", true}, {"rules", Json::array({rule})}, {"presets", Json::array({"brb-on-game-end"})}};
    ASSERT_TRUE(save_config(config, home.path()));
    auto [store, warning] = load_config(home.path());
    ASSERT_FALSE(warning) << *warning;
    Bus bus = bus_new();
    PluginHost host = plugin_host_new(build_plugin_list(), bus, ObsClient(), store);
    const PluginPtr plugin = plugin_host_find(host, "automations");
    ASSERT_TRUE(plugin);
    const auto status = [&] { return bus_snapshot(bus).statuses["automations"].message; };
    plugin_host_start(host, "automations");
    EXPECT_EQ(status(), "2 rules active");

    // The editor's text without "presets", typed over the text written from the settings.
    const Json defaults = plugin->default_settings();
    const Json effective = plugin_host_settings(host, *plugin);
    Json typed = effective;
    typed.erase("presets");
    const Json pending = ui_settings_typed(effective, typed, effective);
    ASSERT_FALSE(ui_settings_equal(pending, effective)) << "the card shows unsaved changes";

    UiSettingsSave save = ui_settings_save(effective, pending, defaults);
    auto [notices, received] = make_channel<std::string>();
    plugin_config_thread(notices, "automations", save.patch, host, "saved", save.removed);
    std::string notice;
    ASSERT_EQ(received.try_recv(notice), RecvStatus::Value);
    EXPECT_EQ(notice, "automations: saved");

    const Json file = json_parse(peers::read_whole_file(home / "config.json")).value_or(Json());
    EXPECT_FALSE(file["plugins"]["automations"].contains("presets")) << json_dump(file);
    EXPECT_EQ(file["plugins"]["automations"]["rules"], Json::array({rule}));
    EXPECT_EQ(status(), "1 rule active");

    // The next frames: the settings followed the save, and the card moves onto them.
    const Json now = plugin_host_settings(host, *plugin);
    const Json card = ui_settings_rebase(effective, save.pending, now);
    EXPECT_TRUE(ui_settings_equal(card, now)) << json_dump(card) << " vs " << json_dump(now);
    EXPECT_EQ(card["presets"], Json::array());
    plugin_host_shutdown(host);
}

// A card's switch (and the banner's "Turn it on", and the permission prompt) saves only
// "enabled": what was typed into the card's form stays there, still unsaved, laid over the
// settings the restart brings, and config.json does not get it. "Save and restart" still ends it.
TEST(UiPluginSwitch, KeepsWhatWasTypedIntoTheFormUnsaved) {
    struct Case {
        const char* id;
        bool enabled_before;
        const char* field;
        const char* typed;
    };
    const Case cases[] = {
        {"ai", false, "baseUrl", "http://127.0.0.1:11434"},
        {"ai", true, "baseUrl", "http://127.0.0.1:11434"},
        {"logrules", true, "file", "/home/me/Games/game.log"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + (c.enabled_before ? " turned off" : " turned on"));
        peers::TempFolder home("switch");
        Config config;
        config.plugins[c.id] = Json{{"enabled", c.enabled_before}};
        ASSERT_TRUE(save_config(config, home.path()));
        auto [store, warning] = load_config(home.path());
        ASSERT_FALSE(warning) << *warning;
        Bus bus = bus_new();
        TaskPool jobs({"ui-jobs"});
        UiHandles handles{.server_error = std::nullopt,
                          .config_warning = std::nullopt,
                          .bus = bus,
                          .obs = ObsClient(),
                          .host = plugin_host_new(build_plugin_list(), bus, ObsClient(), store),
                          .config_store = store,
                          .jobs = &jobs,
                          .port = 7652,
                          .port_from_switch = false};
        UiApp app(std::move(handles));
        auto [notices, received] = make_channel<std::string>();
        app.notices = std::move(notices);
        const PluginHost& host = app.handles.host;
        const PluginPtr plugin = plugin_host_find(host, c.id);
        ASSERT_TRUE(plugin);
        const auto settings = [&] { return plugin_host_settings(host, *plugin); };
        const auto saved = [&] {
            return json_parse(peers::read_whole_file(home / "config.json")).value_or(Json())["plugins"][c.id];
        };
        const auto notice = [&] {
            std::string text;
            EXPECT_EQ(received.recv_timeout(text, std::chrono::seconds(60)), RecvStatus::Value);
            return text;
        };

        // A frame of the open form in which the user typed into the field.
        const Json before = settings();
        Json pending = ui_plugin_pending_settings(app, c.id, before);
        pending[c.field] = c.typed;
        ui_plugin_keep_pending(app, c.id, pending, before);

        // The switch is flipped; the form is drawn in the same frame, before the save is done.
        const bool on = !c.enabled_before;
        ui_spawn_apply_plugin_config(app, c.id, Json{{"enabled", on}}, on ? "turned on" : "turned off");
        pending = ui_plugin_pending_settings(app, c.id, before);
        ui_plugin_keep_pending(app, c.id, pending, before);
        EXPECT_EQ(notice(), std::string(c.id) + (on ? ": turned on" : ": turned off"));

        // The next frame, over the saved settings: the field keeps the text, and only that is unsaved.
        const Json after = settings();
        EXPECT_EQ(after["enabled"], on);
        EXPECT_EQ(saved()["enabled"], on);
        EXPECT_EQ(saved()[c.field], "") << "the typed text is not saved";
        pending = ui_plugin_pending_settings(app, c.id, after);
        Json expected = after;
        expected[c.field] = c.typed;
        EXPECT_EQ(pending, expected);
        EXPECT_FALSE(ui_settings_equal(pending, after)) << "still shown as unsaved changes";
        ui_plugin_keep_pending(app, c.id, pending, after);

        // "Save and restart" saves it, and the form is clean once the settings follow.
        UiSettingsSave save = ui_settings_save(after, pending, plugin->default_settings());
        ui_spawn_apply_plugin_config(app, c.id, save.patch, "saved", save.removed);
        ui_plugin_keep_pending(app, c.id, save.pending, after);
        EXPECT_EQ(notice(), std::string(c.id) + ": saved");
        EXPECT_EQ(saved()[c.field], c.typed);
        EXPECT_EQ(saved()["enabled"], on);
        const Json final_settings = settings();
        EXPECT_TRUE(ui_settings_equal(ui_plugin_pending_settings(app, c.id, final_settings), final_settings));
        jobs.stop();
        plugin_host_shutdown(host);
    }
}
