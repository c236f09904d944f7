#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "peers/temp_steam.h"
#include "plugins/official/gsi.h"

namespace quorrel {
namespace {

std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

const std::vector<std::string> kDotaSections = {"provider", "map", "player", "hero"};

TEST(GsiPort, Table) {
    struct Case {
        Json settings;
        uint16_t expected;
    };
    const Case cases[] = {
        {Json::object(), 7654},
        {{{"port", 0}}, 7654},
        {{{"port", 65536}}, 7654},
        {{{"port", 70000}}, 7654},
        {{{"port", -1}}, 7654},
        {{{"port", 7653.5}}, 7654},
        {{{"port", 7653.0}}, 7654},
        {{{"port", "7653"}}, 7654},
        {{{"port", nullptr}}, 7654},
        {{{"port", 1}}, 1},
        {{{"port", 65535}}, 65535},
        {{{"port", 7653}}, 7653},
    };
    for (const auto& c : cases) EXPECT_EQ(gsi_port_from_settings(c.settings, 7654), c.expected) << c.settings.dump();
}

TEST(GsiToken, AcceptableTable) {
    struct Case {
        Json token;
        bool ok;
    };
    const Case cases[] = {
        {"0123456789abcdef", true},
        {"0123456789abcde", false},                     // 15 characters
        {std::string(128, 'a'), true},
        {std::string(129, 'a'), false},
        {"CCWJu64ZV3JHDT8hZc", true},
        {"abc_DEF-123456789", true},
        {"0123456789abcdef\"\n}", false},               // would break out of the cfg file's quotes
        {"0123456789abcdef xyz", false},
        {"0123456789abcdeé", false},
        {12345678901234567, false},
        {nullptr, false},
    };
    for (const auto& c : cases) EXPECT_EQ(gsi_token_acceptable(c.token), c.ok) << c.token.dump();
}

TEST(GsiToken, NewTokensAreRandomLowerHex) {
    auto a = gsi_new_token();
    auto b = gsi_new_token();
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_EQ(a->size(), 32u);
    EXPECT_NE(*a, *b);
    EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_TRUE(gsi_token_acceptable(Json(*a)));
}

TEST(GsiToken, MatchesTable) {
    const std::string token = "0123456789abcdef0123456789abcdef";
    struct Case {
        Json payload;
        bool ok;
    };
    const Case cases[] = {
        {{{"auth", {{"token", token}}}}, true},
        {{{"auth", {{"token", "0123456789abcdef0123456789abcdeF"}}}}, false},
        {{{"auth", {{"token", token + "0"}}}}, false},
        {{{"auth", {{"token", token.substr(1)}}}}, false},
        {{{"auth", {{"token", 5}}}}, false},
        {{{"auth", "x"}}, false},
        {{{"provider", {}}}, false},
        {Json::array(), false},
    };
    for (const auto& c : cases) EXPECT_EQ(gsi_token_matches(c.payload, token), c.ok) << c.payload.dump();
}

TEST(GsiCfg, ExactText) {
    std::string expected =
        "\"Quorrel Desktop\"\n"
        "{\n"
        "    \"uri\" \"http://127.0.0.1:7654/\"\n"
        "    \"timeout\" \"5.0\"\n"
        "    \"buffer\" \"0.1\"\n"
        "    \"throttle\" \"0.1\"\n"
        "    \"heartbeat\" \"10.0\"\n"
        "    \"auth\"\n"
        "    {\n"
        "        \"token\" \"0123456789abcdef\"\n"
        "    }\n"
        "    \"data\"\n"
        "    {\n"
        "        \"provider\" \"1\"\n"
        "        \"map\" \"1\"\n"
        "        \"player\" \"1\"\n"
        "        \"hero\" \"1\"\n"
        "    }\n"
        "}\n";
    EXPECT_EQ(gsi_cfg_text(7654, "0123456789abcdef", kDotaSections), expected);
    EXPECT_TRUE(gsi_format_data_line({}).empty());
    EXPECT_NE(gsi_cfg_text(1, "t", {}).find("    \"data\"\n    {\n\n    }\n}\n"), std::string::npos);
}

GsiInstallArgs dota_args(const peers::TempSteam& steam, Json settings = Json::object()) {
    return GsiInstallArgs{"0123456789abcdef0123456789abcdef", std::move(settings), "dota 2 beta",
                          "game/dota/cfg/gamestate_integration", "gamestate_integration_quorrel.cfg", kDotaSections,
                          7654, std::vector<std::filesystem::path>{steam.root()}};
}

TEST(GsiWriteCfg, SteamLookupWritesOnceThenFindsIdenticalBytes) {
    peers::TempSteam steam;
    auto game = steam.install_game(steam.root(), "dota 2 beta", "570");
    auto args = dota_args(steam);
    auto first = gsi_write_cfg(args, Json(nullptr));
    ASSERT_TRUE(first) << first.error();
    EXPECT_TRUE(first->written);
    auto expected_path = game / "game/dota/cfg/gamestate_integration" / "gamestate_integration_quorrel.cfg";
    EXPECT_EQ(first->path, expected_path);
    EXPECT_EQ(read_all(expected_path), gsi_cfg_text(7654, args.token, kDotaSections));
    auto second = gsi_write_cfg(args, Json(nullptr));
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->written);
    // Another port changes the text: written again.
    args.port = 7000;
    auto third = gsi_write_cfg(args, Json(nullptr));
    ASSERT_TRUE(third);
    EXPECT_TRUE(third->written);
}

TEST(GsiWriteCfg, FolderChoices) {
    peers::TempSteam steam;
    auto folder = steam.base() / "my cfg";
    auto args = dota_args(steam, Json{{"cfgDir", folder.string()}});
    // "cfgDir" is the cfg folder itself: the file goes straight into it.
    auto from_setting = gsi_write_cfg(args, Json(nullptr));
    ASSERT_TRUE(from_setting) << from_setting.error();
    EXPECT_EQ(from_setting->path, folder / "gamestate_integration_quorrel.cfg");

    auto other = steam.base() / "other";
    auto from_dir = gsi_install_action(args, Json{{"dir", other.string()}});
    ASSERT_TRUE(from_dir) << from_dir.error();
    EXPECT_EQ(*from_dir, Json("Wrote " + (other / "gamestate_integration_quorrel.cfg").string() +
                              ". Restart the game so it reads the file."));

    // An empty "dir" skips "cfgDir" and looks in Steam, where the game is not installed.
    auto empty_dir = gsi_install_action(args, Json{{"dir", ""}});
    ASSERT_FALSE(empty_dir);
    EXPECT_EQ(empty_dir.error(), "dota 2 beta not found in the Steam libraries; pass { dir } or set cfgDir");

    auto relative = gsi_write_cfg(dota_args(steam, Json{{"cfgDir", "relative/cfg"}}), Json(nullptr));
    ASSERT_FALSE(relative);
    EXPECT_EQ(relative.error(), "dir must be an absolute path");
    auto relative_dir = gsi_install_action(args, Json{{"dir", "cfg"}});
    ASSERT_FALSE(relative_dir);
    EXPECT_EQ(relative_dir.error(), "dir must be an absolute path");
}

TEST(GsiWriteCfg, UnwritableFolderGivesTheSystemError) {
    peers::TempSteam steam;
    auto blocker = steam.base() / "file";
    std::ofstream(blocker) << "x";
    auto result = gsi_write_cfg(dota_args(steam, Json{{"cfgDir", (blocker / "cfg").string()}}), Json(nullptr));
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().empty());
}

}  // namespace
}  // namespace quorrel
