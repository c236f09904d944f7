// The rule check: every message, in the order the checks run.
#include <gtest/gtest.h>

#include "plugins/automations/rules.h"

using namespace quorrel;

namespace {

Json j(const char* text) { return Json::parse(text); }

// Runs the validator at a zero-based position and returns its messages, so every table row
// compares one list where empty means valid. A passing rule must come back equal to the input with
// no messages, and a failing one must carry at least one message. Position 4 is reported as "rule
// 5", because messages number rules from one.
std::vector<std::string> check(const Json& rule, uint64_t position = 0) {
    auto result = automations_validate_rule(rule, position);
    if (result.ok()) {
        EXPECT_EQ(*result.rule, rule);
        EXPECT_TRUE(result.messages.empty());
    } else {
        EXPECT_FALSE(result.messages.empty());
    }
    return result.messages;
}

using Messages = std::vector<std::string>;

}  // namespace

// Comparing the dumped text rather than the parsed values checks that a valid rule is returned
// exactly as given. This includes keys the validator does not know, such as "note" inside the
// action and the nested "extra" object.
TEST(AutomationsRules, ValidRuleComesBackUnchangedWithExtraKeys) {
    Json rule = j(R"({"when":"kill","do":[{"type":"obs.replay","note":1}],"extra":{"x":[1,2]}})");
    auto result = automations_validate_rule(rule, 0);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(json_dump(*result.rule), json_dump(rule));
}

