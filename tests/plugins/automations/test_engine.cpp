// Compiling the settings into rules, the status line, and matching events against rules.
#include <gtest/gtest.h>

#include "plugins/automations/automations_plugin.h"
#include "plugins/automations/engine.h"

using namespace quorrel;

namespace {

CompiledRules compile(const char* settings) { return automations_compile_rules(Json::parse(settings)); }

std::vector<std::string> labels(const CompiledRules& c) {
    std::vector<std::string> out;
    for (const auto& r : c.rules) out.push_back(r.label);
    return out;
}

Event event(const char* type, const char* source = "cs2", std::optional<Json> data = std::nullopt) {
    Event e;
    e.id = 1;
    e.type = type;
    e.source = source;
    e.title = "T";
    e.data = std::move(data);
    return e;
}

// An engine whose effects record what they are asked to do.
struct TestEngine {
    AutomationsEngine engine;
    std::vector<std::string> log;      // error lines
    std::vector<std::string> actions;  // request types and post URLs, in order
    uint64_t now = 1000000;

    explicit TestEngine(const char* settings) {
        engine.rules = automations_compile_rules(Json::parse(settings)).rules;
        auto& fx = engine.effects;
        fx.obs_request = [this](const std::string& type, const Json&) -> ObsRequestReply {
            actions.push_back(type);
            if (type == "SetCurrentProgramScene") return make_error("OBS is not connected");
            if (type == "GetReplayBufferStatus") return Json{{"outputActive", true}};
            return Json::object();
        };
        fx.post = [this](const std::string& url, const std::string&, PostTarget) -> PostOutcome {
            actions.push_back(url);
            return uint16_t(200);
        };
        fx.clock = [this] { return now; };
        fx.save_counters = [this](const Json& c) { actions.push_back("save " + json_dump(c)); };
        fx.error_log = [this](const std::string& line) { log.push_back(line); };
    }
    void handle(const Event& e, const std::string& game = "") { automations_handle_event(engine, e, game); }
};

}  // namespace

TEST(AutomationsEngine, PresetsAndRulesCompileInOrder) {
    auto c = compile(R"({"presets":["clip-highlights","brb-on-game-end"],
                          "rules":[{"when":"kill","do":[{"type":"obs.replay"}]}]})");
    EXPECT_EQ(labels(c), (std::vector<std::string>{"preset:clip-highlights:0", "preset:clip-highlights:1",
                                                   "preset:clip-highlights:2", "preset:brb-on-game-end:0", "rule:0"}));
    EXPECT_EQ(json_dump(c.rules[2].rule), R"({"when":"win","cooldownMs":30000,"do":[{"type":"obs.replay"}]})");
    EXPECT_EQ(json_dump(c.rules[3].rule), R"({"when":"game.end","cooldownMs":10000,"do":[{"type":"obs.scene","scene":"BRB"}]})");
    EXPECT_EQ(automations_status_line(c).second, "5 rules active");
    EXPECT_EQ(automations_status_line(compile(R"({"rules":[{"when":"a","do":[{"type":"obs.replay"}]}]})")).second,
              "1 rule active");

    auto brb = compile(R"({"presets":["brb-on-game-end"],"brbScene":"Be right back"})");
    EXPECT_EQ(brb.rules[0].rule["do"][0]["scene"], "Be right back");
    for (const char* s : {R"({"presets":["brb-on-game-end"],"brbScene":""})", R"({"presets":["brb-on-game-end"],"brbScene":5})",
                          R"({"presets":["brb-on-game-end"]})"})
        EXPECT_EQ(compile(s).rules[0].rule["do"][0]["scene"], "BRB");
    auto twice = compile(R"({"presets":["discord-win","discord-win"],"discordWebhook":"https://example.com/x"})");
    EXPECT_EQ(labels(twice), (std::vector<std::string>{"preset:discord-win:0", "preset:discord-win:0"}));
    EXPECT_EQ(json_dump(twice.rules[0].rule),
              R"({"when":"win","cooldownMs":30000,"do":[{"type":"webhook","url":"https://example.com/x","body":{"content":"{game}: {title}"}}]})");
    EXPECT_TRUE(compile(R"({"presets":"clip-highlights"})").rules.empty());
    EXPECT_TRUE(compile(R"({"presets":"clip-highlights"})").messages.empty());
}

TEST(AutomationsEngine, MessagesAndStatusLine) {
    auto c = compile(R"({"presets":["Clip-Highlights","discord-win",3],
                          "rules":[{"when":"kill","do":[]},{"when":"x","do":[{"type":"obs.replay"}]}]})");
    EXPECT_EQ(c.messages, (std::vector<std::string>{"unknown preset \"Clip-Highlights\"",
                                                     "preset discord-win: action 1 (webhook): url is required",
                                                     "unknown preset \"3\"", "rule 1: do must list 1-10 actions"}));
    EXPECT_EQ(labels(c), std::vector<std::string>{"rule:1"});
    EXPECT_EQ(automations_status_line(c),
              std::make_pair(false, std::string("bad rules (skipped): unknown preset \"Clip-Highlights\" | preset discord-win: "
                                                "action 1 (webhook): url is required | unknown preset \"3\" | rule 1: do must list 1-10 actions")));
    EXPECT_EQ(compile(R"({"rules":{}})").messages, std::vector<std::string>{"rules must be a list"});
    EXPECT_EQ(compile(R"({"rules":null})").messages, std::vector<std::string>{"rules must be a list"});

    Json many = {{"rules", Json::array()}};
    for (int i = 0; i < 101; ++i) many["rules"].push_back(Json{{"when", "e"}, {"do", Json::array({Json{{"type", "obs.replay"}}})}});
    many["rules"][100] = 5;  // never checked
    auto m = automations_compile_rules(many);
    EXPECT_EQ(m.messages, std::vector<std::string>{"at most 100 rules"});
    EXPECT_EQ(m.rules.size(), 100u);
    EXPECT_EQ(m.rules.back().label, "rule:99");
}

