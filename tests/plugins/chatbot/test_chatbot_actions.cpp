// The test and play buttons: their labels, and the one "chat.test" event each publishes.
#include <gtest/gtest.h>

#include "plugins/chatbot/chatbot_actions.h"
#include "plugins/chatbot/chatbot_plugin.h"
#include "plugins/chatbot/chatbot_rules.h"
#include "util/channel.h"

namespace quorrel {
namespace {

// Keeps only each entry's label, in the order chatbot_build_test_actions returns them.
std::vector<std::string> labels(const Json& settings) {
    std::vector<std::string> out;
    for (const auto& entry : chatbot_build_test_actions(settings)) out.push_back(entry.label);
    return out;
}

// Builds count rules numbered from 1: {"command": "!c<i>"} for "commands" and {"min": i} for any
// other key, so numbered("bits", 3) gives [{"min":1},{"min":2},{"min":3}].
Json numbered(const char* key, int count) {
    Json list = Json::array();
    for (int i = 1; i <= count; ++i)
        list.push_back(std::string(key) == "commands" ? Json{{"command", "!c" + std::to_string(i)}} : Json{{"min", i}});
    return list;
}

TEST(ChatbotActions, TestLabelsInOrder) {
    // The defaults give one button per command rule, then one per bits rule, then one for the
    // first reward, each labelled with the kind of effect it shows.
    const Json defaults = chatbot_default_settings();
    EXPECT_EQ(labels(defaults),
              (std::vector<std::string>{"Test !scare (jumpscare)", "Test !blood (blood)", "Test !hands (blood-hand)",
                                        "Test !fog (fog)", "Test !challenge (challenge)", "Test 100 bits (slash)",
                                        "Test 500 bits (crack)", "Test reward (blood-hand)"}));
    struct Case {
        const char* name;
        Json commands, bits, rewards;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"odd command characters are dropped",
         Json::array({Json{{"command", "!Sc%re me"}, {"screen", "fog"}}}),
         Json::array(),
         Json::array(),
         {"Test !Screme (fog)"}},
        {"no command, screen or challenge", Json::array({Json::object()}), nullptr, nullptr, {"Test  (pop-up)"}},
        {"command cut to 26 characters",
         Json::array({Json{{"command", "!" + std::string(30, 'a')}}}),
         nullptr,
         nullptr,
         {"Test !" + std::string(25, 'a') + " (pop-up)"}},
        {"bits without min count as 1; a negative min too",
         nullptr,
         Json::array({Json::object(), Json{{"min", -4}}, Json{{"min", 0}}}),
         nullptr,
         {"Test 1 bit (pop-up)", "Test 1 bit (pop-up)", "Test 0 bits (pop-up)"}},
        {"only the first reward",
         nullptr,
         nullptr,
         Json::array({Json{{"screen", "fog"}}, Json{{"screen", "crack"}}}),
         {"Test reward (fog)"}},
        {"lists that are not arrays", Json::object(), "x", Json::object(), {}},
    };
    // A fresh object per case, and a null member stands for an absent key, so only the lists a
    // case names reach the settings.
    for (const auto& c : cases) {
        Json settings = Json::object();
        if (!c.commands.is_null()) settings["commands"] = c.commands;
        if (!c.bits.is_null()) settings["bits"] = c.bits;
        if (!c.rewards.is_null()) settings["rewards"] = c.rewards;
        EXPECT_EQ(labels(settings), c.expected) << c.name;
    }

