// The chat bot's start and worker: the channel check, the website's effects list, the buttons it
// registers, and a stop that ends the worker promptly. The website and Twitch chat are local fakes.
#include <gtest/gtest.h>

#include "peers/fake_irc_server.h"
#include "peers/fake_site.h"
#include "peers/wait_until.h"
#include "plugins/chatbot/chatbot_fixture.h"

namespace quorrel {
namespace {

using namespace std::chrono_literals;
using namespace testing_chatbot;

// The cases pin down how chatbot_channel_from_settings reads "channel". Surrounding whitespace and
// leading '#' (one or two here) are removed, and the rest is lowercased. The result must then be 3
// to 25 letters, digits or underscores. Traced: "  #MyChannel " trims to "#MyChannel", loses the
// '#' and lowercases to "mychannel". "# abc" still has a space after its '#' is removed, so it is
// refused. A non-string value such as 7 is refused too.
TEST(ChatbotStart, ChannelSettings) {
    struct Case {
        Json channel;
        const char* expected;  // "" for refused
    };
    const Case cases[] = {
        {"  #MyChannel ", "mychannel"},
        {"##ab_c", "ab_c"},
        {"abc", "abc"},
        {std::string(25, 'a'), "aaaaaaaaaaaaaaaaaaaaaaaaa"},
        {"ab", ""},
        {std::string(26, 'a'), ""},
        {"my-channel", ""},
        {"# abc", ""},
        {"", ""},
        {7, ""},
        {"\xC3\xA9t\xC3\xA9", ""},
        {"\xE2\x80\x83#Ann_99\xE3\x80\x80", "ann_99"},
    };
    // value_or("") folds a refusal into "", so one comparison checks both outcomes. The dumped
    // JSON labels a failing case, including the numeric entry.
    for (const auto& c : cases)
        EXPECT_EQ(chatbot_channel_from_settings(Json{{"channel", c.channel}}).value_or(""), c.expected)
            << json_dump(c.channel);
}

// A channel that fails the check makes chatbot_start return its error before any work. No
// connection reaches the chat server within half a second, and no "chatbot" buttons are
// registered.
TEST(ChatbotStart, ABadChannelStartsNothing) {
    peers::TempFolder dir;
    peers::FakeIrcServer server;
    PluginContext context = chatbot_context(dir, chatbot_settings("ab"));
    ChatbotOptions options;
    // The same address gives null effects in TheEffectsListOrNull.
    options.site_base = "http://127.0.0.1:1";
    options.chat = chatbot_read_irc_endpoint(server.address());
    auto started = chatbot_start(context, options);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "set channel to your Twitch login (letters, digits and _)");
    EXPECT_FALSE(server.wait_connections(1, 500ms));
    EXPECT_TRUE(context.actions.names("chatbot").empty());
}

// chatbot_fetch_site_effects requests /overlay/fx/effects.json under the base URL and returns the
// parsed body. It returns JSON null for an error status, a body that is not JSON, a body over 1
// MiB, no answer, or a certificate that fails the check.
TEST(ChatbotSite, TheEffectsListOrNull) {
    FakeSite site(FakeSite::Scheme::Http);
    struct Case {
        const char* name;
        FakeReply reply;
        std::string expected;
    };
    const Case cases[] = {
        {"a list", FakeReply(200, R"({"clips":{"fire":{}}})"), R"({"clips":{"fire":{}}})"},
        {"an error status", FakeReply(500, R"({"clips":{}})"), "null"},
        {"not JSON", FakeReply(200, "<html>"), "null"},
        {"1 MiB is still read", FakeReply(200, "[" + std::string(1024 * 1024 - 2, ' ') + "]"), "[]"},
        {"a longer body is a failure", FakeReply(200, "[" + std::string(1024 * 1024 - 1, ' ') + "]"), "null"},
        {"no answer", FakeReply::no_answer(), "null"},
    };
    // One fake serves every case by swapping the route's reply. The size cap is exact: "[" plus
    // 1,048,574 spaces plus "]" is 1,048,576 bytes and is read, while one more space makes
    // 1,048,577 and fails.
    for (const auto& c : cases) {
        site.set_route("/overlay/fx/effects.json", c.reply);
        EXPECT_EQ(json_dump(chatbot_fetch_site_effects(site.base_url())), c.expected) << c.name;
    }
    // Only the last request is checked, which confirms the path the fetch asks for.
    EXPECT_EQ(site.requests().back().target, "/overlay/fx/effects.json");
    EXPECT_EQ(json_dump(chatbot_fetch_site_effects("http://127.0.0.1:1")), "null");
    // The certificate is checked: a site nobody vouches for gives nothing.
    FakeSite untrusted(FakeSite::Scheme::HttpsUntrusted);
    untrusted.set_json("/overlay/fx/effects.json", R"({"clips":{"fire":{}}})");
    EXPECT_EQ(json_dump(chatbot_fetch_site_effects(untrusted.base_url())), "null");
}

// Runs the chat bot against the fakes until the test ends; the stop handle joins its worker.
class ChatbotWorker : public ::testing::Test {
protected:
    // Swaps in a context built from the given settings, points the bot at the fake chat server and
    // keeps the stop handle. It then waits for the worker's first connection, so each test starts
    // with the bot connected. An ASSERT here returns from start only, so the test body still runs
    // after a failure in it.
    void start(Json settings, const std::string& site_base) {
        m_context = chatbot_context(m_dir, settings);
        ChatbotOptions options;
        options.site_base = site_base;
        options.chat = chatbot_read_irc_endpoint(m_server.address());
        auto started = chatbot_start(m_context, options);
        ASSERT_TRUE(started) << started.error();
        m_stop = std::move(started).value();
        ASSERT_TRUE(m_server.wait_connections(1));
    }
    // gtest calls TearDown before the fixture's members are destroyed. The worker is therefore
    // stopped and joined while the fake server, site and context it uses still exist.
    void TearDown() override {
        m_stop();  // does nothing once run
    }
    std::vector<std::string> buttons() const { return m_context.actions.names("chatbot"); }

