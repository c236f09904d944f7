// The plugin's catalogue entry and settings.
#include <gtest/gtest.h>

#include "plugins/detect/detect_plugin.h"

namespace quorrel {
namespace {

// A default plugin reports its id, name, Core kind, an empty platform list, settings holding only
// enabled:true, no window title pattern and no consent text.
TEST(DetectPlugin, CatalogueEntryAndDefaults) {
    DetectPlugin plugin;
    EXPECT_EQ(plugin.id(), "detect");
    EXPECT_EQ(plugin.name(), "Game detection");
    EXPECT_EQ(plugin.kind(), PluginKind::Core);
    EXPECT_TRUE(plugin.platforms().empty());
    EXPECT_EQ(json_dump(plugin.default_settings()), R"({"enabled":true})");
    EXPECT_EQ(plugin.window_title_pattern(), nullptr);
    EXPECT_FALSE(plugin.consent_text());
}

}  // namespace
}  // namespace quorrel
