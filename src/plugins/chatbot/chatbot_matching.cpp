/*
 * Decides which chat bot rules a chat message sets off, and builds the event each one publishes.
 * Matching goes through commands first, then a single bits rule, then the first reward rule. Each
 * candidate must pass chatbot_check_cooldown on a shared CooldownBook, which records the firing
 * time as it allows it. chatbot_fire_rule builds the event from the rule, the viewer's name and
 * bits, and the settings' challenges. A challenge is picked by the current time, so tests can pass
 * a fixed time.
 */
#include "plugins/chatbot/chatbot_matching.h"

#include <limits>
#include <utility>

#include "plugins/chatbot/chatbot_rules.h"
#include "text/unicode.h"
#include "text/utf8.h"
#include "util/json_values.h"
#include "util/strings.h"

namespace quorrel {

namespace {

constexpr std::size_t kTitleMaxChars = 80;
constexpr std::size_t kChallengeMaxChars = 80;
constexpr uint64_t kDefaultCooldownMs = 60'000;
// No rule can fire more often than every 5 s, however small its "cooldown".
constexpr uint64_t kShortestCooldownS = 5;

// A command as rules and chat both spell it: "!" and 1 to 24 ASCII letters, digits or "_".
bool is_valid_command(const std::string& command) {
    // A size of 2 to 25 means "!" plus 1 to 24 characters. A rule whose command fails this check
    // never matches anything.
    if (command.size() < 2 || command.size() > 25 || command[0] != '!') return false;
    for (std::size_t i = 1; i < command.size(); ++i) {
        const char c = command[i];
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!allowed) return false;
    }
    return true;
}

bool who_allows(const Json& rule, const ChatMessage& message) {
    if (message.moderator) return true;
    auto who = json_get_string(rule, "who");
    // Only the three level names restrict; anything else, of any length, lets everyone in.
    if (!who || who->size() != 3) return true;
    if (*who == "mod") return false;
    if (*who == "vip") return message.vip;
    // A VIP also passes a "sub" rule, but a subscriber does not pass a "vip" rule.
    if (*who == "sub") return message.subscriber || message.vip;
    return true;
}

// The cheer a bits rule needs: its "min" when that is 1 or more, else 1.
uint64_t bits_threshold(const Json& rule) {
    const Json* min = json_find(rule, "min");
    auto value = min != nullptr ? json_non_negative_whole(*min) : std::nullopt;
    return value && *value >= 1 ? *value : 1;
}

// How rules compare when several match: "min" as written, 0 included; anything else as 1.
uint64_t bits_rank(const Json& rule) {
    const Json* min = json_find(rule, "min");
    auto value = min != nullptr ? json_non_negative_whole(*min) : std::nullopt;
    return value.value_or(1);
}

// The key is built from the JSON text of "min": 100 gives "bits100", and a missing min gives
// "bitsnull". Rules that share the same min therefore share one cooldown.
std::string bits_cooldown_key(const Json& rule) {
    const Json* min = json_find(rule, "min");
    return "bits" + (min != nullptr ? json_dump(*min) : std::string("null"));
}

// A missing or invalid value gives 10 minutes, 0 becomes 1, and anything at or above 60 becomes
// 60. For example, 90 gives 60.
uint64_t challenge_minutes(const Json& settings) {
    const Json* minutes = json_find(settings, "challengeMinutes");
    auto value = minutes != nullptr ? json_non_negative_whole(*minutes) : std::nullopt;
    if (!value) return 10;
    if (*value == 0) return 1;
    return *value >= 60 ? 60 : *value;
}

}  // namespace

std::vector<std::string> chatbot_collect_challenges(const Json& list) {
    std::vector<std::string> texts;
    if (!list.is_array()) return texts;
    for (const auto& item : list) {
        if (!item.is_string()) continue;
        const auto& text = item.get_ref<const std::string&>();
        // Blankness is judged on the trimmed text, but the text is kept exactly as written.
        if (!trim_unicode_whitespace(text).empty()) texts.push_back(text);
    }
    return texts;
}

uint64_t chatbot_cooldown_ms(const Json& rule) {
    const Json* cooldown = json_find(rule, "cooldown");
    auto seconds = cooldown != nullptr ? json_non_negative_whole(*cooldown) : std::nullopt;
    if (!seconds) return kDefaultCooldownMs;
    // A cooldown of 0 becomes 5 s, which is 5000 ms.
    const uint64_t s = std::max(*seconds, kShortestCooldownS);
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    // Seconds above max/1000 would overflow when multiplied, so they give the largest value
    // instead.
    return s > kMax / 1000 ? kMax : s * 1000;
}

bool chatbot_check_cooldown(CooldownBook& book, uint64_t now_ms, const std::string& key, const Json& rule) {
    const uint64_t window = chatbot_cooldown_ms(rule);
    auto it = book.find(key);
    if (it != book.end()) {
        // When the clock goes back, elapsed counts as 0. The key then stays blocked, and its time
        // is not overwritten, until the clock passes the stored time plus the window.
        const uint64_t elapsed = now_ms >= it->second ? now_ms - it->second : 0;  // the clock may go back
        if (elapsed < window) return false;
    }
    book[key] = now_ms;
    return true;
}