    peers::TempFolder m_dir{"chatbot-worker"};
    peers::FakeIrcServer m_server;
    FakeSite m_site{FakeSite::Scheme::Http};
    // Built with empty settings only so the member exists; start replaces it. It reads m_dir,
    // which is declared earlier and so is already constructed.
    PluginContext m_context = chatbot_context(m_dir, Json::object());
    StopHandle m_stop;
};

// One command rule for "!boo" and three clips. In both tests the clip "Big" gets no Play button,
// and the "challenges" entry adds none.
const char* kSiteList =
    R"({"rules":{"commands":[{"command":"!boo","screen":"fire"}],"bits":[],"rewards":[],"challenges":["x"]},
                            "clips":{"fire":{},"Big":{},"x-1":{}}})";

// With siteRules on, the buttons come from the site: the Test button for its one command, then the
// Play buttons for its clips. The list is fetched exactly once, and the status then names the
// channel from chatbot_settings().
TEST_F(ChatbotWorker, SiteRulesOnTakeTheWebsitesLists) {
    m_site.set_json("/overlay/fx/effects.json", kSiteList);
    Json settings = chatbot_settings();
    settings["siteRules"] = true;
    start(settings, m_site.base_url());
    EXPECT_EQ(buttons(), (std::vector<std::string>{"Test !boo (fire)", "Play fire", "Play x-1"}));
    EXPECT_EQ(m_site.count("/overlay/fx/effects.json"), 1u);
    EXPECT_TRUE(peers::wait_until([&] { return status_of(m_context.bus) == "ok reading #mychannel"; }));
}

// With siteRules off, the eight Test buttons at indices 0 to 7 come from chatbot_settings(). Only
// the Play buttons follow the site's clips, giving 8 + 2 = 10.
TEST_F(ChatbotWorker, SiteRulesOffKeepTheUsersRulesButThePlayButtonsFollowTheClips) {
    m_site.set_json("/overlay/fx/effects.json", kSiteList);
    start(chatbot_settings(), m_site.base_url());
    auto names = buttons();
    ASSERT_EQ(names.size(), 10u);
    EXPECT_EQ(names[0], "Test !scare (jumpscare)");
    EXPECT_EQ(names[7], "Test reward (blood-hand)");
    EXPECT_EQ(names[8], "Play fire");
    EXPECT_EQ(names[9], "Play x-1");
    auto play = m_context.actions.find("chatbot", "Play x-1");
    ASSERT_TRUE(play);
    // Subscribing before the press lets next_event read the event the press publishes.
    auto events = bus_subscribe(m_context.bus);
    // The Play action is called with an empty Json and answers with a JSON string; its event names
    // "You" as the user.
    auto answer = (*play)(Json());
    ASSERT_TRUE(answer);
    EXPECT_EQ(json_dump(*answer), R"("sent to the overlay")");
    EXPECT_EQ(next_event(events), R"(chatbot|chat.test|You played x-1|{"user":"You","screen":"x-1"})");
}

// When the site cannot be reached, siteRules falls back to the user's eight Test buttons and six
// built-in Play buttons, 14 in all.
TEST_F(ChatbotWorker, AnUnreachableWebsiteLeavesTheUsersRulesAndTheBuiltInEffects) {
    Json settings = chatbot_settings();
    settings["siteRules"] = true;
    start(settings, "http://127.0.0.1:1");
    auto names = buttons();
    ASSERT_EQ(names.size(), 14u);
    EXPECT_EQ(names[0], "Test !scare (jumpscare)");
    EXPECT_EQ(std::vector<std::string>(names.begin() + 8, names.end()),
              (std::vector<std::string>{"Play jumpscare", "Play blood-hand", "Play blood", "Play crack", "Play slash",
                                        "Play fog"}));
}

// Closing the only connection shows in the status while the worker waits to retry. A stop ends
// that wait without a second connection being made.
TEST_F(ChatbotWorker, ALostConnectionShowsInTheStatusAndAStopEndsTheWaitAtOnce) {
    start(chatbot_settings(), "http://127.0.0.1:1");
    m_server.close(0);
    EXPECT_TRUE(peers::wait_until(
        [&] { return status_of(m_context.bus) == "not ok chat connection lost (closed by Twitch); trying again"; }));
    const auto before = std::chrono::steady_clock::now();
    m_stop();
    // Within about a second; the bound is wide for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    EXPECT_EQ(m_server.connections(), 1u);
}

// A stop while chat is being read returns promptly and closes the client's side of the connection.
TEST_F(ChatbotWorker, AStopEndsAReadingSession) {
    start(chatbot_settings(), "http://127.0.0.1:1");
    ASSERT_TRUE(peers::wait_until([&] { return status_of(m_context.bus) == "ok reading #mychannel"; }));
    const auto before = std::chrono::steady_clock::now();
    m_stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    EXPECT_TRUE(m_server.wait_client_closed(0));
}

}  // namespace
}  // namespace quorrel
