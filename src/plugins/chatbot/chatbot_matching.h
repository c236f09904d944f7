#pragma once
// Which of the chat bot's rules one chat message sets off, and the event each one publishes. A
// command fires by its first word, a cheer fires the bits rule with the highest threshold it
// reaches, and a channel-point redemption fires the first reward rule; every rule waits out its
// cooldown, kept in a book that lives as long as one plugin start. The viewer's words never reach
// an event: only the name does, so nothing a viewer types can appear on stream.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "util/json.h"

namespace quorrel {

// What one chat line (or a test button) hands to the rules.
struct ChatMessage {
    std::string user;  // the viewer's name, at most 25 characters
    std::string text;  // the message without surrounding white space; never put into an event
    uint64_t bits = 0;
    bool moderator = false;   // moderator or broadcaster
    bool subscriber = false;  // subscriber or founder
    bool vip = false;
    bool reward = false;  // a channel-point redemption
};

// Cooldown key ("!scare", "bits100", "reward") to the time it last fired, in ms since 1970.
using CooldownBook = std::map<std::string, uint64_t>;

// The events to publish for one message, commands first, then the bits rule, then the reward rule.
// Nothing fires and no cooldown is touched while "paused" is true.
std::vector<Json> chatbot_match_message(const ChatMessage& message, const Json& settings, uint64_t now_ms,
                                        CooldownBook& book);

// The index of the first bits rule a cheer of `bits` reaches, if any.
std::optional<std::size_t> chatbot_first_bits_rule(const Json& rules, uint64_t bits);
// Goes on from the first match through the later rules: every later match whose "min" is not
// smaller takes its place. Returns the winner's index.
std::size_t chatbot_best_bits_rule(const Json& rules, uint64_t bits, std::size_t first_match);

// The rule's cooldown in milliseconds: "cooldown" seconds when it is a whole number of 0 or more,
// at least 5 s; 60 s otherwise. A huge number saturates instead of wrapping around.
uint64_t chatbot_cooldown_ms(const Json& rule);
// True when the key may fire at `now_ms`; it then records `now_ms` for the key.
bool chatbot_check_cooldown(CooldownBook& book, uint64_t now_ms, const std::string& key, const Json& rule);

// The event object of one fired rule: "type", "title", "text" (with a challenge only) and "data".
Json chatbot_fire_rule(const std::string& type, const Json& rule, const ChatMessage& message, const Json& settings,
                       uint64_t now_ms);

// The usable challenge texts: the strings of the list that are not blank, as written.
std::vector<std::string> chatbot_collect_challenges(const Json& list);

}  // namespace quorrel