TEST(AutomationsEngine, MatchingTable) {
    struct Case {
        const char* rule;
        Event event;
        std::string game;
        bool fires;
    };
    Json stats3 = Json::parse(R"({"stats":{"kills":3.0}})");
    const Case cases[] = {
        {R"({"when":"kill"})", event("kill"), "", true},
        {R"({"when":"kill"})", event("Kill"), "", false},
        {R"({"when":"*"})", event("anything"), "", true},
        {R"({"when":"*"})", event("highlight", "automations"), "", false},
        {R"({"when":"kill","source":"cs2"})", event("kill", "cs2"), "", true},
        {R"({"when":"kill","source":"CS2"})", event("kill", "cs2"), "", false},
        {R"({"when":"kill","source":5})", event("kill", "dota2"), "", true},
        {R"({"when":"kill","game":"counter-strike 2"})", event("kill"), "Counter-Strike 2", true},
        {R"({"when":"kill","game":"ΟΔΟΣ"})", event("kill"), "οδος", true},
        {R"({"when":"kill","game":"Counter"})", event("kill"), "Counter-Strike 2", false},
        {R"({"when":"kill","game":"Dota 2"})", event("kill"), "", false},
        {R"({"when":"kill","match":{"stats.kills":3}})", event("kill", "cs2", stats3), "", true},
        {R"({"when":"kill","match":{"stats.kills":"3"}})", event("kill", "cs2", stats3), "", false},
        {R"({"when":"kill","match":{"stats.kills":3}})", event("kill", "cs2", Json::parse(R"({"stats":{"kills":"3"}})")), "", false},
        {R"({"when":"kill","match":{"stats.kills":3}})", event("kill"), "", false},
        {R"({"when":"kill","match":{"a":true,"b":"x"}})", event("kill", "cs2", Json::parse(R"({"a":true,"b":"x"})")), "", true},
        {R"({"when":"kill","match":{"a":true,"b":"y"}})", event("kill", "cs2", Json::parse(R"({"a":true,"b":"x"})")), "", false},
        {R"({"when":"kill","match":{}})", event("kill"), "", true},
        {R"({"when":"kill","match":[1]})", event("kill"), "", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(automations_rule_matches(Json::parse(c.rule), c.event, c.game), c.fires) << c.rule << " " << c.event.type;
}

TEST(AutomationsEngine, FiresInOrderLogsFailuresAndHoldsCooldowns) {
    TestEngine t(R"({"rules":[
        {"when":"kill","cooldownMs":5000,"do":[{"type":"obs.scene","scene":"X"},{"type":"counter","name":"kills"}]},
        {"when":"kill","do":[{"type":"firebot","list":"a"}]}]})");
    t.handle(event("kill"));
    EXPECT_EQ(t.actions, (std::vector<std::string>{"SetCurrentProgramScene", "save {\"kills\":1}",
                                                   "http://127.0.0.1:7472/api/v1/effects/preset/a"}));
    EXPECT_EQ(t.log, std::vector<std::string>{"rule:0 obs.scene: OBS is not connected"});
    t.actions.clear();
    t.now += 4999;
    t.handle(event("kill"));
    EXPECT_EQ(t.actions, std::vector<std::string>{"http://127.0.0.1:7472/api/v1/effects/preset/a"});
    t.actions.clear();
    t.now += 1;  // exactly the cooldown after the first firing
    t.handle(event("kill"));
    EXPECT_EQ(t.actions.size(), 3u);
}