    // 20 commands and 10 bits rules: the commands, then the first four bits rules, no reward.
    Json many{{"commands", numbered("commands", 20)},
              {"bits", numbered("bits", 10)},
              {"rewards", Json::array({Json::object()})}};
    auto entries = labels(many);
    // 20 commands plus 4 bits rules make 24 entries, so the list stops at 24 and the reward,
    // though present, gets no button.
    ASSERT_EQ(entries.size(), 24u);
    // Index 19 is the last command and index 23 the fourth bits rule, min 4, which shows the
    // commands fill the list before any bits rule.
    EXPECT_EQ(entries[19], "Test !c20 (pop-up)");
    EXPECT_EQ(entries[23], "Test 4 bits (pop-up)");
    // Letters, digits, "_" and "!" are kept with their case and everything else is dropped, then
    // the result is cut to 4: "!a-b_C9 x" becomes "!ab_C9x", then "!ab_".
    EXPECT_EQ(chatbot_keep_command_chars("!a-b_C9 x", 4), "!ab_");
}

// The one event a button publishes, in its stream form without id and time.
std::string published(Receiver<EventPtr>& events) {
    // try_recv does not wait, so only events already on the bus count; a second read tells one
    // published event from several, consuming the extra one if present.
    EventPtr event;
    if (events.try_recv(event) != RecvStatus::Value) return "none";
    Json shown = json_parse(serialize_event(*event)).value_or(Json());
    shown.erase("id");
    shown.erase("at");
    EventPtr more;
    if (events.try_recv(more) == RecvStatus::Value) return "more than one event";
    return json_dump(shown);
}

TEST(ChatbotActions, EachButtonPublishesOneTestEvent) {
    Bus bus;
    // Subscribing before any button is pressed queues the button events for published.
    auto events = bus_subscribe(bus);
    Json settings = chatbot_default_settings();
    settings["paused"] = true;  // buttons play all the same

    // Every button speaks for the user "You"; the play button titles the event with the effect id.
    EXPECT_EQ(chatbot_play_effect_action("fog", settings, "chatbot", bus), "sent to the overlay");
    EXPECT_EQ(
        published(events),
        R"({"type":"chat.test","source":"chatbot","title":"You played fog","data":{"user":"You","screen":"fog"}})");
    EXPECT_EQ(chatbot_play_action_name("fog"), "Play fog");

    // The first default command is !scare: subscribers only, 300 s cooldown, jumpscare screen.
    const Json& scare = settings["commands"][0];
    EXPECT_EQ(chatbot_test_rule_action(scare, settings, "chatbot", bus), "sent to the overlay");
    EXPECT_EQ(
        published(events),
        R"({"type":"chat.test","source":"chatbot","title":"You sent a scare","data":{"user":"You","screen":"jumpscare"}})");
    // Again at once: buttons know no cooldown.
    chatbot_test_rule_action(scare, settings, "chatbot", bus);
    EXPECT_NE(published(events), "none");

    // The second default bits rule has min 500, and the test fills {bits} with that min, giving
    // "You cheered 500".
    chatbot_test_rule_action(settings["bits"][1], settings, "chatbot", bus);
    EXPECT_EQ(
        published(events),
        R"({"type":"chat.test","source":"chatbot","title":"You cheered 500","data":{"user":"You","screen":"crack"}})");
    // This rule has no min, so {bits} becomes 0, and sound false is copied into data.
    chatbot_test_rule_action(Json{{"title", "{user} cheered {bits}"}, {"sound", false}, {"screen", "crack"}}, settings,
                             "chatbot", bus);
    EXPECT_EQ(
        published(events),
        R"({"type":"chat.test","source":"chatbot","title":"You cheered 0","data":{"user":"You","screen":"crack","sound":false}})");

    // The default challenge rule: one of the four challenges, for 10 minutes.
    chatbot_test_rule_action(settings["commands"][4], settings, "chatbot", bus);
    // The fifth default command is the challenge rule; the challenge it draws depends on the time,
    // so it is compared against the whole list, not one text.
    EventPtr shared;
    ASSERT_EQ(events.try_recv(shared), RecvStatus::Value);
    const Event& event = *shared;
    EXPECT_EQ(event.type, "chat.test");
    EXPECT_EQ(event.title, "Challenge from You");
    ASSERT_TRUE(event.text && event.data);
    bool known = false;
    for (const auto& challenge : settings["challenges"]) known = known || challenge == *event.text;
    EXPECT_TRUE(known) << *event.text;
    // The 10 minutes come from the default challengeMinutes.
    EXPECT_EQ(json_dump((*event.data)["challenge"]), json_dump(Json{{"text", *event.text}, {"minutes", 10}}));
}

}  // namespace
}  // namespace quorrel
