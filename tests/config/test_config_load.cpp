/*
 * Tests how the configuration folder is chosen and how load_config turns config.json into
 * settings. A missing file gives the defaults silently, and an unreadable or invalid one gives the
 * defaults plus a warning that quotes the reader's problem with its line and column. A valid file
 * is read key by key: absent keys take their defaults, and unknown keys go to `other`. Most load
 * tests go through load_text on a TempFolder and compare against kDefaultFile or exact values.
 */
#include <cfloat>

#include "config_test_support.h"
#include "peers/env_guard.h"
#include "platform/folders.h"

using namespace quorrel;
using quorrel::peers::EnvGuard;
namespace fs = std::filesystem;

// The expectations fix the order: QUORREL_HOME, used as written, then XDG_CONFIG_HOME plus
// "quorrel-desktop", then HOME plus ".config/quorrel-desktop". An empty QUORREL_HOME counts as
// unset, and XDG is unset first so that the HOME fallback shows.
TEST(ConfigFolder, QuorrelHomeWinsUnlessEmpty) {
    EnvGuard quorrel_home("QUORREL_HOME");
    EnvGuard xdg("XDG_CONFIG_HOME");
    EnvGuard home("HOME");
    home.set("/home/ann");
    xdg.unset();

    quorrel_home.set("/data/quorrel");
    EXPECT_EQ(config_folder(), fs::path("/data/quorrel"));  // used as it stands, nothing appended
    quorrel_home.set("relative/q");
    EXPECT_EQ(config_folder(), fs::path("relative/q"));
    quorrel_home.set("");
    EXPECT_EQ(config_folder(), fs::path("/home/ann/.config/quorrel-desktop"));
    quorrel_home.unset();
    EXPECT_EQ(config_folder(), fs::path("/home/ann/.config/quorrel-desktop"));
    xdg.set("/srv/cfg");
    EXPECT_EQ(config_folder(), fs::path("/srv/cfg/quorrel-desktop"));
}

TEST(ConfigLoad, MissingFileGivesDefaultsWithoutWarningAndWritesNothing) {
    TempFolder tmp;
    auto [store, warning] = load_config(tmp.path());
    EXPECT_FALSE(warning.has_value());
    EXPECT_EQ(config_to_text(config_snapshot(store)), kDefaultFile);
    // Loading a missing file writes nothing, so the folder stays empty.
    EXPECT_TRUE(fs::is_empty(tmp.path()));
    EXPECT_EQ(store.folder(), tmp.path());
}

TEST(ConfigLoad, UnreadableFileGivesDefaultsAndWarning) {
    TempFolder tmp;
    fs::create_directory(tmp / "config.json");  // root may read anything, but not a folder as a file
    auto [store, warning] = load_config(tmp.path());
    // The text after the colon is the system's message for reading a directory as a file.
    EXPECT_EQ(warning, std::optional<std::string>("cannot read config.json: Is a directory"));
    EXPECT_EQ(config_to_text(config_snapshot(store)), kDefaultFile);
}

TEST(ConfigLoad, AbsentKeysTakeTheirDefaultsIndependently) {
    TempFolder tmp;
    auto loaded = load_text(tmp, R"({"port": 9000})");
    EXPECT_FALSE(loaded.warning.has_value());
    EXPECT_EQ(loaded.config.port, 9000);
    EXPECT_EQ(loaded.config.skin, "Neon");
    EXPECT_TRUE(loaded.config.obs.enabled);
    // Saving writes the whole default layout with only the port changed. find takes the first
    // "7652" in the default text, which is the port's value, so this yields the expected file.
    ASSERT_TRUE(save_config(loaded.config, tmp.path()));
    std::string expected = kDefaultFile;
    expected.replace(expected.find("7652"), 4, "9000");
    EXPECT_EQ(read_whole_file(tmp / "config.json"), expected);

    // An empty object, an empty obs object and whitespace around braces all give exactly the
    // defaults with no warning.
    for (const char* text : {"{}", R"({"obs": {}})", " \t\r\n{ }\n\n"}) {
        auto empty = load_text(tmp, text);
        EXPECT_FALSE(empty.warning.has_value()) << text;
        EXPECT_EQ(config_to_text(empty.config), kDefaultFile) << text;
    }
}

