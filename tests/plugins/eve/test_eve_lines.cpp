// EVE Online's Gamelog lines: markup removal, combat amounts, misses, bounties, and sums that stop
// at the largest 64-bit value.
#include <gtest/gtest.h>

#include "plugins/eve/eve_lines.h"
#include "plugins/tail/log_plugin_fixture.h"

namespace quorrel {
namespace {

using log_plugin_test::update_text;

std::string at(const std::string& text) { return "[ 2025.12.28 21:37:39 ] " + text; }

// Every angle-bracket tag is removed, with attributes or without, and so is the empty "<>".
// Removing "<>" leaves its two neighbouring spaces. A lone "<" with no ">" after it stays, as in
// "a < b".
TEST(EveStripTags, RemovesEveryTag) {
    EXPECT_EQ(
        eve_strip_tags("(combat) <color=0xff00ffff><b>523</b> <color=0x77ffffff><font size=10>to</font> <b>Ship</b>"),
        "(combat) 523 to Ship");
    EXPECT_EQ(eve_strip_tags("<fontsize=12><u>x</u></fontsize> <> a < b"), "x  a < b");
    EXPECT_EQ(eve_strip_tags("no tags"), "no tags");
}

// Each case starts from fresh totals and feeds its lines in order. Every step checks what that one
// line publishes, as update_text renders it; an empty list means the line changed nothing.
TEST(EveApplyLine, SumsKillsAndStatistics) {
    using Out = std::vector<std::string>;
    // The event a standalone bounty line publishes before its statistics.
    const std::string kill = R"({"type":"kill","source":"eve","title":"Kill"})";
    struct Step {
        std::string line;
        Out expected;
    };
    struct Case {
        std::string name;
        std::vector<Step> steps;
    };
    // A line counts as damage only after a lowercase "(combat)", with a number, then the whole
    // word "to" (dealt) or "from" (received), then a target. A non-empty "(bounty)" adds one kill,
    // but behind a combat entry on the same line it publishes no kill event. An amount over
    // 18446744073709551615 drops the whole line, while a sum that would pass that value stays at
    // it.
    const std::vector<Case> cases = {
        {"damage in tags",
         {{at("(combat) <color=0xff00ffff><b>523</b> <color=0x77ffffff><font size=10>to</font> <b><color=0xffffffff>"
              "Guristas Destroyer</b><font size=10><color=0x77ffffff> - Hits</font>"),
           {R"(stats {"Damage dealt":523,"Damage received":0,"Kills":0})"}},
          {at("(combat) <color=0xffcc0000><b>91</b> <color=0x77ffffff><font size=10>from</font> <b><color=0xffffffff>"
              "Guristas Destroyer</b><font size=10><color=0x77ffffff> - Glances Off</font>"),
           {R"(stats {"Damage dealt":523,"Damage received":91,"Kills":0})"}}}},
        {"what is not a combat entry",
         {{at("(combat) 523 to"), {}},
          {at("(combat) 523 towards the gate"), {}},
          {at("(combat) Your group of 125mm Railgun misses Guristas Destroyer completely - Wrecks"), {}},
          {at("(combat) <b>Warp disruption attempt</b> from Caracal to Damnation"), {}},
          {at("(notify) 523 to nobody"), {}},
          {at("(Combat) 523 to Ship"), {}},
          {"", {}}}},
        {"bounties",
         {{at("(bounty) <font size=12><b><color=0xff00aa00>19,125 ISK</b><color=0x77ffffff> added to next bounty "
              "payout"),
           {kill, R"(stats {"Damage dealt":0,"Damage received":0,"Kills":1})"}},
          {at("(bounty)"), {}},
          {at("(combat) 40 from Pirate - Hits (bounty) 10 ISK"),
           {R"(stats {"Damage dealt":0,"Damage received":40,"Kills":1})"}}}},
        {"amounts beyond 64 bits do nothing, not even as a bounty",
         {{at("(combat) 18446744073709551616 to Ship (bounty) x"), {}},
          {at("(combat) 18446744073709551615 to Ship"),
           {R"(stats {"Damage dealt":18446744073709551615,"Damage received":0,"Kills":0})"}},
          {at("(combat) 5 to Ship"), {R"(stats {"Damage dealt":18446744073709551615,"Damage received":0,"Kills":0})"}},
          {at("(combat) 18446744073709551615 from Ship"),
           {R"(stats {"Damage dealt":18446744073709551615,"Damage received":18446744073709551615,"Kills":0})"}},
          {at("(combat) 1 from Ship"),
           {R"(stats {"Damage dealt":18446744073709551615,"Damage received":18446744073709551615,"Kills":0})"}}}},
    };
    // SCOPED_TRACE names the failing case, and each check also prints its own line.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh totals for each case, so no sum carries from one case into the next.
        EveTotals totals;
        for (const auto& step : c.steps)
            EXPECT_EQ(update_text(eve_apply_line(totals, step.line)), step.expected) << step.line;
    }
}

// Starting the kill count at UINT64_MAX checks that one more bounty leaves it there instead of
// wrapping to 0. .back() reads the statistics update, which follows the kill event.
TEST(EveApplyLine, KillsStopAtTheLargestValue) {
    // The fields are in the order dealt, received, kills, as the expected text shows.
    EveTotals totals{0, 0, UINT64_MAX};
    EXPECT_EQ(update_text(eve_apply_line(totals, at("(bounty) 1 ISK"))).back(),
              R"(stats {"Damage dealt":0,"Damage received":0,"Kills":18446744073709551615})");
}

}  // namespace
}  // namespace quorrel
