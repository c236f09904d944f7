// Which rules a chat message sets off: commands and who may use them, the bits rule a cheer
// picks, the reward rule, cooldowns and the events they build.
#include <gtest/gtest.h>

#include <limits>

#include "plugins/chatbot/chatbot_matching.h"
#include "plugins/chatbot/chatbot_rules.h"

namespace quorrel {
namespace {

// A fixed time in milliseconds; every cooldown below is measured from it, so the 300 s scare
// window is 300'000 here.
constexpr uint64_t kNow = 1'700'000'000'000;

// Only the user, the text and the subscriber flag are set; vip, moderator, bits and reward stay at
// their ChatMessage defaults.
ChatMessage viewer(std::string text, bool sub = false) {
    ChatMessage m;
    m.user = "Ann";
    m.text = std::move(text);
    m.subscriber = sub;
    return m;
}

// Event types of a match, space-separated.
std::string types(const std::vector<Json>& events) {
    std::string out;
    // Each event's "type" is appended, with a space before every one after the first.
    for (const auto& e : events) out += (out.empty() ? "" : " ") + e["type"].get<std::string>();
    return out;
}

// Keeps the default bits and rewards rules and replaces just the command list.
Json with_commands(Json commands) {
    Json settings = chatbot_default_settings();
    settings["commands"] = std::move(commands);
    return settings;
}

TEST(ChatbotMatching, ASubscribersScareFiresOncePerCooldown) {
    Json settings = chatbot_default_settings();
    CooldownBook book;
    // The first word is compared without regard to case, and the words after it are ignored, so
    // "!SCARE now" matches the default !scare rule.
    auto events = chatbot_match_message(viewer("!SCARE now", true), settings, kNow, book);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(json_dump(events[0]),
              R"({"type":"chat.scare","title":"Ann sent a scare","data":{"user":"Ann","screen":"jumpscare"}})");
    // 299'999 ms is one short of the 300 s window, so the rule is held; at exactly 300'000 it
    // fires again.
    EXPECT_TRUE(chatbot_match_message(viewer("!scare", true), settings, kNow + 299'999, book).empty());
    EXPECT_EQ(types(chatbot_match_message(viewer("!scare", true), settings, kNow + 300'000, book)), "chat.scare");
}

TEST(ChatbotMatching, PausedFiresNothingAndLeavesCooldownsFree) {
    Json settings = chatbot_default_settings();
    settings["paused"] = true;
    ChatMessage mod = viewer("!scare");
    mod.moderator = true;
    mod.bits = 500;
    mod.reward = true;
    CooldownBook book;
    EXPECT_TRUE(chatbot_match_message(mod, settings, kNow, book).empty());
    // An empty book shows a paused match consumed no cooldown.
    EXPECT_TRUE(book.empty());
    settings["paused"] = "yes";  // only the value true pauses
    // With a text value the moderator's message fires all three rules, in the order command, bits,
    // reward.
    EXPECT_EQ(types(chatbot_match_message(mod, settings, kNow, book)), "chat.scare chat.bits chat.reward");
}

TEST(ChatbotMatching, CommandWordsAndRuleCommands) {
    struct Case {
        const char* name;
        std::string text;
        Json commands;
        std::string expected;
    };
    // Traced rules: case is ignored on both sides; a rule needs a leading "!" and may hold
    // letters, digits and "_" but not "-"; "!" plus 24 characters (25 bytes) matches while 25 do
    // not; the event type is "chat." plus the lower-case command without its "!".
    const Case cases[] = {
        {"upper-case message", "!BLOOD", Json::array({Json{{"command", "!blood"}}}), "chat.blood"},
        {"upper-case rule", "!blood", Json::array({Json{{"command", "!BlOoD"}}}), "chat.blood"},
        {"leading blanks", "   !blood   ", Json::array({Json{{"command", "!blood"}}}), "chat.blood"},
        {"a single !", "!", Json::array({Json{{"command", "!"}}}), ""},
        {"! then a word", "! blood", Json::array({Json{{"command", "!blood"}}}), ""},
        {"rule with a -", "!a-b", Json::array({Json{{"command", "!a-b"}}}), ""},
        {"rule without !", "blood", Json::array({Json{{"command", "blood"}}}), ""},
        {"rule of 25 bytes", "!" + std::string(24, 'x'), Json::array({Json{{"command", "!" + std::string(24, 'x')}}}),
         "chat." + std::string(24, 'x')},
        {"rule of 26 bytes", "!" + std::string(25, 'x'), Json::array({Json{{"command", "!" + std::string(25, 'x')}}}),
         ""},
        {"command not text", "!7", Json::array({Json{{"command", 7}}}), ""},
        {"word must be whole", "!bloody", Json::array({Json{{"command", "!blood"}}}), ""},
        {"not a list", "!blood", Json{{"command", "!blood"}}, ""},
        {"underscore and digits", "!Go_2", Json::array({Json{{"command", "!go_2"}}}), "chat.go_2"},
    };
    for (const auto& c : cases) {
        // A fresh book per case keeps one case's cooldown from holding the next.
        CooldownBook book;
        EXPECT_EQ(types(chatbot_match_message(viewer(c.text), with_commands(c.commands), kNow, book)), c.expected)
            << c.name;
    }
}

TEST(ChatbotMatching, WhoMayUseACommand) {
    enum Level { Viewer, Sub, Vip, Mod };
    struct Case {
        Json who;  // null: absent
        Level level;
        bool fires;
    };
    // Traced: "mod" admits only moderators, "vip" admits VIPs, "sub" admits subscribers, VIPs and
    // moderators; any other value, including "all", "mods", the upper-case "MOD", unknown text, a
    // number or no key, admits every viewer.
    const Case cases[] = {
        {"mod", Vip, false},   {"mod", Sub, false},   {"mod", Mod, true},      {"vip", Vip, true},
        {"vip", Sub, false},   {"sub", Vip, true},    {"sub", Sub, true},      {"sub", Viewer, false},
        {"sub", Mod, true},    {"all", Viewer, true}, {"mods", Viewer, true},  {"moderator", Viewer, true},
        {"MOD", Viewer, true}, {"xyz", Viewer, true}, {nullptr, Viewer, true}, {3, Viewer, true},
    };
    for (const auto& c : cases) {
        Json rule{{"command", "!go"}};
        if (!c.who.is_null()) rule["who"] = c.who;
        ChatMessage m = viewer("!go");
        // Each level sets exactly one of the three flags, and Viewer sets none.
        m.subscriber = c.level == Sub;
        m.vip = c.level == Vip;
        m.moderator = c.level == Mod;
        CooldownBook book;
        EXPECT_EQ(chatbot_match_message(m, with_commands(Json::array({rule})), kNow, book).size(), c.fires ? 1u : 0u)
            << json_dump(c.who) << " level " << c.level;
    }
}

TEST(ChatbotMatching, RulesOfOneCommandShareTheirCooldown) {
    // The first rule refuses the viewer, so the second fires; the third is then held by the key.
    Json commands =
        Json::array({Json{{"command", "!go"}, {"who", "mod"}, {"title", "first"}},
                     Json{{"command", "!go"}, {"title", "second"}}, Json{{"command", "!GO"}, {"title", "third"}}});
    CooldownBook book;
    auto events = chatbot_match_message(viewer("!go"), with_commands(commands), kNow, book);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["title"], "second");
    // The book key is the command in lower case, so "!GO" finds "!go" already taken and only one
    // entry exists.
    EXPECT_EQ(book.count("!go"), 1u);
}

TEST(ChatbotMatching, CooldownWindows) {
    struct Case {
        Json cooldown;  // null: absent
        uint64_t window_ms;
    };
    // Traced: the value is in seconds and becomes milliseconds; 0 to 5 give the 5 s floor; a
    // fraction, text, a negative number or no key give 60 s; 18'446'744'073'709'552 s times 1000
    // exceeds the uint64_t maximum, so it saturates there.
    const Case cases[] = {
        {0, 5'000},
        {5, 5'000},
        {6, 6'000},
        {2.5, 60'000},
        {"10", 60'000},
        {-1, 60'000},
        {nullptr, 60'000},
        {3600, 3'600'000},
        // A huge whole number saturates instead of wrapping around to a short window.
        {std::numeric_limits<uint64_t>::max(), std::numeric_limits<uint64_t>::max()},
        {uint64_t{18'446'744'073'709'552}, std::numeric_limits<uint64_t>::max()},
    };
    for (const auto& c : cases) {
        Json rule = Json::object();
        if (!c.cooldown.is_null()) rule["cooldown"] = c.cooldown;
        EXPECT_EQ(chatbot_cooldown_ms(rule), c.window_ms) << json_dump(c.cooldown);
        CooldownBook book;
        EXPECT_TRUE(chatbot_check_cooldown(book, kNow, "k", rule));
        // The offset is capped at 2^30 ms so kNow plus a saturated window cannot overflow; one
        // millisecond short of the window is refused.
        EXPECT_FALSE(chatbot_check_cooldown(book, kNow + std::min<uint64_t>(c.window_ms, 1 << 30) - 1, "k", rule));
        EXPECT_EQ(book["k"], kNow);  // a refusal leaves no trace
        // The reopening check is skipped where kNow plus the window would pass the uint64_t
        // maximum.
        if (c.window_ms < std::numeric_limits<uint64_t>::max() - kNow)
            EXPECT_TRUE(chatbot_check_cooldown(book, kNow + c.window_ms, "k", rule));
    }
    // A clock that went back counts as no time passed.
    CooldownBook book{{"k", kNow}};
    EXPECT_FALSE(chatbot_check_cooldown(book, kNow - 100'000, "k", Json{{"cooldown", 5}}));
}

TEST(ChatbotMatching, TheBitsRuleACheerPicks) {
    const Json tiers = Json::array({Json{{"min", 100}, {"title", "100"}}, Json{{"min", 500}, {"title", "500"}}});
    struct Case {
        const char* name;
        Json rules;
        uint64_t bits;
        std::string title;  // empty: nothing fires
        std::string key;
    };
    // Traced: the winner is the rule with the highest min not above the bits, a tie going to the
    // later rule; a missing, text or fractional min ranks as 1; the book key is "bits" followed by
    // the min as dumped JSON, such as "bitsnull" or "bits\"300\"".
    const Case cases[] = {
        {"499 fires the first", tiers, 499, "100", "bits100"},
        {"500 fires the second", tiers, 500, "500", "bits500"},
        {"99 fires nothing", tiers, 99, "", ""},
        {"a tie goes to the later rule",
         Json::array({Json{{"min", 100}, {"title", "a"}}, Json{{"min", 100}, {"title", "b"}}}), 100, "b", "bits100"},
        {"no min fires on 1 bit", Json::array({Json{{"title", "any"}}}), 1, "any", "bitsnull"},
        {"min 0 ranks below min 1",
         Json::array({Json{{"min", 1}, {"title", "one"}}, Json{{"min", 0}, {"title", "zero"}}}), 5, "one", "bits1"},
        {"min as text counts as 1", Json::array({Json{{"min", "300"}, {"title", "text"}}}), 1, "text", "bits\"300\""},
        {"fractional min counts as 1", Json::array({Json{{"min", 2.5}, {"title", "f"}}}), 1, "f", "bits2.5"},
        {"not a list", Json{{"min", 1}}, 100, "", ""},
    };
    for (const auto& c : cases) {
        Json settings = chatbot_default_settings();
        settings["bits"] = c.rules;
        ChatMessage m = viewer("cheer");
        m.bits = c.bits;
        CooldownBook book;
        auto events = chatbot_match_message(m, settings, kNow, book);
        if (c.title.empty()) {
            EXPECT_TRUE(events.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(events.size(), 1u) << c.name;
        EXPECT_EQ(events[0]["type"], "chat.bits") << c.name;
        EXPECT_EQ(events[0]["title"], c.title) << c.name;
        EXPECT_EQ(book.count(c.key), 1u) << c.name;
    }
}

TEST(ChatbotMatching, AHeldBitsWinnerFiresNothingInItsPlace) {
    Json settings = chatbot_default_settings();
    ChatMessage m = viewer("cheer");
    m.bits = 600;
    // 600 bits pick the min-500 rule; its key is still held 1000 ms later, so nothing fires, and
    // the min-100 rule is not tried in its place.
    CooldownBook book{{"bits500", kNow}};
    EXPECT_TRUE(chatbot_match_message(m, settings, kNow + 1000, book).empty());
    EXPECT_EQ(book.count("bits100"), 0u);
}

TEST(ChatbotMatching, RewardsUseTheFirstRuleOnly) {
    Json settings = chatbot_default_settings();
    settings["rewards"] = Json::array({Json{{"title", "first {user}"}}, Json{{"title", "second"}}});
    ChatMessage m = viewer("redeemed");
    m.reward = true;
    CooldownBook book;
    auto events = chatbot_match_message(m, settings, kNow, book);
    ASSERT_EQ(events.size(), 1u);
    // Data holds only the user because this rule names no screen; the reward's book key is
    // "reward".
    EXPECT_EQ(json_dump(events[0]), R"({"type":"chat.reward","title":"first Ann","data":{"user":"Ann"}})");
    EXPECT_EQ(book.count("reward"), 1u);
    settings["rewards"] = Json::array();
    CooldownBook fresh;
    // An empty reward list fires nothing even with the reward flag set.
    EXPECT_TRUE(chatbot_match_message(m, settings, kNow, fresh).empty());
}

TEST(ChatbotMatching, OneMessageFiresCommandThenBitsThenReward) {
    ChatMessage m = viewer("!blood Cheer100", false);
    m.bits = 100;
    m.reward = true;
    CooldownBook book;
    EXPECT_EQ(types(chatbot_match_message(m, chatbot_default_settings(), kNow, book)),
              "chat.blood chat.bits chat.reward");
}

TEST(ChatbotMatching, EventsOfFiredRules) {
    Json settings = chatbot_default_settings();
    ChatMessage ann = viewer("x");
    ann.bits = 250;
    struct Case {
        const char* name;
        Json rule;
        std::string expected;
    };
    // Traced: {user} and {bits} are replaced everywhere and other braces stay; a missing or
    // non-text title becomes the user's name; a screen that is not a valid effect id is left out;
    // sound is sent only when it is false.
    const Case cases[] = {
        {"bits title", Json{{"title", "{user} cheered {bits}"}, {"screen", "slash"}},
         R"({"type":"t","title":"Ann cheered 250","data":{"user":"Ann","screen":"slash"}})"},
        {"no title", Json::object(), R"({"type":"t","title":"Ann","data":{"user":"Ann"}})"},
        {"title not text", Json{{"title", 5}}, R"({"type":"t","title":"Ann","data":{"user":"Ann"}})"},
        {"every placeholder", Json{{"title", "{user}{user} {bits}{bits}"}},
         R"({"type":"t","title":"AnnAnn 250250","data":{"user":"Ann"}})"},
        {"text around placeholders", Json{{"title", "<{user}>{bits}{use"}},
         R"({"type":"t","title":"<Ann>250{use","data":{"user":"Ann"}})"},
        {"invalid screen ignored", Json{{"screen", "Fog"}}, R"({"type":"t","title":"Ann","data":{"user":"Ann"}})"},
        {"sound false", Json{{"screen", "crack"}, {"sound", false}},
         R"({"type":"t","title":"Ann","data":{"user":"Ann","screen":"crack","sound":false}})"},
        {"sound true sends nothing", Json{{"sound", true}}, R"({"type":"t","title":"Ann","data":{"user":"Ann"}})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(json_dump(chatbot_fire_rule("t", c.rule, ann, settings, kNow)), c.expected) << c.name;

    Json long_title{{"title", std::string(100, 'x')}};
    // The title is cut to 80 characters.
    EXPECT_EQ(chatbot_fire_rule("t", long_title, ann, settings, kNow)["title"], std::string(80, 'x'));
    // 79 letters and two two-byte characters make 81 characters, so one é is dropped and the cut
    // falls between characters, never inside one.
    EXPECT_EQ(chatbot_fire_rule("t", Json{{"title", std::string(79, 'a') + "\xC3\xA9\xC3\xA9"}}, ann, settings,
                                kNow)["title"],
              std::string(79, 'a') + "\xC3\xA9");
}

TEST(ChatbotMatching, Challenges) {
    const Json rule{{"title", "Challenge from {user}"}, {"challenge", true}};
    struct Case {
        const char* name;
        Json challenges;
        Json minutes;  // null: absent
        std::string expected;
    };
    // Traced: blank and non-text entries are skipped; minutes are clamped to 1..60 and a fraction
    // or no key gives 10; the drawn text is kept as written and also set as the event's top-level
    // "text"; with no usable challenge the event carries no challenge.
    const Case cases[] = {
        {"only Go is usable", Json::array({"", "  ", 7, "Go"}), 10,
         R"({"type":"t","title":"Challenge from Ann","text":"Go","data":{"user":"Ann","challenge":{"text":"Go","minutes":10}}})"},
        {"empty list", Json::array(), 10, R"({"type":"t","title":"Challenge from Ann","data":{"user":"Ann"}})"},
        {"not a list", "Go", 10, R"({"type":"t","title":"Challenge from Ann","data":{"user":"Ann"}})"},
        {"minutes 0 give 1", Json::array({"Go"}), 0,
         R"({"type":"t","title":"Challenge from Ann","text":"Go","data":{"user":"Ann","challenge":{"text":"Go","minutes":1}}})"},
        {"minutes 90 give 60", Json::array({"Go"}), 90,
         R"({"type":"t","title":"Challenge from Ann","text":"Go","data":{"user":"Ann","challenge":{"text":"Go","minutes":60}}})"},
        {"minutes 12.5 give 10", Json::array({"Go"}), 12.5,
         R"({"type":"t","title":"Challenge from Ann","text":"Go","data":{"user":"Ann","challenge":{"text":"Go","minutes":10}}})"},
        {"minutes absent give 10", Json::array({"Go"}), nullptr,
         R"({"type":"t","title":"Challenge from Ann","text":"Go","data":{"user":"Ann","challenge":{"text":"Go","minutes":10}}})"},
        {"texts kept as written", Json::array({" Go "}), 60,
         R"({"type":"t","title":"Challenge from Ann","text":" Go ","data":{"user":"Ann","challenge":{"text":" Go ","minutes":60}}})"},
    };
    for (const auto& c : cases) {
        Json settings = chatbot_default_settings();
        settings["challenges"] = c.challenges;
        if (c.minutes.is_null()) {
            settings.erase("challengeMinutes");
        } else {
            settings["challengeMinutes"] = c.minutes;
        }
        EXPECT_EQ(json_dump(chatbot_fire_rule("t", rule, viewer("x"), settings, kNow)), c.expected) << c.name;
    }

    // The challenge drawn is the one at now mod the count, cut to 80 characters.
    Json settings = chatbot_default_settings();
    settings["challenges"] = Json::array({"zero", "one", std::string(90, 'c')});
    // With three challenges, now 3, 4 and 5 pick indexes 0, 1 and 2; the last one's 90 characters
    // come back as 80.
    EXPECT_EQ(chatbot_fire_rule("t", rule, viewer("x"), settings, 3)["text"], "zero");
    EXPECT_EQ(chatbot_fire_rule("t", rule, viewer("x"), settings, 4)["text"], "one");
    EXPECT_EQ(chatbot_fire_rule("t", rule, viewer("x"), settings, 5)["text"], std::string(80, 'c'));
}

}  // namespace
}  // namespace quorrel