TEST(ConfigLoad, EveryKnownKeyIsRead) {
    TempFolder tmp;
    auto loaded = load_text(tmp, R"({
  "accountToken": "tok",
  "reduceMotion": true,
  "uiScale": 1.25,
  "skin": "Mono",
  "plugins": {"cs2": {"enabled": true}, "odd": "text"},
  "obs": {"password": "pw", "url": "ws://10.0.0.5:4455", "enabled": false},
  "port": 0
})");
    ASSERT_FALSE(loaded.warning.has_value()) << *loaded.warning;
    const Config& c = loaded.config;
    EXPECT_EQ(c.port, 0);
    EXPECT_FALSE(c.obs.enabled);
    EXPECT_EQ(c.obs.url, "ws://10.0.0.5:4455");
    EXPECT_EQ(c.obs.password, "pw");
    EXPECT_EQ(json_dump(c.plugins), R"({"cs2":{"enabled":true},"odd":"text"})");
    EXPECT_EQ(c.skin, "Mono");
    EXPECT_EQ(c.ui_scale, 1.25f);
    EXPECT_TRUE(c.reduce_motion);
    EXPECT_EQ(c.account_token, "tok");
    // `other` is empty because every top-level key here is known; "odd": "text" stays inside
    // plugins as raw JSON.
    EXPECT_TRUE(c.other.empty());
    // The port range ends at 65535 inclusive, and -0 is read as the integer 0 instead of being
    // refused as negative.
    EXPECT_EQ(load_text(tmp, R"({"port": 65535})").config.port, 65535);
    EXPECT_EQ(load_text(tmp, R"({"port": -0})").config.port, 0);
}

struct InvalidCase {
    const char* name;
    std::string text;
    std::string problem;  // the reader's description inside the warning
};

TEST(ConfigLoad, InvalidFilesAreSetAsideWithTheReadersProblem) {
    // Columns point at the last character of the offending value, e.g. `{"port": 70000}` puts '7'
    // at column 10 and the last '0' at 14. A whole fraction such as 7652.0 is refused like 7652.5
    // because the port must be written as an integer, and a duplicate key is an error rather than
    // last-one-wins.
    const InvalidCase cases[] = {
        {"port too large", R"({"port": 70000})",
         "invalid value: integer `70000`, expected an integer from 0 to 65535 at line 1, column 14"},
        {"port negative", R"({"port": -1})",
         "invalid value: integer `-1`, expected an integer from 0 to 65535 at line 1, column 11"},
        {"port fraction", R"({"port": 7652.5})",
         "invalid type: floating point `7652.5`, expected an integer from 0 to 65535 at line 1, column 15"},
        {"port whole fraction", "{\"port\": 7652.0\n}",
         "invalid type: floating point `7652.0`, expected an integer from 0 to 65535 at line 1, column 15"},
        {"port text", R"({"port": "7652"})",
         "invalid type: string \"7652\", expected an integer from 0 to 65535 at line 1, column 15"},
        {"port twice", "{\n  \"port\": 1,\n  \"port\": 2\n}", "duplicate field `port` at line 3, column 8"},
        {"obs url twice", R"({"obs": {"url": "a", "url": "b"}})", "duplicate field `url` at line 1, column 26"},
        {"obs enabled twice", R"({"obs": {"enabled": true, "enabled": true}})",
         "duplicate field `enabled` at line 1, column 35"},
        {"accountToken twice", R"({"accountToken": "", "accountToken": ""})",
         "duplicate field `accountToken` at line 1, column 35"},
        {"not an object", "[1, 2]", "invalid type: array, expected struct Config at line 1, column 1"},
        {"a number", "42", "invalid type: integer `42`, expected struct Config at line 1, column 2"},
        {"a string", R"("x")", "invalid type: string \"x\", expected struct Config at line 1, column 3"},
        {"null document", "null", "invalid type: null, expected struct Config at line 1, column 4"},
        {"obs not an object", R"({"obs": true})", "invalid type: boolean `true`, expected struct ObsConfig at line 1, column 12"},
        {"obs an array", R"({"obs": []})", "invalid type: array, expected struct ObsConfig at line 1, column 9"},
        {"null port", R"({"port": null})",
         "invalid type: null, expected an integer from 0 to 65535 at line 1, column 13"},
        {"null skin", R"({"skin": null})", "invalid type: null, expected a string at line 1, column 13"},
        {"null obs", R"({"obs": null})", "invalid type: null, expected struct ObsConfig at line 1, column 12"},
        {"null enabled", R"({"obs": {"enabled": null}})", "invalid type: null, expected a boolean at line 1, column 24"},
        {"null plugins", R"({"plugins": null})", "invalid type: null, expected an object at line 1, column 16"},
        {"plugins an array", R"({"plugins": []})", "invalid type: array, expected an object at line 1, column 13"},
        {"uiScale text", R"({"uiScale": "1"})", "invalid type: string \"1\", expected a number at line 1, column 15"},
        {"reduceMotion number", R"({"reduceMotion": 1})",
         "invalid type: integer `1`, expected a boolean at line 1, column 18"},
        {"password number", R"({"obs": {"password": 12345}})",
         "invalid type: integer, expected a string at line 1, column 26"},
        {"token boolean", R"({"accountToken": true})", "invalid type: boolean, expected a string at line 1, column 21"},
        {"trailing object", "{}{}", "trailing characters at line 1, column 3"},
        {"trailing word", "{\"port\": 1}\n x", "trailing characters at line 2, column 2"},
        {"byte-order mark", "\xEF\xBB\xBF{}", "unexpected byte-order mark at line 1, column 1"},
    };
    TempFolder tmp;
    for (const auto& c : cases) {
        // Unknown keys of an invalid file are dropped with the rest.
        auto loaded = load_text(tmp, c.text);
        // Every invalid case is wrapped the same way: the folder, the reader's problem in
        // parentheses, then "using defaults".
        EXPECT_EQ(loaded.warning,
                  std::optional<std::string>("config.json in " + tmp.path().string() + " is not valid (" + c.problem +
                                             "); using defaults"))
            << c.name;
        EXPECT_EQ(config_to_text(loaded.config), kDefaultFile) << c.name;
    }
}

