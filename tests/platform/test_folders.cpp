#include <gtest/gtest.h>

#include "peers/env_guard.h"
#include "platform/folders.h"

using namespace quorrel;
using quorrel::peers::EnvGuard;

TEST(Folders, EnvVarTellsEmptyFromAbsent) {
    EnvGuard guard("QUORREL_TEST_VARIABLE");
    guard.unset();
    EXPECT_EQ(env_var("QUORREL_TEST_VARIABLE"), std::nullopt);
    guard.set("");
    EXPECT_EQ(env_var("QUORREL_TEST_VARIABLE"), std::optional<std::string>(""));
    guard.set("a value with spaces");
    EXPECT_EQ(env_var("QUORREL_TEST_VARIABLE"), std::optional<std::string>("a value with spaces"));
}

TEST(Folders, RoamingFolderFollowsXdgConfigHome) {
    EnvGuard home("HOME");
    EnvGuard xdg("XDG_CONFIG_HOME");
    home.set("/home/ann");
    struct Case {
        const char* xdg;  // nullptr: not set
        const char* expected;
    } cases[] = {
        {"/srv/config", "/srv/config"},
        {nullptr, "/home/ann/.config"},
        {"", "/home/ann/.config"},
        {"relative/config", "/home/ann/.config"},  // relative paths are ignored
    };
    for (const auto& c : cases) {
        if (c.xdg) {
            xdg.set(c.xdg);
        } else {
            xdg.unset();
        }
        auto folder = roaming_app_data_folder();
        ASSERT_TRUE(folder.has_value());
        EXPECT_EQ(folder->string(), c.expected) << (c.xdg ? c.xdg : "(unset)");
    }
}

TEST(Folders, HomeFallsBackToTheUserDatabase) {
    EnvGuard home("HOME");
    home.set("/home/bob");
    EXPECT_EQ(home_folder()->string(), "/home/bob");
    home.set("");
    auto fallback = home_folder();
    ASSERT_TRUE(fallback.has_value());
    EXPECT_FALSE(fallback->empty());
    EXPECT_TRUE(fallback->is_absolute());
}
