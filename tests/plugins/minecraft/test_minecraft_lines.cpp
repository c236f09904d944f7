// Minecraft's latest.log lines: which are recognised, and what each does to the followed player's
// counters, events and statistics.
#include <gtest/gtest.h>

#include "plugins/minecraft/minecraft_lines.h"
#include "plugins/tail/log_plugin_fixture.h"

namespace quorrel {
namespace {

using log_plugin_test::update_text;

// Wraps a message in the client's "[time] [thread/LEVEL]: " prefix at INFO level, the form that
// every recognised case builds on. There is no trailing newline, since minecraft_parse_line is
// given one line at a time.
std::string info(const std::string& message) { return "[12:00:01] [Render thread/INFO]: " + message; }
// The same message behind a server's longer prefix, with a bracketed date and one extra logger
// tag, so the table can show that exactly one such tag is accepted.
std::string server(const std::string& message) {
    return "[14Jun2024 10:26:49.123] [Server thread/INFO] [net.minecraft.server.MinecraftServer/]: " + message;
}

// Turns a parse result into one comparable string, "Kind player | detail", or "none" when nothing
// was recognised, so a failing case shows the whole mismatch at once. For example, a Death of
// Steve whose detail is "Steve drowned" gives "Death Steve | Steve drowned".
std::string describe(const std::optional<MinecraftLine>& line) {
    if (!line) return "none";
    // The names are picked by the enum's integer value, so their order must follow the order of
    // MinecraftLine's kind enumerators. A new kind needs a name here in the same position.
    static const char* const kinds[] = {"SettingUser", "Death", "Advancement", "Joined", "Left"};
    std::string out = std::string(kinds[static_cast<int>(line->kind)]) + " " + line->player;
    // Results with no detail, such as the Joined, Left and SettingUser cases in the table, end at
    // the player name.
    if (line->detail) out += " | " + *line->detail;
    return out;
}

// Each line goes through minecraft_parse_line on its own, with no player state, so this table
// covers only which lines are recognised and what is taken out of them.
TEST(MinecraftParseLine, RecognisedLines) {
    // Exactly 16 characters, the longest name accepted. name17 is one over, and the table refuses
    // it in the join, death and advancement forms alike.
    const std::string name16 = "Abcdefghijklmn_6";
    const std::string name17 = "Abcdefghijklmno17";
    // A title of 80 characters is accepted; the case with one more "x" (81 characters) gives none,
    // and so does an empty title between the brackets.
    const std::string title80(80, 'x');
    struct Case {
        std::string line;
        std::string expected;
    };
    const Case cases[] = {
        {info("Setting user: Steve"), "SettingUser Steve"},
        {info("Setting user: Steve Jobs"), "none"},
        {info("Steve was slain by Zombie"), "Death Steve | Steve was slain by Zombie"},
        {info("Steve drowned"), "Death Steve | Steve drowned"},
        {info("Steve drowned whilst trying to escape Zombie"),
         "Death Steve | Steve drowned whilst trying to escape Zombie"},
        {info("Steve fell from a high place"), "Death Steve | Steve fell from a high place"},
        {info("Steve didn't want to live in the same world as Skeleton"),
         "Death Steve | Steve didn't want to live in the same world as Skeleton"},
        {info("Steve was slainby nobody"), "none"},  // no word boundary after "slain"
        {info("Steve drownedx"), "none"},
        {info("Steve has made the advancement [Stone Age]"), "Advancement Steve | Stone Age"},
        {info("Steve has reached the goal [Sky's the Limit]"), "Advancement Steve | Sky's the Limit"},
        {info("Steve has completed the challenge [Monsters Hunted]"), "Advancement Steve | Monsters Hunted"},
        {info("Steve has made the advancement [" + title80 + "]"), "Advancement Steve | " + title80},
        {info("Steve has made the advancement [" + title80 + "x]"), "none"},
        {info("Steve has made the advancement []"), "none"},
        {info("Steve joined the game"), "Joined Steve"},
        {info("Steve left the game"), "Left Steve"},
        // A server's extra logger tag is allowed, one and only one.
        {server("Steve joined the game"), "Joined Steve"},
        {"[12:00:01] [Server thread/INFO] [a/] [b/]: Steve joined the game", "none"},
        // Only INFO lines: warnings and errors never count.
        {"[12:00:01] [Render thread/WARN]: Steve was slain by Zombie", "none"},
        {"[12:00:01] [Render thread/ERROR]: Steve was slain by Zombie", "none"},
        {"[12:00:01] [Render thread/INFOX]: Steve was slain by Zombie", "none"},
        // Chat is never read out, and a chatting player cannot pass for a message of the game.
        {info("[CHAT] Steve was slain by Zombie"), "none"},
        {info("[CHAT]Steve joined the game"), "none"},
        {server("<Alex> Steve was slain by Zombie"), "none"},
        {info("[System] [CHAT] Steve joined the game"), "none"},
        // Player names: 1 to 16 letters, digits and underscores.
        {info(name16 + " joined the game"), "Joined " + name16},
        {info(name17 + " joined the game"), "none"},
        {info(name17 + " was slain by Zombie"), "none"},
        {info(name17 + " has made the advancement [Stone Age]"), "none"},
        {info("Ste-ve was slain by Zombie"), "none"},
        {info("Ste-ve joined the game"), "none"},
        {info("Ste-ve has made the advancement [Stone Age]"), "none"},
        // Lines that are not of the log's form.
        {"[11:44:25] [Server thread/INFO] (Minecraft) Steve joined the game", "none"},
        {"Steve joined the game", "none"},
        {info(""), "none"},
        {"", "none"},
    };
    // The input line is streamed into a failure report, so the report shows which case went wrong.
    for (const auto& c : cases) EXPECT_EQ(describe(minecraft_parse_line(c.line)), c.expected) << c.line;
}

// Each case starts from fresh counts and feeds its steps in order, because what a line does
// depends on the player learned or configured through earlier lines.
TEST(MinecraftApplyLine, FollowedPlayerCountersEventsAndStatistics) {
    // The statistics text with both counters at zero, used where a published update carries no
    // counted deaths or advancements yet.
    const std::string zero = R"(stats {"Deaths":0,"Advancements":0})";
    using Out = std::vector<std::string>;
    // One input line and what minecraft_apply_line produced for it, as rendered by update_text:
    // each published event as JSON, then a "stats" line. An empty list means nothing was
    // published.
    struct Step {
        std::string line;
        Out expected;
    };
    struct Case {
        std::string name;
        // The configured player; empty means the player is learned from "Setting user" lines, and
        // until such a line is seen every player's lines count.
        std::string configured;
        std::vector<Step> steps;
    };
    // "a learned player": after "Setting user: Steve", Alex's death and the lower-case "steve"
    // line give nothing, so names compare case-sensitively, and Steve's death takes Deaths from 0
    // to 1. "an account switch": once Alex is set, Steve's drowning is ignored, so Alex's join
    // reports zero counts. "a configured player": "Setting user: Alex" does not replace the
    // configured Steve. A leave publishes statistics but no event.
    const std::vector<Case> cases = {
        {"a learned player",
         "",
         {{info("Setting user: Steve"), {}},
          {info("Alex was slain by Zombie"), {}},
          {info("Steve was slain by Zombie"),
           {R"({"type":"death","source":"minecraft","title":"Steve was slain by Zombie"})",
            R"(stats {"Deaths":1,"Advancements":0})"}},
          {info("steve fell from a high place"), {}}}},
        {"nobody learned yet: everyone's lines count",
         "",
         {{info("Alex was slain by Zombie"),
           {R"({"type":"death","source":"minecraft","title":"Alex was slain by Zombie"})",
            R"(stats {"Deaths":1,"Advancements":0})"}},
          {info("Steve drowned"),
           {R"({"type":"death","source":"minecraft","title":"Steve drowned"})",
            R"(stats {"Deaths":2,"Advancements":0})"}}}},
        {"an account switch is followed",
         "",
         {{info("Setting user: Steve"), {}},
          {info("Setting user: Alex"), {}},
          {info("Steve drowned"), {}},
          {info("Alex joined the game"),
           {R"({"type":"objective","source":"minecraft","title":"Alex joined the game"})", zero}}}},
        {"a configured player",
         "Steve",
         {{info("Setting user: Alex"), {}},
          {info("Alex was slain by Zombie"), {}},
          {info("steve was slain by Zombie"), {}},
          {info("Steve was slain by Zombie"),
           {R"({"type":"death","source":"minecraft","title":"Steve was slain by Zombie"})",
            R"(stats {"Deaths":1,"Advancements":0})"}}}},
        {"advancements, joins and leaves",
         "",
         {{info("Steve has reached the goal [Sky's the Limit]"),
           {R"({"type":"achievement","source":"minecraft","title":"Sky's the Limit","text":"Steve made the advancement"})",
            R"(stats {"Deaths":0,"Advancements":1})"}},
          {server("Steve joined the game"),
           {R"({"type":"objective","source":"minecraft","title":"Steve joined the game"})",
            R"(stats {"Deaths":0,"Advancements":1})"}},
          {server("Steve left the game"), {R"(stats {"Deaths":0,"Advancements":1})"}}}},
        {"warnings and chat",
         "",
         {{"[12:00:01] [Render thread/WARN]: Steve was slain by Zombie", {}},
          {info("[CHAT] Steve was slain by Zombie"), {}},
          {info("[CHAT] Steve has made the advancement [Stone Age]"), {}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One counts value is carried through all of a case's steps. minecraft_apply_line changes
        // it in place, which is how a Setting user line affects the lines after it.
        MinecraftCounts counts = minecraft_counts_new(c.configured);
        for (const auto& step : c.steps)
            EXPECT_EQ(update_text(minecraft_apply_line(counts, step.line)), step.expected) << step.line;
    }
}

// A Setting user line publishes neither an event nor statistics. It only sets current_player, and
// configured_player stays empty.
TEST(MinecraftApplyLine, SettingUserIsPublishedNowhere) {
    MinecraftCounts counts = minecraft_counts_new("");
    EXPECT_TRUE(update_text(minecraft_apply_line(counts, info("Setting user: Steve"))).empty());
    EXPECT_EQ(counts.current_player, "Steve");
    EXPECT_EQ(counts.configured_player, "");
}

}  // namespace
}  // namespace quorrel
