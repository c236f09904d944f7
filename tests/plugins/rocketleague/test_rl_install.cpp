// The "install" action on real files in a temporary folder: the ini edit byte for byte, the rate
// rule, the folder search, the copy kept beside the ini and the error texts.
#include <gtest/gtest.h>

#include <algorithm>

#include "peers/temp_folder.h"
#include "peers/temp_steam.h"
#include "plugins/rocketleague/rl_install.h"

namespace quorrel {
namespace {

namespace fs = std::filesystem;
using peers::read_whole_file;
using peers::TempFolder;
using peers::write_file;

// The section header exactly as the edit looks for it; a header written in another case counts as
// a different section, as the case-sensitivity case below shows.
constexpr const char* kHeader = "[TAGame.MatchStatsExporter_TA]";

// Each case gives the whole file text and expects the whole result byte for byte. A key line is
// found by its trimmed name without case plus an equals sign. Only the first such line in the
// section is rewritten, to exactly "PacketSendRate=" and the rate. Header lines match after
// trimming spaces. In the mixed-ending case the lone LF after "[Other]" comes back as CRLF.
TEST(RlInstall, IniEditKeepsEveryOtherLine) {
    struct Case {
        const char* name;
        std::string before;
        std::string after;
    };
    // When the section is missing, a line break is always put before the appended header. So
    // "A=1\r\n" ends with a blank line, and an empty file starts with "\n". No break follows the
    // appended key.
    const std::vector<Case> cases{
        {"CRLF kept", "[TAGame.MatchStatsExporter_TA]\r\nPacketSendRate=0\r\n",
         "[TAGame.MatchStatsExporter_TA]\r\nPacketSendRate=30\r\n"},
        {"key matched without case", "; stats\n[TAGame.MatchStatsExporter_TA]\n  packetsendrate = 5\nPort=49123",
         "; stats\n[TAGame.MatchStatsExporter_TA]\nPacketSendRate=30\nPort=49123"},
        {"only the first key line", "[TAGame.MatchStatsExporter_TA]\nPacketSendRate=1\nPacketSendRate=2\n",
         "[TAGame.MatchStatsExporter_TA]\nPacketSendRate=30\nPacketSendRate=2\n"},
        {"key of another section untouched, insert before the next header",
         "[Other]\nPacketSendRate=5\n[TAGame.MatchStatsExporter_TA]\nPort=49123\n\n[Next]\nA=1\n",
         "[Other]\nPacketSendRate=5\n[TAGame.MatchStatsExporter_TA]\nPort=49123\n\nPacketSendRate=30\n[Next]\nA=1\n"},
        {"last section without the key: right after its header",
         "[Other]\nA=1\r\n  [TAGame.MatchStatsExporter_TA]  \r\nPort=49123\r\n",
         "[Other]\r\nA=1\r\n  [TAGame.MatchStatsExporter_TA]  \r\nPacketSendRate=30\r\nPort=49123\r\n"},
        {"section missing", "[Other]\nA=1", "[Other]\nA=1\n[TAGame.MatchStatsExporter_TA]\nPacketSendRate=30"},
        {"section missing, file ends with a line break", "[Other]\r\nA=1\r\n",
         "[Other]\r\nA=1\r\n\r\n[TAGame.MatchStatsExporter_TA]\r\nPacketSendRate=30"},
        {"empty file", "", "\n[TAGame.MatchStatsExporter_TA]\nPacketSendRate=30"},
        {"section name compared with case", "[tagame.matchstatsexporter_ta]\nPacketSendRate=5\n",
         "[tagame.matchstatsexporter_ta]\nPacketSendRate=5\n\n[TAGame.MatchStatsExporter_TA]\nPacketSendRate=30"},
        {"key needs its equals sign", "[TAGame.MatchStatsExporter_TA]\nPacketSendRateX=5\n",
         "[TAGame.MatchStatsExporter_TA]\nPacketSendRate=30\nPacketSendRateX=5\n"},
    };
    // The rate goes in already as text; rounding and limits belong to rl_packet_send_rate_text.
    for (const auto& c : cases) EXPECT_EQ(rl_set_packet_send_rate(c.before, "30"), c.after) << c.name;
}

// Numbers are rounded and then clamped, so 59.5 and 0.5 round up to 60 and 1, 120.4 gives 120, and
// 200 gives 120. Zero and negatives give 1. A non-number, null or missing key gives the default
// "30".
TEST(RlInstall, RateIsRoundedAndKeptBetween1And120) {
    struct Case {
        Json value;
        const char* text;
    };
    for (const auto& c : std::vector<Case>{{200, "120"},
                                           {0, "1"},
                                           {-5, "1"},
                                           {59.5, "60"},
                                           {"x", "30"},
                                           {30, "30"},
                                           {120.4, "120"},
                                           {0.5, "1"},
                                           {nullptr, "30"}})
        EXPECT_EQ(rl_packet_send_rate_text(Json{{"packetSendRate", c.value}}), c.text) << json_dump(c.value);
    EXPECT_EQ(rl_packet_send_rate_text(Json::object()), "30");
}

// Each test builds its game folders under one temporary folder. Each folder holds the stats ini at
// kRlStatsIni inside a freshly created TAGame/Config tree.
class RlInstallAction : public ::testing::Test {
protected:
    // A game folder holding the stats ini with `text`.
    fs::path game(const std::string& name,
                  const std::string& text = std::string(kHeader) + "\r\nPacketSendRate=0\r\n") {
        fs::path folder = m_temp / name;
        fs::create_directories(folder / "TAGame" / "Config");
        write_file(folder / kRlStatsIni, text);
        return folder;
    }
    // No Steam and no Epic folders unless a test adds some.
    RlInstallOptions m_nowhere{std::vector<fs::path>{}, std::vector<fs::path>{}};
    TempFolder m_temp{"rl-install"};
};

// The first run rounds 59.5 to 60, keeps the CRLF endings and saves the untouched text as ".bak".
// The second run rewrites the rate but leaves that ".bak" as it was.
TEST_F(RlInstallAction, WritesTheRateAndKeepsTheOriginalOnce) {
    fs::path folder = game("rocketleague");
    const std::string original = read_whole_file(folder / kRlStatsIni);
    Json settings{{"packetSendRate", 59.5}};
    // The "dir" argument names the game folder and the settings carry the rate. The result holds
    // either the message or an error text.
    auto result = rl_install_stats_api(settings, Json{{"dir", folder.string()}}, m_nowhere);
    ASSERT_TRUE(result) << result.error();
    const fs::path ini = folder / kRlStatsIni;
    EXPECT_EQ(*result,
              Json("Wrote " + ini.string() + ". Restart Rocket League. The original was saved next to it as .bak."));
    EXPECT_EQ(read_whole_file(ini), std::string(kHeader) + "\r\nPacketSendRate=60\r\n");
    EXPECT_EQ(read_whole_file(ini.string() + ".bak"), original);

    // A second press keeps the copy of the file as it was before any edit.
    settings["packetSendRate"] = 10;
    ASSERT_TRUE(rl_install_stats_api(settings, Json{{"dir", folder.string()}}, m_nowhere));
    EXPECT_EQ(read_whole_file(ini), std::string(kHeader) + "\r\nPacketSendRate=10\r\n");
    EXPECT_EQ(read_whole_file(ini.string() + ".bak"), original);
    // Nothing else is left in the folder (no temporary file).
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(ini.parent_path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // Only the ini and its copy remain, so any file used while writing has been removed or renamed
    // by the time the action returns.
    EXPECT_EQ(names, (std::vector<std::string>{"DefaultStatsAPI.ini", "DefaultStatsAPI.ini.bak"}));
}

TEST_F(RlInstallAction, FolderChoiceAndErrors) {
    fs::path from_setting = game("from-setting");
    peers::TempSteam steam;
    // A Steam library holding app 252950 in "rocketleague". Its ini holds only "[A]\n", so the
    // edit there appends the section.
    fs::path from_steam = steam.install_game(steam.root(), "rocketleague", "252950");
    fs::create_directories(from_steam / "TAGame" / "Config");
    write_file(from_steam / kRlStatsIni, "[A]\n");
    // This folder is never created, so the Epic search must skip it and go on to the next entry.
    fs::path epic_empty = m_temp / "epic-empty";
    fs::path epic = game("epic");
    RlInstallOptions everywhere{std::vector<fs::path>{steam.root()}, std::vector<fs::path>{epic_empty, epic}};

    struct Case {
        const char* name;
        Json settings;
        Json argument;
        RlInstallOptions options;
        std::string outcome;  // the folder written, or the error text
    };
    // The cases fix the order: a usable "installDir", then Steam, then Epic. An empty or
    // non-string "dir" and a non-string "installDir" are ignored. A non-empty "dir" string is used
    // alone, even when other folders would work. A relative one is rejected, and "D:\..." counts
    // as relative on Linux. An absolute one without the ini returns the system's error text
    // instead of falling back.
    const std::vector<Case> cases{
        {"installDir first", Json{{"installDir", from_setting.string()}}, Json::object(), everywhere,
         from_setting.string()},
        {"installDir without the ini, then Steam", Json{{"installDir", epic_empty.string()}}, Json{{"dir", ""}},
         everywhere, from_steam.string()},
        {"then Epic", Json::object(), Json::object(),
         RlInstallOptions{std::vector<fs::path>{}, everywhere.epic_folders}, epic.string()},
        {"nowhere", Json{{"installDir", 5}}, Json{{"dir", 5}}, m_nowhere,
         "Rocket League not found; pass { dir } or set installDir"},
        {"relative dir", Json::object(), Json{{"dir", "Custom"}}, everywhere, "dir must be an absolute path"},
        {"Windows dir on Linux", Json::object(), Json{{"dir", "D:\\Games\\Custom"}}, everywhere,
         "dir must be an absolute path"},
        {"absolute dir without the ini", Json::object(), Json{{"dir", (m_temp / "custom").string()}}, everywhere,
         "No such file or directory"},
    };
    // A success is checked by the message naming the ini inside the expected folder, and a failure
    // by its exact error text.
    for (const auto& c : cases) {
        auto result = rl_install_stats_api(c.settings, c.argument, c.options);
        if (result) {
            const std::string expected = "Wrote " + (fs::path(c.outcome) / kRlStatsIni).string() +
                                         ". Restart Rocket League. The original was saved next to it as .bak.";
            EXPECT_EQ(*result, Json(expected)) << c.name;
        } else {
            EXPECT_EQ(result.error(), c.outcome) << c.name;
        }
    }
}

// The byte 0xE9 followed by ASCII is not valid UTF-8. The action fails before any write: the ini
// keeps its bytes and no ".bak" appears, so the check comes before the copy.
TEST_F(RlInstallAction, IniThatIsNotUtf8IsLeftAlone) {
    fs::path folder = game("latin1", "[A]\n\xE9t\xE9\n");
    auto result = rl_install_stats_api(Json::object(), Json{{"dir", folder.string()}}, m_nowhere);
    ASSERT_FALSE(result);
    EXPECT_EQ(read_whole_file(folder / kRlStatsIni), "[A]\n\xE9t\xE9\n");
    EXPECT_FALSE(fs::exists(folder.string() + "/" + kRlStatsIni + ".bak"));
}

}  // namespace
}  // namespace quorrel
