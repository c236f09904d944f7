/*
 * Checks the plugins page helpers directly against the catalogue from build_plugin_list, with no
 * window. It covers how many card columns a width holds, how a search and a kind filter pick
 * plugins, how many plugins of each kind there are, and which plugins point to a docs page.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "build_paths.h"
#include "plugins/catalogue_info.h"
#include "ui/plugin_card.h"
#include "ui/plugins_page.h"

using namespace quorrel;

TEST(UiPluginGrid, ColumnsFollowTheWidthFromOneToFour) {
    struct Case {
        float width;
        int columns;
        float column_width;
    };
    // The expected values fit columns of at least 300 with gaps of 16. 616 = 2 × 300 + 16 is the
    // first width for two columns and 1248 the first for four. Each width is then (width − 16 ×
    // (columns − 1)) / columns, so 1600 gives (1600 − 48) / 4 = 388. Below 616 the one column
    // takes the whole width, even 0.
    const Case cases[] = {
        {0, 1, 0},        {120, 1, 120},   {299, 1, 299},   {615, 1, 615}, {616, 2, 300},
        {931, 2, 457.5f}, {932, 3, 300},   {1247, 3, 405},  {1248, 4, 300}, {1600, 4, 388},
        {4000, 4, 988},
    };
    for (const auto& c : cases) {
        UiGrid grid = ui_plugin_grid(c.width);
        EXPECT_EQ(grid.columns, c.columns) << c.width;
        EXPECT_FLOAT_EQ(grid.column_width, c.column_width) << c.width;
    }
}

TEST(UiPluginSearch, TrimmedLowerCasedNameOrDescription) {
    EXPECT_EQ(ui_plugin_search_term(" DOTA "), "dota");
    // The ideographic space and the tab are trimmed too, and É is lower-cased, so neither step is
    // ASCII-only.
    EXPECT_EQ(ui_plugin_search_term("\u3000ÉLITE\t"), "élite");
    EXPECT_EQ(ui_plugin_search_term("   "), "");

    const std::vector<PluginPtr> plugins = build_plugin_list();
    // The ids that pass, in catalogue order; the raw text goes through ui_plugin_search_term
    // first, as the page does.
    auto shown = [&](const std::string& search, uint8_t filter) {
        std::vector<std::string> ids;
        const std::string term = ui_plugin_search_term(search);
        for (const auto& plugin : plugins)
            if (ui_plugin_matches(*plugin, filter, term)) ids.push_back(plugin->id());
        return ids;
    };
    EXPECT_EQ(shown(" DOTA ", 255), std::vector<std::string>{"dota2"});
    EXPECT_EQ(shown("", 255).size(), plugins.size());
    // Filter 1 gives the two automation plugins, 2 the one AI plugin and 3 a single plugin. 255
    // lets every kind through.
    EXPECT_EQ(shown("", 1), (std::vector<std::string>{"automations", "chatbot"}));
    EXPECT_EQ(shown("", 2), std::vector<std::string>{"ai"});
    EXPECT_EQ(shown("", 3).size(), 1u);
    // The description counts too, and the order stays the catalogue's.
    std::vector<std::string> telemetry = shown("udp telemetry", 255);
    EXPECT_EQ(telemetry, std::vector<std::string>{"f1"});
    std::vector<std::string> gsi = shown("game state integration", 255);
    EXPECT_EQ(gsi, (std::vector<std::string>{"cs2", "dota2"}));
    // The id is not searched; the kind filter applies with a search too.
    EXPECT_TRUE(shown("rocketleague", 255).empty());
    EXPECT_TRUE(shown("dota", 1).empty());
    EXPECT_TRUE(shown("no such plugin anywhere", 255).empty());
}

TEST(UiPluginSearch, TheCatalogueCounts) {
    const std::vector<PluginPtr> plugins = build_plugin_list();
    auto count = [&](PluginKind kind) {
        return std::count_if(plugins.begin(), plugins.end(), [&](const PluginPtr& p) { return p->kind() == kind; });
    };
    EXPECT_EQ(plugins.size(), 20u);
    EXPECT_EQ(count(PluginKind::Game), 16);
    EXPECT_EQ(count(PluginKind::Automation), 2);
    EXPECT_EQ(count(PluginKind::Ai), 1);
    EXPECT_EQ(count(PluginKind::Core), 1);
}

// A plugin whose settings need more than the card can say points to its page in docs/, which
// exists.
TEST(UiPluginHelpLine, AutomationsAndLogRulesPointToTheirPages) {
    const std::map<std::string, std::string> pages = {{"automations", "docs/automations.md"},
                                                      {"logrules", "docs/log-rules.md"}};
    for (const auto& plugin : build_plugin_list()) {
        const std::string id = plugin->id();
        SCOPED_TRACE(id);
        const char* line = ui_plugin_help_line(id);
        auto page = pages.find(id);
        if (page == pages.end()) {
            // Only the plugins in the map may have a help line; every other one must give nullptr.
            EXPECT_EQ(line, nullptr);
            continue;
        }
        ASSERT_NE(line, nullptr);
        EXPECT_TRUE(std::string_view(line).ends_with(": " + page->second)) << line;
        // The path is taken from the source folder, so renaming or moving a docs page fails here.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(build_paths::source_dir) / page->second));
    }
}
