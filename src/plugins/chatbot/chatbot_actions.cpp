/*
 * Builds the chat bot's test and play buttons and carries out each button press. Labels are built
 * from the effective settings: command rules, then bits rules, then the first reward rule, cut
 * down to 24 entries. A press does not go through message matching. It builds a made-up viewer,
 * passes the rule to chatbot_fire_rule and publishes the result on the bus with the plugin's id as
 * "source". As a result, paused, who and cooldowns never apply to a press.
 */
#include "plugins/chatbot/chatbot_actions.h"

#include "plugins/chatbot/chatbot_matching.h"
#include "plugins/chatbot/chatbot_rules.h"
#include "util/clock.h"
#include "util/json_values.h"
#include "util/strings.h"

namespace quorrel {

namespace {

// A command's text is cut to 26 kept characters in a label, so a long or odd command cannot
// stretch the button.
constexpr std::size_t kLabelCommandChars = 26;
constexpr const char* kSentText = "sent to the overlay";

// A bits rule's "min" when it is a whole number of 0 or more.
std::optional<uint64_t> rule_min(const Json& rule) {
    const Json* min = json_find(rule, "min");
    return min != nullptr ? json_non_negative_whole(*min) : std::nullopt;
}

// chatbot_fire_rule reads only the user and the bits of this viewer. The moderator flag has no
// effect on a test.
ChatMessage test_viewer(uint64_t bits) {
    ChatMessage viewer;
    viewer.user = "You";
    viewer.bits = bits;
    viewer.moderator = true;
    return viewer;
}

void publish_from(Json event, const std::string& plugin_id, const Bus& bus) {
    event["source"] = plugin_id;
    bus_publish(bus, std::move(event));
}

}  // namespace

// Characters that are not allowed are dropped rather than stopping the scan, and counting stops
// once `limit` characters are kept. For example, "!Scare me" with a limit of 26 gives "!Scareme".
std::string chatbot_keep_command_chars(const std::string& text, std::size_t limit) {
    std::string kept;
    for (char c : text) {
        if (kept.size() >= limit) break;
        const bool allowed =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '!';
        if (allowed) kept += c;
    }
    return kept;
}

std::vector<ChatbotTestEntry> chatbot_build_test_actions(const Json& settings) {
    std::vector<ChatbotTestEntry> entries;
    if (const Json* commands = json_find(settings, "commands"); commands != nullptr && commands->is_array()) {
        for (const auto& rule : *commands) {
            const std::string command =
                chatbot_keep_command_chars(json_get_string(rule, "command").value_or(""), kLabelCommandChars);
            entries.push_back({"Test " + command + " (" + chatbot_rule_kind(rule) + ")", rule});
        }
    }
    if (const Json* bits = json_find(settings, "bits"); bits != nullptr && bits->is_array()) {
        for (const auto& rule : *bits) {
            // A missing or invalid "min" is labelled as 1, which is the same threshold matching
            // uses. A written 0 still shows as 0.
            const uint64_t min = rule_min(rule).value_or(1);
            entries.push_back({"Test " + count_text(min, "bit", "bits") + " (" + chatbot_rule_kind(rule) + ")", rule});
        }
    }
    if (const Json* rewards = json_find(settings, "rewards");
        rewards != nullptr && rewards->is_array() && !rewards->empty()) {
        entries.push_back({"Test reward (" + chatbot_rule_kind(rewards->front()) + ")", rewards->front()});
    }
    // Only the end is cut, so the earliest command buttons always survive and the reward button is
    // lost first.
    if (entries.size() > kChatbotMaxTestActions) entries.resize(kChatbotMaxTestActions);
    return entries;
}

std::string chatbot_play_action_name(const std::string& effect) { return "Play " + effect; }

std::string chatbot_test_rule_action(const Json& rule, const Json& settings, const std::string& plugin_id,
                                     const Bus& bus) {
    // Setting the viewer's bits to the rule's "min" means a "{bits}" in the title shows the
    // threshold. For example, min 100 makes the title read "100".
    const ChatMessage viewer = test_viewer(rule_min(rule).value_or(0));
    publish_from(chatbot_fire_rule("chat.test", rule, viewer, settings, now_unix_ms()), plugin_id, bus);
    return kSentText;
}

std::string chatbot_play_effect_action(const std::string& effect, const Json& settings, const std::string& plugin_id,
                                       const Bus& bus) {
    Json rule = Json::object();
    rule["title"] = "{user} played " + effect;
    rule["screen"] = effect;
    // The time only chooses a challenge, and this rule has no "challenge" key, so the zero time
    // has no effect.
    publish_from(chatbot_fire_rule("chat.test", rule, test_viewer(0), settings, 0), plugin_id, bus);
    return kSentText;
}

}  // namespace quorrel
