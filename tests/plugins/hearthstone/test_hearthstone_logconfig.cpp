// The "enable logs" action: log.config rewritten byte for byte, run through the plugin host as the
// window runs it, with the file's failures and the missing LOCALAPPDATA of Linux.
#include <gtest/gtest.h>

#include <thread>

#include "peers/env_guard.h"
#include "plugins/hearthstone/hearthstone_logconfig.h"
#include "plugins/hearthstone/hearthstone_plugin.h"
#include "plugins/host.h"
#include "plugins/tail/log_plugin_fixture.h"

namespace quorrel {
namespace {

using namespace log_plugin_test;
using peers::EnvGuard;

// The Power section the action writes, always with CRLF line ends; when the file holds anything
// else, this block goes last, after a blank line.
const std::string kBlock =
    "[Power]\r\nLogLevel=1\r\nFilePrinting=True\r\nConsolePrinting=False\r\nScreenPrinting=False\r\nVerbose=True\r\n";

// Each case checks the rewrite rules. Line feeds become CRLF, but a lone CR stays. A [Power]
// header in any case counts only when a line break directly follows it. Only the first Power
// section is removed, up to the next line that starts with '[' (an indented one does not end it).
// Trailing blanks, including U+3000 and U+00A0, are dropped, while leading ones are kept. Running
// the rewrite twice gives the same text.
TEST(HearthstoneLogConfig, RewriteByteForByte) {
    struct Case {
        const char* name;
        std::string old_text;
        std::string expected;
    };
    // In "a header in the middle of a line", the text from "[Power]" onward is removed, so the
    // "x=" left before it joins the following "[Zone]" line.
    const Case cases[] = {
        {"empty", "", kBlock},
        {"only white space", " \r\n\t\n\xE3\x80\x80", kBlock},
        {"another section with line feeds only", "[Achievements]\nLogLevel=1\n",
         "[Achievements]\r\nLogLevel=1\r\n\r\n" + kBlock},
        {"an old Power section before Zone", "[Power]\nLogLevel=0\nFilePrinting=False\n[Zone]\nLogLevel=1\n",
         "[Zone]\r\nLogLevel=1\r\n\r\n" + kBlock},
        {"the Power section last", "[Zone]\r\nLogLevel=1\r\n[Power]\r\nLogLevel=0\r\n",
         "[Zone]\r\nLogLevel=1\r\n\r\n" + kBlock},
        {"the header in any case", "[Zone]\nA=1\n[power]\nLogLevel=0\n", "[Zone]\r\nA=1\r\n\r\n" + kBlock},
        {"a header without a line break after it is not one", "[Zone]\nA=1\n[Power]",
         "[Zone]\r\nA=1\r\n[Power]\r\n\r\n" + kBlock},
        {"a header followed by blanks is not one", "[Power] \nLogLevel=0\n", "[Power] \r\nLogLevel=0\r\n\r\n" + kBlock},
        {"only the first Power section goes", "[Power]\nA=1\n[Zone]\nB=2\n[Power]\nC=3\n",
         "[Zone]\r\nB=2\r\n[Power]\r\nC=3\r\n\r\n" + kBlock},
        {"the section ends at a line starting with [", "[Power]\nA=1\n  [NotASection]\n[Bob]\nB=2\n",
         "[Bob]\r\nB=2\r\n\r\n" + kBlock},
        {"a header in the middle of a line", "x=[Power]\nA=1\n[Zone]\n", "x=[Zone]\r\n\r\n" + kBlock},
        {"the header on the first line right before a section", "[Power]\n[Zone]\nA=1",
         "[Zone]\r\nA=1\r\n\r\n" + kBlock},
        {"trailing empty lines and blanks dropped", "[Zone]\nA=1\n\n\n   \t\r\n\xC2\xA0",
         "[Zone]\r\nA=1\r\n\r\n" + kBlock},
        {"leading white space kept", "\n  [Zone]\nA=1\n", "\r\n  [Zone]\r\nA=1\r\n\r\n" + kBlock},
        {"a lone carriage return stays", "[Zone]\rA=1\n", "[Zone]\rA=1\r\n\r\n" + kBlock},
        {"run twice, the same text", "[Zone]\r\nLogLevel=1\r\n\r\n" + kBlock, "[Zone]\r\nLogLevel=1\r\n\r\n" + kBlock},
        {"UTF-8 kept", "[Zone]\nName=\xC3\xA9t\xC3\xA9\n", "[Zone]\r\nName=\xC3\xA9t\xC3\xA9\r\n\r\n" + kBlock},
    };
    // Streaming the case name identifies which rewrite rule failed.
    for (const auto& c : cases) EXPECT_EQ(hearthstone_logconfig_rewrite(c.old_text), c.expected) << c.name;
}

// The plugin started by the host, with log.config at `log_config` (the setting left empty when
// none), as the window's button runs it.
class EnableLogs : public ::testing::Test {
protected:
    // Saves and reloads the config so the plugin reads its settings as the application stores
    // them. It checks that "enable logs" is the only action while the plugin runs and that the
    // action is gone after stop. A missing path is saved as an empty logConfig.
    Result<Json> run_action(const std::optional<fs::path>& log_config) {
        Config config;
        config.plugins["hearthstone"] = Json{{"enabled", true},
                                             {"logsDir", (m_dir / "Logs").string()},
                                             {"logConfig", log_config ? log_config->string() : ""}};
        EXPECT_TRUE(save_config(config, m_dir.path()));
        auto [store, warning] = load_config(m_dir.path());
        PluginHost host = plugin_host_new({std::make_shared<HearthstonePlugin>()}, m_bus, ObsClient(), store);
        plugin_host_start(host, "hearthstone");
        EXPECT_TRUE(plugin_host_is_running(host, "hearthstone"));
        EXPECT_EQ(plugin_host_action_names(host, "hearthstone"), std::vector<std::string>{"enable logs"});
        auto result = plugin_host_run_action(host, "hearthstone", "enable logs", Json());
        plugin_host_stop(host, "hearthstone");
        EXPECT_TRUE(plugin_host_action_names(host, "hearthstone").empty());
        return result;
    }
    // The names in a folder, to show that no temporary file is left behind.
    static std::vector<std::string> names_in(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The exact success text that the action returns for a given path.
    static std::string wrote(const fs::path& path) {
        return "Wrote " + path.string() + ". Restart Hearthstone for it to take effect.";
    }

    TempFolder m_dir;
    Bus m_bus;
};

// None of the parent folders exist beforehand, so the action has to create the whole chain.
TEST_F(EnableLogs, WritesAMissingFileAndItsFolders) {
    auto path = m_dir / "AppData" / "Local" / "Blizzard" / "Hearthstone" / "log.config";
    auto result = run_action(path);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(*result, Json(wrote(path)));
    EXPECT_EQ(read_whole_file(path), kBlock);
    // Only log.config remains, so no temporary file is left beside it.
    EXPECT_EQ(names_in(path.parent_path()), std::vector<std::string>{"log.config"});
}

TEST_F(EnableLogs, KeepsOtherSectionsAndReplacesTheOldOne) {
    auto path = m_dir / "log.config";
    write_file(path, "[Achievements]\nLogLevel=1\n[Power]\nLogLevel=0\n[Zone]\nLogLevel=1\n\n");
    ASSERT_TRUE(run_action(path).ok());
    // Unlike the rewrite cases, the Power section sat between two others; both of those are kept
    // in order, and the new block goes last.
    const std::string once = "[Achievements]\r\nLogLevel=1\r\n[Zone]\r\nLogLevel=1\r\n\r\n" + kBlock;
    EXPECT_EQ(read_whole_file(path), once);
    // Pressed again: the same file.
    ASSERT_TRUE(run_action(path).ok());
    EXPECT_EQ(read_whole_file(path), once);
}

// Invalid or cut-off UTF-8 is refused and the file is left byte for byte. A folder at the path
// fails with the system's own error text.
TEST_F(EnableLogs, FailuresWriteNothing) {
    struct Case {
        const char* name;
        std::string content;  // written as log.config unless a folder takes its place
        bool folder;
        std::string error;
    };
    const Case cases[] = {
        {"not UTF-8", "[Zone]\nName=\xFF\xFE\n", false, "log.config is not valid UTF-8; it was left as it is"},
        {"cut in a character", "[Zone]\nName=\xC3", false, "log.config is not valid UTF-8; it was left as it is"},
        {"a folder", "", true, "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, so names_in sees only that case's entry.
        TempFolder folder;
        auto path = folder / "log.config";
        if (c.folder) {
            fs::create_directories(path);
        } else {
            write_file(path, c.content);
        }
        auto result = run_action(path);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), c.error);
        // In the folder case there is no file content to compare.
        if (!c.folder) {
            EXPECT_EQ(read_whole_file(path), c.content);
        }
        EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"log.config"});
    }
}