std::optional<std::size_t> chatbot_first_bits_rule(const Json& rules, uint64_t bits) {
    if (!rules.is_array()) return std::nullopt;
    for (std::size_t i = 0; i < rules.size(); ++i)
        if (bits >= bits_threshold(rules[i])) return i;
    return std::nullopt;
}

// Because ties use >=, a later rule wins. For example, with mins [100, 500, 300] and a cheer of
// 600: the search starts at index 0, index 1 wins because 500 ≥ 100, and index 2 loses because 300
// < 500, so the min-500 rule fires.
std::size_t chatbot_best_bits_rule(const Json& rules, uint64_t bits, std::size_t first_match) {
    std::size_t best = first_match;
    for (std::size_t i = first_match + 1; i < rules.size(); ++i) {
        if (bits < bits_threshold(rules[i])) continue;
        if (bits_rank(rules[i]) >= bits_rank(rules[best])) best = i;
    }
    return best;
}

Json chatbot_fire_rule(const std::string& type, const Json& rule, const ChatMessage& message, const Json& settings,
                       uint64_t now_ms) {
    std::string title = json_get_string(rule, "title").value_or("{user}");
    title = replace_all(title, "{user}", message.user);
    title = replace_all(title, "{bits}", std::to_string(message.bits));
    // The title is cut to 80 characters after substitution, so a long name cannot overflow it.
    title = utf8_cut(title, kTitleMaxChars);

    Json data = Json::object();
    data["user"] = message.user;
    // A screen that is not a known effect id is left out rather than passed on.
    if (auto screen = json_get_string(rule, "screen"); screen && chatbot_is_effect_id(*screen))
        data["screen"] = *screen;
    // Sound is only switched off by an explicit false; a missing or non-boolean value leaves it
    // out.
    if (json_get_bool(rule, "sound") == false) data["sound"] = false;

    const Json* list = json_find(settings, "challenges");
    std::vector<std::string> challenges =
        list != nullptr ? chatbot_collect_challenges(*list) : std::vector<std::string>{};

    Json event = Json::object();
    event["type"] = type;
    event["title"] = title;
    if (json_get_bool(rule, "challenge") == true && !challenges.empty()) {
        // The index is the time modulo the count. For example, with 3 challenges at 1000 ms, 1000
        // % 3 = 1, so the second challenge is picked.
        std::string text = utf8_cut(challenges[now_ms % challenges.size()], kChallengeMaxChars);
        Json challenge = Json::object();
        challenge["text"] = text;
        challenge["minutes"] = challenge_minutes(settings);
        data["challenge"] = std::move(challenge);
        // The challenge text is also placed in the top-level "text", which is the only place text
        // appears in an event.
        event["text"] = std::move(text);
    }
    event["data"] = std::move(data);
    return event;
}

std::vector<Json> chatbot_match_message(const ChatMessage& message, const Json& settings, uint64_t now_ms,
                                        CooldownBook& book) {
    std::vector<Json> events;
    // Returning before any check leaves the book untouched while paused.
    if (json_get_bool(settings, "paused") == true) return events;

    const std::string word = to_lower_full(first_unicode_word(message.text));
    const Json* commands = json_find(settings, "commands");
    // Requiring size > 1 stops a bare "!" from being compared with any rule.
    if (word.size() > 1 && word[0] == '!' && commands != nullptr && commands->is_array()) {
        for (const auto& rule : *commands) {
            const std::string command = to_lower_full(json_get_string(rule, "command").value_or(""));
            // The comparison uses the lowercased command, so "!Scare" in a rule matches "!scare"
            // in chat.
            if (!is_valid_command(command) || command != word) continue;
            if (!who_allows(rule, message)) continue;
            // The cooldown key is the lowercased command. A second rule with the same command
            // finds the time just recorded and is skipped, because every window is at least 5 s.
            if (!chatbot_check_cooldown(book, now_ms, command, rule)) continue;
            // The event type is "chat." followed by the command without "!", for example
            // "chat.scare".
            events.push_back(chatbot_fire_rule("chat." + word.substr(1), rule, message, settings, now_ms));
        }
    }

    const Json* bits = json_find(settings, "bits");
    if (message.bits > 0 && bits != nullptr && bits->is_array()) {
        if (auto first = chatbot_first_bits_rule(*bits, message.bits)) {
            const Json& winner = (*bits)[chatbot_best_bits_rule(*bits, message.bits, *first)];
            // Only the winning rule's cooldown is checked. If it is blocked, nothing fires and no
            // lower rule is tried.
            if (chatbot_check_cooldown(book, now_ms, bits_cooldown_key(winner), winner))
                events.push_back(chatbot_fire_rule("chat.bits", winner, message, settings, now_ms));
        }
    }

    const Json* rewards = json_find(settings, "rewards");
    if (message.reward && rewards != nullptr && rewards->is_array() && !rewards->empty()) {
        // The redeemed reward is not compared: the first rule stands for every redemption.
        const Json& rule = rewards->front();
        // Every redemption shares the single key "reward".
        if (chatbot_check_cooldown(book, now_ms, "reward", rule))
            events.push_back(chatbot_fire_rule("chat.reward", rule, message, settings, now_ms));
    }
    return events;
}

}  // namespace quorrel