// Each case holds rule text, the zero-based position and the expected messages in order, with an
// empty list for a rule that passes. Messages follow check order, not key order. A rule with
// "source" written before "game" still reports game first.
TEST(AutomationsRules, MessageTable) {
    // A minimal valid do list, shared so that a case shows only the messages of the field it
    // changes.
    const std::string rep = R"("do":[{"type":"obs.replay"}])";
    struct Case {
        std::string rule;
        uint64_t position;
        Messages expected;
    };
    // A valid when, so that cases built on it report nothing about the event type.
    const std::string w = R"("when":"kill",)";
    // Wraps one or more actions in a rule whose other fields are valid, so only action messages
    // remain. Actions are numbered from one, so the second action in a list is reported as "action
    // 2".
    auto act = [&](const std::string& action) { return "{" + w + R"("do":[)" + action + "]}"; };
    // Some cases show limits the messages alone do not. cooldownMs is an inclusive range that
    // allows fractions, so 1.5 and 86400000 pass while 86400000.5 and 1e300 fail. A do list of 11
    // numbers gets only the length message, with no per-action messages. A webhook that has both
    // an http URL and a bad body reports only the URL message. In the final case, an unknown
    // action does not stop the later actions from being checked.
    const Case cases[] = {
        {"[]", 0, {"rule 1: must be an object"}},
        {R"("x")", 0, {"rule 1: must be an object"}},
        {"null", 0, {"rule 1: must be an object"}},
        {R"({"when":"","do":[]})", 4, {"rule 5: when (event type) is required", "rule 5: do must list 1-10 actions"}},
        {"{" + rep + "}", 0, {"rule 1: when (event type) is required"}},
        {R"({"when":3,)" + rep + "}", 0, {"rule 1: when (event type) is required"}},
        {R"({"when":"*",)" + rep + "}", 0, {}},
        {"{" + w + R"("game":null,)" + rep + "}", 0, {"rule 1: game must be text"}},
        {"{" + w + R"("game":"",)" + rep + "}", 0, {"rule 1: game must be text"}},
        {"{" + w + R"("source":1,"game":false,)" + rep + "}", 0, {"rule 1: game must be text", "rule 1: source must be text"}},
        {"{" + w + R"("game":"Dota 2","source":"dota2",)" + rep + "}", 0, {}},
        {"{" + w + R"("match":{"a":true,"b":3,"c":2.5,"d":"x"},)" + rep + "}", 0, {}},
        {"{" + w + R"("match":{},)" + rep + "}", 0, {}},
        {"{" + w + R"("match":{"a":null},)" + rep + "}", 0, {"rule 1: match must be an object of plain values"}},
        {"{" + w + R"("match":{"a":[1]},)" + rep + "}", 0, {"rule 1: match must be an object of plain values"}},
        {"{" + w + R"("match":{"a":{"b":1}},)" + rep + "}", 0, {"rule 1: match must be an object of plain values"}},
        {"{" + w + R"("match":[1],)" + rep + "}", 0, {"rule 1: match must be an object of plain values"}},
        {"{" + w + R"("cooldownMs":0,)" + rep + "}", 0, {}},
        {"{" + w + R"("cooldownMs":1.5,)" + rep + "}", 0, {}},
        {"{" + w + R"("cooldownMs":86400000,)" + rep + "}", 0, {}},
        {"{" + w + R"("cooldownMs":-1,)" + rep + "}", 0, {"rule 1: cooldownMs must be 0-86400000"}},
        {"{" + w + R"("cooldownMs":86400000.5,)" + rep + "}", 0, {"rule 1: cooldownMs must be 0-86400000"}},
        {"{" + w + R"("cooldownMs":1e300,)" + rep + "}", 0, {"rule 1: cooldownMs must be 0-86400000"}},
        {"{" + w + R"("cooldownMs":"5",)" + rep + "}", 0, {"rule 1: cooldownMs must be 0-86400000"}},
        {"{" + w + R"("do":{}})", 0, {"rule 1: do must list 1-10 actions"}},
        {R"({"when":"kill"})", 0, {"rule 1: do must list 1-10 actions"}},
        {"{" + w + R"("do":[1,2,3,4,5,6,7,8,9,10,11]})", 0, {"rule 1: do must list 1-10 actions"}},
        {act(R"({"type":"obs.replay"},{"type":"obs.Scene"})"), 0, {"rule 1: action 2 has an unknown type"}},
        {act(R"("obs.replay")"), 0, {"rule 1: action 1 has an unknown type"}},
        {act(R"({"scene":"x"})"), 0, {"rule 1: action 1 has an unknown type"}},
        {act(R"({"type":"obs.scene"})"), 0, {"rule 1: action 1 (obs.scene): scene is required"}},
        {act(R"({"type":"obs.scene","scene":"BRB"})"), 0, {}},
        {act(R"({"type":"obs.source","scene":"a","source":"b","visible":true})"), 0, {}},
        {act(R"({"type":"obs.source","scene":"a","source":"b","visible":"true"})"), 0,
         {"rule 1: action 1 (obs.source): scene, source and visible (true/false) are required"}},
        {act(R"({"type":"obs.text","input":"a","text":""})"), 0, {}},
        {act(R"({"type":"obs.text","input":"a"})"), 0, {"rule 1: action 1 (obs.text): input and text are required"}},
        {act(R"({"type":"obs.text","input":"a","text":3})"), 0,
         {"rule 1: action 1 (obs.text): input and text are required"}},
        {act(R"({"type":"obs.record.chapter"})"), 0, {}},
        {act(R"({"type":"obs.record.chapter","name":""})"), 0, {"rule 1: action 1 (obs.record.chapter): name must be text"}},
        {act(R"({"type":"obs.record.chapter","name":5})"), 0, {"rule 1: action 1 (obs.record.chapter): name must be text"}},
        {act(R"({"type":"counter","name":"deaths","add":-1000000})"), 0, {}},
        {act(R"({"type":"counter","name":"deaths"})"), 0, {}},
        {act(R"({"type":"counter","name":"deaths","add":1000001})"), 0,
         {"rule 1: action 1 (counter): name is required, add must be a number"}},
        {act(R"({"type":"counter","name":"deaths","add":"1"})"), 0,
         {"rule 1: action 1 (counter): name is required, add must be a number"}},
        {act(R"({"type":"counter","add":1})"), 0, {"rule 1: action 1 (counter): name is required, add must be a number"}},
        {act(R"({"type":"webhook","url":""})"), 0, {"rule 1: action 1 (webhook): url is required"}},
        {act(R"({"type":"webhook","url":"http://x.com/"})"), 0, {"rule 1: action 1 (webhook): webhook must be https"}},
        {act(R"({"type":"webhook","url":"https://u@x.com/"})"), 0,
         {"rule 1: action 1 (webhook): webhook URL must not contain credentials"}},
        {act(R"({"type":"webhook","url":"https://10.0.0.5/"})"), 0,
         {"rule 1: action 1 (webhook): webhook must not point at this computer or the local network"}},
        {act(R"({"type":"webhook","url":"nope"})"), 0, {"rule 1: action 1 (webhook): not a valid URL"}},
        {act(R"({"type":"webhook","url":"https://x.com/","body":3})"), 0,
         {"rule 1: action 1 (webhook): body must be an object or text"}},
        {act(R"({"type":"webhook","url":"http://x.com/","body":3})"), 0, {"rule 1: action 1 (webhook): webhook must be https"}},
        {act(R"({"type":"webhook","url":"https://x.com/","body":""})"), 0, {}},
        {act(R"({"type":"webhook","url":"https://x.com/","body":{}})"), 0, {}},
        {act(R"({"type":"firebot","list":"abc-1"})"), 0, {}},
        {act(R"({"type":"firebot","list":"a b"})"), 0,
         {"rule 1: action 1 (firebot): list is the preset effect list's id (letters, digits and -), from Firebot"}},
        {act(R"({"type":"firebot","list":"a_b"})"), 0,
         {"rule 1: action 1 (firebot): list is the preset effect list's id (letters, digits and -), from Firebot"}},
        {act(R"({"type":"firebot","list":12})"), 0,
         {"rule 1: action 1 (firebot): list is the preset effect list's id (letters, digits and -), from Firebot"}},
        {act(R"({"type":"streamerbot","action":"x.y"})"), 0,
         {"rule 1: action 1 (streamerbot): action is the action's id (letters, digits and -), from Streamer.bot"}},
        // Every kind of problem at once, in check order.
        {R"({"when":"","game":1,"source":2,"match":3,"cooldownMs":-5,"do":[{"type":"x"},{"type":"obs.scene"},{"type":"obs.replay"}]})",
         2,
         {"rule 3: when (event type) is required", "rule 3: game must be text", "rule 3: source must be text",
          "rule 3: match must be an object of plain values", "rule 3: cooldownMs must be 0-86400000",
          "rule 3: action 1 has an unknown type", "rule 3: action 2 (obs.scene): scene is required"}},
    };
    // Each case is parsed, checked and compared in turn, and streaming the rule text makes a
    // failure name the row that broke.
    for (const auto& c : cases) EXPECT_EQ(check(j(c.rule.c_str()), c.position), c.expected) << c.rule;
}

// Text fields are limited by code points, not bytes. Ids are limited to 64 ASCII letters, digits
// and hyphens.
TEST(AutomationsRules, TextCountsCodePointsAndIdLimits) {
    // The rule is built as a Json value rather than text, so long strings need no escaping.
    auto rule_with_when = [](const std::string& when) {
        return Json{{"when", when}, {"do", Json::array({Json{{"type", "obs.replay"}}})}};
    };
    // 1999 characters pass and 2000 fail, so the limit is fewer than 2000.
    EXPECT_TRUE(check(rule_with_when(std::string(1999, 'a'))).empty());
    EXPECT_EQ(check(rule_with_when(std::string(2000, 'a'))), Messages{"rule 1: when (event type) is required"});
    // 1999 two-byte "é" characters make 3998 bytes but only 1999 code points, so the rule passes.
    // This shows the count is by code point.
    std::string e_acute;
    for (int i = 0; i < 1999; ++i) e_acute += "\xC3\xA9";
    EXPECT_TRUE(check(rule_with_when(e_acute)).empty());
    // The 2000th code point crosses the limit, just as the 2000th ASCII character does.
    EXPECT_FALSE(check(rule_with_when(e_acute + "\xC3\xA9")).empty());

    Json id64 = std::string(64, 'a');
    Json id65 = std::string(65, 'a');
    EXPECT_TRUE(automations_is_id(&id64));
    EXPECT_FALSE(automations_is_id(&id65));
    // A 64-character streamerbot action passes the whole rule check.
    Json sb = {{"when", "x"}, {"do", Json::array({Json{{"type", "streamerbot"}, {"action", id64}}})}};
    EXPECT_TRUE(check(sb).empty());
    // A 65-character firebot list produces exactly one message, so the id limit adds no second
    // complaint.
    sb["do"][0] = Json{{"type", "firebot"}, {"list", id65}};
    EXPECT_EQ(check(sb).size(), 1u);
    Json nothing;
    // Both helpers take a pointer, and a null pointer counts as neither text nor an id.
    EXPECT_FALSE(automations_is_text(nullptr));
    EXPECT_FALSE(automations_is_id(nullptr));
    // "é" is a letter, yet the id check refuses it because only ASCII characters are accepted.
    Json non_ascii = "ab\xC3\xA9";
    EXPECT_FALSE(automations_is_id(&non_ascii));
}