// With logConfig empty, the path comes from LOCALAPPDATA. An empty, relative or unset value must
// give kHearthstoneNoLogConfig. The working folder moves to m_dir so any stray relative write
// would show up as m_dir/AppData or m_dir/Blizzard.
TEST_F(EnableLogs, WithoutLogConfigOrLocalAppDataNothingIsWritten) {
    EnvGuard local("LOCALAPPDATA");
    // Relative to the working folder the file would land wherever the program was started.
    const fs::path previous = fs::current_path();
    fs::current_path(m_dir.path());
    const char* const values[] = {"", "AppData/Local", nullptr};
    for (const char* value : values) {
        SCOPED_TRACE(value ? value : "unset");
        if (value) {
            local.set(value);
        } else {
            local.unset();
        }
        auto result = run_action(std::nullopt);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), kHearthstoneNoLogConfig);
        EXPECT_FALSE(fs::exists(m_dir / "Blizzard"));
        EXPECT_FALSE(fs::exists(m_dir / "AppData"));
    }
    // Restored before the absolute case, so later tests do not run inside a temporary folder.
    fs::current_path(previous);

    // An absolute LOCALAPPDATA succeeds, and the file lands at
    // <LOCALAPPDATA>/Blizzard/Hearthstone/log.config.
    local.set((m_dir / "Local").string().c_str());
    auto result = run_action(std::nullopt);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(*result, Json(wrote(m_dir / "Local" / "Blizzard" / "Hearthstone" / "log.config")));
    EXPECT_EQ(read_whole_file(m_dir / "Local" / "Blizzard" / "Hearthstone" / "log.config"), kBlock);
}

