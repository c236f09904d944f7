#pragma once
// The chat bot's buttons: one "Test ..." action per rule and one "Play ..." action per effect, so
// the streamer can see on the overlay what a viewer would set off without anyone in chat. A test
// plays its rule as a moderator named "You" would, ignoring "paused", "who" and cooldowns; every
// button publishes one "chat.test" event.
#include <cstddef>
#include <string>
#include <vector>

#include "bus/bus.h"
#include "util/json.h"

namespace quorrel {

struct ChatbotTestEntry {
    std::string label;
    Json rule;
};

inline constexpr std::size_t kChatbotMaxTestActions = 24;

// The test buttons of the effective settings, in order: commands, bits rules, the first reward
// rule; at most 24.
std::vector<ChatbotTestEntry> chatbot_build_test_actions(const Json& settings);

// Only the ASCII letters, digits, "_" and "!" of the text, at most `limit` of them.
std::string chatbot_keep_command_chars(const std::string& text, std::size_t limit);

// What "Play {effect}" is named.
std::string chatbot_play_action_name(const std::string& effect);

// Publishes the rule's event as a "chat.test" from the plugin; returns "sent to the overlay".
std::string chatbot_test_rule_action(const Json& rule, const Json& settings, const std::string& plugin_id,
                                     const Bus& bus);
// Publishes "You played {effect}" with the effect as a "chat.test"; returns "sent to the overlay".
std::string chatbot_play_effect_action(const std::string& effect, const Json& settings, const std::string& plugin_id,
                                       const Bus& bus);

}  // namespace quorrel
