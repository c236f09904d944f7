// The chat bot's rules as the user's config.json and the website's list give them: the input's first
// piece is the "chatbot" entry of config.json, the second the website's list body, each later
// piece a chat message (a moderator's, with a cheer and a redemption). The effective settings make
// at most 24 test buttons with valid UTF-8 labels; every button and every message gives events with
// a type, published on a real bus and written out as the feed writes them; and the words a viewer
// types never appear in an event.
#include <string>

#include "bus/bus.h"
#include "config/config.h"
#include "fuzz_input.h"
#include "plugins/chatbot/chatbot_actions.h"
#include "plugins/chatbot/chatbot_matching.h"
#include "plugins/chatbot/chatbot_rules.h"
#include "text/utf8.h"

using namespace quorrel;

namespace {

constexpr const char* kViewerWords = "QzViewerWordsQz";

void require_events(const std::vector<Json>& events) {
    for (const Json& event : events) {
        fuzz::require(event.is_object() && json_get_string(event, "type"), "events have a type");
        fuzz::require(json_dump(event).find(kViewerWords) == std::string::npos, "a viewer's words stay off stream");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto pieces = fuzz::split_pieces(fuzz::input_text(data, size), 12);
    Config config;
    if (auto user = json_parse(pieces[0])) config.plugins["chatbot"] = std::move(*user);
    const Json settings = plugin_settings(ConfigStore({}, std::move(config)), "chatbot", chatbot_default_settings());
    const Json site = pieces.size() > 1 ? json_parse(pieces[1]).value_or(nullptr) : Json(nullptr);

    const Json effective = chatbot_apply_site_rules(settings, site);
    // The check below needs a marker the rules themselves do not hold.
    if (json_dump(effective).find(kViewerWords) != std::string::npos) return 0;

    const Bus bus = bus_new();
    const auto buttons = chatbot_build_test_actions(effective);
    fuzz::require(buttons.size() <= kChatbotMaxTestActions, "at most 24 test buttons");
    for (const ChatbotTestEntry& button : buttons) {
        fuzz::require(utf8_is_valid(button.label), "button labels are valid UTF-8");
        (void)chatbot_test_rule_action(button.rule, effective, "chatbot", bus);
    }

    CooldownBook book;
    uint64_t now_ms = 1'700'000'000'000;
    for (size_t i = 2; i < pieces.size(); ++i) {
        ChatMessage message;
        message.user = "viewer";
        message.text = utf8_sanitize(pieces[i]) + " " + kViewerWords;
        message.bits = pieces[i].size() * 50;
        message.moderator = true;
        message.reward = i % 2 == 0;
        auto events = chatbot_match_message(message, effective, now_ms, book);
        require_events(events);
        for (Json& event : events) bus_publish(bus, std::move(event));
        now_ms += 7'000;
    }
    const Json feed = bus_feed_json(bus);
    fuzz::require(json_dump(feed).find(kViewerWords) == std::string::npos, "a viewer's words stay off the feed");
    for (const Event& event : bus_snapshot(bus).history) (void)serialize_event(event);
    return 0;
}
