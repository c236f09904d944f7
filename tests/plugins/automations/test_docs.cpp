// docs/automations.md is what users write their rules from: every JSON example in it must pass the
// plugin's own rule check, and every action type and preset must be shown, so the page cannot
// drift from the code.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "build_paths.h"
#include "peers/temp_folder.h"
#include "plugins/automations/automations_plugin.h"
#include "plugins/automations/rules.h"
#include "util/json.h"

using namespace quorrel;

namespace {

// The text of every block fenced with ```json.
std::vector<std::string> json_blocks(const std::string& page) {
    std::vector<std::string> blocks;
    const std::string open = "```json\n";
    for (size_t at = page.find(open); at != std::string::npos; at = page.find(open, at)) {
        const size_t begin = at + open.size();
        const size_t end = page.find("\n```", begin);
        if (end == std::string::npos) break;
        blocks.push_back(page.substr(begin, end - begin));
        at = end;
    }
    return blocks;
}

}  // namespace

TEST(AutomationsDocs, EveryExampleIsAcceptedAndEveryActionAndPresetIsShown) {
    const std::string page = peers::read_whole_file(std::string(build_paths::source_dir) + "/docs/automations.md");
    ASSERT_FALSE(page.empty());
    const auto blocks = json_blocks(page);
    ASSERT_GE(blocks.size(), 9u);

    std::set<std::string> action_types;
    std::set<std::string> presets;
    for (const auto& block : blocks) {
        SCOPED_TRACE(block);
        auto parsed = json_parse_with_error(block);
        ASSERT_TRUE(parsed) << parsed.error();
        ASSERT_TRUE(parsed->is_object());
        std::vector<Json> rules;
        if (parsed->contains("when")) {
            // One rule, checked as the first of a list.
            RuleCheck check = automations_validate_rule(*parsed, 0);
            EXPECT_TRUE(check.ok()) << (check.messages.empty() ? "" : check.messages.front());
            rules.push_back(*parsed);
        } else {
            // A settings object: compiled as the plugin does at start.
            ASSERT_TRUE(parsed->contains("rules") || parsed->contains("presets"));
            CompiledRules compiled = automations_compile_rules(*parsed);
            EXPECT_TRUE(compiled.messages.empty()) << compiled.messages.front();
            EXPECT_EQ(automations_status_line(compiled).first, true);
            for (const auto& rule : compiled.rules) rules.push_back(rule.rule);
            if (const Json* names = json_find(*parsed, "presets"))
                for (const auto& name : *names) presets.insert(name.get<std::string>());
        }
        for (const auto& rule : rules)
            for (const auto& action : rule["do"]) action_types.insert(action["type"].get<std::string>());
    }
    const std::set<std::string> all_types = {"obs.scene", "obs.source", "obs.text", "obs.replay", "obs.record.chapter",
                                             "counter",   "webhook",    "firebot",  "streamerbot"};
    EXPECT_EQ(action_types, all_types);
    EXPECT_EQ(presets, (std::set<std::string>{"clip-highlights", "brb-on-game-end", "discord-win"}));
    // Each action has its own heading.
    for (const auto& type : all_types) EXPECT_NE(page.find("\n### " + type + "\n"), std::string::npos) << type;
}
