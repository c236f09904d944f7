#pragma once
// The "automations" plugin: user rules and built-in presets that act on bus events (OBS actions,
// counters on the overlay, webhooks, Firebot and Streamer.bot on this PC).
#include <string>
#include <vector>

#include "plugins/automations/engine.h"
#include "plugins/catalogue_info.h"

namespace quorrel {

class AutomationsPlugin : public CataloguePlugin {
public:
    AutomationsPlugin() : CataloguePlugin("automations") {}
    Json default_settings() const override;
    Result<StopHandle> start(PluginContext context) const override;
};

// The three "clip-highlights" rules: save the replay buffer on "multikill", "ace" and "win".
Json automations_clip_preset_rules();

struct CompiledRules {
    std::vector<AutomationRule> rules;  // preset rules first, then user rules
    std::vector<std::string> messages;  // problems, in the order found
};

// Reads "presets" and "rules" from the effective settings and checks every rule.
CompiledRules automations_compile_rules(const Json& settings);

// "{n} rules active" ("1 rule active") when ok, or "bad rules (skipped): {messages}" (not ok).
std::pair<bool, std::string> automations_status_line(const CompiledRules& compiled);

}  // namespace quorrel