// What the window does when its button is pressed: the action runs on a thread of its own and its
// result or error comes back as the notice the window shows.
TEST_F(EnableLogs, TheButtonsNoticeShowsTheResultOrTheError) {
    auto path = m_dir / "log.config";
    Config config;
    config.plugins["hearthstone"] =
        Json{{"enabled", true}, {"logsDir", (m_dir / "Logs").string()}, {"logConfig", path.string()}};
    ASSERT_TRUE(save_config(config, m_dir.path()));
    auto [store, warning] = load_config(m_dir.path());
    PluginHost host = plugin_host_new({std::make_shared<HearthstonePlugin>()}, m_bus, ObsClient(), store);
    plugin_host_start(host, "hearthstone");
    // The sender goes to the action thread; the receiver stands in for the window showing notices.
    auto [notices, shown] = make_channel<std::string>();
    auto press = [&] {
        // The thread is joined before receiving, so the notice should already be queued.
        std::thread button(plugin_action_thread, notices, "hearthstone", "enable logs", Json(), host);
        button.join();
        std::string notice;
        // The timeout turns a missing notice into a failure instead of a hang.
        EXPECT_EQ(shown.recv_timeout(notice, std::chrono::seconds(10)), RecvStatus::Value);
        return notice;
    };
    // A success notice is prefixed "enable logs: " and a failure "enable logs failed: ".
    EXPECT_EQ(press(), "enable logs: " + wrote(path));
    EXPECT_EQ(read_whole_file(path), kBlock);
    write_file(path, "[Zone]\nName=\xFF\n");
    EXPECT_EQ(press(), "enable logs failed: log.config is not valid UTF-8; it was left as it is");
    EXPECT_EQ(read_whole_file(path), "[Zone]\nName=\xFF\n");
    // Once the plugin stops, the button is gone.
    plugin_host_stop(host, "hearthstone");
    EXPECT_TRUE(plugin_host_action_names(host, "hearthstone").empty());
}

// The folder name holds the byte 0xFF. The message shows it as U+FFFD (EF BF BD), while the file
// is still written at the real path, as read_whole_file confirms.
TEST(HearthstoneEnableLogs, TheResultShowsThePathAsText) {
    TempFolder dir;
    auto path = dir / "Hearth\xFFstone" / "log.config";
    auto result = hearthstone_enable_logs_action(path)(Json());
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(*result, Json("Wrote " + dir.path().string() +
                            "/Hearth\xEF\xBF\xBDstone/log.config. Restart Hearthstone for it to take effect."));
    EXPECT_EQ(read_whole_file(path), kBlock);
}

}  // namespace
}  // namespace quorrel
