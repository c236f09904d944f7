#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/folders.h"

using namespace quorrel;

// Each GoogleTest case runs in its own process under CTest, so changing the environment here does
// not reach other tests; the guard still restores it for runs of the whole program.
class EnvGuard {
public:
    explicit EnvGuard(const char* name) : m_name(name), m_old(env_var(name)) {}
    ~EnvGuard() {
        if (m_old) {
            setenv(m_name, m_old->c_str(), 1);
        } else {
            unsetenv(m_name);
        }
    }
    void set(const char* value) { setenv(m_name, value, 1); }
    void unset() { unsetenv(m_name); }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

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
