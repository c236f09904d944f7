#pragma once
// The chat bot's settings and rules: the defaults, the effect ids the overlay plays, the short
// label naming what a rule shows, and how the website's current list of rules and effects takes
// the place of the user's own. All of it is pure: the worker fetches the website's list and calls
// these once per start.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"

namespace quorrel {

// The built-in effects, in the order the Play buttons list them when the website names none.
inline constexpr const char* kChatbotBuiltInEffects[] = {"jumpscare", "blood-hand", "blood", "crack", "slash", "fog"};

// How many items of each website list are taken, and how many website effects become buttons.
inline constexpr std::size_t kChatbotSiteListLimit = 40;

// The plugin's settings with every default, built fresh on each call.
Json chatbot_default_settings();

// An effect id: 1 to 32 characters, each of "a" to "z", "0" to "9" or "-".
bool chatbot_is_effect_id(std::string_view text);

// The effective settings: the user's settings with the website's lists laid over them, unless
// "siteRules" is false or the site (null when it could not be fetched) has no "rules" object.
Json chatbot_apply_site_rules(const Json& settings, const Json& site);

// The first `limit` items of a JSON array, copied.
Json chatbot_take_site_list(const Json& items, std::size_t limit);

// The valid effect ids among the keys of the site's "clips" object, in the object's order, at most
// `limit` of them (keys that are not effect ids do not count).
std::vector<std::string> chatbot_collect_clip_names(const Json& clips, std::size_t limit);

// The effect ids of the Play buttons: the site's clips, or the six built-in ones when it names none.
std::vector<std::string> chatbot_effect_names(const Json& site);

// What a rule shows: its effect id, else "challenge", else "pop-up".
std::string chatbot_rule_kind(const Json& rule);

}  // namespace quorrel
