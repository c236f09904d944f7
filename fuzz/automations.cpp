// Automation rules and their templates. The first piece of the input is the plugin's settings
// ("rules" and "presets"), the second an event as a plugin would publish it, the third the current
// game. The rules are checked, and the event runs through the real engine step with effects that
// record instead of reaching OBS or the network: matching, cooldowns, templates, counters and
// the webhook policy all run. Stream-bot calls must stay on their fixed local addresses.
#include "fuzz_input.h"
#include "plugins/automations/automations_plugin.h"
#include "plugins/automations/engine.h"
#include "plugins/automations/templates.h"
#include "plugins/automations/url_policy.h"

using namespace quorrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto pieces = fuzz::split_pieces(fuzz::input_text(data, size), 3);
    auto settings = json_parse(pieces[0]);
    if (!settings || !settings->is_object()) return 0;
    CompiledRules compiled = automations_compile_rules(*settings);
    (void)automations_status_line(compiled);

    const Bus bus = bus_new();
    std::optional<Event> event;
    if (pieces.size() > 1)
        if (auto object = json_parse(pieces[1])) event = bus_publish(bus, std::move(*object));
    if (!event) event = bus_publish(bus, Json{{"type", "kill"}, {"source", "cs2"}, {"title", "Kill"}});
    const std::string game = pieces.size() > 2 ? std::string(pieces[2]) : "Counter-Strike 2";

    AutomationsEngine engine;
    engine.rules = std::move(compiled.rules);
    uint64_t now = 1'700'000'000'000;
    engine.effects.clock = [&now] { return now += 1500; };
    engine.effects.obs_request = [](const std::string&, const Json&) -> ObsRequestReply {
        return Json{{"sceneItemId", 1}, {"outputActive", true}};
    };
    engine.effects.post = [](const std::string& url, const std::string&, PostTarget target) -> PostOutcome {
        if (target == PostTarget::ThisComputer)
            fuzz::require(url.rfind(kFirebotPresetUrl, 0) == 0 || url == kStreamerbotUrl,
                          "stream-bot calls stay on their fixed addresses");
        else
            fuzz::require(!automations_check_webhook_url(url), "webhooks go only where the policy allows");
        return uint16_t{200};
    };
    engine.effects.save_counters = [](const Json& counters) { (void)json_dump(counters); };
    engine.effects.error_log = [](const std::string&) {};
    // Twice, so that cooldowns and counters meet a second firing.
    automations_handle_event(engine, *event, game);
    automations_handle_event(engine, *event, game);
    for (const AutomationRule& rule : engine.rules)
        (void)json_dump(automations_expand_template(rule.rule, *event, game));
    return 0;
}
