/*
 * Tests how a ConfigStore combines a plugin's defaults, its saved object under "plugins" and a
 * patch. Reading lays the saved object's top-level keys over the defaults. Updating stores that
 * merged object with the patch applied, keeps an existing id in its place, appends a new one and
 * takes listed keys back out of the saved object. Results are compared as json_dump text, so key
 * order is tested too, and saved files are read back with load_config to match what a restart
 * sees.
 */
#include "config_test_support.h"

using namespace quorrel;

namespace {

// The text is parsed as is into an otherwise default Config, so each case gives a whole JSON
// object.
ConfigStore store_with_plugins(const TempFolder& tmp, const char* plugins_json) {
    Config c;
    c.plugins = Json::parse(plugins_json);
    return ConfigStore(tmp.path(), c);
}

}  // namespace

// Only the top level is merged: saved {"a":{"b":5}} over defaults {"a":{"b":1,"c":2}} yields
// {"a":{"b":5}}, and "c" goes with the replaced object.
TEST(PluginSettings, SavedObjectLaidOverDefaultsOneLevelDeep) {
    TempFolder tmp;
    struct Case {
        const char* name;
        const char* plugins;
        Json defaults;
        const char* expected;
    } cases[] = {
        {"saved keys replace and add", R"({"cs2": {"port": 8000, "extra": 1}})",
         Json{{"enabled", false}, {"port", 7653}}, R"({"enabled":false,"port":8000,"extra":1})"},
        {"nested objects are replaced whole", R"({"cs2": {"a": {"b": 5}}})", Json{{"a", {{"b", 1}, {"c", 2}}}},
         R"({"a":{"b":5}})"},
        {"saved value not an object", R"({"cs2": "text"})", Json{{"enabled", false}}, R"({"enabled":false})"},
        {"nothing saved", R"({"other": {"x": 1}})", Json{{"enabled", false}}, R"({"enabled":false})"},
        {"defaults not an object", R"({"cs2": {"x": 1}})", Json::array({1}), R"({"x":1})"},
        {"null defaults, nothing saved", R"({})", Json(nullptr), R"({})"},
    };
    for (const auto& c : cases) {
        ConfigStore store = store_with_plugins(tmp, c.plugins);
        // Defaults keep their own order and saved-only keys follow them, so
        // {"port":8000,"extra":1} over {"enabled","port"} dumps as enabled, port, extra.
        EXPECT_EQ(json_dump(plugin_settings(store, "cs2", c.defaults)), c.expected) << c.name;
    }
}

TEST(PluginSettings, UpdateStoresDefaultsSavedAndPatch) {
    TempFolder tmp;
    ConfigStore store = store_with_plugins(tmp, R"({"a": {"x": 1}, "cs2": {"port": 8000}, "z": {}})");
    const Json defaults{{"enabled", false}, {"port", 7653}, {"cfgDir", ""}};

    // An existing id keeps its place in "plugins"; every default key is stored too.
    ASSERT_TRUE(update_plugin_settings(store, "cs2", defaults, Json{{"enabled", true}, {"new", "v"}}));
    // "port" keeps the saved 8000 over the default 7653, "cfgDir" comes from the defaults, and
    // "new" from the patch goes last.
    EXPECT_EQ(json_dump(config_snapshot(store).plugins),
              R"({"a":{"x":1},"cs2":{"enabled":true,"port":8000,"cfgDir":"","new":"v"},"z":{}})");

    // A new id goes to the end.
    ASSERT_TRUE(update_plugin_settings(store, "dota2", defaults, Json{{"enabled", true}}));
    EXPECT_EQ(json_dump(config_snapshot(store).plugins["dota2"]), R"({"enabled":true,"port":7653,"cfgDir":""})");
    EXPECT_EQ(config_snapshot(store).plugins.items().begin().key(), "a");
    // The first key is still "a" and the last is the new "dota2", so existing ids keep their
    // order.
    EXPECT_EQ((--config_snapshot(store).plugins.end()).key(), "dota2");

    // A patch that is not an object changes nothing, but the effective settings are still stored.
    ASSERT_TRUE(update_plugin_settings(store, "z", Json{{"k", 1}}, Json("ignored")));
    // "z" was saved as {}, so {"k":1} comes wholly from the defaults.
    EXPECT_EQ(json_dump(config_snapshot(store).plugins["z"]), R"({"k":1})");

    // The file holds the same.
    auto [again, warning] = load_config(tmp.path());
    // load_config reads the folder anew, so equal dumps show the update reached the file as well
    // as memory.
    EXPECT_EQ(json_dump(config_snapshot(again).plugins), json_dump(config_snapshot(store).plugins));
}

