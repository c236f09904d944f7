/*
 * Builds the chat bot's default settings and derives the effective settings and the Play button
 * list from a fetched site document. chatbot_apply_site_rules copies the user's settings and
 * replaces each of the four lists that the site's "rules" object holds as an array, each capped by
 * chatbot_take_site_list, and also "challengeMinutes" when it is a non-negative whole number.
 * chatbot_effect_names and chatbot_rule_kind both rely on chatbot_is_effect_id to decide which
 * strings may name an overlay effect, falling back to the built-in list or to "challenge" and
 * "pop-up".
 */
#include "plugins/chatbot/chatbot_rules.h"

#include "util/json_values.h"

namespace quorrel {

namespace {

// A null `screen` makes a challenge rule instead: it gets "challenge": true and no "screen" key,
// which chatbot_rule_kind then reports as "challenge".
Json command_rule(const char* command, const char* who, int cooldown, const char* title, const char* screen) {
    Json rule = Json::object();
    rule["command"] = command;
    rule["who"] = who;
    rule["cooldown"] = cooldown;
    rule["title"] = title;
    if (screen != nullptr) {
        rule["screen"] = screen;
    } else {
        rule["challenge"] = true;
    }
    return rule;
}

// Every bits rule built here shares the 30-second cooldown and the title; only the minimum and the
// effect differ.
Json bits_rule(int min, const char* screen) {
    Json rule = Json::object();
    rule["min"] = min;
    rule["cooldown"] = 30;
    rule["title"] = "{user} cheered {bits}";
    rule["screen"] = screen;
    return rule;
}

}  // namespace

Json chatbot_default_settings() {
    Json settings = Json::object();
    settings["enabled"] = false;
    settings["channel"] = "";
    settings["paused"] = false;
    // True by default, so the site's lists replace these defaults whenever the fetched site has a
    // "rules" object.
    settings["siteRules"] = true;
    settings["commands"] = Json::array({
        command_rule("!scare", "sub", 300, "{user} sent a scare", "jumpscare"),
        command_rule("!blood", "all", 120, "{user} spilled blood", "blood"),
        command_rule("!hands", "all", 120, "{user} let them in", "blood-hand"),
        command_rule("!fog", "sub", 180, "{user} called the fog", "fog"),
        command_rule("!challenge", "mod", 300, "Challenge from {user}", nullptr),
    });
    settings["bits"] = Json::array({bits_rule(100, "slash"), bits_rule(500, "crack")});
    Json reward = Json::object();
    reward["cooldown"] = 30;
    reward["title"] = "{user} redeemed a reward";
    reward["screen"] = "blood-hand";
    settings["rewards"] = Json::array({reward});
    settings["challenges"] = Json::array({"No sprint perks next match", "Only use the hatch to escape",
                                          "Unhook everyone you can", "No hooking the same survivor twice in a row"});
    settings["challengeMinutes"] = 10;
    return settings;
}

bool chatbot_is_effect_id(std::string_view text) {
    // Length is counted in bytes, which equals characters because only ASCII passes the loop. For
    // example, "blood-hand" passes, "Blood" fails on the capital, and "" fails at once.
    if (text.empty() || text.size() > 32) return false;
    for (char c : text) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        if (!allowed) return false;
    }
    return true;
}

Json chatbot_take_site_list(const Json& items, std::size_t limit) {
    Json taken = Json::array();
    // A non-array, such as null after a failed fetch, yields an empty array rather than an error.
    if (!items.is_array()) return taken;
    for (const auto& item : items) {
        // With limit 40 and a 50-item array, items 0 to 39 are copied; limit 0 gives an empty
        // array. Items are copied without any check of their content.
        if (taken.size() >= limit) break;
        taken.push_back(item);
    }
    return taken;
}

Json chatbot_apply_site_rules(const Json& settings, const Json& site) {
    Json effective = settings;
    // A settings value that is not an object comes back untouched.
    if (!effective.is_object()) return effective;
    const Json* site_rules_setting = json_find(effective, "siteRules");
    // Only an explicit boolean false opts out; a missing key or a non-boolean value leaves the
    // site rules on.
    if (site_rules_setting != nullptr && site_rules_setting->is_boolean() && !site_rules_setting->get<bool>())
        return effective;
    const Json* rules = json_find(site, "rules");
    // A null site or one without a "rules" object leaves the user's settings as they are.
    if (rules == nullptr || !rules->is_object()) return effective;

    for (const char* key : {"commands", "bits", "rewards", "challenges"}) {
        const Json* list = json_find(*rules, key);
        // An existing key keeps its place in the object; a missing one is appended.
        if (list != nullptr && list->is_array()) effective[key] = chatbot_take_site_list(*list, kChatbotSiteListLimit);
    }
    if (const Json* minutes = json_find(*rules, "challengeMinutes")) {
        // A value that json_non_negative_whole rejects is ignored, so the user's own
        // "challengeMinutes" stays.
        if (auto value = json_non_negative_whole(*minutes)) effective["challengeMinutes"] = *value;
    }
    return effective;
}

std::vector<std::string> chatbot_collect_clip_names(const Json& clips, std::size_t limit) {
    std::vector<std::string> names;
    if (!clips.is_object()) return names;
    for (const auto& [key, value] : clips.items()) {
        // Only valid keys are counted, so invalid keys are skipped without using up the limit.
        if (names.size() >= limit) break;
        if (chatbot_is_effect_id(key)) names.push_back(key);
    }
    return names;
}

std::vector<std::string> chatbot_effect_names(const Json& site) {
    std::vector<std::string> names;
    if (const Json* clips = json_find(site, "clips")) names = chatbot_collect_clip_names(*clips, kChatbotSiteListLimit);
    // An empty result, whether from no "clips", a non-object, or no valid key, falls back to the
    // six built-in effects.
    if (!names.empty()) return names;
    return std::vector<std::string>(std::begin(kChatbotBuiltInEffects), std::end(kChatbotBuiltInEffects));
}

std::string chatbot_rule_kind(const Json& rule) {
    // A screen that is not a valid effect id is passed over, so a rule with a bad screen and
    // "challenge": true counts as "challenge".
    if (auto screen = json_get_string(rule, "screen"); screen && chatbot_is_effect_id(*screen)) return *screen;
    // Comparing with true excludes both a missing key and false.
    if (json_get_bool(rule, "challenge") == true) return "challenge";
    return "pop-up";
}

}  // namespace quorrel