TEST(AutomationsEngine, PresetCopiesShareOneCooldown) {
    TestEngine t(R"({"presets":["clip-highlights","clip-highlights"]})");
    t.handle(event("multikill"));
    EXPECT_EQ(t.actions, (std::vector<std::string>{"GetReplayBufferStatus", "SaveReplayBuffer"}));
    t.now += 10000;
    t.handle(event("multikill"));
    t.handle(event("ace"));
    EXPECT_EQ(t.actions.size(), 4u);  // the second multikill is held back, the ace fires
}

TEST(AutomationsEngine, StoppedEngineActsNoMore) {
    TestEngine t(R"({"rules":[{"when":"kill","do":[{"type":"counter","name":"a"},{"type":"counter","name":"b"}]}]})");
    // The flag set while an action runs: the rest of the rule is not run.
    t.engine.effects.save_counters = [&](const Json&) {
        t.actions.push_back("save");
        t.engine.stop.request_stop();
    };
    t.handle(event("kill"));
    EXPECT_EQ(t.actions, std::vector<std::string>{"save"});
    t.handle(event("kill"));
    EXPECT_EQ(t.actions.size(), 1u);
}

// A failed action shows in the status line, after the rules count and not ok, naming the rule as
// the rule check does, the action and the error; it stays until that action succeeds again.
TEST(AutomationsEngine, AFailingActionShowsInTheStatusUntilItSucceedsAgain) {
    TestEngine t(R"({"presets":["brb-on-game-end"],"rules":[
        {"when":"kill","do":[{"type":"counter","name":"kills"},{"type":"obs.scene","scene":"Cam"}]},
        {"when":"death","do":[{"type":"obs.scene","scene":"Dead"}]}]})");
    t.engine.start_status = "3 rules active";
    std::string refusal = "OBS is not connected";
    t.engine.effects.obs_request = [&](const std::string& type, const Json&) -> ObsRequestReply {
        t.actions.push_back(type);
        if (!refusal.empty()) return make_error(refusal);
        return Json::object();
    };
    auto status = [&] {
        auto statuses = bus_snapshot(t.engine.bus).statuses;
        auto found = statuses.find("automations");
        if (found == statuses.end()) return std::string("none");
        return std::string(found->second.ok ? "ok " : "not ok ") + found->second.message;
    };
    const std::string rule1 = "rule 1: action 2 (obs.scene) failed: ";
    const std::string preset = "preset brb-on-game-end: action 1 (obs.scene) failed: ";

    t.handle(event("kill"));
    EXPECT_EQ(status(), "not ok 3 rules active \u00b7 " + rule1 + "OBS is not connected");
    refusal = "No source was found by the name of `BRB`.";
    t.handle(event("game.end", "core"));
    EXPECT_EQ(status(), "not ok 3 rules active \u00b7 " + preset + refusal + " | " + rule1 + "OBS is not connected");
    refusal.clear();
    t.handle(event("kill"));  // its counter succeeded before, but only its scene switch clears it
    EXPECT_EQ(status(), "not ok 3 rules active \u00b7 " + preset + "No source was found by the name of `BRB`.");
    t.handle(event("death"));  // succeeds without ever having failed: nothing changes
    EXPECT_EQ(status(), "not ok 3 rules active \u00b7 " + preset + "No source was found by the name of `BRB`.");
    t.now += 10000;  // the preset's cooldown
    t.handle(event("game.end", "core"));
    EXPECT_EQ(status(), "ok 3 rules active");
}

