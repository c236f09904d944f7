// The chat bot's settings: the defaults as stored, the website's lists laid over the user's, the
// effect ids of the Play buttons and the kind that names a rule.
#include <gtest/gtest.h>

#include "plugins/chatbot/chatbot_plugin.h"
#include "plugins/chatbot/chatbot_rules.h"

namespace quorrel {
namespace {

using Names = std::vector<std::string>;

// The effect names given when the site offers no usable clip, in this order.
const Names kBuiltIns = {"jumpscare", "blood-hand", "blood", "crack", "slash", "fog"};

// Every key the site may replace gets a value unlike the site's, so each result shows which side a
// key came from.
Json user_settings() {
    Json settings = chatbot_default_settings();
    settings["channel"] = "ann";
    settings["commands"] = Json::array({Json{{"command", "!mine"}}});
    settings["bits"] = Json::array({Json{{"min", 7}}});
    settings["rewards"] = Json::array({Json{{"title", "mine"}}});
    settings["challenges"] = Json::array({"my challenge"});
    settings["challengeMinutes"] = 3;
    return settings;
}

// Wraps rule lists under "rules", the member chatbot_apply_site_rules reads them from.
Json site_with(Json rules) { return Json{{"rules", std::move(rules)}}; }

Json numbered_commands(int count) {
    Json list = Json::array();
    for (int i = 0; i < count; ++i) list.push_back(Json{{"command", "!c" + std::to_string(i)}});
    return list;
}

TEST(ChatbotRules, DefaultsReadBackKeyForKey) {
    const std::string expected =
        R"({"enabled":false,"channel":"","paused":false,"siteRules":true,"commands":[)"
        R"({"command":"!scare","who":"sub","cooldown":300,"title":"{user} sent a scare","screen":"jumpscare"},)"
        R"({"command":"!blood","who":"all","cooldown":120,"title":"{user} spilled blood","screen":"blood"},)"
        R"({"command":"!hands","who":"all","cooldown":120,"title":"{user} let them in","screen":"blood-hand"},)"
        R"({"command":"!fog","who":"sub","cooldown":180,"title":"{user} called the fog","screen":"fog"},)"
        R"({"command":"!challenge","who":"mod","cooldown":300,"title":"Challenge from {user}","challenge":true}],)"
        R"("bits":[{"min":100,"cooldown":30,"title":"{user} cheered {bits}","screen":"slash"},)"
        R"({"min":500,"cooldown":30,"title":"{user} cheered {bits}","screen":"crack"}],)"
        R"("rewards":[{"cooldown":30,"title":"{user} redeemed a reward","screen":"blood-hand"}],)"
        R"("challenges":["No sprint perks next match","Only use the hatch to escape","Unhook everyone you can",)"
        R"("No hooking the same survivor twice in a row"],"challengeMinutes":10})";
    // json_dump output is compared as text, so key order is part of the defaults too.
    EXPECT_EQ(json_dump(chatbot_default_settings()), expected);

    ChatbotPlugin plugin;
    EXPECT_EQ(json_dump(plugin.default_settings()), expected);
    EXPECT_EQ(plugin.id(), "chatbot");
    EXPECT_EQ(plugin.name(), "Chat bot (Twitch)");
    EXPECT_EQ(plugin.kind(), PluginKind::Automation);
    EXPECT_TRUE(plugin.platforms().empty());
    EXPECT_FALSE(plugin.consent_text().has_value());
    EXPECT_EQ(plugin.window_title_pattern(), nullptr);
    EXPECT_TRUE(plugin.description().starts_with("Reads your Twitch chat on this PC"));
}

TEST(ChatbotRules, SiteListsReplaceTheUsersUnlessSiteRulesIsFalse) {
    const Json site_rules{{"commands", Json::array({Json{{"command", "!site"}}})},
                          {"bits", Json::array({Json{{"min", 1000}}})},
                          {"rewards", Json::array()},
                          {"challenges", Json::array({"site challenge"})},
                          {"challengeMinutes", 12}};
    const Json user = user_settings();
    const std::string user_text = json_dump(user);
    Json site_taken = user;
    // The five keys a site may replace: commands, bits, rewards, challenges and challengeMinutes.
    for (const char* key : {"commands", "bits", "rewards", "challenges", "challengeMinutes"})
        site_taken[key] = site_rules[key];

    struct Case {
        const char* name;
        Json site_rules_setting;  // null: the key is removed
        Json site;
        std::string expected;
    };
    Json without_key = site_taken;
    without_key.erase("siteRules");
    // Only the value false keeps the user's lists; text or a missing key counts as on; no site, a
    // non-object "rules" or no "rules" member leaves the settings unchanged.
    const Case cases[] = {
        {"on", true, site_with(site_rules), json_dump(site_taken)},
        {"off", false, site_with(site_rules),
         [&] {
             Json t = user;
             t["siteRules"] = false;
             return json_dump(t);
         }()},
        {"a text counts as on", "no", site_with(site_rules),
         [&] {
             Json t = site_taken;
             t["siteRules"] = "no";
             return json_dump(t);
         }()},
        {"absent counts as on", nullptr, site_with(site_rules), json_dump(without_key)},
        {"no site", true, nullptr, user_text},
        {"rules not an object", true, Json{{"rules", Json::array()}}, user_text},
        {"no rules member", true, Json{{"clips", Json::object()}}, user_text},
    };
    for (const auto& c : cases) {
        Json settings = user;
        if (c.site_rules_setting.is_null()) {
            settings.erase("siteRules");
        } else {
            settings["siteRules"] = c.site_rules_setting;
        }
        EXPECT_EQ(json_dump(chatbot_apply_site_rules(settings, c.site)), c.expected) << c.name;
    }
}

TEST(ChatbotRules, SiteListsAreCutAndCheckedOneByOne) {
    const Json user = user_settings();
    struct Case {
        const char* name;
        Json rules;
        std::string key;
        std::string expected;  // the key's value afterwards
    };
    Json forty = numbered_commands(40);
    // Traced: a site list is cut to 40 items and its items are copied unchecked; a non-array keeps
    // the user's list while an empty array empties it; challengeMinutes is taken only as a whole
    // number of at least 0, so 0 is copied and 12.5, -3 and "12" are not.
    const Case cases[] = {
        {"60 commands give the first 40", {{"commands", numbered_commands(60)}}, "commands", json_dump(forty)},
        {"items copied whatever they hold",
         {{"commands", Json::array({1, "x", nullptr})}},
         "commands",
         R"([1,"x",null])"},
        {"bits as an object leave the user's", {{"bits", Json{{"min", 5}}}}, "bits", R"([{"min":7}])"},
        {"an empty site list empties the user's", {{"rewards", Json::array()}}, "rewards", "[]"},
        {"challenges absent leave the user's", {{"commands", Json::array()}}, "challenges", R"(["my challenge"])"},
        {"minutes 12.5 ignored", {{"challengeMinutes", 12.5}}, "challengeMinutes", "3"},
        {"minutes -3 ignored", {{"challengeMinutes", -3}}, "challengeMinutes", "3"},
        {"minutes as text ignored", {{"challengeMinutes", "12"}}, "challengeMinutes", "3"},
        {"minutes 0 copied", {{"challengeMinutes", 0}}, "challengeMinutes", "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(json_dump(chatbot_apply_site_rules(user, site_with(c.rules))[c.key]), c.expected) << c.name;

    // The user's own keys stay whatever the site says; a key the user's settings lack is appended.
    Json sparse = Json{{"enabled", true}, {"channel", "ann"}, {"paused", true}, {"extra", 1}};
    Json taken = chatbot_apply_site_rules(
        sparse, site_with({{"challenges", Json::array({"go"})}, {"enabled", false}, {"channel", "bob"}}));
    // Only challenges is added; the site's enabled and channel are ignored.
    EXPECT_EQ(json_dump(taken), R"({"enabled":true,"channel":"ann","paused":true,"extra":1,"challenges":["go"]})");
    // The limit keeps the first items, and a non-array yields an empty array.
    EXPECT_EQ(json_dump(chatbot_take_site_list(numbered_commands(3), 2)), json_dump(numbered_commands(2)));
    EXPECT_EQ(json_dump(chatbot_take_site_list(Json::object(), 2)), "[]");
}

TEST(ChatbotRules, PlayEffectsFollowTheSiteClips) {
    Json forty_five = Json::object();
    forty_five["Bad"] = 1;
    for (int i = 0; i < 45; ++i) forty_five["fx" + std::to_string(i)] = Json::object();
    Names first_forty;
    for (int i = 0; i < 40; ++i) first_forty.push_back("fx" + std::to_string(i));

    struct Case {
        const char* name;
        Json site;
        Names expected;
    };
    // Traced: clip keys that are valid effect ids are used in the clips object's order, so "Big"
    // and "a_b" are dropped; invalid keys do not use up the 40 places; with none left, or no clips
    // object, the built-ins apply.
    const Case cases[] = {
        {"Big, fire, a_b, x-1",
         Json{{"clips", Json{{"Big", 1}, {"fire", 2}, {"a_b", 3}, {"x-1", 4}}}},
         {"fire", "x-1"}},
        {"no valid key", Json{{"clips", Json{{"Big", 1}, {"", 2}, {std::string(33, 'a'), 3}}}}, kBuiltIns},
        {"32 characters are enough", Json{{"clips", Json{{std::string(32, 'a'), 1}}}}, {std::string(32, 'a')}},
        {"skipped keys do not count toward 40", Json{{"clips", forty_five}}, first_forty},
        {"clips an array", Json{{"clips", Json::array({"fire"})}}, kBuiltIns},
        {"no clips", Json{{"rules", Json::object()}}, kBuiltIns},
        {"no site", nullptr, kBuiltIns},
    };
    for (const auto& c : cases) EXPECT_EQ(chatbot_effect_names(c.site), c.expected) << c.name;
    // The limit stops the walk after the first two keys.
    EXPECT_EQ(chatbot_collect_clip_names(Json{{"a", 1}, {"b", 2}, {"c", 3}}, 2), (Names{"a", "b"}));
}

TEST(ChatbotRules, RuleKindNamesWhatTheRuleShows) {
    struct Case {
        Json rule;
        std::string kind;
    };
    // Traced: a valid screen id names the kind even when challenge is set; otherwise the value
    // true for challenge gives "challenge"; anything else, the text "true" and a non-object rule
    // included, gives "pop-up".
    const Case cases[] = {
        {Json{{"screen", "fog"}}, "fog"},
        {Json{{"screen", "fog"}, {"challenge", true}}, "fog"},
        {Json{{"screen", "Fog"}, {"challenge", true}}, "challenge"},
        {Json{{"screen", "Fog"}}, "pop-up"},
        {Json{{"screen", 7}, {"challenge", "true"}}, "pop-up"},
        {Json::object(), "pop-up"},
        {Json("not a rule"), "pop-up"},
    };
    for (const auto& c : cases) EXPECT_EQ(chatbot_rule_kind(c.rule), c.kind) << json_dump(c.rule);
}

TEST(ChatbotRules, EffectIds) {
    // A valid effect id is 1 to 32 characters of lower-case ASCII letters, digits and "-"; upper
    // case, "_", a space and non-ASCII letters are refused.
    for (const char* valid : {"a", "x-1", "blood-hand", "0"}) EXPECT_TRUE(chatbot_is_effect_id(valid)) << valid;
    for (const char* invalid : {"", "Fog", "a_b", "fog ", "é"}) EXPECT_FALSE(chatbot_is_effect_id(invalid)) << invalid;
    EXPECT_TRUE(chatbot_is_effect_id(std::string(32, 'z')));
    EXPECT_FALSE(chatbot_is_effect_id(std::string(33, 'z')));
}

}  // namespace
}  // namespace quorrel