TEST(PluginSettings, UpdateReplacesASavedValueThatIsNotAnObject) {
    TempFolder tmp;
    ConfigStore store = store_with_plugins(tmp, R"({"cs2": "broken", "b": 1})");
    ASSERT_TRUE(update_plugin_settings(store, "cs2", Json{{"enabled", false}}, Json{{"port", 1}}));
    // "b" holds a number and is left alone; "broken" adds nothing, so "cs2" becomes defaults plus
    // patch, still before "b".
    EXPECT_EQ(json_dump(config_snapshot(store).plugins), R"({"cs2":{"enabled":false,"port":1},"b":1})");
}

TEST(PluginSettings, CopiesOfTheStoreShareOneConfig) {
    TempFolder tmp;
    ConfigStore store(tmp.path(), Config{});
    // The copy is taken before the update, yet the original reads the new value afterwards.
    ConfigStore copy = store;
    ASSERT_TRUE(update_plugin_settings(copy, "osu", Json::object(), Json{{"url", "ws://x"}}));
    EXPECT_EQ(json_dump(plugin_settings(store, "osu", Json::object())), R"({"url":"ws://x"})");
    EXPECT_EQ(copy.folder(), store.folder());
}

// A key removed on a card is taken out of the saved object, so that its default applies again; it
// must not come back from the defaults on the same save.
TEST(PluginSettings, UpdateTakesRemovedKeysOutOfTheSavedObject) {
    const Json defaults{{"enabled", true}, {"rules", Json::array()}, {"presets", Json::array()}};
    struct Case {
        const char* name;
        Json patch;
        std::vector<std::string> removed;
        const char* saved;
        const char* effective;
    } cases[] = {
        {"a key with a default",
         Json::object(),
         {"presets"},
         R"({"enabled":true,"rules":[],"mine":1})",
         R"({"enabled":true,"rules":[],"presets":[],"mine":1})"},
        {"a key without a default, beside a patch",
         Json{{"enabled", false}},
         {"mine"},
         R"({"enabled":false,"rules":[],"presets":["brb-on-game-end"]})",
         R"({"enabled":false,"rules":[],"presets":["brb-on-game-end"]})"},
        {"two keys",
         Json::object(),
         {"presets", "mine"},
         R"({"enabled":true,"rules":[]})",
         R"({"enabled":true,"rules":[],"presets":[]})"},
        {"a key that is not there",
         Json::object(),
         {"absent"},
         R"({"enabled":true,"rules":[],"presets":["brb-on-game-end"],"mine":1})",
         R"({"enabled":true,"rules":[],"presets":["brb-on-game-end"],"mine":1})"},
        {"a key removed and given a value keeps the value",
         Json{{"presets", Json::array({"clip-highlights"})}},
         {"presets"},
         R"({"enabled":true,"rules":[],"mine":1,"presets":["clip-highlights"]})",
         R"({"enabled":true,"rules":[],"presets":["clip-highlights"],"mine":1})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder tmp;
        ConfigStore store =
            store_with_plugins(tmp, R"({"automations": {"enabled": true, "presets": ["brb-on-game-end"], "mine": 1}})");
        // In the last case "presets" is both removed and patched: the patch value survives and is
        // saved after "mine" as a new key.
        ASSERT_TRUE(update_plugin_settings(store, "automations", defaults, c.patch, c.removed));
        // What the next start reads.
        auto [again, warning] = load_config(tmp.path());
        // A warning means the saved file did not load cleanly; its text is printed.
        ASSERT_FALSE(warning) << *warning;
        EXPECT_EQ(json_dump(config_snapshot(again).plugins["automations"]), c.saved);
        EXPECT_EQ(json_dump(plugin_settings(again, "automations", defaults)), c.effective);
    }
}