// A rule keeps its cooldown however the list around it changes: it is known by what it says, not by
// its place. A changed rule is a new rule; identical rules are told apart by their order among
// themselves, and the copies of a preset named twice are one rule.
TEST(AutomationsEngine, ACooldownIsKeptByWhatTheRuleSays) {
    const char* kill = R"({"when":"kill","cooldownMs":5000,"do":[{"type":"counter","name":"k"}]})";
    const char* death = R"({"when":"death","do":[{"type":"obs.replay"}]})";
    auto key = [](const std::string& settings, size_t index) {
        return compile(settings.c_str()).rules.at(index).cooldown_key;
    };
    const std::string alone = key(std::string(R"({"rules":[)") + kill + "]}", 0);
    struct Case {
        std::string settings;
        size_t index;
        bool same;
    };
    const Case cases[] = {
        {std::string(R"({"rules":[)") + death + "," + kill + "]}", 1, true},  // another rule inserted before it
        {std::string(R"({"rules":[)") + kill + "," + death + "]}", 0, true},  // one added after it
        {std::string(R"({"rules":[)") + death + "]}", 0, false},              // another rule in its place
        // The same rule with its keys in another order.
        {R"({"rules":[{"do":[{"name":"k","type":"counter"}],"cooldownMs":5000,"when":"kill"}]})", 0, true},
        {R"({"rules":[{"when":"kill","cooldownMs":6000,"do":[{"type":"counter","name":"k"}]}]})", 0, false},
        {R"({"rules":[{"when":"kill","cooldownMs":5000,"do":[{"type":"counter","name":"k2"}]}]})", 0, false},
        // Its identical twin after it is another rule; the first of the two is still this one.
        {std::string(R"({"rules":[)") + kill + "," + kill + "]}", 0, true},
        {std::string(R"({"rules":[)") + kill + "," + kill + "]}", 1, false},
    };
    for (const auto& c : cases) EXPECT_EQ(key(c.settings, c.index) == alone, c.same) << c.settings << " #" << c.index;
    // A preset's rule and a rule of the same text of the user's are two rules.
    const auto presets = compile(R"({"presets":["clip-highlights"],
        "rules":[{"when":"win","cooldownMs":30000,"do":[{"type":"obs.replay"}]}]})");
    EXPECT_NE(presets.rules[2].cooldown_key, presets.rules[3].cooldown_key);
    const auto twice = compile(R"({"presets":["clip-highlights","clip-highlights"]})");
    EXPECT_EQ(twice.rules[0].cooldown_key, twice.rules[3].cooldown_key);
    EXPECT_NE(compile(R"({"presets":["brb-on-game-end"],"brbScene":"A"})").rules[0].cooldown_key,
              compile(R"({"presets":["brb-on-game-end"],"brbScene":"B"})").rules[0].cooldown_key);
}

// Identical rules each keep a cooldown of their own: both fire once, then both are held back.
TEST(AutomationsEngine, IdenticalRulesFireEachOnce) {
    TestEngine t(R"({"rules":[{"when":"kill","cooldownMs":5000,"do":[{"type":"counter","name":"k"}]},
                              {"when":"kill","cooldownMs":5000,"do":[{"type":"counter","name":"k"}]}]})");
    t.handle(event("kill"));
    t.handle(event("kill"));
    EXPECT_EQ(t.actions, (std::vector<std::string>{"save {\"k\":1}", "save {\"k\":2}"}));
}

// The event counts as cut short only when the stop left one of its actions unrun (or ended the one
// in flight): a stop that comes as the last action ends, or while only rules that do not fire are
// left, cuts nothing.
TEST(AutomationsEngine, AStopAfterTheLastActionCutsNothing) {
    struct Case {
        const char* settings;
        bool reply_ok;  // how the scene switch during which the stop comes ends
        bool whole;
    };
    const Case cases[] = {
        {R"({"rules":[{"when":"kill","do":[{"type":"obs.scene","scene":"A"}]},
                      {"when":"marker","do":[{"type":"counter","name":"m"}]}]})",
         true, true},
        {R"({"rules":[{"when":"kill","do":[{"type":"obs.scene","scene":"A"}]}]})", false, false},
        {R"({"rules":[{"when":"kill","do":[{"type":"obs.scene","scene":"A"},{"type":"counter","name":"k"}]}]})", true,
         false},
        {R"({"rules":[{"when":"kill","do":[{"type":"obs.scene","scene":"A"}]},
                      {"when":"kill","do":[{"type":"counter","name":"k"}]}]})",
         true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        TestEngine t(c.settings);
        t.engine.effects.obs_request = [&](const std::string& type, const Json&) -> ObsRequestReply {
            t.actions.push_back(type);
            t.engine.stop.request_stop();
            if (c.reply_ok) return Json::object();
            return make_error("OBS " + type + " cancelled");
        };
        EXPECT_EQ(automations_handle_event(t.engine, event("kill"), ""), c.whole);
        EXPECT_EQ(t.actions, std::vector<std::string>{"SetCurrentProgramScene"});
        EXPECT_TRUE(t.log.empty());
    }
}
