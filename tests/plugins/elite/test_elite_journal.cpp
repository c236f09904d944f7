// Elite Dangerous journal lines: what each kind of entry changes and publishes, the fall-backs for
// members of the wrong kind, the credit format and the lines that give nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "plugins/elite/elite_journal.h"

namespace quorrel {
namespace {

// An update in one line of text: the fields present, in order, "-" for none at all.
std::string describe(const std::optional<EliteJournalUpdate>& update) {
    // An absent update prints "none", while an update with no field set prints "-", so the
    // expectations can tell a line the parser rejected from a line it accepted but that changes
    // nothing.
    if (!update) return "none";
    std::string out;
    // The separator " | " goes only between parts: the first part is added bare because out is
    // still empty at that point.
    auto add = [&](const std::string& part) { out += (out.empty() ? "" : " | ") + part; };
    // Parts are always written in this fixed order (credits, system, event, rank, jumped),
    // whatever order the parser filled them in, so every expected string below must follow it.
    if (update->credits) add("credits " + elite_format_credits(*update->credits));
    if (update->system) add("system " + *update->system);
    if (update->event) {
        // The event's type and quoted title come first. The text is appended only when it is
        // present, so an empty text still shows as text "" while a missing text shows nothing at
        // all.
        std::string event = "event " + update->event->type + " \"" + update->event->title + "\"";
        if (update->event->text) event += " text \"" + *update->event->text + "\"";
        add(event);
    }
    if (update->combat_rank) add("rank " + *update->combat_rank);
    // jumped is a bare flag with no value, printed only when it is true.
    if (update->jumped) add("jumped");
    return out.empty() ? "-" : out;
}

// Each case gives one raw journal line and the description its update must produce. The cases
// cover each kind of entry, with members of the wrong JSON kind, empty strings and missing
// members.
TEST(EliteJournal, EntriesOfEveryKind) {
    struct Case {
        const char* line;
        const char* expected;
    };
    // The Rewards cases show the summing rule. In the first, 1000 + 250 = 1,250, because the entry
    // without a Reward adds nothing. In the second, 7 and "x" are not objects and "9" is a string,
    // so only 2.25 counts, and it prints as 2 CR after rounding. A Rewards object instead of an
    // array totals 0.
    const Case cases[] = {
        // LoadGame: the balance, nothing published.
        {R"({"event":"LoadGame","Credits":1500000})", "credits 1,500,000 CR"},
        {R"({"event":"LoadGame","Credits":"lots"})", "-"},
        {R"({"event":"LoadGame"})", "-"},
        // Location: the system only.
        {R"({"event":"Location","StarSystem":"Sol"})", "system Sol"},
        {R"({"event":"Location","StarSystem":""})", "-"},
        // FSDJump: system, jump, one event without text; a missing system reads "undefined".
        {R"({"event":"FSDJump","StarSystem":"Sol"})", "system Sol | event objective \"Jumped to Sol\" | jumped"},
        {R"({"event":"FSDJump"})", "event objective \"Jumped to undefined\" | jumped"},
        {R"({"event":"FSDJump","StarSystem":""})", "event objective \"Jumped to \" | jumped"},
        {R"({"event":"FSDJump","StarSystem":42})", "event objective \"Jumped to 42\" | jumped"},
        // Docked: never changes the system.
        {R"({"event":"Docked","StationName":"Abraham Lincoln","StarSystem":"Sol"})",
         "event objective \"Docked at Abraham Lincoln\" text \"Sol\""},
        {R"({"event":"Docked","StationName":7})", "event objective \"Docked at 7\""},
        {R"({"event":"Docked","StationName":null,"StarSystem":""})",
         "event objective \"Docked at undefined\" text \"\""},
        {R"({"event":"Docked","StationName":[1,{"a":true}],"StarSystem":5})",
         "event objective \"Docked at [1,{\"a\":true}]\""},
        // Died.
        {R"({"event":"Died","KillerName":"Pirate"})", "event death \"Ship destroyed\" text \"Pirate\""},
        {R"({"event":"Died"})", "event death \"Ship destroyed\""},
        {R"({"event":"Died","KillerName":""})", "event death \"Ship destroyed\" text \"\""},
        // Bounty: TotalReward, else Reward, else the sum of Rewards, else 0.
        {R"({"event":"Bounty","TotalReward":12500,"Reward":3})", "event kill \"Bounty collected\" text \"12,500 CR\""},
        {R"({"event":"Bounty","Reward":800})", "event kill \"Bounty collected\" text \"800 CR\""},
        {R"({"event":"Bounty","TotalReward":"x","Reward":800})", "event kill \"Bounty collected\" text \"800 CR\""},
        {R"({"event":"Bounty","Rewards":[{"Faction":"A","Reward":1000},{"Faction":"B","Reward":250},{"Faction":"C"}]})",
         "event kill \"Bounty collected\" text \"1,250 CR\""},
        {R"({"event":"Bounty","Rewards":[7,"x",{"Reward":"9"},{"Reward":2.25}]})",
         "event kill \"Bounty collected\" text \"2 CR\""},
        {R"({"event":"Bounty","Rewards":{"Reward":5}})", "event kill \"Bounty collected\" text \"0 CR\""},
        {R"({"event":"Bounty"})", "event kill \"Bounty collected\" text \"0 CR\""},
        // MissionCompleted: name then reward, " - " between.
        {R"({"event":"MissionCompleted","LocalisedName":"Deliver 4 units","Name":"Mission_Delivery","Reward":150000})",
         "event objective \"Mission completed\" text \"Deliver 4 units - 150,000 CR\""},
        {R"({"event":"MissionCompleted","LocalisedName":"Deliver 4 units","Reward":0})",
         "event objective \"Mission completed\" text \"Deliver 4 units\""},
        {R"({"event":"MissionCompleted","Name":"Mission_Delivery"})",
         "event objective \"Mission completed\" text \"Mission_Delivery\""},
        {R"({"event":"MissionCompleted"})", "event objective \"Mission completed\" text \"\""},
        {R"({"event":"MissionCompleted","LocalisedName":"","Name":"Mission_Delivery","Reward":500})",
         "event objective \"Mission completed\" text \"500 CR\""},
        {R"({"event":"MissionCompleted","LocalisedName":3,"Name":"Mission_Delivery","Reward":"500"})",
         "event objective \"Mission completed\" text \"Mission_Delivery\""},
        // Promotion: parts in the entry's own order; the rank only from a usable "Combat".
        {R"({"timestamp":"2024-04-02T13:40:51Z","event":"Promotion","Combat":3,"Trade":2})",
         "event level.up \"Promotion\" text \"Combat 3, Trade 2\" | rank Competent"},
        {R"({"event":"Promotion","Trade":2,"Combat":3})",
         "event level.up \"Promotion\" text \"Trade 2, Combat 3\" | rank Competent"},
        {R"({"event":"Promotion","Explore":4})", "event level.up \"Promotion\" text \"Explore 4\""},
        {R"({"event":"Promotion","CQC":1,"Soldier":"x","Exobiologist":null,"Empire":5})",
         "event level.up \"Promotion\" text \"CQC 1, Soldier x, Exobiologist undefined\""},
        {R"({"event":"Promotion","Combat":null})", "event level.up \"Promotion\" text \"Combat undefined\""},
        {R"({"event":"Promotion","Combat":9})", "event level.up \"Promotion\" text \"Combat 9\""},
        {R"({"event":"Promotion"})", "event level.up \"Promotion\" text \"\""},
        // Rank: 0 to 8 as a plain non-negative integer only.
        {R"({"event":"Rank","Combat":8})", "rank Elite"},
        {R"({"event":"Rank","Combat":0,"Trade":4})", "rank Harmless"},
        {R"({"event":"Rank","Combat":9})", "-"},
        {R"({"event":"Rank","Combat":-1})", "-"},
        {R"({"event":"Rank","Combat":2.0})", "-"},
        {R"({"event":"Rank","Combat":2e0})", "-"},
        {R"({"event":"Rank","Combat":"2"})", "-"},
        {R"({"event":"Rank"})", "-"},
    };
    // Streaming the line into the assertion names the failing input, since many cases share one
    // expectation shape.
    for (const auto& c : cases) EXPECT_EQ(describe(elite_parse_journal_line(c.line)), c.expected) << c.line;
}

// Every line here must give no update at all ("none", not "-"). The reasons include an unknown or
// wrongly cased kind, a non-string or missing event, a top-level value that is not an object,
// malformed or truncated JSON, trailing data after the value, a leading byte-order mark and bytes
// that are not UTF-8.
TEST(EliteJournal, LinesThatGiveNothing) {
    const char* const lines[] = {
        R"({"event":"docked","StationName":"X"})",  // the kind is case-sensitive
        R"({"event":7})",
        R"({"event":null})",
        R"({"StarSystem":"Sol"})",
        R"({"event":"Scan","StarSystem":"Sol"})",
        R"([{"event":"FSDJump"}])",
        R"("FSDJump")",
        "not json",
        "",
        "   ",
        R"({"event":"FSDJump","StarSystem":"Sol")",    // cut off by a crash
        R"({"event":"FSDJump"} {"event":"FSDJump"})",  // two values
        R"({"event":"FSDJump"} x)",
        "\xEF\xBB\xBF{\"event\":\"FSDJump\",\"StarSystem\":\"Sol\"}",  // byte-order mark
        "{\"event\":\"FSDJump\",\"StarSystem\":\"S\xFFol\"}",          // not UTF-8
    };
    // A const char* is streamed here, so a failing case prints its raw line.
    for (const char* line : lines) EXPECT_EQ(describe(elite_parse_journal_line(line)), "none") << line;
    // White space around the value is allowed, also the carriage return of a CRLF file.
    EXPECT_EQ(describe(elite_parse_journal_line(" \t{\"event\":\"Location\",\"StarSystem\":\"Sol\"}\r")), "system Sol");
}

// The expected strings show the rules: rounding to the nearest whole credit, grouping by threes
// with commas, the sign kept for negatives, and negative zero printed without a sign. For example,
// 99999.9 rounds to 100000, which prints as 100,000 CR.
TEST(EliteJournal, CreditFormat) {
    struct Case {
        double credits;
        const char* expected;
    };
    const Case cases[] = {
        {0, "0 CR"},
        {-0.0, "0 CR"},
        {7, "7 CR"},
        {999, "999 CR"},
        {1000, "1,000 CR"},
        {1234.4, "1,234 CR"},
        {1234.6, "1,235 CR"},
        {99999.9, "100,000 CR"},
        {1234567, "1,234,567 CR"},
        {-5000, "-5,000 CR"},
        {-999, "-999 CR"},
        {5448454698, "5,448,454,698 CR"},
        // Beyond 64 bits: written in full, never through an integer.
        {1e20, "100,000,000,000,000,000,000 CR"},
        {-1e20, "-100,000,000,000,000,000,000 CR"},
        {std::numeric_limits<double>::infinity(), "inf CR"},
        {-std::numeric_limits<double>::infinity(), "-inf CR"},
    };
    // The double itself is streamed so a failure shows which value was formatted.
    for (const auto& c : cases) EXPECT_EQ(elite_format_credits(c.credits), c.expected) << c.credits;
    // The largest double has 309 digits before the point. Grouping them in threes from the right
    // needs (309 - 1) / 3 = 102 commas, and " CR" adds 3 more characters, so the text is 414
    // characters long.
    EXPECT_EQ(elite_format_credits(std::numeric_limits<double>::max()).size(), 309u + 102u + 3u);
}

// elite_display_helper renders a null Json as "undefined", a string without quotes and any other
// value as compact JSON text.
TEST(EliteJournal, Helpers) {
    EXPECT_EQ(elite_display_helper(Json()), "undefined");
    EXPECT_EQ(elite_display_helper(Json("Sol")), "Sol");
    EXPECT_EQ(elite_display_helper(Json(true)), "true");
    EXPECT_EQ(elite_display_helper(Json(2.5)), "2.5");
    EXPECT_EQ(elite_display_helper(Json(-3)), "-3");
    // The object keeps its member order b then a in the output, so dumped objects follow insertion
    // order rather than sorted keys.
    EXPECT_EQ(elite_display_helper(*json_parse(R"({"b":1,"a":[null]})")), R"({"b":1,"a":[null]})");

    // elite_star_system gives the name only for a non-empty string member. An empty string, a
    // number or an input that is not an object all give nullopt.
    EXPECT_EQ(elite_star_system(Json{{"StarSystem", "Sol"}}), std::optional<std::string>("Sol"));
    EXPECT_EQ(elite_star_system(Json{{"StarSystem", ""}}), std::nullopt);
    EXPECT_EQ(elite_star_system(Json{{"StarSystem", 3}}), std::nullopt);
    EXPECT_EQ(elite_star_system(Json::array()), std::nullopt);

    // A value already found is kept (12 wins over Reward 3). Only when none exists does it fall
    // back to Reward, and only if Reward is numeric: the string "3" gives nullopt.
    EXPECT_EQ(elite_reward_field(12.0, Json{{"Reward", 3}}), std::optional<double>(12.0));
    EXPECT_EQ(elite_reward_field(std::nullopt, Json{{"Reward", 3}}), std::optional<double>(3.0));
    EXPECT_EQ(elite_reward_field(std::nullopt, Json{{"Reward", "3"}}), std::nullopt);
    // A null Rewards pointer totals 0. Entries without Reward add nothing and negative rewards
    // subtract, so 1 + (-4) + 0 = -3.
    EXPECT_EQ(elite_reward_total(nullptr), 0.0);
    Json rewards = *json_parse(R"([{"Reward":1},{"Reward":-4},{}])");
    EXPECT_EQ(elite_reward_total(&rewards), -3.0);

    // Promotion parts come only from an object; any other Json gives an empty list.
    EXPECT_TRUE(elite_promotion_parts(Json("x")).empty());
}

}  // namespace
}  // namespace quorrel