// Syntax errors give line and column but must not echo string contents, so a password cut off
// mid-string or followed by a control byte never reaches the warning. The cases cover empty text,
// a trailing comma, an unclosed string, a control character, invalid UTF-8, single quotes and a
// comment.
TEST(ConfigLoad, SyntaxErrorsNameLineAndColumnButNoSecret) {
    TempFolder tmp;
    const std::string cases[] = {
        "",
        "{\"port\": 1,}",
        "{\n  \"obs\": {\"password\": \"hunter2",
        "{\"accountToken\": \"hunter2\x01\"}",
        "{\"skin\": \"\xFF\"}",  // not UTF-8
        "{'port': 1}",
        "{\"port\": 1 // comment\n}",
    };
    for (const auto& text : cases) {
        auto loaded = load_text(tmp, text);
        ASSERT_TRUE(loaded.warning.has_value()) << text;
        EXPECT_NE(loaded.warning->find("is not valid (parse error at line "), std::string::npos) << *loaded.warning;
        EXPECT_NE(loaded.warning->find(", column "), std::string::npos) << *loaded.warning;
        EXPECT_EQ(loaded.warning->find("hunter2"), std::string::npos) << *loaded.warning;
        EXPECT_EQ(config_to_text(loaded.config), kDefaultFile) << text;
    }
    auto three = load_text(tmp, "{\n\n  \"port\": 1,\n}");
    EXPECT_NE(three.warning->find("line 4, column 1"), std::string::npos) << *three.warning;
}

TEST(ConfigLoad, DeepNestingIsRefused) {
    TempFolder tmp;
    // nested(d) builds {"x": [[...]]} with d brackets on each side. The brackets start after the
    // six characters `{"x": `, so column 134 below is the 128th '['.
    auto nested = [](int depth) {
        return "{\"x\": " + std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']') + "}";
    };
    // 100 levels load fine, while 100000 stop at the recursion limit instead of exhausting the
    // stack.
    EXPECT_FALSE(load_text(tmp, nested(100)).warning.has_value());
    auto deep = load_text(tmp, nested(100000));
    ASSERT_TRUE(deep.warning.has_value());
    EXPECT_NE(deep.warning->find("(recursion limit exceeded at line 1, column 134)"), std::string::npos) << *deep.warning;
}

// Keys match exactly: "Port" and "PORT" are unknown and kept in `other` with their values as
// written. They can hold a string and a null that "port" itself would refuse.
TEST(ConfigLoad, KeysAreCaseSensitive) {
    TempFolder tmp;
    auto loaded = load_text(tmp, R"({"Port": "x", "port": 1, "PORT": null})");
    ASSERT_FALSE(loaded.warning.has_value()) << *loaded.warning;
    EXPECT_EQ(loaded.config.port, 1);
    EXPECT_EQ(json_dump(loaded.config.other), R"({"Port":"x","PORT":null})");
}

// uiScale takes any JSON number and narrows it to float without a range check. 1e-50 underflows to
// 0, values past float's range become ±FLT_MAX rather than infinity, and the largest unsigned
// 64-bit integer becomes its nearest float.
TEST(ConfigLoad, UiScaleAcceptsAnyNumber) {
    struct Case {
        const char* value;
        float expected;
    } cases[] = {
        {"1", 1.0f},          {"0", 0.0f},        {"-2", -2.0f},      {"0.1", 0.1f},
        {"1.3333333333", 1.3333333333f},          {"1e-50", 0.0f},    {"18446744073709551615", 18446744073709551615.0f},
        {"1e39", FLT_MAX},    {"-1e39", -FLT_MAX}, {"1e308", FLT_MAX},
    };
    TempFolder tmp;
    for (const auto& c : cases) {
        auto loaded = load_text(tmp, std::string(R"({"uiScale": )") + c.value + "}");
        ASSERT_FALSE(loaded.warning.has_value()) << c.value << ": " << *loaded.warning;
        EXPECT_EQ(loaded.config.ui_scale, c.expected) << c.value;
    }
}
