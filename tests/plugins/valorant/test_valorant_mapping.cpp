// The VALORANT readers by tables: the Riot Client's lockfile, the presence decoding, the queue
// table with the status lines, events and session lines, and the match service replies.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "bus/bus.h"
#include "plugins/valorant/riot_local.h"
#include "plugins/valorant/riot_remote.h"
#include "plugins/valorant/valorant_match.h"
#include "plugins/valorant/valorant_presence.h"
#include "util/base64.h"

namespace quorrel {
namespace {

using Seen = std::tuple<std::string, std::string, std::optional<std::string>>;

// Flattens each event object into a (type, title, text) tuple so that a whole list can be compared
// with one EXPECT_EQ. A missing "text" key becomes nullopt, so "no text" stays distinct from an
// empty string.
std::vector<Seen> seen_all(const std::vector<Json>& events) {
    std::vector<Seen> out;
    for (const Json& e : events) {
        std::optional<std::string> text;
        if (e.contains("text")) text = e["text"].get<std::string>();
        out.emplace_back(e["type"].get<std::string>(), e["title"].get<std::string>(), text);
    }
    return out;
}

// Builds a presence with only the fields the event and record tests vary. competitive_tier and
// searching keep their defaults, and the map defaults to "Haven", which the expected "Competitive
// on Haven" and "Map" strings rely on.
ValorantPresence presence(std::string state, std::string queue, uint32_t ally, uint32_t enemy,
                          std::string map = "Haven") {
    ValorantPresence p;
    p.state = std::move(state);
    p.queue = std::move(queue);
    p.ally_score = ally;
    p.enemy_score = enemy;
    p.map = std::move(map);
    return p;
}

// The encoder uses the standard alphabet with '=' padding. For example, "\xfb\xff" must come out
// as "+/8=", not in the URL-safe form.
TEST(Base64, StandardAlphabetWithPaddingAndStrictDecoding) {
    EXPECT_EQ(base64_encode("riot:s3cr3t"), "cmlvdDpzM2NyM3Q=");
    EXPECT_EQ(base64_encode(""), "");
    EXPECT_EQ(base64_encode("\xfb\xff"), "+/8=");
    // The length 3 is passed explicitly so the embedded NUL is kept and the round trip covers a
    // zero byte as well as 0xff.
    for (std::string bytes : {std::string(""), std::string("a"), std::string("ab"), std::string("abc"),
                              std::string("\0\xff\x10", 3)})
        EXPECT_EQ(base64_decode(base64_encode(bytes)), bytes);
    // Each input is rejected for a different reason. The cases are a length that is not a multiple
    // of four, padding in the middle, an inner space, a trailing newline, excess padding, a
    // leading '=', data after padding and a non-ASCII byte.
    for (const char* bad : {"cmlvdA", "cml=dA==", "cmlv dA=", "cmlvdA=\n", "Zm9v====", "=AAA", "Zg=a", "é123"})
        EXPECT_FALSE(base64_decode(bad).has_value()) << bad;
}

// The lockfile is colon separated, with the port in the third field and the password in the
// fourth; the fifth field is optional, as "a:b:65535:p" shows. The port must lie in 1..65535 and
// may carry one leading '+', but not "++", '-' or a space. The password must be non-empty ASCII
// with no blanks, and fewer than four fields fail.
TEST(RiotLockfile, FieldsAreCheckedBeforeAnyUse) {
    struct Case {
        const char* text;
        std::optional<uint16_t> port;
        const char* password;
    };
    const std::vector<Case> cases = {
        {"Riot Client:1234:54321:pa$$w0rd~!:https", 54321, "pa$$w0rd~!"},
        {"Riot Client:1234:+443:x:https", 443, "x"},
        {"a:b:65535:p", 65535, "p"},
        {"a:b:65536:p:https", std::nullopt, ""},
        {"a:b:0:p:https", std::nullopt, ""},
        {"a:b:++80:p:https", std::nullopt, ""},
        {"a:b:-80:p:https", std::nullopt, ""},
        {"a:b: 80:p:https", std::nullopt, ""},
        {"a:b:80::https", std::nullopt, ""},
        {"a:b:80:pass word:https", std::nullopt, ""},
        {"a:b:80:pass\tword:https", std::nullopt, ""},
        {"a:b:80:pässword:https", std::nullopt, ""},
        {"a:b:80", std::nullopt, ""},
        {"", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto lock = riot_parse_lockfile(c.text);
        // ASSERT stops the case before *c.port would be read for a line that was wrongly accepted.
        ASSERT_EQ(lock.has_value(), c.port.has_value());
        if (!lock) continue;
        EXPECT_EQ(lock->port, *c.port);
        EXPECT_EQ(lock->password, c.password);
    }
    // 128 password characters is the largest length accepted; one more is refused.
    EXPECT_TRUE(riot_parse_lockfile("a:b:1:" + std::string(128, 'x')).has_value());
    EXPECT_FALSE(riot_parse_lockfile("a:b:1:" + std::string(129, 'x')).has_value());
    // The header encodes "riot:" plus the password, so it matches the base64 case above behind the
    // "Basic " prefix.
    EXPECT_EQ(riot_basic_authorization("s3cr3t"), "Basic cmlvdDpzM2NyM3Q=");
}

// The count limits the characters kept, not the characters read. "a/b\\c" with count 2 gives "ab";
// if the input were cut first, the result would be "a".
TEST(ValorantPresenceRead, FiltersKeepTheirCharactersUpToTheCount) {
    EXPECT_EQ(valorant_keep_alnum_space(std::string(30, 'a'), 24), std::string(24, 'a'));
    // The hyphen, angle brackets, slashes, 'é' and '!' are dropped, but spaces stay, including the
    // one before 'é', which gives the trailing space.
    EXPECT_EQ(valorant_keep_alnum_space("Ha-ven <b>2</b> é!", 24), "Haven b2b ");
    EXPECT_EQ(valorant_keep_alnum_space("", 24), "");
    // The name filter also keeps '-' and '.', but drops the space and '/', so a path such as
    // "../x" cannot survive as one.
    EXPECT_EQ(valorant_keep_name_chars("release-09.01-shipping-7-2752316 ../x", 64),
              "release-09.01-shipping-7-2752316..x");
    EXPECT_EQ(valorant_keep_name_chars("a/b\\c", 2), "ab");
}

// Each case feeds an already decoded presence object. The expected tuple is ordered as state, map,
// queue, ally score, enemy score, tier and searching, and nullopt means the object is refused.
TEST(ValorantPresenceRead, DecodedPresenceFields) {
    struct Case {
        const char* name;
        Json decoded;
        std::optional<std::tuple<std::string, std::string, std::string, uint32_t, uint32_t, uint64_t, bool>> want;
    };
    // Traced expectations: the Triad path reads as "Haven", so the map comes from a lookup rather
    // than from the path text. A null top-level state falls back to matchPresenceData. Under
    // partyPresenceData, MATCHMAKING sets searching, and "un-rated!" filters to "unrated".
    // provisioningFlow CustomGame overrides the queue, 150 caps at 99 and 7.5 reads as 0. An
    // unknown map is only filtered. Negative numbers, strings and non-string maps read as zero or
    // empty. Only playerPresenceData supplies the tier, so 20 is ignored.
    const std::vector<Case> cases = {
        {"full",
         {{"sessionLoopState", "INGAME"}, {"matchMap", "/Game/Maps/Triad/Triad"}, {"queueId", "competitive"},
          {"partyOwnerMatchScoreAllyTeam", 7}, {"partyOwnerMatchScoreEnemyTeam", 5},
          {"playerPresenceData", {{"competitiveTier", 13}}}},
         std::tuple{"INGAME", "Haven", "competitive", 7u, 5u, 13u, false}},
        {"grouped keys, a top-level null falls through",
         {{"sessionLoopState", nullptr},
          {"matchPresenceData", {{"sessionLoopState", "MENUS"}, {"matchMap", "/Game/Maps/Ascent/Ascent"}}},
          {"partyPresenceData", {{"partyState", "MATCHMAKING"}, {"queueId", "un-rated!"}}}},
         std::tuple{"MENUS", "Ascent", "unrated", 0u, 0u, 0u, true}},
        {"custom wins over the queue, scores capped or refused",
         {{"sessionLoopState", "PREGAME"}, {"provisioningFlow", "CustomGame"}, {"queueId", "competitive"},
          {"partyOwnerMatchScoreAllyTeam", 150}, {"partyOwnerMatchScoreEnemyTeam", 7.5},
          {"partyState", "MATCHMAKING"}, {"matchMap", "<script>Bonsai"}},
         std::tuple{"PREGAME", "scriptBonsai", "custom", 99u, 0u, 0u, false}},
        {"odd values read as empty and zero",
         {{"sessionLoopState", "INGAME"}, {"matchMap", 5}, {"partyOwnerMatchScoreAllyTeam", -3},
          {"partyOwnerMatchScoreEnemyTeam", "4"}, {"playerPresenceData", {{"competitiveTier", -1}}},
          {"matchPresenceData", {{"competitiveTier", 20}}}},
         std::tuple{"INGAME", "", "", 0u, 0u, 0u, false}},
        {"no state", {{"matchPresenceData", {{"sessionLoopState", 3}}}}, std::nullopt},
        {"not an object", Json::array({1, 2}), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = valorant_presence_from_private(c.decoded);
        // ASSERT keeps the loop from dereferencing a presence that should have existed.
        ASSERT_EQ(p.has_value(), c.want.has_value());
        if (!p) continue;
        EXPECT_EQ(std::tuple(p->state, p->map, p->queue, p->ally_score, p->enemy_score, p->competitive_tier,
                             p->searching),
                  *c.want);
    }
}

// Only the entry whose puuid and product both match is decoded. The friend's entry and the same
// user's non-VALORANT entry are passed over, even though the latter is not valid base64.
TEST(ValorantPresenceRead, OnlyTheUsersOwnValorantEntryIsDecoded) {
    const std::string me = "0f3c1d2e-aaaa";
    auto entry = [](const std::string& puuid, const std::string& product, Json priv) {
        return Json{{"puuid", puuid}, {"product", product}, {"private", std::move(priv)}};
    };
    Json mine = Json{{"sessionLoopState", "INGAME"}, {"queueId", "swiftplay"}};
    // The private field is base64 of the dumped JSON, the same form the reader has to undo.
    std::string encoded = base64_encode(json_dump(mine));
    Json reply = {{"presences", Json::array({entry("friend", "valorant", base64_encode(R"({"sessionLoopState":"MENUS"})")),
                                             entry(me, "league_of_legends", "%%% not base64"),
                                             entry(me, "valorant", encoded)})}};
    auto p = valorant_find_presence(reply, me);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->queue, "swiftplay");

    // Bad base64, base64 of text that is not JSON, and a non-string field each leave no presence
    // rather than a partial one.
    for (const Json& broken : {Json("%%%"), Json(base64_encode("{not json")), Json(5)}) {
        Json r = {{"presences", Json::array({entry(me, "valorant", broken)})}};
        EXPECT_FALSE(valorant_find_presence(r, me).has_value()) << json_dump(broken);
    }
    // "presences" given as an object rather than an array finds nothing.
    EXPECT_FALSE(valorant_find_presence(Json{{"presences", Json::object()}}, me).has_value());
    EXPECT_FALSE(valorant_find_presence(reply, "someone-else").has_value());
    // Ids are limited to 64 characters of letters, digits and '-'; a slash or a 65th character
    // makes the id invalid.
    EXPECT_FALSE(valorant_id_valid(Json("0f3c/../x")));
    EXPECT_FALSE(valorant_id_valid(Json(std::string(65, 'a'))));
    EXPECT_TRUE(valorant_id_valid(Json("ABCdef-0123")));
}

// Keys appear in the order State, Mode, Round, Score, Map, Rank, each only when it applies. Round
// is the rounds played plus one: 12 - 12 gives 25 and 3 - 1 gives 5. The premier 14 - 12 score has
// no Round. In competitive, tier 13 reads "Gold 2" and 27 reads "Radiant", while tier 2 adds no
// Rank. Deathmatch and an unknown queue add no Rank even with a tier. An unknown queue name passes
// through as the Mode, and deathmatch still gives an empty Map key.
TEST(ValorantStatusLines, KeysThatApplyInOrder) {
    auto p = [](std::string state, std::string queue, uint32_t a, uint32_t e, uint64_t tier = 0, bool searching = false,
                std::string map = "Haven") {
        ValorantPresence v = presence(std::move(state), std::move(queue), a, e, std::move(map));
        v.competitive_tier = tier;
        v.searching = searching;
        return v;
    };
    const std::vector<std::pair<ValorantPresence, std::string>> cases = {
        {p("MENUS", "competitive", 0, 0, 13, true),
         R"j({"State":"In queue","Mode":"Competitive (first to 13)","Rank":"Gold 2"})j"},
        {p("MENUS", "", 0, 0), R"j({"State":"In menus"})j"},
        {p("INGAME", "competitive", 12, 12, 27),
         R"j({"State":"In a match","Mode":"Competitive (first to 13)","Round":25,"Score":"12 - 12","Map":"Haven","Rank":"Radiant"})j"},
        {p("INGAME", "premier", 14, 12, 0),
         R"j({"State":"In a match","Mode":"Premier (first to 13)","Score":"14 - 12","Map":"Haven"})j"},
        {p("PREGAME", "deathmatch", 0, 0, 5, false, ""), R"j({"State":"Agent select","Mode":"Deathmatch","Map":""})j"},
        {p("INGAME", "custom", 3, 1), R"j({"State":"In a match","Mode":"Custom game","Round":5,"Score":"3 - 1","Map":"Haven"})j"},
        {p("INGAME", "brandnew", 0, 0, 13),
         R"j({"State":"In a match","Mode":"brandnew","Round":1,"Score":"0 - 0","Map":"Haven"})j"},
        {p("INGAME", "competitive", 0, 0, 2), R"j({"State":"In a match","Mode":"Competitive (first to 13)","Round":1,"Score":"0 - 0","Map":"Haven"})j"},
    };
    // The dumped text is compared, so key order is part of what is checked.
    for (const auto& [presence, want] : cases) EXPECT_EQ(json_dump(valorant_status_lines(presence)), want);
}

TEST(ValorantEvents, ChangesBetweenTwoPresences) {
    struct Case {
        const char* name;
        ValorantPresence before, after;
        std::vector<Seen> want;
    };
    // Swiftplay is decided at 5: 4 - 2 is match point and 5 - 2 is victory. Half time comes at 12
    // rounds played (6 - 6). Competitive needs a two-round lead, so 13 - 12 is open and 14 - 12
    // wins, while unrated ends at 13. Once a score is decided, and in deathmatch at all times, no
    // round events follow. A falling score reports "last seen". Leaving a match gives the result
    // by lead, but nothing at 0 - 0, after a decided score or from deathmatch.
    const std::vector<Case> cases = {
        {"match start", presence("PREGAME", "competitive", 0, 0), presence("INGAME", "competitive", 0, 0),
         {{"match.start", "Match started", "Competitive on Haven"}}},
        {"match start without mode or map", presence("MENUS", "", 0, 0), presence("INGAME", "", 0, 0, ""),
         {{"match.start", "Match started", std::nullopt}}},
        {"swiftplay match point", presence("INGAME", "swiftplay", 3, 2), presence("INGAME", "swiftplay", 4, 2),
         {{"round.end", "Round won", "4 - 2"}, {"highlight", "Match point", "4 - 2"}}},
        {"swiftplay won", presence("INGAME", "swiftplay", 4, 2), presence("INGAME", "swiftplay", 5, 2),
         {{"round.end", "Round won", "5 - 2"}, {"win", "Victory", "5 - 2"}}},
        {"half time", presence("INGAME", "competitive", 6, 5), presence("INGAME", "competitive", 6, 6),
         {{"round.end", "Round lost", "6 - 6"}, {"objective", "Half time", "6 - 6 · sides swap"}}},
        {"12-12 is no new match point", presence("INGAME", "competitive", 12, 11), presence("INGAME", "competitive", 12, 12),
         {{"round.end", "Round lost", "12 - 12"}}},
        {"competitive 13-12 is not decided", presence("INGAME", "competitive", 12, 12),
         presence("INGAME", "competitive", 13, 12), {{"round.end", "Round won", "13 - 12"}}},
        {"competitive 14-12 is", presence("INGAME", "competitive", 13, 12), presence("INGAME", "competitive", 14, 12),
         {{"round.end", "Round won", "14 - 12"}, {"win", "Victory", "14 - 12"}}},
        {"unrated 13-12 is", presence("INGAME", "unrated", 12, 12), presence("INGAME", "unrated", 12, 13),
         {{"round.end", "Round lost", "12 - 13"}, {"loss", "Defeat", "12 - 13"}}},
        {"nothing after a decided score", presence("INGAME", "unrated", 13, 12), presence("INGAME", "unrated", 14, 12), {}},
        {"deathmatch rounds", presence("INGAME", "deathmatch", 3, 2), presence("INGAME", "deathmatch", 4, 2), {}},
        {"the score fell", presence("INGAME", "competitive", 10, 7), presence("INGAME", "competitive", 0, 0),
         {{"match.end", "Match over", "last seen 10 - 7"}}},
        {"left while ahead", presence("INGAME", "competitive", 11, 9), presence("MENUS", "competitive", 11, 9),
         {{"win", "Victory", "11 - 9"}}},
        {"left while behind", presence("INGAME", "competitive", 2, 9), presence("MENUS", "", 0, 0),
         {{"loss", "Defeat", "2 - 9"}}},
        {"left level", presence("INGAME", "competitive", 4, 4), presence("MENUS", "", 0, 0),
         {{"match.end", "Match over", "4 - 4"}}},
        {"left at 0-0", presence("INGAME", "competitive", 0, 0), presence("MENUS", "", 0, 0), {}},
        {"left a decided match", presence("INGAME", "competitive", 14, 12), presence("MENUS", "", 0, 0), {}},
        {"left a deathmatch", presence("INGAME", "deathmatch", 30, 12), presence("MENUS", "", 0, 0), {}},
        {"menus to menus", presence("MENUS", "", 0, 0), presence("MENUS", "competitive", 0, 0), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Events are compared as a whole list, so their order within one step matters too, such as
        // round.end before win.
        EXPECT_EQ(seen_all(valorant_events(c.before, c.after)), c.want);
    }
}

// Only the step onto a decided score counts. Leaving while ahead 11 - 9 counts nothing here,
// although the events test reports a Victory for that change, and leaving an already decided match
// counts nothing either.
TEST(ValorantSession, RecordCountsOnlyTheStepToADecidedScore) {
    struct Case {
        ValorantPresence before, after;
        uint32_t wins, losses;
    };
    const std::vector<Case> cases = {
        {presence("INGAME", "unrated", 12, 11), presence("INGAME", "unrated", 13, 11), 1, 0},
        {presence("INGAME", "competitive", 12, 12), presence("INGAME", "competitive", 13, 12), 0, 0},
        {presence("INGAME", "competitive", 13, 12), presence("INGAME", "competitive", 14, 12), 1, 0},
        {presence("INGAME", "competitive", 12, 13), presence("INGAME", "competitive", 12, 14), 0, 1},
        {presence("INGAME", "competitive", 14, 12), presence("MENUS", "competitive", 14, 12), 0, 0},
        {presence("INGAME", "deathmatch", 39, 40), presence("INGAME", "deathmatch", 40, 40), 0, 0},
        {presence("INGAME", "competitive", 11, 9), presence("MENUS", "", 0, 0), 0, 0},
    };
    for (const auto& c : cases) {
        ValorantSessionTotals totals;
        valorant_count_result(c.before, c.after, totals);
        EXPECT_EQ(std::pair(totals.wins, totals.losses), std::pair(c.wins, c.losses));
    }

    ValorantSessionTotals t;
    // All-zero totals produce no lines at all.
    EXPECT_TRUE(valorant_session_stats(t).empty());
    t.kills = 17;
    t.assists = 3;
    t.headshots = 250;
    t.shots = 1000;
    // Combat score is score divided by rounds: 1226 / 5 = 245.2, shown as 245.
    t.score = 5 * 245 + 1;  // 245.2 per round
    t.rounds_played = 5;
    t.wins = 2;
    t.losses = 1;
    Json lines = Json::object();
    for (auto& [key, value] : valorant_session_stats(t)) lines[key] = value;
    // With zero deaths, K/D still prints as 17.00, and 250 of 1000 shots gives 25%.
    EXPECT_EQ(json_dump(lines),
              R"({"Session K / D / A":"17 / 0 / 3","Session K/D":"17.00","Session combat score":245,)"
              R"("Session headshots":"25%","Session record":"2W 1L"})");
    t.kills = 3;
    t.deaths = 2;
    t.score = 5;
    t.rounds_played = 2;  // 2.5 rounds away from zero
    t.headshots = 1;
    t.shots = 8;  // 12.5 %
    lines = Json::object();
    for (auto& [key, value] : valorant_session_stats(t)) lines[key] = value;
    // 3 / 2 gives "1.50". A score of 5 over 2 rounds is 2.5 and becomes 3, and 1 in 8 is 12.5%,
    // shown as 13%, so halves round up.
    EXPECT_EQ(lines["Session K/D"], "1.50");
    EXPECT_EQ(lines["Session combat score"], 3);
    EXPECT_EQ(lines["Session headshots"], "13%");
}

TEST(ValorantRemote, SessionsShardsAgentsAndMatchDetails) {
    auto sessions = [](Json arguments) {
        Json s = Json::object();
        s["host"] = {{"productId", "riot_client"}, {"launchConfiguration", {{"arguments", {"-ares-deployment=kr"}}}}};
        s["game"] = {{"productId", "valorant"}, {"launchConfiguration", {{"arguments", std::move(arguments)}}}};
        return s;
    };
    // Only the game session's arguments are read, so the host's "kr" is ignored. The non-string 7
    // is skipped, and the first "-ares-deployment=" value wins over the later "eu".
    EXPECT_EQ(valorant_region_from_sessions(sessions({7, "-ares-deployment=latam", "-ares-deployment=eu"})), "latam");
    EXPECT_FALSE(valorant_region_from_sessions(sessions(Json::array())).has_value());
    EXPECT_FALSE(valorant_region_from_sessions(sessions({"-ares-foo=eu"})).has_value());
    EXPECT_FALSE(valorant_region_from_sessions(Json::array()).has_value());
    // latam and br share the na shard. Matching is exact, so "pbe" and upper-case "EU" have no
    // shard.
    for (auto [region, shard] : {std::pair{"na", "na"}, {"latam", "na"}, {"br", "na"}, {"eu", "eu"}, {"ap", "ap"},
                                 {"kr", "kr"}})
        EXPECT_EQ(valorant_shard_of(region), shard);
    EXPECT_FALSE(valorant_shard_of("pbe").has_value());
    EXPECT_FALSE(valorant_shard_of("EU").has_value());

    // The decoded platform text is 117 bytes of JSON that dumps back byte for byte, so it is
    // already in the compact dumped form. The dereference relies on it always decoding.
    std::string platform = *base64_decode(riot_client_platform());
    EXPECT_EQ(platform.size(), 117u);
    EXPECT_EQ(json_dump(json_parse(platform).value()), platform);

    // Agent ids match regardless of case, as the upper-case Jett id shows, and an id that is not
    // listed gives no name.
    EXPECT_EQ(valorant_agent_name("ADD6443A-41BD-E414-F6AD-E58D267F4E95"), "Jett");
    EXPECT_EQ(valorant_agent_name("601dbbe7-43ce-be57-2a40-4abd24953621"), "KAY/O");
    EXPECT_FALSE(valorant_agent_name("00000000-0000-0000-0000-000000000000").has_value());
    const std::string me = "abc-1";
    // The player is found under AllyTeam.Players by Subject, and the mixed-case CharacterID still
    // resolves. An entry under a top-level Players array with no CharacterID gives nothing.
    Json ally_only = {{"AllyTeam", {{"Players", {{{"Subject", "x"}, {"CharacterID", "569fdd95-4d10-43ab-ca70-79becc718b46"}},
                                                 {{"Subject", me}, {"CharacterID", "8E253930-4C05-31DD-1B6C-968525494517"}}}}}}};
    EXPECT_EQ(valorant_agent_from_match(ally_only, me), "Omen");
    EXPECT_FALSE(valorant_agent_from_match(Json{{"Players", {{{"Subject", me}}}}}, me).has_value());

    // Shots are summed over every round for the user only: round one gives 3 headshots and 8
    // shots. In the third round the negative and fractional counts read as zero, adding only the 4
    // leg shots, for 12 shots in all. The other player's 9s and the "odd" round are skipped.
    Json details = {
        {"players", {{{"subject", "x"}, {"stats", {{"kills", 1}, {"deaths", 1}, {"assists", 1}}}},
                     {{"subject", me}, {"stats", {{"kills", 20}, {"deaths", 10}, {"assists", 5}, {"score", 4900}, {"roundsPlayed", 20}}}}}},
        {"roundResults",
         {{{"playerStats", {{{"subject", me}, {"damage", {{{"headshots", 2}, {"bodyshots", 3}, {"legshots", 1}},
                                                         {{"headshots", 1}, {"bodyshots", 1}}}}}}}},
          {{"playerStats", {{{"subject", "x"}, {"damage", {{{"headshots", 9}, {"bodyshots", 9}, {"legshots", 9}}}}}}}},
          {{"playerStats", {{{"subject", me}, {"damage", {{{"headshots", -1}, {"bodyshots", 2.5}, {"legshots", 4}}}}}}}},
          "odd"}},
    };
    auto result = valorant_parse_match_details(details, me);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(std::tuple(result->kills, result->deaths, result->assists, result->score, result->rounds_played,
                         result->headshots, result->shots),
              std::tuple(20u, 10u, 5u, 4900u, 20u, 3u, 12u));
    // A fractional per-match stat refuses the whole result, unlike the per-round counts that read
    // as zero, and an unknown subject finds nothing.
    details["players"][1]["stats"]["deaths"] = 1.5;
    EXPECT_FALSE(valorant_parse_match_details(details, me).has_value());
    EXPECT_FALSE(valorant_parse_match_details(details, "nobody").has_value());
}

}  // namespace
}  // namespace quorrel
