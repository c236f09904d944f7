// The website's effects list body as the chat bot reads it for its Play buttons: there is always at
// least one button and at most 40, each an effect id, none twice; playing each one publishes an
// event that names it, on a real bus written out as the feed writes it.
#include <set>
#include <string>

#include "bus/bus.h"
#include "fuzz_input.h"
#include "plugins/chatbot/chatbot_actions.h"
#include "plugins/chatbot/chatbot_rules.h"

using namespace quorrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Json site = json_parse(fuzz::input_text(data, size)).value_or(nullptr);
    const auto names = chatbot_effect_names(site);
    fuzz::require(!names.empty() && names.size() <= kChatbotSiteListLimit, "1 to 40 Play buttons");
    const std::set<std::string> distinct(names.begin(), names.end());
    fuzz::require(distinct.size() == names.size(), "no Play button twice");

    const Bus bus = bus_new();
    const Json settings = chatbot_default_settings();
    for (const std::string& effect : names) {
        fuzz::require(chatbot_is_effect_id(effect), "Play buttons name effect ids");
        (void)chatbot_play_effect_action(effect, settings, "chatbot", bus);
    }
    const auto history = bus_snapshot(bus).history;
    fuzz::require(history.size() == names.size(), "each Play button publishes one event");
    for (const Event& event : history) (void)serialize_event(event);
    (void)json_dump(bus_feed_json(bus));
    return 0;
}
