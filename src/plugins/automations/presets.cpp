/*
 * Compiles the automations settings into the rule list the plugin runs. Each named preset is
 * expanded into rule JSON by preset_rules, and each user rule is taken from the "rules" list.
 * Every rule goes through automations_validate_rule and gets a cooldown key. Preset rules go into
 * out.rules first, then user rules in list order. Every problem found becomes one message, and
 * automations_status_line folds those messages into the plugin's status text.
 */
#include "plugins/automations/automations_plugin.h"

#include <map>

#include "plugins/automations/rules.h"
#include "plugins/automations/templates.h"
#include "util/strings.h"

namespace quorrel {
namespace {

// Caps the user "rules" list only; rules that come from presets are not counted against it.
constexpr size_t kMaxRules = 100;

// One rule with a single action; the action is moved into the "do" list.
Json rule_object(const char* when, int cooldown_ms, Json action) {
    return Json{{"when", when}, {"cooldownMs", cooldown_ms}, {"do", Json::array({std::move(action)})}};
}

// The rules a preset stands for; nothing for an unknown name.
std::optional<Json> preset_rules(const std::string& name, const Json& settings) {
    // The replay-clip preset shares its rules with automations_clip_preset_rules.
    if (name == "clip-highlights") return automations_clip_preset_rules();
    if (name == "brb-on-game-end") {
        std::string scene = "BRB";
        // The setting is used only when it is a non-empty string; a number, an empty string or no
        // setting at all leaves "BRB".
        if (auto it = settings.find("brbScene"); it != settings.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
            scene = it->get<std::string>();
        return Json::array({rule_object("game.end", 10000, Json{{"type", "obs.scene"}, {"scene", scene}})});
    }
    if (name == "discord-win") {
        // Any non-null setting is copied as is. Without one the URL stays "", which fails the "url
        // is required" check, so the preset produces a message instead of a rule.
        Json url = "";
        if (auto it = settings.find("discordWebhook"); it != settings.end() && !it->is_null()) url = *it;
        // The body's placeholders are filled from the triggering event by the template expansion.
        Json action = {{"type", "webhook"}, {"url", url}, {"body", Json{{"content", "{game}: {title}"}}}};
        return Json::array({rule_object("win", 30000, std::move(action))});
    }
    return std::nullopt;
}

// The separator goes only between parts, so one part comes back unchanged and an empty list gives
// "".
std::string join(const std::vector<std::string>& parts, const char* separator) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? separator : "") + parts[i];
    return out;
}

}  // namespace

// Three rules, one for each of the event types multikill, ace and win; each saves a replay with a
// 30 s cooldown.
Json automations_clip_preset_rules() {
    Json rules = Json::array();
    for (const char* type : {"multikill", "ace", "win"})
        rules.push_back(rule_object(type, 30000, Json{{"type", "obs.replay"}}));
    return rules;
}

CompiledRules automations_compile_rules(const Json& settings) {
    CompiledRules out;
    // Pointing at an empty array lets the user-rule loop below run zero times when "rules" is
    // missing or is not a list.
    const Json no_rules = Json::array();
    const Json* rules = &no_rules;
    if (auto it = settings.find("rules"); it != settings.end()) {
        // A "rules" value that is not a list adds a message, and no user rule is compiled.
        if (!it->is_array()) out.messages.push_back("rules must be a list");
        else {
            rules = &*it;
            if (rules->size() > kMaxRules) out.messages.push_back("at most " + std::to_string(kMaxRules) + " rules");
        }
    }
    // A "presets" value that is not a list is skipped without any message.
    if (auto it = settings.find("presets"); it != settings.end() && it->is_array()) {
        for (const Json& entry : *it) {
            // Entries are turned into text first, so a number entry 5 becomes the name "5" and is
            // reported as an unknown preset.
            const std::string name = automations_value_to_text(entry);
            auto preset = preset_rules(name, settings);
            if (!preset) {
                out.messages.push_back("unknown preset \"" + name + "\"");
                continue;
            }
            for (size_t i = 0; i < preset->size(); ++i) {
                RuleCheck check = automations_validate_rule((*preset)[i], i);
                if (check.ok()) {
                    // The key carries the preset's label and a twin count of 0. Preset rules are
                    // not counted for twins the way user rules are.
                    std::string key = automations_cooldown_key("preset " + name, *check.rule, 0);
                    // Example: the first clip-highlights rule gets the id
                    // "preset:clip-highlights:0" and the label "preset clip-highlights".
                    out.rules.push_back({"preset:" + name + ":" + std::to_string(i), std::move(*check.rule),
                                         "preset " + name, std::move(key)});
                    continue;
                }
                // Only the first message of a failed preset rule is kept, with its "rule N: "
                // prefix removed. For example, "rule 1: action 1 (webhook): url is required"
                // becomes "preset discord-win: action 1 (webhook): url is required".
                const std::string& first = check.messages.front();
                size_t cut = first.find(": ");
                out.messages.push_back("preset " + name + ": " + (cut == std::string::npos ? first : first.substr(cut + 2)));
            }
        }
    }
    // How many identical rules came before each rule, so that twins keep their cooldowns apart.
    std::map<std::string, size_t> seen;
    // Rules past the limit are neither checked nor compiled; the size message above already
    // reports them.
    for (size_t i = 0; i < rules->size() && i < kMaxRules; ++i) {
        RuleCheck check = automations_validate_rule((*rules)[i], i);
        if (!check.ok()) {
            out.messages.insert(out.messages.end(), check.messages.begin(), check.messages.end());
            continue;
        }
        // The count is looked up by the twin-0 key, so the first identical rule gets 0 and the
        // next gets 1. Example: identical rules at positions 0 and 3 end with different keys.
        const size_t twins = seen[automations_cooldown_key("rule", *check.rule, 0)]++;
        std::string key = automations_cooldown_key("rule", *check.rule, twins);
        out.rules.push_back(
            {"rule:" + std::to_string(i), std::move(*check.rule), "rule " + std::to_string(i + 1), std::move(key)});
    }
    return out;
}

// The flag is true only when no message at all was collected. Rules that passed are still compiled
// and run when the flag is false.
std::pair<bool, std::string> automations_status_line(const CompiledRules& compiled) {
    if (compiled.messages.empty()) {
        return {true, count_text(compiled.rules.size(), "rule", "rules") + " active"};
    }
    // Messages come from presets and rules alike and are joined in the order they were found.
    return {false, "bad rules (skipped): " + join(compiled.messages, " | ")};
}

}  // namespace quorrel
